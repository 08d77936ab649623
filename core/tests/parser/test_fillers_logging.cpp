// Settings of the data logger, the transmission, the HMI and the service
// (functions 20 to 23 and 39 to 45).
#include "parser_fixture.h"

#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

constexpr char kTwoInstances[] = R"(<DataLoggingConfig>
  <instance instanceName="Fast" fragmentSize="0" flushPeriod="10">
    <sampling id="2" cycletime="200" length="16"/>
    <sampling id="151" cycletime="500" length="64"/>
  </instance>
  <instance instanceName="Slow" fragmentSize="2048" flushPeriod="60">
    <sampling id="3" cycletime="5000" length="16"/>
    <sampling id="201" cycletime="2000" length="0"/>
    <sampling id="101" cycletime="9" length="40"/>
  </instance>
</DataLoggingConfig>)";

template <class Node>
std::vector<LONG> Ids(const Node* node) {
  std::vector<LONG> ids;
  for (; node != nullptr; node = node->next) ids.push_back(node->id);
  return ids;
}

ServiceItem* Item(ParserRecords& records, LONG id) {
  for (ServiceItem* item = records.service.items; item != nullptr; item = item->next) {
    if (item->id == id) return item;
  }
  return nullptr;
}

using LoggingFillers = ParserTest;

TEST_F(LoggingFillers, TheDataLoggerGetsACopyOfTheFirstInstance) {
  WriteConfig("DataLoggingConfig.xml", kTwoInstances);
  ASSERT_EQ(Parse(), TM_SUCCESS);
  DataLoggingInstance* copy = nullptr;
  EXPECT_EQ(parser_.FillDataLoggerSetting(&copy), TM_SUCCESS);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, records_.dataLogging->next);
  EXPECT_EQ(std::wstring(copy->instanceName), L"Fast");
  EXPECT_EQ(copy->fragmentSize, 0);
  EXPECT_EQ(copy->samplings, records_.dataLogging->next->samplings);  // leads into the configuration
  delete copy;

  // A sampled length that disagrees with the signal table, in any instance.
  records_.dataLogging->next->next->samplings->length = 12;
  copy = nullptr;
  EXPECT_EQ(parser_.FillDataLoggerSetting(&copy), TM_ERR_CONFIG_INCOMPLETE);
  EXPECT_NE(copy, nullptr);  // handed out all the same
  delete copy;

  FreeListAfter(records_.dataLogging);
  EXPECT_EQ(parser_.FillDataLoggerSetting(&copy), TM_ERR_DATALOG_EMPTYCONFIG);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(Lines().back(), ParserError(L"Config for DataLogger is disabled Struct is Null"));
}

TEST_F(LoggingFillers, EachTimeHistoryNodeCarriesOnlyItsInstancesSignals) {
  WriteConfig("DataLoggingConfig.xml", kTwoInstances);
  ASSERT_EQ(Parse(), TM_SUCCESS);
  TimeHistorySettings history{};
  EXPECT_EQ(parser_.FillTimeHistorySetting(&history), TM_SUCCESS);

  const TimeHistorySettings& fast = history;
  EXPECT_EQ(std::wstring(fast.name), L"Fast");
  EXPECT_EQ(fast.fragmentSize, 0);
  ASSERT_NE(fast.signals, nullptr);
  EXPECT_EQ(Ids(fast.signals->signals), std::vector<LONG>{2});
  EXPECT_EQ(fast.signals->signals->cycletime, 200);  // the sampling entry's, not the table's 100
  EXPECT_EQ(fast.signals->signals->factor, 0.00390625);
  EXPECT_EQ(Ids(fast.signals->gpsSignals), std::vector<LONG>{151});
  EXPECT_EQ(fast.signals->gpsSignals->cycletime, 500);
  EXPECT_EQ(fast.signals->messages, nullptr);
  EXPECT_EQ(fast.signals->auxSignals, nullptr);
  ASSERT_NE(fast.vehicle, nullptr);
  EXPECT_EQ(fast.vehicle->id, 9004);
  EXPECT_EQ(fast.vehicle->next, records_.vehicle->next->next);
  EXPECT_EQ(Ids(fast.engineMaps), (std::vector<LONG>{9016, 9017}));
  EXPECT_NE(fast.engineMaps, records_.engineMaps);
  EXPECT_EQ(Ids(fast.tauParameters), (std::vector<LONG>{9032, 9001, 9031}));
  ASSERT_NE(fast.sampling, nullptr);
  EXPECT_EQ(fast.sampling->id, 2);
  EXPECT_EQ(fast.sampling->next, records_.dataLogging->next->samplings->next);

  ASSERT_NE(fast.next, nullptr);
  const TimeHistorySettings& slow = *fast.next;
  EXPECT_EQ(std::wstring(slow.name), L"Slow");
  EXPECT_EQ(Ids(slow.signals->signals), std::vector<LONG>{3});
  EXPECT_EQ(slow.signals->signals->cycletime, 5000);
  EXPECT_EQ(Ids(slow.signals->auxSignals), std::vector<LONG>{201});
  EXPECT_EQ(slow.signals->auxSignals->cycletime, 2000);
  EXPECT_EQ(Ids(slow.signals->messages), std::vector<LONG>{101});
  EXPECT_EQ(slow.signals->gpsSignals, nullptr);
  EXPECT_EQ(slow.next, nullptr);
  FreeSettings(&history);  // the links into the configuration stay with it

  FreeListAfter(records_.dataLogging);
  EXPECT_EQ(parser_.FillTimeHistorySetting(&history), TM_ERR_DATALOG_EMPTYCONFIG);
  EXPECT_EQ(Lines().back(),
            L"\r\nERROR TQV PARSER MODULE :  Fail Creating HistoryModule, DataLogger not have setting for Logging\r\n");
}

