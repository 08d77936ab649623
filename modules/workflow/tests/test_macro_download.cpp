// The download of the macro definitions over channel 14: the request chain,
// its time-outs, the field and text definitions, the lookups, the change
// notices and a new download racing lookups.
#include "macro_fixture.h"

#include <atomic>
#include <thread>

namespace macrotest {
namespace {

using MMI::MacroDefinitionStore;
using MMI::MacroLookup;
using S = MacroDefinitionStore;

// One number field: enough for a definition that files.
Bytes OneField(uint8_t number, uint8_t version) {
  // Field 1 is of type 1 with a four-byte value, limits 0 to 100 and no decimals. Only number and
  // version vary, so a lookup's version tells which copy it found.
  return FieldDefinition(number, version, WideEntry(1, 1, 4, 0, 100, 0));
}

// Plays the unit one answer at a time. Sends() empties the log, so each comparison covers just
// what the step before it caused, and an extra or missing request fails at the step that made it.
TEST_F(MacroStoreTest, DownloadChainRunsFromTheMacroListToThePrefills) {
  Open();
  Tick();
  EXPECT_TRUE(Sends().empty());  // the open's counter of 1 runs out first
  // The counter's expiry uses up the first step without a request; this second step finds state 0
  // and asks.
  Tick();
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestAll)});
  EXPECT_TRUE(Logged("Macros: Request for all macros"));
  EXPECT_EQ(store_->getState(), MMI::MACRO_STATE_LIST);
  EXPECT_EQ(store_->getWaitCounter(), 10);

  // The list is pairs of number and version, here R1.2 and F1.1; bit 0x80 marks a reply macro,
  // logged as R. Requests go out in ascending order, not in list order, so F1.1 comes first.
  Inject(S::kMacroList, {0x81, 0x02, 0x01, 0x01});
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestFieldDefinition, {0x01, 0x01})});
  EXPECT_TRUE(Logged("Macros: Request next field definition for macro F1.1"));
  EXPECT_EQ(store_->getState(), MMI::MACRO_STATE_FIELDS);

  Inject(S::kFieldDefinition, OneField(0x01, 0x01));
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestFieldDefinition, {0x81, 0x02})});
  EXPECT_TRUE(Logged("Macros: Added field definition for macro F1.1"));
  // With the last field definition in, the chain starts over at the lowest macro, this time for
  // its texts.
  Inject(S::kFieldDefinition, OneField(0x81, 0x02));
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestTextList, {0x01, 0x01})});
  EXPECT_TRUE(Logged("Macros: Request Text definitions for macro F1.1"));
  EXPECT_EQ(store_->getState(), MMI::MACRO_STATE_TEXT_LIST);

  // The index depends on the model's language code, so the payloads and the expected log line are
  // built from it instead of a fixed byte.
  const uint8_t language = static_cast<uint8_t>(UserLanguage());
  ASSERT_GT(language, 0);
  // Language 200 is no index of the list: not asked for.
  Inject(S::kTextList, {0x01, 0x01, 0x03, language, 0x01, 200});
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestTextDefinition, {0x01, 0x01, 0x03, language})});
  EXPECT_TRUE(Logged(hu::ms_format("Macros: Request next Text definition for macro F1.1, lang=%d.3", language)));
  EXPECT_EQ(store_->getState(), MMI::MACRO_STATE_TEXT);

  // After number and version, the text list held pairs of text version and language. This answer
  // settles the one pair that was asked for, so the chain goes on to the next macro's text list.
  Inject(S::kTextDefinition, TextDefinition(0x01, 0x01, 0x03, language, "Arrival", "Km\t", "", {{1, 1, 4, 6}}));
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestTextList, {0x81, 0x02})});
  // A text list with no pairs after number and version means that the macro has no texts; being
  // the last macro, it leads on to the prefills.
  Inject(S::kTextList, {0x81, 0x02});
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestPrefillList)});
  EXPECT_TRUE(Logged("Macros: Request prefilled definitions"));
  EXPECT_EQ(store_->getState(), MMI::MACRO_STATE_PREFILL_LIST);

  // Prefill lists come in triples: reply macro, forward macro, prefill version. The log line drops
  // bit 0x80, hence retMacro=2 for 0x82.
  Inject(S::kPrefillList, {0x82, 0x01, 0x04});
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestPrefill, {0x82, 0x01, 0x04})});
  EXPECT_TRUE(Logged("Macros: Request prefilled definition retMacro=2, fwdMacro=1, version=4"));
  // The triple is followed by the reply version 2, the forward version 1, a pair count of 1 and
  // one pair of field and source. R2.2 was not in the macro list, so a prefill files without its
  // reply macro being held.
  Inject(S::kPrefill, {0x82, 0x01, 0x04, 0x02, 0x01, 0x01, 0x01, 0x01});
  EXPECT_TRUE(Sends().empty());
  EXPECT_TRUE(Logged("Macros: Added prefill R2.2 F1.1 V4"));
  EXPECT_TRUE(store_->isComplete());
  EXPECT_EQ(store_->getWaitCounter(), 0);

  MacroLookup form;
  ASSERT_TRUE(store_->findFormMacro(0x01, 0x01, form));
  EXPECT_EQ(form.texts->name, L"Arrival");
  MacroLookup reply;
  // A lookup returns true only when texts were found too, but it fills in the definition either
  // way. Callers that need just the fields must test the pointer, not the result.
  EXPECT_FALSE(store_->findReplyMacro(0x81, 0x02, reply));  // no texts
  ASSERT_NE(reply.definition, nullptr);
  EXPECT_EQ(reply.definition->attributes, 0x5A);

  // A tick in state 7 asks for nothing.
  Tick(3);
  EXPECT_TRUE(Sends().empty());
  EXPECT_TRUE(store_->isComplete());
}

