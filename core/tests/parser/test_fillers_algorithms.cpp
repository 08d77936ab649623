// Settings of the two algorithms and the driving-style information
// (functions 17, 18, 24, 25, 26, 27 and 48), on the configuration set.
#include "parser_fixture.h"

#include <cwchar>
#include <map>

namespace {

class AlgorithmFillers : public ParserTest {
 protected:
  void SetUp() override {
    ParserTest::SetUp();
    ASSERT_EQ(Parse(), TM_SUCCESS);
    hu::DebugCapture::Clear();
  }
  void TearDown() override {
    FreeSettings(&tqv_);
    FreeSettings(&vkr_);
    ParserTest::TearDown();
  }

  ConnectionItem* Connection(LONG id) {
    for (ConnectionItem* c = records_.connections->next; c != nullptr; c = c->next) {
      if (c->id == id) return c;
    }
    return nullptr;
  }
  void AddParameter(LONG connection, LONG id, LONG dataType) {
    ConnectionParameter* p = Append(Connection(connection)->parameters);
    p->id = id;
    p->dataType = dataType;
  }
  TauParameter* Tau(LONG id) {
    for (TauParameter* t = records_.tau; t != nullptr; t = t->next) {
      if (t->id == id) return t;
    }
    return nullptr;
  }