TEST_F(LoggingFillers, TransmissionMediaAreCopiedWithNewContentLists) {
  ASSERT_EQ(Parse(), TM_SUCCESS);
  TxRxMediumSettings media{};
  EXPECT_EQ(parser_.FillTxRxSetting(&media), TM_SUCCESS);
  EXPECT_EQ(std::wstring(media.mediaType), L"GPRS");
  EXPECT_EQ(std::wstring(media.URL), L"https://backoffice.example.invalid/tqv");
  EXPECT_EQ(media.Compression, 1);
  EXPECT_EQ(media.QueueSize, 50);
  EXPECT_EQ(Ids(media.contents), (std::vector<LONG>{8000, 8001, 8002}));
  EXPECT_NE(media.contents, records_.transmission->next->contents);
  ASSERT_NE(media.next, nullptr);
  EXPECT_EQ(std::wstring(media.next->mediaType), L"USB");
  EXPECT_EQ(media.next->next, nullptr);
  FreeSettings(&media);

  FreeListAfter(records_.transmission);
  EXPECT_EQ(parser_.FillTxRxSetting(&media), TM_ERR_CONFIG_INCOMPLETE);
  EXPECT_EQ(parser_.FillTxRxSetting(nullptr), TM_ERR_MISSING_ARGUMENT);
  EXPECT_EQ(Lines().back(), ParserError(L"FillTxRxSetting Error"));
}

// ---- the HMI gauges -------------------------------------------------------------------------------

template <class Record>
Record* CAllocated() {
  return static_cast<Record*>(std::calloc(1, sizeof(Record)));
}

TEST_F(LoggingFillers, TheHmiChainIsCopiedWhole) {
  ASSERT_EQ(Parse(), TM_SUCCESS);
  HmiScoreConfig copy{};
  EXPECT_EQ(parser_.FillHmiGauges(&copy), TM_SUCCESS);
  std::vector<std::wstring> names;
  for (HmiScoreConfig* s = &copy; s != nullptr; s = s->next) names.push_back(s->idd);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"A", L"B", L"VKR"}));
  const HmiScoreConfig& a = copy;
  const HmiScoreConfig& source = *records_.hmi;
  ASSERT_NE(a.Liv3Dx, nullptr);
  EXPECT_NE(a.Liv3Dx, source.Liv3Dx);
  EXPECT_EQ(a.Liv3Dx->HMIid, 1010u);
  EXPECT_EQ(std::wstring(a.Liv3Dx->GaugeName), source.Liv3Dx->GaugeName);
  EXPECT_EQ(std::wstring(a.Liv3Dx->Description), source.Liv3Dx->Description);
  ASSERT_NE(a.Liv3Dx->next, nullptr);
  EXPECT_EQ(a.Liv3Dx->next->ScoreId, 220u);
  EXPECT_EQ(a.Liv3Dx->next->next, nullptr);
  EXPECT_EQ(a.VkrBlock, nullptr);
  const HmiScoreConfig& vkr = *copy.next->next;
  ASSERT_NE(vkr.VkrBlock, nullptr);
  EXPECT_NE(vkr.VkrBlock, source.next->next->VkrBlock);
  EXPECT_EQ(vkr.VkrBlock->THRed, source.next->next->VkrBlock->THRed);
  EXPECT_EQ(vkr.Liv1, nullptr);
  FreeHmiChain(&copy);
}