// Covers the ways back to state 0: ten steps without an answer, the loss of the status bit, and
// the unit's notice that the channel was opened. Each must end in a fresh request for the whole
// list.
TEST_F(MacroStoreTest, StallsStatusBitAndChannelNoticesRestartTheDownload) {
  Open();
  Tick(2);
  ASSERT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestAll)});
  // Ten steps without an answer return the state to 0; the next asks again.
  Tick(9);
  EXPECT_EQ(store_->getState(), MMI::MACRO_STATE_LIST);
  Tick();
  EXPECT_EQ(store_->getState(), MMI::MACRO_STATE_IDLE);
  // The 60 set by the time-out does not delay the retry: the very next step asks and puts the
  // counter back to 10.
  EXPECT_EQ(store_->getWaitCounter(), 60);
  EXPECT_TRUE(Sends().empty());
  Tick();
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestAll)});
  EXPECT_EQ(store_->getWaitCounter(), 10);

  // Without the channel-14 bit a step forces state 0 in mid-download.
  Inject(S::kMacroList, {0x01, 0x01});
  // Throws away the field request that the list caused, so that the later checks see only what the
  // steps send.
  Sends();
  SetStatus(0);
  Tick();
  EXPECT_EQ(store_->getState(), MMI::MACRO_STATE_IDLE);
  EXPECT_TRUE(Sends().empty());
  SetStatus(0x4000);
  // 0x4000 is 1 << 14, the bit of channel 14. Once it is back, a single step is enough, as no
  // counter has to run out first.
  Tick();
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestAll)});

  // The unit opening the channel: ?A on the second step after it.
  Inject(TAVRIS::CMUX_CMD_CHANNEL_OPENED, {});
  // Same state and counter as after Open(), so again the first step only runs the counter out.
  EXPECT_EQ(store_->getState(), MMI::MACRO_STATE_IDLE);
  EXPECT_EQ(store_->getWaitCounter(), 1);
  Tick();
  EXPECT_TRUE(Sends().empty());
  Tick();
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestAll)});

  // Closed: opened again.
  Inject(TAVRIS::CMUX_CMD_CHANNEL_CLOSED, {});
  // Reads the log directly because Sends() keeps just the lines that start with "send " and would
  // drop this "control" line.
  const auto lines = host_->Log().Take();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "control ch=14 on=1"), lines.end());
}

// What happens to a bad answer depends on when it is caught. Before the item leaves the queue, the
// same request goes out again; after that, the item is lost and the next one is asked for. Moving
// a check across the removal changes which of the two occurs.
TEST_F(MacroStoreTest, AnItemFailingBeforeItsRemovalIsAskedForAgainAfterItMovesOn) {
  Open();
  Tick(2);
  Sends();
  // Two versions of one macro are two separate items in the queue.
  Inject(S::kMacroList, {0x01, 0x01, 0x01, 0x02});
  ASSERT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestFieldDefinition, {0x01, 0x01})});
  // Application bytes past the payload: checked before the removal.
  Inject(S::kFieldDefinition, {0x01, 0x01, 0x00, 0x05, 0x00, 0x00});
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestFieldDefinition, {0x01, 0x01})});
  EXPECT_TRUE(Logged("Macros: Invalid CMux application length: 4+5+2>6"));
  // A length nibble of 1: checked after the removal, dropped, next item.
  Inject(S::kFieldDefinition, FieldDefinition(0x01, 0x01, {1, 1, 0x10, 0, 0, 0, 0}));
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestFieldDefinition, {0x01, 0x02})});
  // "!@" skips the item asked for and logs a code other than 0.
  Inject(S::kResult, {0x07});
  // The text phase follows the macros listed, not those filed: F1.1 is asked for although its
  // definition was dropped, as the lookup below confirms.
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestTextList, {0x01, 0x01})});
  EXPECT_TRUE(Logged("Macros: State:2, Response:7"));
  MacroLookup lookup;
  EXPECT_FALSE(store_->findFormMacro(0x01, 0x01, lookup));
  EXPECT_EQ(lookup.definition, nullptr);
  // Prefill with a version 0: checked after the removal.
  Inject(S::kResult, {0x00});  // no texts for F1.1
  Inject(S::kResult, {0x00});  // nor for F1.2
  // The two results caused two requests, the text list of F1.2 and then the prefill list; only the
  // last matters here.
  ASSERT_EQ(Sends().back(), Sent(S::kRequestPrefillList));
  Inject(S::kPrefillList, {0x82, 0x01, 0x01, 0x83, 0x01, 0x01});
  ASSERT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestPrefill, {0x82, 0x01, 0x01})});
  // The fourth and fifth bytes are the reply and forward versions. The reply version is 0, so this
  // prefill is dropped and the queue moves on to R3.
  Inject(S::kPrefill, {0x82, 0x01, 0x01, 0x00, 0x01, 0x00});
  EXPECT_TRUE(Logged("Macros: Invalid prefill R2.0 F1.1 V1 versions"));
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestPrefill, {0x83, 0x01, 0x01})});
  // A pair count past the payload: before the removal, asked again.
  Inject(S::kPrefill, {0x83, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01});
  // The payload announces two pairs, four bytes, after its six-byte head, but only one byte
  // follows.
  EXPECT_TRUE(Logged("Macros: Invalid prefill R3.1 F1.1 V1 length"));
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestPrefill, {0x83, 0x01, 0x01})});
}

