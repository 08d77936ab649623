// The instrument-cluster popup frames: text layout and the bytes of the
// three payloads, as the cluster reads and writes them.
#include <acquisition/ic_popup_frames.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The payload is 56 bytes, two of header and 54 of text. It is filled with 0xEE beforehand so that
// a byte BuildPayload leaves out differs from both the text and the 0xFF padding.
std::vector<BYTE> ProgramPayload(const CPB_ICPT_ISC1_CANFrame& frame) {
  std::vector<BYTE> payload(56, 0xEE);
  EXPECT_TRUE(frame.BuildPayload(payload.data(), 56));
  return payload;
}

// The letters run a to z and start over, so a character that is lost or moved at a line break
// changes the comparison.
std::string Letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

TEST(ProgramFrame, ShortTextFillsTheRestWithFF) {
  CPB_ICPT_ISC1_CANFrame frame;
  frame.SetPopupIndex(1);
  frame.SetText("ABC");
  // The frame length counts the two header bytes, the three characters and the closing zero, but
  // not the 0xFF padding.
  EXPECT_EQ(frame.GetFrameLength(), 6u);
  const BYTE head[] = {0x01, 0x00, 0x41, 0x42, 0x43, 0x00};
  std::vector<BYTE> expected(56, 0xFF);  // sized first: GCC 12 misreads a growing resize
  std::copy(std::begin(head), std::end(head), expected.begin());
  EXPECT_EQ(ProgramPayload(frame), expected);

  // A 12-bit index and the attribute share byte 1.
  frame.SetPopupIndex(0xABC);
  // Byte 0 takes the low eight bits of the index, 0xBC. Byte 1 holds the attribute in its high
  // nibble and the top four index bits in its low one: 5 and A give 0x5A.
  frame.SetTextAttribute(0x5);
  const std::vector<BYTE> p = ProgramPayload(frame);
  EXPECT_EQ(p[0], 0xBC);
  EXPECT_EQ(p[1], 0x5A);
}

TEST(ProgramFrame, TextIsLaidOutInLinesOf17) {
  const struct {
    size_t chars;
    DWORD frameLength;
    std::vector<size_t> lineFeeds;  // positions in the text field
  } rows[] = {
      {16, 19, {}},   {17, 20, {}},       {18, 22, {17}},     {33, 37, {17}},
      {34, 38, {17}}, {35, 40, {17, 35}}, {51, 56, {17, 35}},
  };
  // The frame length is 2 + characters + line feeds + 1 for the zero. For 35 characters that is 2
  // + 35 + 2 + 1 = 40, and for 51 it is 56, which fills the payload exactly and makes 51 the
  // longest text that fits.
  for (const auto& row : rows) {
    CPB_ICPT_ISC1_CANFrame frame;
    const std::string text = Letters(row.chars);
    frame.SetText(text.c_str());
    EXPECT_EQ(frame.GetFrameLength(), row.frameLength) << row.chars;
    // The characters in order, a line feed after every full line that more
    // text follows, the zero, then 0xFF.
    std::vector<BYTE> expected;
    for (size_t i = 0; i < row.chars; ++i) {
      // Testing before the character is appended keeps a text of exactly 17 or 34 from ending in a
      // line feed. The second line feed lands at position 35, not 34, because the first one has
      // shifted the text by one.
      if (i > 0 && i % 17 == 0) expected.push_back(0x0A);
      expected.push_back(static_cast<BYTE>(text[i]));
    }
    expected.push_back(0);
    expected.resize(54, 0xFF);
    EXPECT_EQ(std::vector<BYTE>(frame.TextField(), frame.TextField() + 54), expected) << row.chars;
    for (size_t at : row.lineFeeds) EXPECT_EQ(frame.TextField()[at], 0x0A) << row.chars;
  }
}