TEST_F(LoggingFillers, TheLastScoreDecidesTheHmiAnswer) {
  struct Case {
    std::vector<const wchar_t*> scores;  // "VKR" gets a block, the others one first-level gauge
    DWORD answer;
  };
  for (const Case& c :
       {Case{{L"VKR"}, TM_SUCCESS}, Case{{L"VKR", L"A"}, TM_ERR_GENERIC_ERROR}, Case{{L"A", L"VKR"}, TM_SUCCESS}}) {
    FreeHmiChain(records_.hmi);
    HmiScoreConfig* node = records_.hmi;
    for (const wchar_t* name : c.scores) {
      if (node != records_.hmi || node->idd[0] != L'\0') node = node->next = CAllocated<HmiScoreConfig>();
      CopyXmlText(node->idd, name);
      if (std::wstring(name) == L"VKR") {
        node->VkrBlock = CAllocated<HmiVkrConfig>();
        node->VkrBlock->HMIid = 1100;
      } else {
        node->Liv1 = CAllocated<HmiGaugeConfig>();
      }
    }
    HmiScoreConfig copy{};
    EXPECT_EQ(parser_.FillHmiGauges(&copy), c.answer) << c.scores.size();
    EXPECT_EQ(std::wstring(copy.idd), c.scores[0]);
    if (std::wstring(c.scores[0]) == L"VKR") {
      ASSERT_NE(copy.VkrBlock, nullptr);
      EXPECT_EQ(copy.VkrBlock->HMIid, 1100u);
    }
    FreeHmiChain(&copy);
  }
}

// ---- service items -------------------------------------------------------------------------------------

struct ServiceCase {
  const char* name;
  LONG item;
  LONG value;
  std::function<DWORD(const ParserModule&, LONG*)> fill;
  LONG written;
};

DWORD Unsigned(DWORD (ParserModule::*fill)(DWORD*) const, const ParserModule& parser, LONG* out) {
  DWORD value = 0xDEAD;
  DWORD answer = (parser.*fill)(&value);
  *out = static_cast<LONG>(value);
  return answer;
}

auto Fn(DWORD (ParserModule::*fill)(DWORD*) const) {
  return [fill](const ParserModule& parser, LONG* out) { return Unsigned(fill, parser, out); };
}

class ServiceItems : public ParserTest, public ::testing::WithParamInterface<ServiceCase> {};

