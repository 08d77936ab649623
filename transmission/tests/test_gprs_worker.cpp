// The GPRS worker end to end: reports queued to the model reach the
// loopback HTTP sink through the real libHNIFDLL.so as the back office
// receives them; retransmission by status, thresholds and pauses; the
// pending count; stopping; loading the modem library; and credentials that
// appear on the wire only. Real time throughout, as the sink's answers are.
#include "http_sink.h"
#include "txrx_fixture.h"

#include <platform/sim.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hu::test::HttpSink;
using hu::test::MediumSpec;
using hu::test::Neighbours;
using hu::test::ReadFile;
using hu::test::Service;

const std::string kSummary = "S_dev_M12_2012-11-28T174349Z_P57";
const std::string kSecond = "S_dev_M13_2012-11-28T184349Z_P58";
const std::string kHistory = "T_dev_M12_2012-11-28T174349Z_F1_I0_P59";

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string Control(const std::string& line) { return hu::RunControlCommand("hnifdll " + line); }

// Arrival times of the sink's requests, in order of their number.
std::vector<double> ArrivalTimes(const HttpSink& sink) {
  std::map<int, double> byNumber;
  const std::regex n("\"n\": (\\d+)"), arrived("\"arrived\": ([0-9.]+)");
  for (const std::string& record : sink.Records()) {
    std::smatch a, b;
    if (std::regex_search(record, a, n) && std::regex_search(record, b, arrived)) {
      byNumber[std::stoi(a[1])] = std::stod(b[1]);
    }
  }
  std::vector<double> times;
  for (const auto& [number, time] : byNumber) times.push_back(time);
  return times;
}

std::string Header(const std::string& raw, const std::string& name) {
  const size_t at = raw.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "<none>";
  const size_t value = at + name.size() + 4;
  return raw.substr(value, raw.find("\r\n", value) - value);
}

class GprsWorker : public hu::test::TxRxTest {
 protected:
  // GPRS carries summaries and time histories; the USB medium (no stick)
  // only events, so that reports go to GPRS alone.
  void StartWith(const HttpSink& sink, const ServiceEndpointSettings& service, LONG compression = 0,
                 LONG gprsQueueSize = 10) {
    ASSERT_TRUE(sink.Started());
    const std::vector<MediumSpec> media = {
        {L"GPRS", L"", compression, gprsQueueSize, {kContentSummary, kContentTimeHistory}},
        {L"USB", L"\\USBDisk\\TQV\\", 0, 10, {kContentEvent}}};
    ASSERT_EQ(Configure(media, service), TM_SUCCESS);
    ASSERT_EQ(modemAnswer_, TM_SUCCESS);
    ASSERT_EQ(Control("endpoint " + sink.Endpoint()), "OK");
    ASSERT_EQ(model_->Start(), TM_SUCCESS);
  }

  static std::wstring Delivered(const std::string& name) {
    return L"(TxRx_GPRS) INFO - Transmission of file <" + Wide(name) + L"> has been successfully performed\r\n";
  }

  // A delivered file is deleted after its success is logged: waits for
  // the queue file and its compressed copy to be gone.
  bool WaitRemoved(const std::string& name) const {
    return hu::WaitUntil(
        [&] {
          return !fs::exists(Host("tmp/GPRS_QUEUE/" + name)) &&
                 !fs::exists(Host("tmp/GPRS_QUEUE/Zip/" + name + ".txt.gz")) &&
                 !fs::exists(Host("tmp/GPRS_QUEUE/Zip/" + name + ".bin.gz"));
        },
        20000);
  }

  std::string Journal() const { return ReadFile(Host(".sim/hnifdll/calls.log")); }