TEST_F(MacroStoreTest, FieldDefinitionChecksAndTheirEvents) {
  Open();
  // The field logged lists lines that must be present, not the complete log; filed tells whether a
  // lookup finds the definition afterwards.
  struct Case {
    const char* what;
    Bytes payload;
    std::vector<std::string> logged;
    bool filed;
  };
  // Each row has its own macro number, so no earlier row can satisfy a later lookup. Offsets count
  // from the start of the payload: the head is 4 + 0 + 2 = 6 bytes and a wide entry 14, so the
  // second field lies at 20. The high nibble of an entry's third byte counts the bytes after it: 5
  // for type 99 makes 3 + 5 = 8 to skip. In the trailing bytes row the entry ends at 6 + 7 = 13 of
  // 15.
  const Case cases[] = {
      {"fields past the payload", Cat({{0x02, 0x01, 0x00, 0x00}, Le(10, 2), {1, 2, 3}}),
       {"Macros: Invalid CMux fields length: 6+10>9"}, false},
      {"length nibble 1", FieldDefinition(0x03, 0x01, Cat({WideEntry(1, 1, 4, 0, 9, 0), {2, 2, 0x10, 0, 0, 0, 0}})),
       {"Macros: Length too small field 2 macro F3.1 at ofs 20"}, false},
      {"unknown type skipped by its nibble",
       FieldDefinition(0x04, 0x01, Cat({{1, 99, 0x50, 0, 0, 0, 0, 0}, SmallEntry(2, 2, 0, 1, 5)})),
       {"Macros: Unknown field type 99 in macro F4.1 field 1", "Macros: Added field definition for macro F4.1"}, true},
      {"decimals, limits and format index",
       FieldDefinition(0x05, 0x01, Cat({WideEntry(1, 1, 4, 0, 0, 10), WideEntry(2, 4, 2, 0, 0, 7),
                                        WideEntry(3, 1, 4, 9, 5, 2), SmallEntry(4, 8, 1, 9, 3)})),
       {"Macros: Too many decimal positions {2} in macro {0} field {1}", "Macros: Field 3 in macro F5.1 max<min (5<9)"},
       true},
      {"id 0 and a duplicate",
       FieldDefinition(0x06, 0x01, Cat({SmallEntry(0, 2, 0, 1, 5), SmallEntry(3, 2, 0, 1, 5), SmallEntry(3, 10, 1, 0, 1)})),
       {"Macros: Invalid field id 0 for macro F6.1 at ofs 6", "Macros: Duplicate field id {1} for macro {0} at ofs {2}"},
       true},
      {"trailing bytes", Cat({{0x07, 0x01, 0x00, 0x00}, Le(9, 2), SmallEntry(1, 2, 0, 1, 5), {0xEE, 0xEE}}),
       {"Macros: Invalid frame length macro F7.1: expected 13 != len 15", "Macros: Added field definition for macro F7.1"},
       true},
      {"reply macro with applications", FieldDefinition(0x88, 0x01, SmallEntry(1, 3, 15, 1, 9), {0x06, 0x07}),
       {"Macros: Added field definition for macro R8.1"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Inject(S::kFieldDefinition, c.payload);
    for (const std::string& line : c.logged) EXPECT_TRUE(Logged(line)) << line;
    MacroLookup lookup;
    const uint8_t number = c.payload[0];
    if (number & 0x80)
      store_->findReplyMacro(number, 1, lookup);
    else
      store_->findFormMacro(number, 1, lookup);
    // No texts are filed in this test, so the lookups' results are ignored and the definition
    // pointer decides.
    EXPECT_EQ(lookup.definition != nullptr, c.filed);
  }

  MacroLookup lookup;
  store_->findFormMacro(0x04, 1, lookup);
  ASSERT_NE(lookup.definition, nullptr);
  // The unknown field 1 is left out without costing the macro its other field.
  EXPECT_EQ(lookup.definition->fields.size(), 1u);
  EXPECT_EQ(lookup.definition->fields.count(2), 1u);

  store_->findFormMacro(0x05, 1, lookup);
  ASSERT_NE(lookup.definition, nullptr);
  const auto& fields = lookup.definition->fields;
  // Ten decimals are too many and fall back to 0; the field itself stays.
  EXPECT_EQ(fields.at(1).decimals, 0);
  // Limits of 0 and 0 stand for no limit and widen to the largest symmetric 32-bit range.
  EXPECT_EQ(fields.at(1).minimum, -2147483647);
  EXPECT_EQ(fields.at(1).maximum, 2147483647);
  EXPECT_EQ(fields.at(2).decimals, 0);  // format index 7 of the date list
  // For a number with its maximum below its minimum, 5 < 9, the maximum is raised to the minimum.
  EXPECT_EQ(fields.at(3).minimum, 9);
  EXPECT_EQ(fields.at(3).maximum, 9);
  EXPECT_EQ(fields.at(4).minimum, 9);  // a choice keeps its limits
  EXPECT_EQ(fields.at(4).maximum, 3);

  store_->findFormMacro(0x06, 1, lookup);
  ASSERT_NE(lookup.definition, nullptr);
  ASSERT_EQ(lookup.definition->fields.size(), 1u);
  EXPECT_EQ(lookup.definition->fields.at(3).type, MMI::MACRO_FIELD_TEXT);  // the first stays

  store_->findReplyMacro(0x88, 1, lookup);
  ASSERT_NE(lookup.definition, nullptr);
  EXPECT_EQ(lookup.definition->applications, (Bytes{0x06, 0x07}));
  // The raw byte is kept: entry length 4 in the high nibble, value length 15 in the low one.
  EXPECT_EQ(lookup.definition->fields.at(1).lengths, 0x4F);

  // A newer version replaces the version-0 copy, an older one does not.
  Inject(S::kFieldDefinition, OneField(0x09, 2));
  Inject(S::kFieldDefinition, OneField(0x09, 3));
  Inject(S::kFieldDefinition, OneField(0x09, 1));
  // Version 0 asks for the macro's current copy. Version 1 arrived last but is older than 3, so
  // the order of arrival does not decide.
  store_->findFormMacro(0x09, 0, lookup);
  ASSERT_NE(lookup.definition, nullptr);
  EXPECT_EQ(lookup.definition->version, 3);
  Inject(S::kFieldDefinition, OneField(0x09, 3));
  EXPECT_TRUE(Logged("Macros: Duplicate fielddefs for macro F9.3"));
}

TEST_F(MacroStoreTest, TextDefinitionsSplitLinesTextsAndPlaceFields) {
  // Only the first line counts, so "en" is language 0, "de" is language 1, and 2 lies outside the
  // list.
  WriteLanguages("en;de\r\nignored\n");
  Open();
  EXPECT_EQ(store_->getLanguages(), (std::vector<std::wstring>{L"en", L"de"}));
  Inject(S::kFieldDefinition, OneField(0x01, 0x01));

  // The length is passed because the text contains zero bytes; without it the string would end
  // after "Yes\t1". Zeros separate the entries, and a tab separates a text from its code.
  const std::string fieldTexts("Yes\t1\0No\t2\0Maybe", 16);
  Inject(S::kTextDefinition,
         TextDefinition(0x01, 0x01, 0x05, 0, "Delivery", "Head\rA\tB\tC\tD\r\rNo tab",
                        fieldTexts,
                        {{1, 2, 21, 4}, {2, 2, 3, 2}, {3, 2, 11, 3}, {4, 2, 31, 1}, {5, 1, 0, 1}, {6, 4, 2, 2}}));
  EXPECT_TRUE(Logged("Macros: Added text definition for macro F1.1 language 0.5"));
  // A column is 15 units wide and counted from 1, so column 0 gives (0 - 1) * 15 = -15. That
  // position is refused, while the rest of the definition is still filed.
  EXPECT_TRUE(Logged("Macros: Invalid position field 5 macro 1.1 0.-15"));
  MacroLookup lookup;
  ASSERT_TRUE(store_->findFormMacro(0x01, 0x01, lookup));
  const MMI::MacroTextDefinition& texts = *lookup.texts;
  EXPECT_EQ(texts.name, L"Delivery");
  EXPECT_EQ(texts.language, L"en");
  // Carriage returns split the lines, and the empty line between two of them is kept, so line
  // numbers in the positions still match.
  ASSERT_EQ(texts.lines.size(), 4u);
  EXPECT_EQ(texts.lines[0].size(), 1u);
  EXPECT_EQ(texts.lines[2].size(), 1u);
  EXPECT_EQ(texts.lines[2][0].text, L"");
  EXPECT_EQ(texts.lines[3][0].text, L"No tab");
  // Three places, four fields: the three smallest x in ascending order.
  const auto& line = texts.lines[1];
  ASSERT_EQ(line.size(), 4u);
  EXPECT_EQ(line[0].text, L"A");
  // Fields 1 to 4 sit at columns 21, 3, 11 and 31, so x is 300, 30, 150 and 450. The three tabs
  // take the smallest three in order, fields 2, 3 and 1, with widths of 2, 3 and 4 columns times
  // 15. The text after a tab belongs to that field's piece.
  const int16_t xs[] = {30, 150, 300};
  const int16_t widths[] = {30, 45, 60};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(line[1 + i].x, xs[i]);
    EXPECT_EQ(line[1 + i].width, widths[i]);
    EXPECT_EQ(line[1 + i].text, std::wstring(1, L"BCD"[i]));
  }
  MMI::MacroFieldPosition position;
  // Field 4 found no tab left on its line, yet its position can still be looked up.
  ASSERT_TRUE(texts.getFieldPosition(4, position));
  EXPECT_EQ(position.x, 450);
  EXPECT_EQ(position.line, 1);
  EXPECT_FALSE(texts.getFieldPosition(-1, position));
  ASSERT_EQ(texts.fieldTexts.size(), 3u);
  EXPECT_EQ(texts.fieldTexts[0].text, L"Yes");
  EXPECT_EQ(texts.fieldTexts[1].code, 2);
  EXPECT_EQ(texts.fieldTexts[2].text, L"Maybe");
  // An entry without a tab has no code and gets 0xFFFF; the cast keeps the comparison independent
  // of the member's sign.
  EXPECT_EQ(static_cast<uint16_t>(texts.fieldTexts[2].code), 0xFFFF);

  // Empty static text and field texts; language 2 is no index of the list.
  Inject(S::kFieldDefinition, OneField(0x02, 0x01));
  Inject(S::kTextDefinition, TextDefinition(0x02, 0x01, 0x01, 0, "Empty", "", ""));
  Inject(S::kTextDefinition, TextDefinition(0x01, 0x01, 0x06, 2, "Refused", "", ""));
  ASSERT_TRUE(store_->findFormMacro(0x02, 0x01, lookup));
  ASSERT_EQ(lookup.texts->lines.size(), 1u);
  ASSERT_EQ(lookup.texts->lines[0].size(), 1u);
  ASSERT_EQ(lookup.texts->fieldTexts.size(), 1u);
  EXPECT_EQ(lookup.texts->fieldTexts[0].text, L"");
  EXPECT_EQ(static_cast<uint16_t>(lookup.texts->fieldTexts[0].code), 0xFFFF);
  // Text version 6 was refused for its language, so the texts of version 5 must still be in place.
  ASSERT_TRUE(store_->findFormMacro(0x01, 0x01, lookup));
  EXPECT_EQ(lookup.texts->name, L"Delivery");

  // Truncated blocks: each check with its event, nothing filed.
  struct Case {
    Bytes payload;
    const char* logged;
  };
  // The name's zero is byte 8, the static text ends before byte 17, its follower's length word
  // fills 17 and 18, and the one position starts at 21. Cutting at 8 loses the zero, at 17 the
  // length word, and at 22 or one byte before the end part of the position, which is logged as a
  // field text error.
  const Bytes whole = TextDefinition(0x03, 0x01, 0x01, 1, "Name", "Static", "T", {{1, 1, 1, 1}});
  const Case cases[] = {
      {Bytes(whole.begin(), whole.begin() + 8), "Macros: Invalid name length macro language F3.1.1 v=1"},
      {Bytes(whole.begin(), whole.begin() + 17), "Macros: Invalid static text length macro F3.1 language 1.1"},
      {Bytes(whole.begin(), whole.begin() + 22), "Macros: Invalid field text length macro F3.1 language 1.1"},
      {Bytes(whole.begin(), whole.end() - 1), "Macros: Invalid field text length macro F3.1 language 1.1"},
  };
  // With the definition held, the failing lookup after the loop can only mean that no texts were
  // filed.
  Inject(S::kFieldDefinition, OneField(0x03, 0x01));
  for (const Case& c : cases) {
    Inject(S::kTextDefinition, c.payload);
    EXPECT_TRUE(Logged(c.logged)) << c.logged;
  }
  EXPECT_FALSE(store_->findFormMacro(0x03, 0x01, lookup));
  // Filed in "de", found through the fallback only when the user's language is language 0.
  Inject(S::kTextDefinition, whole);
  EXPECT_TRUE(Logged("Macros: Added text definition for macro F3.1 language 1.1"));
  Inject(S::kTextDefinition, TextDefinition(0x03, 0x01, 0x01, 0, "Name", "Static", "T", {{1, 1, 1, 1}}));
  ASSERT_TRUE(store_->findFormMacro(0x03, 0x01, lookup));
  EXPECT_EQ(lookup.texts->language, L"en");
}

TEST_F(MacroStoreTest, LanguageFileGivesTheFirstLineSplitAtSemicolons) {
  const std::vector<std::wstring> builtIn = {L"--", L"en", L"fr", L"de", L"nl", L"es", L"it",
                                             L"pl", L"pt", L"hu", L"ro", L"cz", L"ru", L"tr"};
  const struct {
    const char* what;
    std::string content;
    std::vector<std::wstring> languages;
  } cases[] = {
      {"two names, CR LF", "en;de\r\nfr\n", {L"en", L"de"}},
      {"empty file", "", builtIn},
      {"empty first line", "\r\nen\n", builtIn},
      {"empty pieces and blanks kept", "; en ;;", {L"", L" en ", L"", L""}},
      {"511 characters at most", std::string(600, 'a'), {std::wstring(511, L'a')}},
  };
  // The same file under two names: the path on the host for removing it, and the unit's backslash
  // path for the reader.
  const std::filesystem::path file = host_->Root() / "user/DUNVEL/Customer/MacroLanguages.txt";
  const std::wstring path = std::wstring(kCustomerFolder) + L"MacroLanguages.txt";
  EXPECT_EQ(MacroDefinitionStore::readLanguageList(path), builtIn) << "missing file";
  for (const auto& c : cases) {
    // Writing replaces the whole file, so no row sees the content of the one before.
    WriteLanguages(c.content);
    EXPECT_EQ(MacroDefinitionStore::readLanguageList(path), c.languages) << c.what;
  }
  std::filesystem::remove(file);
}

// Puts texts in language 0 on one version and in the user's language on the other, so the name
// found shows which way the lookup went.
TEST_F(MacroStoreTest, LookupsFallBackToLanguageZeroAndFindPrefills) {
  Open();
  const uint8_t user = static_cast<uint8_t>(UserLanguage());
  ASSERT_GT(user, 0);
  Inject(S::kFieldDefinition, OneField(0x01, 1));
  Inject(S::kFieldDefinition, OneField(0x01, 2));
  Inject(S::kFieldDefinition, OneField(0x02, 1));
  Inject(S::kTextDefinition, TextDefinition(0x01, 2, 1, 0, "Fallback", "", ""));
  Inject(S::kTextDefinition, TextDefinition(0x01, 1, 1, user, "Own", "", ""));

  MacroLookup lookup;
  ASSERT_TRUE(store_->findFormMacro(0x01, 0, lookup));  // the current version with its own texts
  EXPECT_EQ(lookup.definition->version, 2);
  EXPECT_EQ(lookup.texts->name, L"Fallback");
  ASSERT_TRUE(store_->findFormMacro(0x01, 1, lookup));
  EXPECT_EQ(lookup.texts->name, L"Own");
  // F2.1 has no texts in either language: the lookup fails but still hands out the definition. For
  // F5.1 not even that is held.
  EXPECT_FALSE(store_->findFormMacro(0x02, 1, lookup));
  EXPECT_NE(lookup.definition, nullptr);
  EXPECT_FALSE(store_->findFormMacro(0x05, 1, lookup));
  EXPECT_FALSE(store_->findReplyMacro(0x81, 2, lookup));  // kinds are apart

  // Two pairs for field 1, sources 3 and 4. The reply number comes without bit 0x80, yet the
  // prefill found below carries 0x82, so the bit is set on filing.
  Inject(S::kPrefill, {0x02, 0x01, 0x01, 0x01, 0x02, 0x02, 0x01, 0x03, 0x01, 0x04});
  EXPECT_TRUE(Logged("Macros: Duplicate prefill ret=2 fwd=1 field=1"));
  // R3 and R4 differ in the forward version, their fifth byte: 2 and 1. The third message repeats
  // R3 with prefill version 2 and replaces the first, so F1.2 ends up with two prefills, R2 and
  // R3.
  Inject(S::kPrefill, {0x83, 0x01, 0x01, 0x01, 0x02, 0x00});
  Inject(S::kPrefill, {0x84, 0x01, 0x01, 0x01, 0x01, 0x00});
  Inject(S::kPrefill, {0x83, 0x01, 0x02, 0x01, 0x02, 0x00});
  EXPECT_TRUE(Logged("Macros: Replaced prefill R3.1 F1.2 V2"));
  std::vector<std::shared_ptr<const MMI::MacroPrefill>> found;
  ASSERT_TRUE(store_->findPrefills(0x01, 0x02, found));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->replyNumber, 0x82);
  EXPECT_EQ(found[0]->getSource(1), 4);  // the later pair wins
  EXPECT_EQ(found[0]->getSource(9), -1);
  EXPECT_EQ(found[1]->prefillVersion, 2);
}