TEST_P(ServiceItems, GiveTheirValueAsTheFunctionReadsIt) {
  const ServiceCase& row = GetParam();
  ASSERT_EQ(Parse(), TM_SUCCESS);
  Item(records_, row.item)->value = row.value;
  LONG written = 0;
  EXPECT_EQ(row.fill(parser_, &written), TM_SUCCESS);
  EXPECT_EQ(written, row.written);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ServiceItems,
    ::testing::Values(ServiceCase{"PollingBelowTen", 5001, 5, Fn(&ParserModule::FillPollingSummary), 10},
                      ServiceCase{"PollingAboveTen", 5001, 30, Fn(&ParserModule::FillPollingSummary), 30},
                      ServiceCase{"PollingNegative", 5001, -5, Fn(&ParserModule::FillPollingSummary), 10},
                      ServiceCase{"ArchiveTwo", 5002, 2, Fn(&ParserModule::FillOffBoardArchive), 0},
                      ServiceCase{"ArchiveOne", 5002, 1, Fn(&ParserModule::FillOffBoardArchive), 1},
                      ServiceCase{"SegmentsAsTheyAre", 5004, -3,
                                  [](const ParserModule& p, LONG* out) { return p.FillMaxSegmentArchive(out); }, -3},
                      ServiceCase{"TriggerTwo", 5003, 2, Fn(&ParserModule::FillVRQBasedTrigger), 1},
                      ServiceCase{"TriggerNegative", 5003, -1, Fn(&ParserModule::FillVRQBasedTrigger), 1},
                      ServiceCase{"TriggerOff", 5003, 0, Fn(&ParserModule::FillVRQBasedTrigger), 0},
                      ServiceCase{"PriorityNegative", 5005, -7, Fn(&ParserModule::FillLocalConfigPriority), 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoggingFillers, AMissingItemLeavesTheVariableAndNoItemsAnswerNoData) {
  ASSERT_EQ(Parse(), TM_SUCCESS);
  Item(records_, 5005)->id = 6005;
  DWORD priority = 77;
  EXPECT_EQ(parser_.FillLocalConfigPriority(&priority), TM_SUCCESS);
  EXPECT_EQ(priority, 77u);
  EXPECT_EQ(parser_.FillLocalConfigPriority(nullptr), TM_ERR_MISSING_ARGUMENT);

  FreeListAfter(records_.service.items);
  delete records_.service.items;
  records_.service.items = nullptr;
  hu::DebugCapture::Clear();
  DWORD value = 5;
  LONG segments = 5;
  EXPECT_EQ(parser_.FillPollingSummary(&value), TM_ERR_NO_DATA);
  EXPECT_EQ(parser_.FillMaxSegmentArchive(&segments), TM_ERR_NO_DATA);
  EXPECT_EQ(parser_.FillVRQBasedTrigger(&value), TM_ERR_NO_DATA);
  EXPECT_EQ(parser_.FillVRQBasedTrigger(nullptr), TM_ERR_MISSING_ARGUMENT);
  EXPECT_EQ(parser_.FillLocalConfigPriority(&value), TM_ERR_NO_DATA);
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(parser_.FillOffBoardArchive(&value), TM_ERR_NO_DATA);
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(Lines(), std::vector<std::wstring>{L"(ParserModule) ERROR - ServiceConfig Structure is NULL\r\n"});
}

TEST_F(LoggingFillers, TheServiceEndPointIsCopiedIntoAZeroedRecord) {
  ASSERT_EQ(Parse(), TM_SUCCESS);
  ServiceEndpointSettings endpoint;
  std::memset(&endpoint, 0xAB, sizeof endpoint);
  EXPECT_EQ(parser_.FillServiceEndpoint(&endpoint), TM_SUCCESS);
  EXPECT_EQ(std::wstring(endpoint.httpCredentials), L"tqvunit:placeholder");
  EXPECT_EQ(std::wstring(endpoint.host), L"backoffice.example.invalid");
  EXPECT_EQ(std::wstring(endpoint.endPoint), L"/tqv/reports");
  EXPECT_EQ(endpoint.host[259], L'\0');
  EXPECT_EQ(endpoint.srcPort, 1024u);
  EXPECT_EQ(endpoint.dstPort, 443u);
  EXPECT_EQ(endpoint.valid, 1u);
  EXPECT_EQ(endpoint.reTxThreshold, 3);
  EXPECT_EQ(endpoint.reTxTimeoutSec, 120);
  EXPECT_EQ(endpoint.httpReqTimeoutSec, 60);
  EXPECT_EQ(endpoint.basicAuth, 1u);
  EXPECT_EQ(endpoint.retryCodeCount, 4u);
  EXPECT_EQ(std::vector<DWORD>(endpoint.retryCodes, endpoint.retryCodes + 5),
            (std::vector<DWORD>{500, 502, 503, 504, 0}));

  // A text without its end does not fit.
  std::wmemset(records_.service.endpoint->httpCredentials, L'c', kXmlTextChars);
  EXPECT_EQ(parser_.FillServiceEndpoint(&endpoint), TM_ERR_TEXT_TOO_LONG);
  EXPECT_EQ(std::wstring(endpoint.httpCredentials).size(), kXmlTextChars - 1);

  EXPECT_EQ(parser_.FillServiceEndpoint(nullptr), TM_ERR_NO_DATA);
  EXPECT_EQ(Lines().back(), L"(ParserModule) ERROR - ServiceConfig Structure is NULL\r\n");
}

TEST_F(LoggingFillers, StoredWordsAreHandedOut) {
  parser_.SetTelematicServices(1);
  ASSERT_EQ(Parse(), TM_SUCCESS);
  DWORD flag = 0;
  EXPECT_EQ(parser_.GetTelematicServices(&flag), TM_SUCCESS);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(parser_.GetTelematicServices(nullptr), TM_SUCCESS);
  EXPECT_EQ(parser_.GetVkrEnable(nullptr), TM_ERR_MISSING_ARGUMENT);
}

}  // namespace