TEST(ProgramFrame, TextOfNoOrTooManyCharactersKeepsTheFieldAsItWas) {
  CPB_ICPT_ISC1_CANFrame frame;
  frame.SetText("ABC");
  const std::vector<BYTE> before(frame.TextField(), frame.TextField() + 54);
  for (const std::string& text : {std::string(), Letters(52), Letters(100)}) {
    frame.SetText(text.c_str());
    // A refused text drops the length to the two header bytes but leaves the old characters in the
    // field, so the length, not the field, tells whether there is text to send.
    EXPECT_EQ(frame.GetFrameLength(), 2u) << text.size();
    EXPECT_EQ(std::vector<BYTE>(frame.TextField(), frame.TextField() + 54), before) << text.size();
  }
  frame.SetText(nullptr);
  EXPECT_EQ(frame.GetFrameLength(), 2u);
  // The empty slot the popup manager programs for an empty text.
  frame.SetEmptyText();
  // Unlike a refused text, the empty slot counts its closing zero, hence 3, and it does overwrite
  // the field.
  EXPECT_EQ(frame.GetFrameLength(), 3u);
  std::vector<BYTE> empty(54, 0xFF);
  empty[0] = 0;
  EXPECT_EQ(std::vector<BYTE>(frame.TextField(), frame.TextField() + 54), empty);
}

TEST(ProgramFrame, ClassesOfTextLengths) {
  using F = CPB_ICPT_ISC1_CANFrame;
  const struct {
    size_t chars;
    DWORD textClass;
  } rows[] = {{0, F::kBadLength},   {1, F::kOneLine},         {16, F::kOneLine},      {17, F::kOneFullLine},
              {18, F::kTwoLines},   {33, F::kTwoLines},       {34, F::kTwoFullLines}, {35, F::kThreeLines},
              {50, F::kThreeLines}, {51, F::kThreeFullLines}, {52, F::kBadLength}};
  // The classes change at each multiple of 17, with the full line as a class of its own. An empty
  // text is a bad length, while a null text or a null result pointer gives kNoText.
  for (const auto& row : rows) {
    F::TextClassification c;
    EXPECT_EQ(F::ClassifyText(Letters(row.chars).c_str(), &c), row.textClass) << row.chars;
    EXPECT_EQ(c.textClass, row.textClass) << row.chars;
  }
  F::TextClassification c;
  EXPECT_EQ(F::ClassifyText(nullptr, &c), F::kNoText);
  EXPECT_EQ(F::ClassifyText("A", nullptr), F::kNoText);
  EXPECT_EQ(F::GetTextLength(Letters(51).c_str()), 51);
  EXPECT_EQ(F::GetTextLength(Letters(52).c_str()), -1);
}

TEST(ClusterRequestFrame, ShowAndRestoreBytes) {
  CICRW_ISC1_CANFrame frame;
  frame.SetRequestField(CICRW_ISC1_CANFrame::kDisplayRequest, 2);
  frame.SetRequestField(CICRW_ISC1_CANFrame::kField1, 1);
  frame.SetRequestField(CICRW_ISC1_CANFrame::kField2, 1);
  frame.SetRequestField(CICRW_ISC1_CANFrame::kField7, 14);
  frame.SetRequestField(CICRW_ISC1_CANFrame::kIndicatorIndex, 219);
  frame.SetRequestField(CICRW_ISC1_CANFrame::kPopupIndex, 3);
  frame.SetRequestField(CICRW_ISC1_CANFrame::kDisplayValue, 15);
  BYTE payload[8];
  ASSERT_TRUE(frame.BuildPayload(payload, 8));
  // Byte 0 packs three two-bit fields: the display request 2 in bits 0-1, field 1 in bits 2-3 and
  // field 2 in bits 4-5, so 2 + 4 + 16 = 0x16. The indicator index 219 is 0xDB in byte 4, and
  // popup index 3 begins in the high nibble of byte 5.
  EXPECT_EQ(std::vector<BYTE>(payload, payload + 8),
            (std::vector<BYTE>{0x16, 0xF0, 0x0E, 0x00, 0xDB, 0x30, 0x00, 0x00}));
  // Only these two fields are cleared; the others keep their values from the first build, so byte
  // 0 falls to 0x04 and the rest stays the same.
  frame.SetRequestField(CICRW_ISC1_CANFrame::kDisplayRequest, 0);
  frame.SetRequestField(CICRW_ISC1_CANFrame::kField2, 0);
  ASSERT_TRUE(frame.BuildPayload(payload, 8));
  EXPECT_EQ(std::vector<BYTE>(payload, payload + 8),
            (std::vector<BYTE>{0x04, 0xF0, 0x0E, 0x00, 0xDB, 0x30, 0x00, 0x00}));
}

