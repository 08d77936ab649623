// The payloads of the instrument-cluster popup messages: PB_ICPT_ISC1
// programs one of the cluster's eight text slots with a popup text,
// ICRW_ISC1 asks the cluster to show a popup and later to restore its
// display, PB_IC is the cluster's report of what it shows. Each popup
// thread of the CAN model owns one frame object and reuses it; an object is
// used by one thread at a time. Multi-byte fields are little-endian: the
// low 8 bits of a 12-bit field come first.
#pragma once

#include <platform/types.h>

// PB_ICPT_ISC1: programs a text slot.
class CPB_ICPT_ISC1_CANFrame {
 public:
  static constexpr WORD kPayloadBytes = 56;
  static constexpr DWORD kTextFieldBytes = 54;
  static constexpr DWORD kLineChars = 17;
  static constexpr int kMaxTextChars = 51;  // three full lines

  // Layout classes of a text; 1 and 2 are failures.
  enum TextClass : DWORD {
    kNoText = 1,        // no text or no out record
    kBadLength = 2,     // 0 or more than 51 characters
    kOneLine = 3,       // 1 to 16
    kOneFullLine = 4,   // 17
    kTwoLines = 5,      // 18 to 33
    kTwoFullLines = 6,  // 34
    kThreeLines = 7,    // 35 to 50
    kThreeFullLines = 8,
  };
  struct TextClassification {
    DWORD textClass = kNoText;
    int length = 0;
  };

  CPB_ICPT_ISC1_CANFrame() { Reset(); }
  // Clears frame length, popup index and attribute; the text field stays.
  void Reset();
  void SetPopupIndex(DWORD index) { m_popupIndex = index; }
  void SetTextAttribute(DWORD attribute) { m_textAttribute = attribute; }
  // Bytes that carry data: 2 header bytes, the laid-out text, its zero.
  DWORD GetFrameLength() const { return m_frameLength; }
  // Lays the text out in lines of 17 characters; a text that cannot be
  // classified leaves frame length 2 and the text field as it was.
  void SetText(const char* text);
  // An empty slot: the text field 0xFF-filled after a single zero byte,
  // frame length 3.
  void SetEmptyText();
  // Answers the class, also written with the length into `out`.
  static DWORD ClassifyText(const char* text, TextClassification* out);
  // Characters before the terminating zero, counted up to 52; -1 when no
  // zero comes within 52.
  static int GetTextLength(const char* text);
  // Zeroes the buffer and writes the 56 bytes; false for no buffer or one
  // shorter than 56.
  bool BuildPayload(BYTE* buffer, WORD size) const;
  const BYTE* TextField() const { return m_text; }

 private:
  DWORD m_frameLength = 0;
  DWORD m_popupIndex = 0;     // 12 bits sent
  DWORD m_textAttribute = 0;  // 4 bits sent
  BYTE m_text[kTextFieldBytes] = {};
};

// ICRW_ISC1: shows a popup or restores the cluster display. Nine request
// fields, each masked to its width when set.
class CICRW_ISC1_CANFrame {
 public:
  static constexpr WORD kPayloadBytes = 8;
  static constexpr DWORD kFieldCount = 9;
  // The fields the popup sender sets.
  enum Field : DWORD {
    kDisplayRequest = 0,  // 2 bits: 2 show, 0 restore
    kField1 = 1,          // 2 bits
    kField2 = 2,          // 2 bits: 1 show, 0 restore
    kField3 = 3,          // 2 bits
    kIndicatorIndex = 4,  // 12 bits
    kPopupIndex = 5,      // 12 bits
    kDisplayValue = 6,    // 4 bits
    kField7 = 7,          // 4 bits
    kField8 = 8,          // 8 bits
  };

  CICRW_ISC1_CANFrame() { Reset(); }
  void Reset();
  // False for a field number above 8.
  bool SetRequestField(DWORD field, DWORD value);
  DWORD GetRequestField(DWORD field) const { return field < kFieldCount ? m_fields[field] : 0; }
  // Zeroes 8 bytes and writes them; false for no buffer or one shorter
  // than 8.
  bool BuildPayload(BYTE* buffer, WORD size) const;

 private:
  DWORD m_fields[kFieldCount] = {};
};

// PB_IC: the cluster's acknowledgement, read only.
class CPB_ICS_CANFrame {
 public:
  static constexpr WORD kPayloadBytes = 8;

  CPB_ICS_CANFrame() { Reset(); }
  void Reset();
  // Clears the fields and fills them from the payload; false for no bytes
  // or fewer than 8.
  bool Parse(const BYTE* bytes, WORD size);
  DWORD GetIndIndex() const { return m_indIndex; }
  DWORD GetIndActvStat() const { return m_indActvStat; }
  DWORD GetPopupIndex() const { return m_popupIndex; }
  DWORD GetPopupActvStat() const { return m_popupActvStat; }
  DWORD GetPopupAckStat() const { return m_popupAckStat; }
  DWORD GetLowNibble() const { return m_lowNibble; }
  DWORD GetHighNibble() const { return m_highNibble; }

 private:
  DWORD m_indIndex = 0;
  DWORD m_indActvStat = 0;
  DWORD m_popupIndex = 0;
  DWORD m_popupActvStat = 0;
  DWORD m_popupAckStat = 0;
  DWORD m_lowNibble = 0;
  DWORD m_highNibble = 0;
};