TEST_F(MacroStoreTest, ChangeNoticesAreAcknowledgedAndFetchedInStateSeven) {
  Open();
  Tick(2);
  Inject(S::kFieldDefinition, OneField(0x01, 0x05));
  Inject(S::kTextDefinition, TextDefinition(0x01, 0x05, 0x01, 0, "T", "", ""));
  // Each answer runs the chain on to "?G"; the prefill list then leads to 7.
  Inject(S::kPrefillList, {0x82, 0x01, 0x01});
  Inject(S::kPrefill, {0x82, 0x01, 0x01, 0x01, 0x05, 0x00});
  ASSERT_TRUE(store_->isComplete());
  Sends();

  struct Case {
    uint16_t cmd;
    Bytes payload;
    std::vector<std::string> sent;
  };
  // The order of the rows matters: the third removes the text that the fourth then no longer
  // finds, and the macro is deleted after the rows that need it. The result code has no single
  // meaning across commands: 1 answers a macro that is not held, but also a text that was held and
  // removed.
  const Case cases[] = {
      {S::kMacroChanged, {0x01, 0x06, 0x00}, {Sent(S::kResult, {0x01})}},  // not held
      {S::kMacroChanged, {0x01, 0x05, 0x03}, {}},                          // unknown operation
      {S::kTextChanged, {0x01, 0x05, 0x01, 0x00, 0x00}, {Sent(S::kResult, {0x01})}},  // held text removed
      {S::kTextChanged, {0x01, 0x05, 0x01, 0x00, 0x00}, {Sent(S::kResult, {0x00})}},  // none
      {S::kTextChanged, {0x01, 0x05, 0x01, 0x63, 0x00}, {Sent(S::kResult, {0x01})}},  // no such language
      {S::kPrefillChanged, {0x82, 0x01, 0x01, 0x00}, {Sent(S::kResult, {0x01})}},     // downloaded: kept
      {S::kMacroChanged, {0x01, 0x05, 0x00}, {Sent(S::kResult, {0x00})}},             // held: deleted
      {S::kMacroChanged, {0x01, 0x05}, {}},                                           // short: dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hu::ms_format("%04X", c.cmd));
    Inject(c.cmd, c.payload);
    EXPECT_EQ(Sends(), c.sent);
  }
  std::vector<std::shared_ptr<const MMI::MacroPrefill>> prefills;
  // The prefill outlives both the notice to remove it and the deletion of its forward macro.
  store_->findPrefills(0x01, 0x05, prefills);
  EXPECT_EQ(prefills.size(), 1u);
  MacroLookup lookup;
  EXPECT_FALSE(store_->findFormMacro(0x01, 0x05, lookup));
  EXPECT_EQ(lookup.definition, nullptr);
  ASSERT_TRUE(store_->isComplete());

  // An added macro in state 7: acknowledged, fetched, and the chain runs
  // through the prefills again.
  Inject(S::kMacroChanged, {0x01, 0x06, 0x01});
  EXPECT_EQ(Sends(), (std::vector<std::string>{Sent(S::kResult, {0x00}), Sent(S::kRequestFieldDefinition, {0x01, 0x06})}));
  Inject(S::kFieldDefinition, OneField(0x01, 0x06));
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestTextList, {0x01, 0x06})});
  Inject(S::kTextList, {0x01, 0x06, 0x02, 0x00});
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestTextDefinition, {0x01, 0x06, 0x02, 0x00})});
  Inject(S::kTextDefinition, TextDefinition(0x01, 0x06, 0x02, 0, "New", "", ""));
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestPrefillList)});
  // A result in place of the prefill list ends the chain, so the store is complete again.
  Inject(S::kResult, {0x00});
  EXPECT_TRUE(store_->isComplete());
  ASSERT_TRUE(store_->findFormMacro(0x01, 0x06, lookup));
  EXPECT_EQ(lookup.texts->name, L"New");

  // A text and a prefill added in state 7.
  Inject(S::kTextChanged, {0x01, 0x06, 0x03, 0x01, 0x02});
  EXPECT_EQ(Sends(), (std::vector<std::string>{Sent(S::kResult, {0x00}),
                                               Sent(S::kRequestTextDefinition, {0x01, 0x06, 0x03, 0x01})}));
  // The unit declines the text, which skips it; the chain still passes through the prefill list
  // before it reaches state 7.
  Inject(S::kResult, {0x00});
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestPrefillList)});
  Inject(S::kResult, {0x00});
  // The result before this brought the store back to state 7, so the prefill is fetched at once
  // after the acknowledgement.
  Inject(S::kPrefillChanged, {0x85, 0x01, 0x01, 0x01});
  EXPECT_EQ(Sends(), (std::vector<std::string>{Sent(S::kResult, {0x00}), Sent(S::kRequestPrefill, {0x85, 0x01, 0x01})}));
}

