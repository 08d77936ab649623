// The gauge map over a table of algorithm outputs: what each entry word
// holds for the configurations a gauge can have, and the two value reads.
#include <gtest/gtest.h>
#include <hmi/gauge_map.h>
#include <platform/debug.h>
#include <platform/testing.h>
#include <tqv/algo_requests.h>

#include <algorithm>
#include <map>

namespace {

// The algorithm host's outputs as function 173 to 175 serve them.
std::map<DWORD, double> g_doubles;
std::map<DWORD, BYTE> g_bytes;
std::map<DWORD, DWORD> g_uints;
std::vector<std::pair<DWORD, DWORD>> g_refRequests;  // (output, type) of function 173
DWORD g_readAnswer = TM_SUCCESS;

DWORD Host(DWORD id, void* parameter) {
  auto* request = static_cast<AlgoOutputRequest*>(parameter);
  switch (id) {
    case FX_ALGO_GET_OUTPUT_REF:
      g_refRequests.emplace_back(request->outputId, request->dataType);
      if (request->dataType == 1 && g_bytes.count(request->outputId)) {
        request->address = &g_bytes[request->outputId];
        return TM_SUCCESS;
      }
      if (request->dataType == 4 && g_doubles.count(request->outputId)) {
        request->address = &g_doubles[request->outputId];
        return TM_SUCCESS;
      }
      return TM_ERR_GENERIC_ERROR;
    case FX_ALGO_GET_OUTPUT_DOUBLE:
      if (g_readAnswer != TM_SUCCESS || !g_doubles.count(request->outputId)) return TM_ERR_GENERIC_ERROR;
      *static_cast<double*>(request->address) = g_doubles[request->outputId];
      return TM_SUCCESS;
    case FX_VKR_GET_OUTPUT_UINT:
      if (g_readAnswer != TM_SUCCESS || !g_uints.count(request->outputId)) return TM_ERR_GENERIC_ERROR;
      *static_cast<DWORD*>(request->address) = g_uints[request->outputId];
      return TM_SUCCESS;
    default:
      return TM_NOT_MINE;
  }
}

class GaugeMap : public ::testing::Test {
 protected:
  void SetUp() override {
    GaugeMapClear();
    g_doubles = {{10, 55.5}, {11, 0.0}, {0, 7.0}, {30, 100.0}};
    g_bytes = {{20, 0}};
    g_uints = {{12, 42}};
    g_refRequests.clear();
    g_readAnswer = TM_SUCCESS;
    holder_.callback = Host;
    hu::DebugCapture::Start();
  }
  void TearDown() override { GaugeMapClear(); }
  GaugeMapHolder holder_;
};

TEST_F(GaugeMap, EntriesPointAtTheOutputsTheirConfigurationNames) {
  struct Case {
    const char* what;
    bool shortForm;
    DWORD second, validity, value5, hasMaximum, maximum;
    bool secondAddress;   // word 4 not null
    int validityReads;    // what word 8 reads as one byte
    bool maximumAddress;  // word 10 not null
    DWORD word13;
  } cases[] = {
      {"no second identifier, value 5 = 0", false, 0, 20, 0, 1, 30, false, 0, true, 1},
      {"short form, second 0, value 5 = 1: output 0", true, 0, 20, 1, 0, 0, true, 0, false, 0},
      {"second identifier", false, 11, 20, 0, 0, 0, true, 0, false, 0},
      {"no validity identifier", false, 0, 0, 0, 0, 0, false, 1, false, 0},
      {"unknown maximum", false, 0, 0, 0, 1, 99, false, 1, false, 0},
  };
  DWORD gauge = 100;
  for (const Case& c : cases) {
    ++gauge;
    const DWORD answer = c.shortForm ? AddGaugeToMap(&holder_, gauge, 10, c.second, c.validity, 50, c.value5)
                                     : AddGaugeToMap(&holder_, gauge, 10, c.second, c.validity, 50, c.value5,
                                                     c.hasMaximum, c.maximum, 8);
    EXPECT_EQ(answer, TM_SUCCESS) << c.what;
    GaugeMapEntry entry{};
    ASSERT_EQ(GaugeMapGetEntry(&holder_, gauge, &entry), TM_SUCCESS) << c.what;
    EXPECT_EQ(entry.scoreValue, &g_doubles[10]) << c.what;
    EXPECT_EQ(entry.secondValue != nullptr, c.secondAddress) << c.what;
    ASSERT_NE(entry.validity, nullptr) << c.what;
    EXPECT_EQ(*entry.validity, c.validityReads) << c.what;
    EXPECT_EQ(entry.maximumValue != nullptr, c.maximumAddress) << c.what;
    EXPECT_EQ(entry.hasMaximum, c.word13) << c.what;
    EXPECT_EQ(entry.value4, 50u) << c.what;
    EXPECT_EQ(entry.value8, c.shortForm ? 0u : 8u) << c.what;
  }
  // The short form asked function 173 for output 0 as a double.
  EXPECT_NE(std::find(g_refRequests.begin(), g_refRequests.end(), std::make_pair(DWORD{0}, DWORD{4})),
            g_refRequests.end());
  size_t warnings = 0;
  for (const hu::DebugLine& line : hu::DebugCapture::Lines()) {
    warnings += line.text == L"(AddGaugeToMap) WARNING - Cannot retrieve Max value for gauge ID 105, score ID 10\r\n";
  }
  EXPECT_EQ(warnings, 1u);
}

TEST_F(GaugeMap, TheFirstEntryOfAGaugeStays) {
  ASSERT_EQ(AddGaugeToMap(&holder_, 7, 10, 0, 0, 0, 0, 0, 0, 0), TM_SUCCESS);
  EXPECT_EQ(AddGaugeToMap(&holder_, 7, 12, 0, 0, 0, 0, 0, 0, 0), TM_SUCCESS);
  GaugeMapEntry entry{};
  ASSERT_EQ(GaugeMapGetEntry(&holder_, 7, &entry), TM_SUCCESS);
  EXPECT_EQ(entry.scoreId, 10u);
}

TEST_F(GaugeMap, ValueReads) {
  ASSERT_EQ(AddGaugeToMap(&holder_, 1, 10, 0, 0, 0, 0, 0, 0, 0), TM_SUCCESS);
  ASSERT_EQ(AddGaugeToMap(&holder_, 2, 12, 0, 0, 0, 0), TM_SUCCESS);
  double value = -1;
  EXPECT_EQ(GaugeMapGetValue64(&holder_, 1, &value), TM_SUCCESS);
  EXPECT_EQ(value, 55.5);
  DWORD word = 0;
  EXPECT_EQ(GaugeMapGetValue32(&holder_, 2, &word), TM_SUCCESS);
  EXPECT_EQ(word, 42u);
  // An absent gauge leaves the output alone.
  value = -1;
  EXPECT_EQ(GaugeMapGetValue64(&holder_, 3, &value), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(value, -1);
  GaugeMapEntry entry{};
  EXPECT_EQ(GaugeMapGetEntry(&holder_, 3, &entry), TM_ERR_GENERIC_ERROR);
  // A failing read gives 0 and still answers 1174.
  g_readAnswer = TM_ERR_GENERIC_ERROR;
  EXPECT_EQ(GaugeMapGetValue64(&holder_, 1, &value), TM_SUCCESS);
  EXPECT_EQ(value, 0.0);
  word = 9;
  EXPECT_EQ(GaugeMapGetValue32(&holder_, 2, &word), TM_SUCCESS);
  EXPECT_EQ(word, 0u);
}

}  // namespace