  // The credentials and their Base64 form are in the sink's requests and
  // nowhere in the debug output or the modem library's journal.
  void ExpectCredentialsOnlyOnTheWire(const HttpSink& sink) {
    EXPECT_NE(sink.Raw(1).find(std::string("\r\nAuthorization: Basic ") + hu::test::kTestCredentialsBase64 + "\r\n"),
              std::string::npos);
    for (const std::string secret : {hu::test::kTestCredentials, hu::test::kTestCredentialsBase64}) {
      EXPECT_FALSE(hu::DebugCapture::Contains(Wide(secret))) << secret;
      EXPECT_EQ(Journal().find(secret), std::string::npos) << secret;
      if (fs::is_directory(Host(".sim/debug"))) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Host(".sim/debug"))) {
          if (!entry.is_regular_file()) continue;
          const std::string text = ReadFile(entry.path());
          EXPECT_EQ(text.find(secret), std::string::npos) << entry.path();
          // The debug files may hold wide text.
          std::string wide;
          for (char c : secret) wide += std::string{c, '\0'};
          EXPECT_EQ(text.find(wide), std::string::npos) << entry.path();
        }
      }
    }
    EXPECT_TRUE(hu::DebugCapture::Contains(L"Authorization: Basic <hidden>\r\n"));
  }
};

TEST_F(GprsWorker, PostsEachReportAsTheBackOfficeReceivesIt) {
  struct Row {
    LONG compression;
    LONG kind;
    std::string name;
    std::string contentType;
    std::string source, destination;
  };
  const Row rows[] = {
      {0, 2, kSummary, "text/plain", "tqv_client", "tqv"},
      {0, 1, kHistory, "application/binary", "tqv_client", "tqv"},
      {1, 2, kSummary, "application/x-gzip", "tqv_client_zip", "tqvZip"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.contentType);
    FreshTmp();
    hu::DebugCapture::Start();
    Neighbours::Get().Reset();
    Neighbours::Get().timeAnswer = TM_SUCCESS;
    Neighbours::Get().time = {2, {2012, 11, 3, 28, 17, 43, 49, 0}};
    Neighbours::Get().eolAnswer = TM_SUCCESS;
    std::memcpy(Neighbours::Get().eol.vin, "ZZZDEMTRK00000042", 17);
    HttpSink sink;
    ASSERT_NO_FATAL_FAILURE(StartWith(sink, Service(), row.compression));
    const std::string content = hu::test::RandomBytes(5000, 3) + std::string(5000, 'r');
    Queue(row.kind, Wide(row.name), content);
    Queue(row.kind, Wide(row.name + "1"), "second");
    ASSERT_TRUE(sink.WaitForRecords(2));
    ASSERT_TRUE(WaitLogged(Delivered(row.name + "1")));
    ASSERT_TRUE(WaitRemoved(row.name + "1"));

    const std::string raw = sink.Raw(1);
    EXPECT_EQ(raw.rfind("POST /tqv/upload HTTP/1.1\r\n", 0), 0u) << raw.substr(0, 80);
    EXPECT_EQ(Header(raw, "Content-Type"), row.contentType);
    EXPECT_EQ(Header(raw, "X-SrcApp"), row.source);
    EXPECT_EQ(Header(raw, "X-DstApp"), row.destination);
    EXPECT_EQ(Header(raw, "X-TimeStamp"), "2012-11-28 17:43:49");
    EXPECT_EQ(Header(raw, "X-Vin"), "ZZZDEMTRK00000042");
    if (row.compression) {
      EXPECT_EQ(Header(raw, "Content-Encoding"), "gzip");
      EXPECT_EQ(std::system(("gzip -t '" + sink.BodyFile(1).string() + "'").c_str()), 0);
      EXPECT_EQ(hu::test::Inflated(sink.BodyFile(1)), std::optional<std::string>(content));
    } else {
      EXPECT_EQ(sink.Body(1), content);
    }
    EXPECT_TRUE(Logged(Delivered(row.name)));
    for (const std::string& name : {row.name, row.name + "1"}) {
      EXPECT_FALSE(fs::exists(Host("tmp/GPRS_QUEUE/" + name)));
      EXPECT_FALSE(fs::exists(Host("tmp/GPRS_QUEUE/Zip/" + name + (row.kind == 1 ? ".bin.gz" : ".txt.gz"))));
    }
    EXPECT_FALSE(fs::exists(Host((row.kind == 1 ? "tmp/HISTORY/" : "tmp/SUMMARY/") + row.name)));
    EXPECT_EQ(Neighbours::Get().CallsOf(FX_MISSIONFRAGMENT_GET_EOLDATA), 1u) << "read once per worker run";
    EXPECT_EQ(GetGprsSucceeded(), 2u);
    ExpectCredentialsOnlyOnTheWire(sink);
    EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
    model_.reset();
  }
}