  TqvModuleSettings tqv_{};
  VkrModuleSettings vkr_{};
};

template <class Node>
std::vector<LONG> Ids(const Node* node) {
  std::vector<LONG> ids;
  for (; node != nullptr; node = node->next) ids.push_back(node->id);
  return ids;
}

TEST_F(AlgorithmFillers, DrivingStyleSettingsResolveEveryInput) {
  AddParameter(9502, 101, kDataTypeUint);    // a message: a slot of zeros
  AddParameter(9502, 10102, kDataTypeUint);  // no such special value
  AddParameter(9502, 99, kDataTypeUint);     // in the signal range, not in the table
  AddParameter(9502, 10003, kDataTypeUint);
  AddParameter(9502, 201, kDataTypeDouble);  // an auxiliary value
  EXPECT_EQ(parser_.FillTQVSetting(&tqv_), TM_SUCCESS);

  ASSERT_NE(tqv_.inputs, nullptr);
  EXPECT_EQ(std::wstring(tqv_.inputs->name), L"Driving style inputs");
  EXPECT_EQ(tqv_.inputs->id, 9502);
  // The set's 33 inputs in the library's order, then those added here.
  std::vector<LONG> inputs = {10100, 30,    8,     10003, 3,     16,    7,     22,    23,    24,    20,
                              21,    2,     154,   156,   160,   157,   27,    28,    29,    25,    10001,
                              10002, 10002, 10103, 10000, 26,    10101, 10000, 10000, 10000, 10000, 10000};
  inputs.insert(inputs.end(), {101, 99, 10003, 201});
  EXPECT_EQ(Ids(tqv_.inputs->firstInput), inputs);
  std::map<LONG, const AlgoInputSlot*> slots;
  for (const AlgoInputSlot* s = tqv_.inputs->firstInput; s != nullptr; s = s->next) slots[s->id] = s;
  const AlgoInputSlot* speed = slots[2];
  EXPECT_EQ(speed->dataType, kDataTypeDouble);
  EXPECT_EQ(speed->name[0], L'\0');
  EXPECT_EQ(speed->length, 16);
  EXPECT_EQ(speed->factor, 0.00390625);
  EXPECT_EQ(speed->offset, 0.0);
  EXPECT_EQ(speed->min, 0.0);
  EXPECT_EQ(speed->max, 250.99609375);
  EXPECT_EQ(slots[154]->length, 32);  // GPS rows give their length
  EXPECT_EQ(slots[154]->min, -500.0);
  EXPECT_EQ(slots[201]->length, 0);  // auxiliary values none
  EXPECT_EQ(slots[201]->factor, 0.03125);
  EXPECT_EQ(slots[201]->offset, -273.0);
  EXPECT_EQ(slots[101]->length, 0);
  EXPECT_EQ(slots[101]->factor, 0.0);
  EXPECT_EQ(slots[101]->max, 0.0);
  EXPECT_EQ(std::wstring(slots[10100]->name), L"TimeMission");
  EXPECT_EQ(slots[10100]->dataType, kDataTypeDouble);
  EXPECT_EQ(std::wstring(slots[10103]->name), L"Hours of Day");
  EXPECT_EQ(slots[10103]->dataType, kDataTypeUint);
  EXPECT_EQ(std::wstring(slots[10003]->name), L"DUMMY_BOOL");
  EXPECT_EQ(slots[10003]->dataType, kDataTypeBool);
  EXPECT_EQ(slots.count(10102), 0u);
}

TEST_F(AlgorithmFillers, DrivingStyleSettingsCarryOutputsParametersMapsAndTau) {
  AddParameter(9511, 10000, kDataTypeUint);
  AddParameter(9511, 10102, kDataTypeUint);
  EXPECT_EQ(parser_.FillTQVSetting(&tqv_), TM_SUCCESS);

  SettingsConnection* outputs[] = {tqv_.outputs9510, tqv_.outputs9511, tqv_.outputs9512, tqv_.outputs9513};
  for (LONG i = 0; i < 4; ++i) EXPECT_EQ(outputs[i]->id, 9510 + i);
  EXPECT_EQ(std::wstring(tqv_.outputs9510->firstOutput->name), L"mission");
  EXPECT_EQ(tqv_.outputs9510->firstOutput->id, 200);
  EXPECT_EQ(tqv_.outputs9510->firstOutput->dataType, kDataTypeDouble);
  const AlgoOutputNode* last = tqv_.outputs9511->firstOutput;
  while (last->next != nullptr) last = last->next;
  EXPECT_EQ(last->id, 10000);  // 10102 left out
  EXPECT_EQ(std::wstring(last->name), L"DUMMY_DOUBLE");
  EXPECT_EQ(last->dataType, kDataTypeDouble);

  EXPECT_EQ(Ids(tqv_.parameters), (std::vector<LONG>{9020, 9021, 9022, 9023, 9024, 9025}));
  EXPECT_EQ(std::wstring(tqv_.parameters->vehicleName), L"Rolling resistance coefficient");
  EXPECT_EQ(std::wstring(tqv_.parameters->itemName), L"vehicle");
  EXPECT_EQ(tqv_.parameters->value, 1958.0f);

  EXPECT_EQ(tqv_.pqmMap->id, 9016);
  EXPECT_EQ(std::wstring(tqv_.pqmMap->name), L"PQM");
  ASSERT_EQ(tqv_.pqmMap->rows.size(), 347u);
  EXPECT_EQ(tqv_.pqmMap->rows[1], (EngineMapRow{600, 200, 315300}));
  ASSERT_EQ(tqv_.mtmCurve->rows.size(), 19u);
  EXPECT_EQ(tqv_.mtmCurve->rows[0], (EngineMapRow{600, 1200, 0}));

  EXPECT_EQ(tqv_.tau[0].kind, 9032);
  EXPECT_EQ(tqv_.tau[0].valid, 1u);
  EXPECT_EQ(tqv_.tau[0].value, 12.0);
  EXPECT_EQ(std::wstring(tqv_.tau[1].name), L"Gearbox ratios");
  EXPECT_EQ(tqv_.tau[1].count, 24u);
  EXPECT_EQ(tqv_.tau[1].values[0], 86.06199);
  EXPECT_EQ(tqv_.tau[1].values[23], 0.261643);
  EXPECT_EQ(tqv_.tau[2].kind, 9031);
  EXPECT_EQ(tqv_.tau[2].count, 24u);
  EXPECT_EQ(tqv_.tau[2].values[11], 2854.0);
}

// ---- readings of the engine-map and tau texts ----------------------------------------------------

struct MapText {
  const wchar_t* text;
  std::vector<EngineMapRow> rows;
  DWORD answer;
};

TEST_F(AlgorithmFillers, TheEngineMapNeedsASeparatorAfterEachRow) {
  const MapText cases[] = {
      {L"1,2,3;4,5,6", {{1, 2, 3}}, TM_SUCCESS},
      {L"1,2,3;4,5,6;", {{1, 2, 3}, {4, 5, 6}}, TM_SUCCESS},
      {L"1;2;3,4,5,6,", {{1, 2, 3}, {4, 5, 6}}, TM_SUCCESS},    // "," and ";" count alike
      {L"1234567890,-2,3;", {{123456789, -2, 3}}, TM_SUCCESS},  // nine characters a piece
      {L"1,2;", {}, TM_ERR_CONFIG_INCOMPLETE},
      {L"", {}, TM_ERR_CONFIG_INCOMPLETE},
  };
  for (const MapText& c : cases) {
    std::wcscpy(records_.engineMaps->text, c.text);
    TqvModuleSettings settings{};
    EXPECT_EQ(parser_.FillTQVSetting(&settings), c.answer) << c.text;
    EXPECT_EQ(settings.pqmMap->rows, c.rows) << c.text;
    FreeSettings(&settings);
  }
  std::wcscpy(records_.engineMaps->text, L"1,2,3;");
  std::wcscpy(records_.engineMaps->next->text, L"5,6;7");  // the curve does not decide
  EXPECT_EQ(parser_.FillTQVSetting(&tqv_), TM_SUCCESS);
  EXPECT_EQ(tqv_.mtmCurve->rows, (std::vector<EngineMapRow>{{5, 6, 0}}));
}

struct TauText {
  std::wstring text;
  DWORD count;
  DWORD answer;
};

TEST_F(AlgorithmFillers, ATauListHoldsAtMost24Numbers) {
  std::wstring numbers24;
  for (int i = 1; i <= 24; ++i) numbers24 += std::to_wstring(i) + L";";
  const TauText cases[] = {
      {numbers24, 24, TM_SUCCESS},      {numbers24 + L"25", 24, TM_ERR_CONFIG_INCOMPLETE},
      {L"x;;y", 0, TM_SUCCESS},  // no number at all is still a list
      {L"1.5;abc; 2e1", 2, TM_SUCCESS}, {L"", 0, TM_ERR_CONFIG_INCOMPLETE},
  };
  for (const TauText& c : cases) {
    std::wcscpy(Tau(9001)->text, c.text.c_str());
    TqvModuleSettings settings{};
    EXPECT_EQ(parser_.FillTQVSetting(&settings), c.answer) << c.text;
    EXPECT_EQ(settings.tau[1].count, c.count) << c.text;
    FreeSettings(&settings);
  }
  EXPECT_EQ(CountLine(ParserError(L"FillTQVSetting Error")), 2u);
}

TEST_F(AlgorithmFillers, TheGearCountNeedsANumber) {
  std::wcscpy(Tau(9032)->text, L"twelve");
  EXPECT_EQ(parser_.FillTQVSetting(&tqv_), TM_ERR_CONFIG_INCOMPLETE);
  EXPECT_EQ(tqv_.tau[0].valid, 0u);
}

TEST_F(AlgorithmFillers, AFourthTauParameterIsNotRead) {
  TauParameter* fourth = Append(records_.tau);
  fourth->id = 9001;
  for (int i = 0; i < 30; ++i) std::wcscat(fourth->text, L"1;");  // would fail the reading
  EXPECT_EQ(parser_.FillTQVSetting(&tqv_), TM_SUCCESS);
  EXPECT_EQ(tqv_.tau[1].count, 24u);
}

TEST_F(AlgorithmFillers, MissingPartsMakeTheDrivingStyleSettingsIncomplete) {
  Connection(9513)->id = 9599;
  EXPECT_EQ(parser_.FillTQVSetting(&tqv_), TM_ERR_CONFIG_INCOMPLETE);
  EXPECT_EQ(tqv_.outputs9513->firstOutput, nullptr);  // allocated, left empty
  EXPECT_EQ(tqv_.inputs->id, 9502);
  EXPECT_EQ(Lines(), std::vector<std::wstring>{ParserError(L"FillTQVSetting Error")});
}

// ---- driver attention ---------------------------------------------------------------------------

TEST_F(AlgorithmFillers, DriverAttentionSettingsOfTheSet) {
  AddParameter(9504, 10003, kDataTypeBool);  // not a driver-attention value
  AddParameter(9505, 10000, kDataTypeUint);  // outputs take special numbers as they are
  EXPECT_EQ(parser_.FillVKRSetting(&vkr_), TM_SUCCESS);
  EXPECT_EQ(vkr_.inputs->id, 9504);
  EXPECT_EQ(Ids(vkr_.inputs->firstInput),
            (std::vector<LONG>{19, 2, 8, 17, 20, 27, 28, 29, 10001, 10002, 10002, 10002}));
  EXPECT_EQ(Ids(vkr_.outputs->firstOutput), (std::vector<LONG>{390, 391, 392, 393, 441, 394, 10000}));
  const AlgoOutputNode* last = vkr_.outputs->firstOutput;
  while (last->next != nullptr) last = last->next;
  EXPECT_EQ(last->name[0], L'\0');
  EXPECT_EQ(last->dataType, kDataTypeUint);
}

TEST_F(AlgorithmFillers, DriverAttentionNeedsItsOutputsOrASpecialInput) {
  struct Case {
    bool outputs;
    bool specialInput;
    DWORD answer;
  };
  ConnectionItem* outputs = Connection(9505);
  std::vector<ConnectionParameter*> specials;  // the DUMMY inputs of the set
  for (ConnectionParameter* p = Connection(9504)->parameters; p != nullptr; p = p->next) {
    if (p->id >= 10000) specials.push_back(p);
  }
  ASSERT_EQ(specials.size(), 4u);
  for (Case c :
       {Case{true, false, TM_SUCCESS}, Case{false, true, TM_SUCCESS}, Case{false, false, TM_ERR_CONFIG_INCOMPLETE}}) {
    hu::DebugCapture::Clear();
    outputs->id = c.outputs ? 9505 : 9599;
    for (ConnectionParameter* p : specials) p->id = c.specialInput ? 10199 : 1;
    VkrModuleSettings settings{};
    EXPECT_EQ(parser_.FillVKRSetting(&settings), c.answer) << c.outputs << c.specialInput;
    EXPECT_EQ(CountLine(ParserError(L"FillVKRSetting Error")), c.answer == TM_SUCCESS ? 0u : 1u);
    FreeSettings(&settings);
  }
}

// ---- driving-style information -----------------------------------------------------------------

TEST_F(AlgorithmFillers, InformationListsAreCopiedInOrder) {
  InfoItemRef summary{};
  EXPECT_EQ(parser_.FillConnectionItems(&summary), TM_SUCCESS);
  EXPECT_EQ(Ids(&summary), (std::vector<LONG>{235, 205, 200, 210, 240, 215, 220, 245, 390}));
  EXPECT_EQ(std::wstring(summary.next->name), L"Anticipation");
  FreeSettings(&summary);

  InfoParameterItem events{};
  EXPECT_EQ(parser_.FillInfoItems(&events), TM_SUCCESS);
  std::vector<LONG> popups;
  for (InfoParameterItem* e = &events; e != nullptr; e = e->next) popups.push_back(e->popupId);
  EXPECT_EQ(popups, (std::vector<LONG>{955, 950, 950, 945, 935, 940, 960, 999, 999, 999, 995, 995}));
  EXPECT_EQ(std::wstring(events.idd), L"Harsh braking");
  EXPECT_EQ(events.repetitionTime, 300);
  EXPECT_NE(events.next, records_.information.parameterItems->next);  // copies, not links
  FreeSettings(&events);

  InfoValueItem values{};
  EXPECT_EQ(parser_.FillValueItems(&values), TM_SUCCESS);
  EXPECT_EQ(values.info, 10);
  EXPECT_EQ(values.next, nullptr);
  InfoValueItem branches{};
  EXPECT_EQ(parser_.FillBranchItems(&branches), TM_SUCCESS);
  EXPECT_EQ(branches.info, 150);
  EXPECT_EQ(std::wstring(branches.paramsType), L"Archive");

  DWORD seconds = 0;
  EXPECT_EQ(parser_.FillReportTime(&seconds), TM_SUCCESS);
  EXPECT_EQ(seconds, 20u);
}

TEST_F(AlgorithmFillers, EmptyInformationListsAnswerGenericError) {
  FreeContent(&records_.information);
  InfoItemRef summary{};
  InfoParameterItem events{};
  InfoValueItem values{};
  DWORD seconds = 7;
  EXPECT_EQ(parser_.FillConnectionItems(&summary), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(parser_.FillInfoItems(&events), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(parser_.FillValueItems(&values), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(parser_.FillBranchItems(&values), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(parser_.FillReportTime(&seconds), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(seconds, 7u);
}

}  // namespace
