// The three instrument-cluster popup frames.
#include <acquisition/ic_popup_frames.h>

#include <cstring>

namespace {

constexpr BYTE kLineFeed = 0x0A;
constexpr BYTE kUnusedText = 0xFF;
constexpr DWORD kHeaderBytes = 2;

constexpr BYTE Low8(DWORD v) { return static_cast<BYTE>(v & 0xFF); }

// Widths of the ICRW_ISC1 request fields 0 to 8.
constexpr DWORD kRequestFieldBits[CICRW_ISC1_CANFrame::kFieldCount] = {2, 2, 2, 2, 12, 12, 4, 4, 8};

}  // namespace

// ---- PB_ICPT_ISC1 ------------------------------------------------------------------

void CPB_ICPT_ISC1_CANFrame::Reset() {
  m_frameLength = 0;
  m_popupIndex = 0;
  m_textAttribute = 0;
}

// Looks at no more than kMaxTextChars + 1 characters, so a terminator right after the longest text
// still counts. Null and longer texts both give -1.
int CPB_ICPT_ISC1_CANFrame::GetTextLength(const char* text) {
  if (!text) return -1;
  for (int i = 0; i <= kMaxTextChars; ++i) {
    if (text[i] == '\0') return i;
  }
  return -1;
}

// With lines of 17, 16 characters are kOneLine, 17 kOneFullLine, 18 to 33 kTwoLines and 34
// kTwoFullLines; an empty text is kBadLength. A null text leaves *out unset.
DWORD CPB_ICPT_ISC1_CANFrame::ClassifyText(const char* text, TextClassification* out) {
  if (!text || !out) return kNoText;
  const int n = GetTextLength(text);
  out->length = n;
  const int line = static_cast<int>(kLineChars);
  DWORD c = kThreeFullLines;
  if (n < 1 || n > kMaxTextChars) {
    c = kBadLength;
  } else if (n < line) {
    c = kOneLine;
  } else if (n == line) {
    c = kOneFullLine;
  } else if (n < 2 * line) {
    c = kTwoLines;
  } else if (n == 2 * line) {
    c = kTwoFullLines;
  } else if (n < 3 * line) {
    c = kThreeLines;
  }
  out->textClass = c;
  return c;
}

void CPB_ICPT_ISC1_CANFrame::SetText(const char* text) {
  m_frameLength = kHeaderBytes;
  TextClassification tc;
  // Relies on kNoText and kBadLength ranking lowest. A refused text leaves m_text as it was and
  // the length at the 2 header bytes.
  if (ClassifyText(text, &tc) <= kBadLength) return;
  std::memset(m_text, kUnusedText, sizeof m_text);
  const DWORD n = static_cast<DWORD>(tc.length);
  DWORD at = 0;
  // Full lines of 17 characters, each followed by a line feed while more
  // text follows.
  for (DWORD from = 0; from < n; from += kLineChars) {
    // For 20 characters: 17, a line feed, 3 more and the terminator make 22 bytes, so
    // m_frameLength ends at 24. Exactly 17 characters get no line feed and end at 20.
    if (from > 0) m_text[at++] = kLineFeed;
    const DWORD take = n - from < kLineChars ? n - from : kLineChars;
    std::memcpy(m_text + at, text + from, take);
    at += take;
  }
  m_text[at++] = '\0';
  m_frameLength += at;
}

void CPB_ICPT_ISC1_CANFrame::SetEmptyText() {
  std::memset(m_text, kUnusedText, sizeof m_text);
  m_text[0] = '\0';
  m_frameLength = kHeaderBytes + 1;
}

bool CPB_ICPT_ISC1_CANFrame::BuildPayload(BYTE* buffer, WORD size) const {
  if (!buffer || size < kPayloadBytes) return false;
  std::memset(buffer, 0, size);
  buffer[0] = Low8(m_popupIndex);
  // The upper 4 bits of the 12-bit index share this byte with the attribute: index 0x123 with
  // attribute 2 gives 0x23, 0x21.
  buffer[1] = static_cast<BYTE>((m_popupIndex >> 8 & 0x0F) | (m_textAttribute & 0x0F) << 4);
  std::memcpy(buffer + kHeaderBytes, m_text, sizeof m_text);
  return true;
}

// ---- ICRW_ISC1 --------------------------------------------------------------------

void CICRW_ISC1_CANFrame::Reset() {
  for (DWORD& f : m_fields) f = 0;
}

bool CICRW_ISC1_CANFrame::SetRequestField(DWORD field, DWORD value) {
  if (field >= kFieldCount) return false;
  // Cut to the field's width, because BuildPayload ORs fields together unmasked and an excess bit
  // would spill into a neighbour: 5 in a 2-bit field becomes 1.
  m_fields[field] = value & ((1u << kRequestFieldBits[field]) - 1);
  return true;
}

bool CICRW_ISC1_CANFrame::BuildPayload(BYTE* buffer, WORD size) const {
  if (!buffer || size < kPayloadBytes) return false;
  std::memset(buffer, 0, kPayloadBytes);
  const DWORD* f = m_fields;
  buffer[0] = static_cast<BYTE>(f[kDisplayRequest] | f[kField1] << 2 | f[kField2] << 4 | f[kField3] << 6);
  buffer[1] = static_cast<BYTE>(f[kDisplayValue] << 4);
  buffer[2] = static_cast<BYTE>(f[kField7]);
  // Two 12-bit indices share bytes 4 to 6: indicator 0x123 and popup 0x456 become 0x23, 0x61,
  // 0x45.
  buffer[4] = Low8(f[kIndicatorIndex]);
  buffer[5] = static_cast<BYTE>((f[kIndicatorIndex] >> 8) | (f[kPopupIndex] & 0x0F) << 4);
  buffer[6] = Low8(f[kPopupIndex] >> 4);
  buffer[7] = static_cast<BYTE>(f[kField8]);
  return true;
}

// ---- PB_IC ------------------------------------------------------------------------

void CPB_ICS_CANFrame::Reset() {
  m_indIndex = m_indActvStat = m_popupIndex = m_popupActvStat = m_popupAckStat = 0;
  m_lowNibble = m_highNibble = 0;
}

bool CPB_ICS_CANFrame::Parse(const BYTE* bytes, WORD size) {
  // A refused frame keeps the previously parsed values, since Reset runs only after this test.
  if (!bytes || size < kPayloadBytes) return false;
  Reset();
  m_indIndex = bytes[0] | (bytes[1] & 0x0Fu) << 8;
  m_indActvStat = bytes[1] >> 4 & 0x03;
  // Bytes 0x34, 0x9A give popup index 0xA34, active state 1 and acknowledge state 2.
  m_popupIndex = bytes[2] | (bytes[3] & 0x0Fu) << 8;
  m_popupActvStat = bytes[3] >> 4 & 0x03;
  m_popupAckStat = bytes[3] >> 6 & 0x03;
  m_lowNibble = bytes[4] & 0x0F;
  m_highNibble = bytes[4] >> 4;
  return true;
}