TEST_F(GprsWorker, WithoutTimeReferenceTheClockStampsTheRequest) {
  HttpSink sink;
  ASSERT_NO_FATAL_FAILURE(StartWith(sink, Service()));  // function 65 answers 1177, function 75 does not answer
  Queue(2, Wide(kSummary), "summary");
  ASSERT_TRUE(sink.WaitForRecords(1));
  SYSTEMTIME now;
  GetSystemTime(&now);
  EXPECT_EQ(Header(sink.Raw(1), "X-TimeStamp").substr(0, 5), std::to_string(now.wYear) + "-");
  EXPECT_NE(sink.Raw(1).find("\r\nX-Vin: \r\n"), std::string::npos);
}

TEST_F(GprsWorker, RetransmitsByStatusAndThreshold) {
  struct Row {
    const char* what;
    std::vector<std::string> script;
    std::initializer_list<DWORD> retryOn;
    size_t requestsForFirst;
    bool firstStays;
  };
  const Row rows[] = {
      {"a retry code every time", {"503", "503", "503"}, {503}, 3, true},
      {"500 not a retry code", {"500"}, {503}, 1, false},
      {"404", {"404"}, {503}, 1, false},
      {"200 among the retry codes", {"200"}, {200, 503}, 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshTmp();
    hu::DebugCapture::Start();
    HttpSink sink(row.script);
    ASSERT_NO_FATAL_FAILURE(StartWith(sink, Service(row.retryOn)));
    Queue(2, Wide(kSummary), "first");
    Queue(2, Wide(kSecond), "second");
    ASSERT_TRUE(WaitLogged(Delivered(kSecond)));
    ASSERT_TRUE(WaitRemoved(kSecond));
    ASSERT_TRUE(sink.WaitForRecords(row.requestsForFirst + 1));
    const std::vector<std::string> records = sink.Records();
    ASSERT_EQ(records.size(), row.requestsForFirst + 1);
    for (size_t n = 1; n <= row.requestsForFirst; ++n) EXPECT_EQ(sink.Body(static_cast<int>(n)), "first");
    EXPECT_EQ(sink.Body(static_cast<int>(row.requestsForFirst + 1)), "second");
    EXPECT_EQ(fs::exists(Host("tmp/GPRS_QUEUE/" + kSummary)), row.firstStays);
    EXPECT_FALSE(fs::exists(Host("tmp/GPRS_QUEUE/" + kSecond)));
    EXPECT_FALSE(hu::DebugCapture::Contains(L"Suspending GPRS Tx")) << "a status never pauses";
    if (row.firstStays) {
      EXPECT_TRUE(Logged(L"(TxRx_GPRS) INFO - Flagging file <" + Wide(kSummary) +
                         L"> for discard due to maximum number of retransmissions.\r\n"));
    }
    ExpectCredentialsOnlyOnTheWire(sink);
    EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
    model_.reset();
  }
}

TEST_F(GprsWorker, WithoutResponsePausesLongerAfterEachAttemptThenDrops) {
  HttpSink sink({"hang", "hang", "hang"});
  ServiceEndpointSettings service = Service();
  service.httpReqTimeoutSec = 1;
  service.reTxTimeoutSec = 1;
  ASSERT_NO_FATAL_FAILURE(StartWith(sink, service));
  Queue(2, Wide(kSummary), "first");
  ASSERT_TRUE(WaitLogged(L"(TxRx_GPRS) INFO - Suspending GPRS Tx for 3 seconds...\r\n", 60000));
  ASSERT_TRUE(sink.WaitForRecords(3));
  const std::vector<double> times = ArrivalTimes(sink);
  ASSERT_EQ(times.size(), 3u);
  // The sink stamps a request when it has read it, so a late stamp of the
  // earlier one shortens a gap a little; a missing or unchanged pause would
  // take a whole second off.
  EXPECT_GE(times[1] - times[0], 1.9) << "1 s without answer, then 1 s of pause";
  EXPECT_GE(times[2] - times[1], 2.9) << "1 s without answer, then 2 s of pause";

  std::vector<std::wstring> order;
  for (const std::wstring& text : hu::test::CapturedTexts()) {
    if (text.find(L"Suspending") != std::wstring::npos || text.find(L"for discard") != std::wstring::npos) {
      order.push_back(text);
    }
  }
  const std::vector<std::wstring> expected = {
      L"(TxRx_GPRS) INFO - Suspending GPRS Tx for 1 seconds...\r\n",
      L"(TxRx_GPRS) INFO - Suspending GPRS Tx for 2 seconds...\r\n",
      L"(TxRx_GPRS) INFO - Flagging file <" + Wide(kSummary) +
          L"> for discard due to maximum number of retransmissions.\r\n",
      L"(TxRx_GPRS) INFO - Suspending GPRS Tx for 3 seconds...\r\n",
  };
  EXPECT_EQ(order, expected);
  EXPECT_EQ(GetGprsFailed(), 3u);
  EXPECT_TRUE(fs::exists(Host("tmp/GPRS_QUEUE/" + kSummary)));
}

TEST_F(GprsWorker, ARefusedRequestIsRetriedAfterThePause) {
  struct Row {
    const char* what;
    std::string control;
    std::wstring line;
  };
  const Row rows[] = {
      {"modem busy", "status -2", L"(TxRx_GPRS) ERROR - HTTP POST Request refused due to current modem status...\r\n"},
      {"send refused", "fail SendRequest 1 1", L"(TxRx_GPRS) ERROR - Send request has been refused...\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshTmp();
    hu::DebugCapture::Start();
    HttpSink sink;
    // A threshold the test cannot reach: a busy modem may refuse again before it turns ready.
    ServiceEndpointSettings service = Service();
    service.reTxThreshold = 1000;
    ASSERT_NO_FATAL_FAILURE(StartWith(sink, service));
    ASSERT_EQ(Control(row.control), "OK");
    Queue(2, Wide(kSummary), "first");
    ASSERT_TRUE(WaitLogged(row.line));
    ASSERT_TRUE(WaitLogged(L"(TxRx_GPRS) INFO - Suspending GPRS Tx for 1 seconds...\r\n"));
    ASSERT_EQ(Control("status 0"), "OK");
    ASSERT_TRUE(WaitLogged(Delivered(kSummary)));
    EXPECT_EQ(GetGprsFailed(), LoggedCount(row.line)) << "one failure counted per refusal";
    EXPECT_GE(GetGprsFailed(), 1u);
    // The sink writes its record after it answered.
    ASSERT_TRUE(sink.WaitForRecords(1));
    EXPECT_EQ(sink.Records().size(), 1u);
    EXPECT_EQ(sink.Body(1), "first");
    EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
    model_.reset();
  }
}

TEST_F(GprsWorker, PendingCountAndStopWhileAwaitingAResponse) {
  for (const LONG capacity : {10, 2}) {
    SCOPED_TRACE(capacity);
    FreshTmp();
    hu::DebugCapture::Start();
    HttpSink sink({"hang"});
    ASSERT_NO_FATAL_FAILURE(StartWith(sink, Service(), 0, capacity));
    Queue(2, Wide(kSummary), "first");
    ASSERT_TRUE(sink.WaitForRequest(1));
    Queue(2, Wide(kSecond), "second");
    Queue(2, L"S_dev_M14_2012-11-28T194349Z_P60", "third");
    const DWORD expected = capacity == 10 ? 3u : 2u;
    ASSERT_TRUE(hu::WaitUntil([&] { return model_->GetPendingCount() == expected; }, 20000))
        << model_->GetPendingCount();

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(5000));
    EXPECT_TRUE(Logged(L"(TxRx_GPRS) INFO - Received shutdown command...\r\n"));
    EXPECT_TRUE(Logged(L"(TxRx_GPRS) INFO - Worker thread is cleanfully shutting down.\r\n"));
    EXPECT_NE(Journal().find("ModemAPI_AbortRequest"), std::string::npos);
    for (const std::string& name : {kSummary, kSecond}) EXPECT_TRUE(fs::exists(Host("tmp/GPRS_QUEUE/" + name)));
    model_.reset();
  }
  // Without GPRS nothing is pending.
  Construct();
  ASSERT_EQ(Configure({{L"USB", L"\\USBDisk\\", 0, 10, {kContentSummary}}}, Service(), 0), TM_SUCCESS);
  EXPECT_EQ(model_->GetPendingCount(), 0u);
}

TEST_F(GprsWorker, StopDuringThePause) {
  HttpSink sink({"close"});
  ServiceEndpointSettings service = Service();
  service.reTxTimeoutSec = 600;
  ASSERT_NO_FATAL_FAILURE(StartWith(sink, service));
  Queue(2, Wide(kSummary), "first");
  ASSERT_TRUE(WaitLogged(L"(TxRx_GPRS) INFO - Suspending GPRS Tx for 600 seconds...\r\n"));
  EXPECT_EQ(model_->GetPendingCount(), 1u) << "the file counts while the worker pauses";
  EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
  EXPECT_TRUE(Logged(L"(TxRx_GPRS) INFO - Received shutdown command...\r\n"));
  EXPECT_TRUE(Logged(L"(TxRx_GPRS) INFO - Worker thread is cleanfully shutting down.\r\n"));
  EXPECT_TRUE(fs::exists(Host("tmp/GPRS_QUEUE/" + kSummary)));
}

TEST_F(GprsWorker, LoadsTheModemLibraryOnce) {
  const std::vector<MediumSpec> media = {{L"GPRS", L"", 0, 10, {kContentSummary}},
                                         {L"USB", L"\\USBDisk\\", 0, 10, {kContentEvent}}};
  {
    setenv("HEADUNIT_HIDE_LIBRARIES", "HNIFDLL", 1);
    Construct();
    ASSERT_EQ(Configure(media, Service()), TM_SUCCESS);
    unsetenv("HEADUNIT_HIDE_LIBRARIES");
    EXPECT_EQ(modemAnswer_, TM_ERR_MODEMAPI_LOAD_FAILED);
    EXPECT_FALSE(model_->IsModemLoaded());
    ASSERT_EQ(model_->Start(), TM_SUCCESS);
    EXPECT_TRUE(WaitLogged(
        L"(TxRx_GPRS) ERROR - Modem API Dll has not been loaded. Cannot start the GPRS thread...\r\n"));
    EXPECT_EQ(model_->Shutdown(), TM_SUCCESS);
    model_.reset();
  }
  {
    Construct();
    ASSERT_EQ(Configure(media, Service()), TM_SUCCESS);
    EXPECT_EQ(modemAnswer_, TM_SUCCESS);
    EXPECT_EQ(model_->LoadModemLibrary(), TM_ERR_MODEMAPI_ALREADY_LOADED);
    EXPECT_EQ(model_->UnloadModemLibrary(), TM_SUCCESS);
    EXPECT_EQ(GprsContext().modemLoaded, 0u);
    model_.reset();
  }
  {
    // A library that reports no head-unit library behind it is given back.
    GPRSModemWrapper holder;
    ASSERT_TRUE(holder.Init());
    ASSERT_EQ(Control("status -1"), "OK");
    Construct();
    EXPECT_EQ(model_->LoadModemLibrary(), TM_ERR_MODEMAPI_LOAD_FAILED);
    EXPECT_TRUE(Logged(
        L"(TxRxPresenter) ERROR - Encountered an error during ModemAPI Dll loading. No HN Dll is present.\r\n"));
    EXPECT_FALSE(model_->IsModemLoaded());
    ASSERT_EQ(Control("status 0"), "OK");
    holder.Unload();
  }
}

}  // namespace