TEST_F(MacroStoreTest, MacroListPurgesWhatItNoLongerNamesWithItsTexts) {
  Open();
  Inject(S::kFieldDefinition, OneField(0x01, 1));
  Inject(S::kFieldDefinition, OneField(0x01, 2));
  Inject(S::kFieldDefinition, OneField(0x81, 1));
  // Only version 1 of F1 and R1 gets texts, in two languages; F1.2 stays without, which the
  // version 0 lookup below relies on.
  for (uint8_t language : {0, 1})
    for (uint8_t number : {0x01, 0x81}) Inject(S::kTextDefinition, TextDefinition(number, 1, 1, language, "T", "", ""));
  MacroLookup held;
  // Taken before the purge, to show later that removal from the store does not destroy what a
  // caller still holds.
  ASSERT_TRUE(store_->findFormMacro(0x01, 1, held));
  Sends();

  // F1.2 and R1.1 stay; F1.1 goes with its texts. Versions held are only
  // queried for texts.
  Inject(S::kMacroList, {0x81, 0x01, 0x01, 0x02, 0x01, 0x03});
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestFieldDefinition, {0x01, 0x03})});
  MacroLookup lookup;
  EXPECT_FALSE(store_->findFormMacro(0x01, 1, lookup));
  EXPECT_EQ(lookup.definition, nullptr);
  ASSERT_TRUE(store_->findReplyMacro(0x81, 1, lookup));
  EXPECT_FALSE(store_->findFormMacro(0x01, 0, lookup));  // the copy of version 2 stays, without texts
  ASSERT_NE(lookup.definition, nullptr);
  EXPECT_EQ(lookup.definition->version, 2);
  // What a caller held stays valid.
  EXPECT_EQ(held.texts->name, L"T");
  EXPECT_EQ(held.definition->version, 1);
  // The text list of a held macro whose texts are all held queues no "?E".
  Inject(S::kResult, {0x00});
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestTextList, {0x01, 0x02})});
  Inject(S::kResult, {0x00});
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestTextList, {0x01, 0x03})});
  Inject(S::kResult, {0x00});
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestTextList, {0x81, 0x01})});
  // Both pairs, text version 1 in languages 0 and 1, are already held, so the chain passes
  // straight on to the prefills.
  Inject(S::kTextList, {0x81, 0x01, 0x01, 0x00, 0x01, 0x01});
  EXPECT_EQ(Sends(), std::vector<std::string>{Sent(S::kRequestPrefillList)});
}

