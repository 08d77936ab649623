// The mission-archive request end to end: queued once while none is
// pending, its FCCP body generated for the scripted driver and device, sent
// as a GET through the real libHNIFDLL.so to the loopback sink, and the
// answer stored in "\tmp\MissionArchive\HTTPArchive.xml"; every failure
// frees the state for the next request. Real time, as the sink's answers are.
#include "http_sink.h"
#include "txrx_fixture.h"

#include <platform/clock.h>
#include <platform/sim.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hu::test::HttpSink;
using hu::test::MediumSpec;
using hu::test::Neighbours;
using hu::test::ReadFile;
using hu::test::Service;
using hu::test::WriteFile;

std::string Control(const std::string& line) { return hu::RunControlCommand("hnifdll " + line); }

std::string Header(const std::string& raw, const std::string& name) {
  const size_t at = raw.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "<none>";
  const size_t value = at + name.size() + 4;
  return raw.substr(value, raw.find("\r\n", value) - value);
}

std::string ExpectedBody(const std::string& driver, const std::string& device) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
         "<FCCP ver=\"2.0\" xsiNamespaceSchemaLocation=\"..\\schemas\\ProvisioningContainer.xsd\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n"
         "<archive-get driverId=\"" +
         driver + "\" deviceId=\"" + device + "\" MaxSegmentArchive=\"50\" />\r\n</FCCP>";
}

class MissionArchive : public hu::test::TxRxTest {
 protected:
  void SetUp() override {
    TxRxTest::SetUp();
    ScriptDriver("DRV&<001", 1);
    ScriptDevice(L"DEV42", 1);
  }
  void TearDown() override {
    (void)Control("clear");
    (void)Control("status 0");
    TxRxTest::TearDown();
  }
  static void ScriptDriver(const char* id, DWORD valid) {
    Neighbours& n = Neighbours::Get();
    n.driverAnswer = TM_SUCCESS;
    n.driver = {};
    std::strncpy(n.driver.driverId, id, sizeof n.driver.driverId - 1);
    n.driver.driverIdLength = static_cast<DWORD>(std::strlen(id));
    n.driver.valid = valid;
  }
  static void ScriptDevice(const wchar_t* id, DWORD valid) {
    Neighbours& n = Neighbours::Get();
    n.deviceAnswer = TM_SUCCESS;
    n.device = {};
    std::wcsncpy(n.device.deviceId, id, kDeviceIdChars - 1);
    n.device.deviceValid = valid;
  }
  // GPRS carries summaries; the sink stands for the back office.
  void StartWith(const HttpSink& sink, const ServiceEndpointSettings& service, LONG gprsQueueSize = 10) {
    ASSERT_TRUE(sink.Started());
    const std::vector<MediumSpec> media = {{L"GPRS", L"", 0, gprsQueueSize, {kContentSummary}},
                                           {L"USB", L"\\USBDisk\\TQV\\", 0, 10, {kContentEvent}}};
    ASSERT_EQ(Configure(media, service), TM_SUCCESS);
    ASSERT_EQ(modemAnswer_, TM_SUCCESS);
    ASSERT_EQ(Control("endpoint " + sink.Endpoint()), "OK");
    ASSERT_EQ(model_->Start(), TM_SUCCESS);
  }
  // Waits until the request left the queue and the worker settled its state.
  static bool WaitForState(DWORD state) {
    return hu::WaitUntil([&] { return GetMissionArchiveState() == state; }, 20000);
  }
  static bool WaitDropped() {
    return hu::WaitUntil(
        [] {
          return GetMissionArchiveState() == HADS_REQ_NOT_FORWARDED && GprsContext().queue->IsEmpty() &&
                 GetGprsWorkerState() == kGprsWorkerWaiting;
        },
        20000);
  }
  fs::path ArchiveFile() const { return Host("tmp/MissionArchive/HTTPArchive.xml"); }
};