TEST(ClusterRequestFrame, FieldsAreMaskedToTheirWidths) {
  CICRW_ISC1_CANFrame frame;
  // Widths in bits, indexed by field number. They add up to 48, which matches the bits set in the
  // full payload below.
  const DWORD widths[] = {2, 2, 2, 2, 12, 12, 4, 4, 8};
  for (DWORD f = 0; f < 9; ++f) {
    ASSERT_TRUE(frame.SetRequestField(f, 0xFFFFFFFF));
    EXPECT_EQ(frame.GetRequestField(f), (1u << widths[f]) - 1) << f;
  }
  EXPECT_FALSE(frame.SetRequestField(9, 1));
  BYTE payload[8];
  ASSERT_TRUE(frame.BuildPayload(payload, 8));
  // Every sent bit set, the unused ones (byte 1 low, byte 2 high, byte 3) clear.
  EXPECT_EQ(std::vector<BYTE>(payload, payload + 8),
            (std::vector<BYTE>{0xFF, 0xF0, 0x0F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
  // Indexes straddle bytes 4 to 6: indicator 0xABC, popup 0x123.
  frame.Reset();
  // Byte 5 is shared: its low nibble is the top of the indicator index, A, and its high nibble the
  // bottom of the popup index, 3. The remaining 0x12 of the popup index goes to byte 6.
  frame.SetRequestField(CICRW_ISC1_CANFrame::kIndicatorIndex, 0xABC);
  frame.SetRequestField(CICRW_ISC1_CANFrame::kPopupIndex, 0x123);
  ASSERT_TRUE(frame.BuildPayload(payload, 8));
  EXPECT_EQ(payload[4], 0xBC);
  EXPECT_EQ(payload[5], 0x3A);
  EXPECT_EQ(payload[6], 0x12);
}

TEST(AcknowledgeFrame, ParsesTheClustersReport) {
  CPB_ICS_CANFrame frame;
  const BYTE bytes[8] = {0x2A, 0x11, 0x05, 0x40, 0x9C, 0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(frame.Parse(bytes, 8));
  // The index is byte 0 plus the low nibble of byte 1 as its top four bits: 0x2A and 1 make 0x12A,
  // which is 298. Bits 4-5 of byte 1 hold the indicator's state.
  EXPECT_EQ(frame.GetIndIndex(), 298u);
  EXPECT_EQ(frame.GetIndActvStat(), 1u);
  EXPECT_EQ(frame.GetPopupIndex(), 5u);
  EXPECT_EQ(frame.GetPopupActvStat(), 0u);
  EXPECT_EQ(frame.GetPopupAckStat(), 1u);
  EXPECT_EQ(frame.GetLowNibble(), 0xCu);
  EXPECT_EQ(frame.GetHighNibble(), 0x9u);
  // Bits 6-7 of byte 1 are not read; 12-bit popup index and both states.
  const BYTE other[8] = {0xFF, 0xEF, 0x34, 0xF2, 0, 0, 0, 0};
  ASSERT_TRUE(frame.Parse(other, 8));
  EXPECT_EQ(frame.GetIndIndex(), 0xFFFu);
  EXPECT_EQ(frame.GetIndActvStat(), 2u);
  // Byte 3 is 0xF2: its low nibble 2 goes on top of 0x34 to give 0x234, and its two upper bit
  // pairs are the active and the acknowledge state, 3 each.
  EXPECT_EQ(frame.GetPopupIndex(), 0x234u);
  EXPECT_EQ(frame.GetPopupActvStat(), 3u);
  EXPECT_EQ(frame.GetPopupAckStat(), 3u);
}

TEST(PopupFrames, RefuseMissingOrShortBuffers) {
  BYTE buffer[56] = {};
  CPB_ICPT_ISC1_CANFrame program;
  EXPECT_FALSE(program.BuildPayload(nullptr, 56));
  // One byte less than the full payload is refused as well, whatever the length of the text.
  EXPECT_FALSE(program.BuildPayload(buffer, 55));
  CICRW_ISC1_CANFrame request;
  EXPECT_FALSE(request.BuildPayload(nullptr, 8));
  EXPECT_FALSE(request.BuildPayload(buffer, 7));
  CPB_ICS_CANFrame ack;
  const BYTE bytes[8] = {0x2A, 0x11, 0x05, 0x40};
  ASSERT_TRUE(ack.Parse(bytes, 8));
  EXPECT_FALSE(ack.Parse(nullptr, 8));
  EXPECT_FALSE(ack.Parse(bytes, 7));
  EXPECT_EQ(ack.GetIndIndex(), 298u);  // a refused parse leaves the fields
}

}  // namespace