// One thread looks up, formats and reads prefills while the main thread feeds definitions. Each
// round files the same content, so the reader can expect one fixed text whichever copy it gets.
TEST_F(MacroStoreTest, ReDownloadWhileLookupsRunKeepsHeldObjectsValid) {
  Open();
  Inject(S::kFieldDefinition, FieldDefinition(0x01, 1, WideEntry(1, 1, 4, 0, 100000, 2)));
  Inject(S::kTextDefinition, TextDefinition(0x01, 1, 1, 0, "Load", "Kg\t", "", {{1, 1, 4, 6}}));
  MacroLookup held;
  ASSERT_TRUE(store_->findFormMacro(0x01, 1, held));

  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread reader([&] {
    while (!stop.load()) {
      MacroLookup lookup;
      // A miss is no error here, since the macro may be gone between two definitions; only a
      // lookup that succeeds is checked.
      if (store_->findFormMacro(0x01, 0, lookup)) {
        MMI::MacroFieldValue value;
        lookup.definition->getField(1, value.definition);
        value.number = 1234;
        // The lookup shares ownership of the texts, so the raw pointer stays valid during the call
        // even if the store drops them. The number 1234 with two decimals reads 12.34.
        store_->formatFieldValue(lookup.texts.get(), value);
        EXPECT_EQ(value.text, L"12.34");
      }
      std::vector<std::shared_ptr<const MMI::MacroPrefill>> prefills;
      store_->findPrefills(0x01, 1, prefills);
      rounds.fetch_add(1);
    }
  });
  for (int round = 0; round < 20; ++round) {
    Tick(12);  // stall: back to "?A", which clears everything
    Inject(S::kMacroList, {0x01, 0x01});
    Inject(S::kFieldDefinition, FieldDefinition(0x01, 1, WideEntry(1, 1, 4, 0, 100000, 2)));
    Inject(S::kTextList, {0x01, 0x01, 0x01, 0x00});
    Inject(S::kTextDefinition, TextDefinition(0x01, 1, 1, 0, "Load", "Kg\t", "", {{1, 1, 4, 6}}));
    Inject(S::kPrefillList, {0x82, 0x01, 0x01});
    Inject(S::kPrefill, {0x82, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01});
  }
  // The rounds may finish before the reader has made its first pass; without this wait the test
  // could stop it with nothing exercised.
  hu::WaitUntil([&] { return rounds.load() > 0; });
  stop = true;
  // The reader uses the store and this function's locals by reference, so it must end before the
  // final checks and the teardown.
  reader.join();
  EXPECT_TRUE(store_->isComplete());
  EXPECT_EQ(held.texts->name, L"Load");
  EXPECT_EQ(held.definition->fields.at(1).maximum, 100000);
  // Column 4 gives (4 - 1) * 15 = 45, read from the object obtained before the rounds.
  EXPECT_EQ(held.texts->lines[0][1].x, 45);
}

}  // namespace
}  // namespace macrotest