TEST_F(MissionArchive, TheRequestReachesTheBackOfficeAndItsAnswerIsStored) {
  const std::string answer = "<?xml version=\"1.0\"?><archive><mission id=\"7\"/></archive>\r\n";
  WriteFile(Host("answer.xml"), answer);
  HttpSink sink({"200 " + Host("answer.xml").string()});
  ASSERT_NO_FATAL_FAILURE(StartWith(sink, Service()));

  ASSERT_TRUE(QueueMissionArchiveRequest());
  EXPECT_FALSE(QueueMissionArchiveRequest()) << "one request at a time";
  ASSERT_TRUE(WaitForState(HADS_VALID_DATA));
  ASSERT_TRUE(sink.WaitForRecords(1));
  const std::string raw = sink.Raw(1);
  EXPECT_EQ(raw.rfind("GET /tqv/upload HTTP/1.1\r\n", 0), 0u) << raw.substr(0, 80);
  EXPECT_EQ(Header(raw, "Content-Type"), "text/plain");
  EXPECT_EQ(Header(raw, "X-SrcApp"), "tqv_client");
  EXPECT_EQ(Header(raw, "X-DstApp"), "tqv");
  const std::string body = ExpectedBody("DRV&amp;&lt;001", "DEV42");
  EXPECT_EQ(sink.Body(1), body);
  EXPECT_EQ(Header(raw, "Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(ReadFile(ArchiveFile()), answer);
  EXPECT_TRUE(Logged(L"(TxRx_GPRS) INFO - Processing the Mission Archive Request...\r\n"));
  EXPECT_TRUE(Logged(L"######################## HTTP BODY FOR TX ########################\r\n"));
  // A stored answer stays; no further request is taken.
  EXPECT_FALSE(QueueMissionArchiveRequest());
  EXPECT_EQ(GetMissionArchiveState(), HADS_VALID_DATA);
  EXPECT_EQ(sink.Records().size(), 1u);
}

TEST_F(MissionArchive, AFailedRequestIsDroppedAndTheNextOneAccepted) {
  struct Row {
    const char* what;
    std::vector<std::string> script;
    std::initializer_list<DWORD> retryOn;
    std::string control;          // modem stand-in, before the request
    DWORD driverValid = 1;
    DWORD deviceValid = 1;
    size_t requests;              // what the sink received
    const wchar_t* line = nullptr;
    LONG timeoutSec = 30;         // the request's time-out
  };
  const std::string page = Host("page.html").string();
  WriteFile(Host("page.html"), "<html>not here</html>");
  const Row rows[] = {
      {"404 with a page", {"404 " + page}, {}, "", 1, 1, 1,
       L"(GPRSModemWrapper) WARNING - Returned response code implies no data will be flushed on disk.\r\n"},
      {"503 among the retry codes", {"503"}, {503}, "", 1, 1, 1, nullptr},
      {"an empty 200 answer", {"200"}, {}, "", 1, 1, 1, nullptr},
      {"no answer within the request's time-out", {"hang"}, {}, "", 1, 1, 1, nullptr, 1},
      {"modem not ready", {}, {}, "status -2", 1, 1, 0,
       L"(TxRx_GPRS) ERROR - HTTP POST Request refused due to current modem status...\r\n"},
      {"send refused", {}, {}, "fail SendRequest 1", 1, 1, 0,
       L"(TxRx_GPRS) ERROR - Send request has been refused...\r\n"},
      {"no valid driver", {}, {}, "", 0, 1, 0,
       L"(MArc_HttpReqGen) ERROR - No valid Driver ID. Cannot forward HTTP Mission Archive Request.\r\n"},
      {"no valid device", {}, {}, "", 1, 0, 0,
       L"(MArc_HttpReqGen) ERROR - An invalid Pelm Device ID has been returned upon request.\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshTmp();
    WriteFile(Host("page.html"), "<html>not here</html>");
    model_.reset();
    hu::DebugCapture::Clear();
    ScriptDriver("DRV001", row.driverValid);
    ScriptDevice(L"DEV42", row.deviceValid);
    HttpSink sink(row.script);
    ServiceEndpointSettings service = Service(row.retryOn);
    service.httpReqTimeoutSec = row.timeoutSec;
    ASSERT_NO_FATAL_FAILURE(StartWith(sink, service));
    if (!row.control.empty()) {
      ASSERT_EQ(Control(row.control), "OK");
    }
    ASSERT_TRUE(QueueMissionArchiveRequest());
    ASSERT_TRUE(WaitDropped());
    if (row.requests > 0) {
      ASSERT_TRUE(sink.WaitForRecords(row.requests));
    }
    EXPECT_EQ(sink.Records().size(), row.requests) << "never sent twice";
    EXPECT_FALSE(fs::exists(ArchiveFile()));
    if (row.line != nullptr) {
      EXPECT_TRUE(Logged(row.line));
    }
    // The state is free again: the next request is taken.
    ASSERT_EQ(Control("clear"), "OK");
    ASSERT_EQ(Control("status 0"), "OK");
    EXPECT_TRUE(QueueMissionArchiveRequest());
    EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
  }
}

TEST_F(MissionArchive, AWaitingRequestEvictedFromAFullQueueFreesTheState) {
  hu::ManualClock clock;
  // A queue of one, no worker: the request waits until a report evicts it.
  ASSERT_EQ(Configure({{L"GPRS", L"", 0, 1, {kContentSummary}}, {L"USB", L"\\USBDisk\\TQV\\", 0, 10, {kContentEvent}}},
                      Service(), 1, false),
            TM_SUCCESS);
  ASSERT_EQ(model_->Start(), TM_SUCCESS);
  ASSERT_TRUE(clock.Advance(0));
  ASSERT_TRUE(QueueMissionArchiveRequest());
  EXPECT_EQ(GetMissionArchiveState(), HADS_REQ_FORWARDED);
  Queue(2, L"S_a_M1_x_P5", "summary");
  ASSERT_TRUE(clock.Advance(250));
  EXPECT_EQ(GetMissionArchiveState(), HADS_REQ_NOT_FORWARDED);
  EXPECT_TRUE(fs::exists(Host("tmp/GPRS_QUEUE/S_a_M1_x_P5")));
}

TEST(MissionArchiveBody, GenerationChecksItsArgumentsAndCountsBytesWithoutTerminator) {
  hu::TempDeviceRoot root;
  hu::DebugCapture::Start();
  Neighbours::Get().Reset();
  TXRXModel model;
  model.SetCallback(Neighbours::Callback);
  model.SetMaxSegmentCount(50);
  Neighbours::Get().driverAnswer = TM_SUCCESS;
  std::strcpy(Neighbours::Get().driver.driverId, "D1234567890ABC01");
  Neighbours::Get().driver.valid = 1;
  Neighbours::Get().deviceAnswer = TM_SUCCESS;
  std::wcscpy(Neighbours::Get().device.deviceId, L"ZZZDEMTRK00000042");
  Neighbours::Get().device.deviceValid = 1;

  char small[1023];
  DWORD length = 99;
  EXPECT_EQ(MArc_HttpReqGen(&model, small, sizeof small, &length), TM_ERR_NO_DATA);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(small[0], '\0');
  EXPECT_TRUE(hu::DebugCapture::Contains(L"(MArc_HttpReqGen) ERROR - Invalid destination buffer size.\r\n"));
  char buffer[1024];
  EXPECT_EQ(MArc_HttpReqGen(&model, buffer, sizeof buffer, nullptr), TM_ERR_NO_DATA);
  EXPECT_EQ(MArc_HttpReqGen(&model, nullptr, sizeof buffer, &length), TM_ERR_NO_DATA);
  EXPECT_TRUE(hu::DebugCapture::Contains(L"(MArc_HttpReqGen) ERROR - Invalid input argument(s).\r\n"));

  ASSERT_EQ(MArc_HttpReqGen(&model, buffer, sizeof buffer, &length), TM_SUCCESS);
  const std::string expected = ExpectedBody("D1234567890ABC01", "ZZZDEMTRK00000042");
  EXPECT_EQ(std::string(buffer), expected);
  EXPECT_EQ(length, expected.size());

  Neighbours::Get().driverAnswer = TM_ERR_GENERIC_ERROR;
  EXPECT_EQ(MArc_HttpReqGen(&model, buffer, sizeof buffer, &length), TM_ERR_NO_DATA);
  EXPECT_TRUE(hu::DebugCapture::Contains(L"(MArc_HttpReqGen) ERROR - Call to retrieve the Driver ID failed.\r\n"));
  Neighbours::Get().driverAnswer = TM_SUCCESS;
  Neighbours::Get().deviceAnswer = TM_ERR_GENERIC_ERROR;
  EXPECT_EQ(MArc_HttpReqGen(&model, buffer, sizeof buffer, &length), TM_ERR_NO_DATA);
  EXPECT_TRUE(
      hu::DebugCapture::Contains(L"(MArc_HttpReqGen) ERROR - Call to retrieve the Pelm Device ID failed.\r\n"));
  hu::DebugCapture::Stop();
}

}  // namespace
