// The GPRS modem wrapper over the real libHNIFDLL.so and the loopback HTTP
// sink (a separate process): request cycles, their failure paths and the
// binding.
#include "http_sink.h"
#include "modem_fixture.h"

#include <transmission/gzip_file.h>
#include <transmission/http_header.h>

#include <platform/modules.h>
#include <platform/paths.h>

#include <gtest/gtest.h>

#include "test_files.h"

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;
using hu::test::HttpSink;
using hu::test::DebugTexts;
using hu::test::SinkRequest;

using hu::test::RandomBytes;
using hu::test::ReadFile;
using hu::test::WriteFile;

// Decodes with Python so that the header's Base64 is checked by an implementation other than the
// one that wrote it. With validate=True a character outside the alphabet makes Python fail, which
// the exit status reveals. The text can stand in single quotes because the Base64 alphabet has
// none. If the pipe cannot be opened the result is empty, and the caller's comparison fails.
std::string PythonBase64Decoded(const std::string& text) {
  const std::string command =
      "python3 -c 'import base64,sys; sys.stdout.buffer.write(base64.b64decode(sys.argv[1], validate=True))' '" +
      text + "'";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  char chunk[512];
  size_t n;
  while (pipe && (n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  if (pipe) {
    EXPECT_EQ(pclose(pipe), 0);
  }
  return out;
}

class ModemWrapper : public hu::test::ModemTest {
 protected:
  // The base class goes first because the directories are made below its root_. The tests write
  // compressed reports into Zip and downloaded answers into MissionArchive.
  void SetUp() override {
    ModemTest::SetUp();
    fs::create_directories(root_ / "tmp/GPRS_QUEUE/Zip");
    fs::create_directories(root_ / "tmp/MissionArchive");
  }
  // Points the modem library at the loopback sink, so requests end up there whatever host name
  // they carry. A failing ASSERT leaves only this function, not the test that called it.
  void UseSink(const HttpSink& sink) {
    ASSERT_TRUE(sink.Started());
    ASSERT_EQ(Control("endpoint " + sink.Endpoint()), "OK");
  }
};

TEST_F(ModemWrapper, PostsAGzipReportExactlyAsBuilt) {
  HttpSink sink;
  UseSink(sink);
  // The body: a report compressed as the GPRS worker does it.
  WriteFile(root_ / "tmp/GPRS_QUEUE/S_1", RandomBytes(40000, 1) + std::string(40000, 's'));
  // The report is half random bytes and half one repeated letter, so the compressor meets both
  // data it can hardly shrink and data it shrinks well. The wrapper's functions take device paths,
  // while the test itself writes the same files below root_.
  ASSERT_TRUE(CompressReportFile(L"\\tmp\\GPRS_QUEUE\\S_1", L"\\tmp\\GPRS_QUEUE\\Zip\\S_1.txt.gz"));
  FileMapping body = {};
  ASSERT_TRUE(GPRSModemWrapper::MapFileForSend(L"\\tmp\\GPRS_QUEUE\\Zip\\S_1.txt.gz", &body));

  HttpRequestInfo info = {};
  info.method = HTTP_METHOD_POST;
  // The request line goes into a buffer of its own instead of the header block. It holds
  // "/tqv/upload HTTP/1.1" without the method; the "POST " seen by the sink follows from the
  // request's method number 0.
  info.separateRequestLine = 1;
  std::strcpy(info.host, "backoffice.example");
  std::strcpy(info.uri, "/tqv/upload");
  std::strcpy(info.credentials, "fleet:pa55word");
  info.encodeCredentials = 1;
  info.sourceAppKind = HTTP_SRC_CLIENT_ZIP;
  info.destinationAppKind = HTTP_DST_TQV_ZIP;
  // The third field is the day of the week: Monday 14 December 2026, 22:30:05.
  info.timeStamp = {2026, 12, 1, 14, 22, 30, 5, 0};
  info.requestTypeKind = HTTP_REQTYPE_SRV_REQ_RESP;
  info.contentTypeKind = HTTP_CONTENT_GZIP;
  info.contentLength = static_cast<LONG>(body.size);
  std::memcpy(info.vin, "ZZZDEMTRK00000042", kHttpVinBytes);
  HttpBuffer http(1, 1);
  char header[kHttpHeaderBytes];
  char requestLine[1024];
  DWORD headerLength = 0, lineWritten = 0;
  ASSERT_TRUE(BuildHttpHeader(&http, &info, header, sizeof header, &headerLength, requestLine, sizeof requestLine,
                              &lineWritten));

  // The request holds plain pointers to the mapped body, the header, the request line and the
  // host. Their storage therefore stays in place until the cycle has ended, and the file is
  // unmapped only after that.
  ModemRequest request = {};
  request.host = info.host;
  request.body = static_cast<const uint8_t*>(body.view);
  request.bodyLength = body.size;
  request.header = header;
  request.headerLength = headerLength;
  request.timeoutSec = 30;
  request.method = 0;
  request.srcPort = 8000;
  request.dstPort = 80;
  request.requestLine = requestLine;
  ASSERT_EQ(wrapper_.GetStatus(), 0);
  // Sending fills in request.channel, which names the exchange from here on. The cycle below needs
  // it, so it cannot be started before this call has succeeded.
  ASSERT_EQ(wrapper_.SendRequest(&request), 0);
  DWORD status = 0;
  EXPECT_TRUE(wrapper_.ManageHTTPPostRequest(request.channel, stop_, INFINITE, &status));
  EXPECT_EQ(status, 200u);
  // Copied before the file is unmapped, since the view may not be read afterwards. The explicit
  // size matters because compressed data can contain zero bytes.
  const std::string sent(static_cast<const char*>(body.view), body.size);
  EXPECT_TRUE(GPRSModemWrapper::UnmapFile(&body));
  EXPECT_FALSE(GPRSModemWrapper::UnmapFile(&body));

  const std::string raw = sink.Raw(1);
  // Compares every byte that reached the sink. The single "\r\n" after the header block is the
  // empty line that HTTP requires between the headers and the body.
  EXPECT_EQ(raw, "POST /tqv/upload HTTP/1.1\r\n" + std::string(header, headerLength) + "\r\n" + sent);
  const std::string authorization = "Authorization: Basic ";
  const size_t at = raw.find(authorization);
  ASSERT_NE(at, std::string::npos);
  const size_t end = raw.find("\r\n", at);
  EXPECT_EQ(PythonBase64Decoded(raw.substr(at + authorization.size(), end - at - authorization.size())),
            "fleet:pa55word");
  EXPECT_EQ(std::system(("gzip -t '" + sink.BodyFile(1).string() + "'").c_str()), 0);
  EXPECT_TRUE(Logged(L"(GPRSModemWrapper) INFO - Modem channel status is ModemAPI_DataAvailable\r\n"));
  EXPECT_TRUE(Logged(L"(GPRSModemWrapper) INFO - ModemAPI_GetResponse succeeded. Returned response code is 200.\r\n"));
  // The journal keeps the request's line, host and sizes, never its header block.
  EXPECT_FALSE(JournalMentions("pa55word"));
  EXPECT_FALSE(JournalMentions("Authorization"));
  EXPECT_FALSE(JournalMentions("X-Vin"));
  EXPECT_TRUE(JournalMentions("line \"/tqv/upload HTTP/1.1\" host \"backoffice.example\" ports 8000/80"));
}

TEST_F(ModemWrapper, AnswersOfGetAndPostCycles) {
  const std::string archive = RandomBytes(2500, 2);
  WriteFile(root_ / "tmp/archive.xml", archive);
  WriteFile(root_ / "tmp/missing.txt", "no archive");
  const std::string answerFile = (root_ / "tmp/archive.xml").string();
  const std::string missingFile = (root_ / "tmp/missing.txt").string();
  // One entry for each request, used up in order: two for the GET cycles and two for the POST
  // cycles. Adding or moving a request below shifts the answers of those after it.
  HttpSink sink({"200 " + answerFile, "404 " + missingFile, "404", "200 delay=300"});
  UseSink(sink);
  const wchar_t* destination = L"\\tmp\\MissionArchive\\HTTPArchive.xml";
  const fs::path stored = root_ / "tmp/MissionArchive/HTTPArchive.xml";
  SinkRequest get;
  get.method = 1;
  DWORD status = 0;

  EXPECT_TRUE(wrapper_.ManageHTTPGetRequest(Send(get), destination, stop_, INFINITE, &status));
  EXPECT_EQ(status, 200u);
  EXPECT_EQ(ReadFile(stored), archive);
  EXPECT_EQ(sink.Raw(1).rfind("GET /tqv/upload HTTP/1.1\r\n", 0), 0u);

  // The file from the first cycle is removed so that its absence after the 404 proves that nothing
  // was written.
  fs::remove(stored);
  EXPECT_FALSE(wrapper_.ManageHTTPGetRequest(Send(get), destination, stop_, INFINITE, &status));
  EXPECT_EQ(status, 404u);
  EXPECT_FALSE(fs::exists(stored));
  EXPECT_TRUE(Logged(L"(GPRSModemWrapper) WARNING - Returned response code implies no data will be flushed on disk.\r\n"));

  SinkRequest post;
  // A POST cycle returns true once an answer has been read, even a 404, whereas the GET above
  // returned false for the same code. A caller of the POST cycle has to look at the status to
  // learn whether the server accepted the report.
  EXPECT_TRUE(wrapper_.ManageHTTPPostRequest(Send(post), stop_, INFINITE, &status));
  EXPECT_EQ(status, 404u);

  // An answer that arrived before the cycle opened its event still wakes it.
  const uint32_t channel = Send(post);
  // Channel status 3 is ModemAPI_DataAvailable, so the answer is known to be there before the
  // cycle starts. Without this wait the delayed answer might arrive during the cycle and the early
  // case would go untested.
  ASSERT_TRUE(WaitForCall("ChannelStatus " + std::to_string(channel) + " -> 3"));
  EXPECT_TRUE(wrapper_.ManageHTTPPostRequestUntimed(channel, 0, &status));
  EXPECT_EQ(status, 200u);
}

TEST_F(ModemWrapper, FailurePathsOfTheCycle) {
  struct Case {
    const char* name;
    std::vector<std::string> script;  // of the sink; none: nothing listens
    std::vector<std::string> controls;
    uint32_t method;
    uint32_t timeoutSec;
    std::vector<std::wstring> lines;
    bool noGetResponse;  // ModemAPI_GetResponse must not be called
  };
  // The rows fail ever later in the cycle: waiting for the answer, connecting, reading the answer,
  // and preparing to read it. "size 10 0" reports 10 data bytes and no header bytes, which a GET
  // does not accept. "size 4294967295 10" reports the largest 32-bit length, so the buffer cannot
  // be allocated and the logged code 8 is the Windows code for too little memory.
  const Case cases[] = {
      {"no answer within the time-out", {"hang"}, {}, 0, 1,
       {L"(GPRSModemWrapper) INFO - Modem channel status is ModemAPI_Timeout\r\n",
        L"(GPRSModemWrapper) ERROR - A communication error occurred.\r\n"}, false},
      {"nothing listens", {}, {}, 0, 30,
       {L"(GPRSModemWrapper) INFO - Modem channel status is ModemAPI_ConnFailed\r\n",
        L"(GPRSModemWrapper) ERROR - A communication error occurred.\r\n"}, false},
      {"the library fails to hand out the answer", {"200"}, {"fail GetResponse 5"}, 0, 30,
       {L"(GPRSModemWrapper) ERROR - ModemAPI_GetResponse failed with error code 5.\r\n"}, false},
      {"GET with no header length", {"200"}, {"size 10 0"}, 1, 30,
       {L"(GPRSModemWrapper) ERROR - Received Response Header Length is 0, Received Response Data Length is 10. "
        L"ModemAPI_GetResponse will not be called.\r\n"}, true},
      {"a data length that cannot be had", {"200"}, {"size 4294967295 10"}, 0, 30,
       {L"(GPRSModemWrapper) ERROR - Cannot get required memory for the HTTP Response Data Buffer. GLE is 8\r\n"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases look for lines anywhere in the log, so those of the previous case must go first.
    hu::DebugCapture::Clear();
    std::unique_ptr<HttpSink> sink;
    int holder = -1;
    if (!c.script.empty()) {
      sink = std::make_unique<HttpSink>(c.script);
      UseSink(*sink);
    } else {
      // A bound socket that does not listen refuses connections.
      holder = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address = {};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t size = sizeof address;
      // The port was left at 0, so the system picks a free one, and getsockname tells which. The
      // socket stays open during the case so that no other program can take the port and start to
      // listen on it.
      ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size), 0);
      ASSERT_EQ(Control("endpoint 127.0.0.1:" + std::to_string(ntohs(address.sin_port))), "OK");
    }
    for (const std::string& control : c.controls) ASSERT_EQ(Control(control), "OK");
    SinkRequest request;
    request.method = c.method;
    request.timeoutSec = c.timeoutSec;
    const uint32_t channel = Send(request);
    // Preset to 77, so the 0 expected below shows that a failed cycle clears the status and leaves
    // no old value behind.
    DWORD status = 77;
    const bool done = c.method == 1
                          ? wrapper_.ManageHTTPGetRequest(channel, L"\\tmp\\MissionArchive\\HTTPArchive.xml", stop_,
                                                          INFINITE, &status)
                          : wrapper_.ManageHTTPPostRequest(channel, stop_, INFINITE, &status);
    EXPECT_FALSE(done);
    EXPECT_EQ(status, 0u);
    for (const std::wstring& line : c.lines) EXPECT_TRUE(Logged(line)) << hu::WideToUtf8(line);
    if (c.noGetResponse) {
      // The space after the channel number keeps channel 1 from matching an entry of channel 10.
      EXPECT_FALSE(JournalMentions("ModemAPI_GetResponse " + std::to_string(channel) + " "));
    }
    EXPECT_FALSE(fs::exists(root_ / "tmp/MissionArchive/HTTPArchive.xml"));
    if (holder >= 0) close(holder);
    // Withdraws settings such as a forced failure or size, which would otherwise carry over into
    // the next case.
    Control("clear");
  }
}

TEST_F(ModemWrapper, StopEventDuringTheWaitAbortsTheRequest) {
  HttpSink sink({"hang"});
  UseSink(sink);
  const uint32_t channel = Send(SinkRequest());
  // The stop is signalled only when the sink has the request, so the abort meets an exchange in
  // progress and not one still being set up.
  std::thread stopper([&] {
    EXPECT_TRUE(sink.WaitForRequest(1));
    SetEvent(stop_);
  });
  DWORD status = 77;
  EXPECT_FALSE(wrapper_.ManageHTTPPostRequest(channel, stop_, INFINITE, &status));
  stopper.join();
  EXPECT_EQ(status, 0u);
  EXPECT_TRUE(Journalled("ModemAPI_AbortRequest " + std::to_string(channel) + " -> 1"));
  // The whole log is compared: a stopped cycle writes these two lines and no channel status, since
  // it leaves before asking for one.
  EXPECT_EQ(DebugTexts(), (std::vector<std::wstring>{
                              L"(GPRSModemWrapper) WARNING - ManageHTTPPostRequest has been signaled to exit before "
                              L"Modem Status Changed event signalling.\r\n",
                              L"(GPRSModemWrapper) INFO - ManageHTTPPostRequest - Message transmission has been "
                              L"successfully aborted.\r\n"}));
  // The sink is a separate process, so its record may come later than the return of the cycle. The
  // closed connection in it shows that the abort reached the network and did not merely end the
  // wait.
  ASSERT_TRUE(sink.WaitForRecords(1));
  EXPECT_NE(sink.Records()[0].find("\"client_closed\": true"), std::string::npos) << sink.Records()[0];
}

TEST_F(ModemWrapper, CyclesThatCannotWaitEndAtOnce) {
  DWORD status = 77;
  // No stop event: the channel's event is not even opened.
  EXPECT_FALSE(wrapper_.ManageHTTPPostRequest(5, INVALID_HANDLE_VALUE, INFINITE, &status));
  EXPECT_FALSE(wrapper_.ManageHTTPGetRequest(5, L"\\tmp\\x", nullptr, INFINITE, &status));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, L"EVENTCH5"), nullptr);
  EXPECT_TRUE(DebugTexts().empty());
  // A channel whose event name does not fit ten characters.
  EXPECT_FALSE(wrapper_.ManageHTTPPostRequest(100, stop_, INFINITE, &status));
  EXPECT_EQ(DebugTexts(), std::vector<std::wstring>{
                              L"(GPRSModemWrapper) ERROR - Named Event creation failed. GLE Code is 122.\r\n"});
  // Nothing arrives: the time-out of the wait ends the cycle, the request stays.
  hu::DebugCapture::Clear();
  // No request was sent on channel 7, so only the limit of 50 can end this wait.
  EXPECT_FALSE(wrapper_.ManageHTTPPostRequest(7, stop_, 50, &status));
  EXPECT_EQ(DebugTexts(), std::vector<std::wstring>{
                              L"(GPRSModemWrapper) WARNING - Timeout while waiting for Modem Status Changed event "
                              L"signalling. Timeout was set to 50.\r\n"});
  HANDLE seven = OpenEvent(EVENT_ALL_ACCESS, FALSE, L"EVENTCH7");
  EXPECT_EQ(seven, nullptr) << "the cycle's event is closed at its end";
}

// ---- binding ---------------------------------------------------------------------------

class ModemBinding : public ::testing::Test {
 protected:
  // Environment variables belong to the process and not to the test. They are removed here as
  // well, so that a test that ends early does not hide the library from those that follow.
  void TearDown() override {
    unsetenv("HEADUNIT_HIDE_EXPORTS");
    unsetenv("HEADUNIT_HIDE_LIBRARIES");
    hu::DebugCapture::Stop();
  }
  hu::TempDeviceRoot root_;
};

TEST_F(ModemBinding, AMissingEntryOrLibraryLeavesTheWrapperUnbound) {
  {
    // Has to be set before Init, which looks up the entries. One missing entry is enough to fail
    // it: the library stays loaded, but the wrapper calls none of its functions, so GetStatus
    // answers -1 and leaves no trace in the journal.
    setenv("HEADUNIT_HIDE_EXPORTS", "HNIFDLL:ModemAPI_AbortRequest", 1);
    GPRSModemWrapper wrapper;
    EXPECT_FALSE(wrapper.Init());
    EXPECT_TRUE(wrapper.IsLoaded());
    EXPECT_EQ(wrapper.GetStatus(), -1);
    std::ifstream journal(root_ / ".sim/hnifdll/calls.log");
    const std::string text{std::istreambuf_iterator<char>(journal), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text.find("ModemAPI_GetStatus"), std::string::npos);
    // The library was loaded although Init failed, so there is something to release once; the
    // second call finds nothing and returns false.
    EXPECT_TRUE(wrapper.Unload());
    EXPECT_FALSE(wrapper.Unload());
    unsetenv("HEADUNIT_HIDE_EXPORTS");
  }
  setenv("HEADUNIT_HIDE_LIBRARIES", "HNIFDLL", 1);
  GPRSModemWrapper wrapper;
  EXPECT_FALSE(wrapper.Init());
  EXPECT_FALSE(wrapper.IsLoaded());
  EXPECT_EQ(GetModuleHandleA("HNIFDLL"), nullptr);
  DWORD flag = 9;
  BYTE record[kModemCalibrationBytes] = {};
  // Unbound calls answer -1 before touching their output, so the 9 survives. That differs from a
  // bound call that fails, which sets the flag to 0.
  EXPECT_EQ(wrapper.GetStatusTrip(&flag), -1);
  EXPECT_EQ(flag, 9u);
  EXPECT_EQ(wrapper.GetCalibration(record, &flag), -1);
  EXPECT_EQ(wrapper.InitializeCalibration(record), -1);
  EXPECT_EQ(wrapper.SetCalibrationState(1), -1);
  EXPECT_EQ(wrapper.SetVRQBasedTrigger(1), -1);
  EXPECT_EQ(wrapper.GetChannelStatus(1), -1);
  EXPECT_FALSE(wrapper.AbortRequest(1));
  EXPECT_FALSE(wrapper.Unload());
}

class ModemCalls : public hu::test::ModemTest {};

TEST_F(ModemCalls, TripStatusAnswers) {
  struct Case {
    const char* trip;
    int32_t result;
    DWORD flag;
    bool warned;
  };
  // Both "-1" and "2" end as -1 with the flag cleared, but only 2 is reported as unexpected. The
  // warning is compared in every row, so one that is logged without cause also fails the test.
  const Case cases[] = {{"1", 0, 1, false}, {"0", 0, 0, false}, {"-1", -1, 0, false}, {"2", -1, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trip);
    hu::DebugCapture::Clear();
    ASSERT_EQ(Control(std::string("trip ") + c.trip), "OK");
    DWORD flag = 9;
    EXPECT_EQ(wrapper_.GetStatusTrip(&flag), c.result);
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(Logged(L"(GPRSMAPI) WARNING - GetStatusTrip returned an unexpected code [2].\r\n"), c.warned);
  }
  EXPECT_EQ(wrapper_.GetStatusTrip(nullptr), -1);
}

TEST_F(ModemCalls, CalibrationReachesTheCallerOnceWithItsEvent) {
  std::string block(kModemCalibrationBytes, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i + 1);
  WriteFile(root_ / "calibration.bin", block);
  // The event is created before the calibration is handed over, so that the library's signal finds
  // it. The wait of 0 then only asks whether it is already set.
  HANDLE changed = CreateEvent(nullptr, FALSE, FALSE, L"HNIF_CalibrationChange");
  ASSERT_EQ(Control("calibration " + (root_ / "calibration.bin").string()), "OK");
  EXPECT_EQ(WaitForSingleObject(changed, 0), WAIT_OBJECT_0);
  CloseHandle(changed);
  BYTE record[kModemCalibrationBytes] = {};
  DWORD filled = 9;
  EXPECT_EQ(wrapper_.GetCalibration(record, &filled), 0);
  EXPECT_EQ(filled, 1u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), sizeof record), block);
  // The block is handed out once: the second call also succeeds but reports 0 in filled. A caller
  // must therefore test filled and not only the result.
  EXPECT_EQ(wrapper_.GetCalibration(record, &filled), 0);
  EXPECT_EQ(filled, 0u);
  EXPECT_EQ(wrapper_.GetCalibration(nullptr, &filled), -1);
  EXPECT_EQ(wrapper_.InitializeCalibration(record), 0);
  // The journal shows the first two words in little-endian order: bytes 1, 2, 3, 4 read as
  // 0x4030201 and bytes 5 to 8 as 0x8070605. The second GetCalibration thus left the start of the
  // record as it was.
  EXPECT_TRUE(JournalMentions("ModemAPI_InitializeCalibration 0x4030201 0x8070605"));
  EXPECT_EQ(wrapper_.SetCalibrationState(2), 0);
  EXPECT_TRUE(Journalled("ModemAPI_Set_Calibration_State 0 -> 0")) << "only 1 is true";
  EXPECT_EQ(wrapper_.SetVRQBasedTrigger(1), 0);
  EXPECT_TRUE(Journalled("ModemAPI_SetVRQBasedTrigger 1 -> 0"));
}

TEST_F(ModemCalls, UnloadWaitsForCallsInFlight) {
  // Each thread has a flag of its own and runs until it has seen -1, the answer of an unbound
  // wrapper. Any value other than 0 and -1 counts as strange.
  std::atomic<bool> sawUnbound[4] = {};
  std::atomic<int> strange{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      while (!sawUnbound[t]) {
        const int32_t status = wrapper_.GetStatus();
        if (status == -1) sawUnbound[t] = true;
        else if (status != 0) ++strange;
      }
    });
  }
  // Unloading starts only after a call has reached the library, so that it really competes with
  // the callers. If it did not wait for calls in flight, a thread could be running code that is no
  // longer mapped.
  ASSERT_TRUE(hu::WaitUntil([&] { return JournalMentions("ModemAPI_GetStatus"); }));
  EXPECT_TRUE(wrapper_.Unload());
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(strange.load(), 0);
}

}  // namespace

namespace {

TEST(ModemWrapperHelpers, StatusLinesNameEveryKnownValueAndNothingElse) {
  // These tests use no fixture, so the capture of debug output is started and stopped by hand.
  hu::DebugCapture::Start();
  const std::pair<int32_t, const wchar_t*> modem[] = {
      {0, L"ModemAPI_StsReady"},    {-1, L"ModemAPI_StsNoHnDLL"},      {-2, L"ModemAPI_StsBusy"},
      {-3, L"ModemAPI_StsNoHnFun"}, {-4, L"ModemAPI_StsNoMutex"},      {-5, L"ModemAPI_StsCMUX_ERR"},
      {-6, L"ModemAPI_StsCMUX_NO_COMM"}, {-7, L"ModemAPI_StsNoEvent"}, {-8, L"ModemAPI_StsInit"}};
  for (const auto& [value, name] : modem) {
    hu::DebugCapture::Clear();
    GPRSModemWrapper::LogModemStatus(value);
    // The complete log is compared, so each value must give exactly one line.
    EXPECT_EQ(DebugTexts(),
              std::vector<std::wstring>{std::wstring(L"(GPRSModemWrapper) INFO - Modem status is ") + name + L"\r\n"});
  }
  const std::pair<int32_t, const wchar_t*> channel[] = {
      {5, L"ModemAPI_Connected"},       {4, L"ModemAPI_Idle"},            {3, L"ModemAPI_DataAvailable"},
      {2, L"ModemAPI_WaitingResponse"}, {1, L"ModemAPI_Connecting"},      {0, L"ModemAPI_Sending"},
      {-1, L"ModemAPI_Timeout"},        {-2, L"ModemAPI_InvalidParams"},  {-3, L"ModemAPI_ConnFailed"},
      {-4, L"ModemAPI_SendingFailed"},  {-5, L"ModemAPI_ResponseFailed"}, {-6, L"ModemAPI_NoMemo"},
      {-7, L"ModemAPI_SocketNotOpen"},  {-8, L"ModemAPI_NoThread"},       {-9, L"ModemAPI_NotYourCh"},
      {7557512, L"ModemAPI_InitMemo"}};
  for (const auto& [value, name] : channel) {
    hu::DebugCapture::Clear();
    GPRSModemWrapper::LogChannelStatus(value);
    EXPECT_EQ(DebugTexts(),
              std::vector<std::wstring>{std::wstring(L"(GPRSModemWrapper) INFO - Modem channel status is ") + name +
                                        L"\r\n"});
  }
  hu::DebugCapture::Clear();
  // The values lie just outside the known ones: modem codes end at -8 and 0, channel codes at -9
  // and 5, and 7557512 stands alone. An unknown code is passed over without a line, not logged as
  // a number.
  GPRSModemWrapper::LogModemStatus(-9);
  GPRSModemWrapper::LogModemStatus(1);
  GPRSModemWrapper::LogChannelStatus(6);
  GPRSModemWrapper::LogChannelStatus(-10);
  GPRSModemWrapper::LogChannelStatus(7557513);
  EXPECT_TRUE(DebugTexts().empty());
  hu::DebugCapture::Stop();
}

TEST(ModemWrapperHelpers, FilesOfARequest) {
  hu::TempDeviceRoot root;
  fs::create_directories(root / "tmp/folder");
  WriteFile(root / "tmp/report", "0123456789");
  WriteFile(root / "tmp/empty", "");

  EXPECT_TRUE(GPRSModemWrapper::FileExists(L"\\tmp\\report"));
  EXPECT_FALSE(GPRSModemWrapper::FileExists(L"\\tmp\\folder"));
  EXPECT_FALSE(GPRSModemWrapper::FileExists(L"\\tmp\\missing"));
  // Preset to 9, so the 0 expected for the high half must have been written; for a file of ten
  // bytes the low half holds the whole size.
  DWORD low = 0, high = 9;
  EXPECT_TRUE(GPRSModemWrapper::GetFileSize(L"\\tmp\\report", &low, &high));
  EXPECT_EQ(low, 10u);
  EXPECT_EQ(high, 0u);
  EXPECT_FALSE(GPRSModemWrapper::GetFileSize(L"\\tmp\\folder", &low, &high));

  FileMapping mapping = {};
  ASSERT_TRUE(GPRSModemWrapper::MapFileForSend(L"\\tmp\\report", &mapping));
  EXPECT_EQ(mapping.mapped, 1u);
  EXPECT_EQ(std::string(static_cast<const char*>(mapping.view), mapping.size), "0123456789");
  EXPECT_TRUE(GPRSModemWrapper::UnmapFile(&mapping));
  EXPECT_EQ(mapping.mapped, 0u);
  // An empty file exists but has nothing to map, so it fails just as a missing file or a folder
  // does. The mapped field must be 0 after a failure, as it tells whether there is a view to
  // release.
  for (const wchar_t* path : {L"\\tmp\\empty", L"\\tmp\\missing", L"\\tmp\\folder"}) {
    EXPECT_FALSE(GPRSModemWrapper::MapFileForSend(path, &mapping));
    EXPECT_EQ(mapping.mapped, 0u);
  }

  // The answer replaces the file whole; nothing to write is a failure.
  const std::string answer = RandomBytes(2500, 9);
  WriteFile(root / "tmp/answer.xml", "old");
  EXPECT_TRUE(GPRSModemWrapper::WriteResponseToFile(reinterpret_cast<const BYTE*>(answer.data()), 2500,
                                                    L"\\tmp\\answer.xml"));
  EXPECT_EQ(ReadFile(root / "tmp/answer.xml"), answer);
  EXPECT_FALSE(GPRSModemWrapper::WriteResponseToFile(reinterpret_cast<const BYTE*>(answer.data()), 0,
                                                     L"\\tmp\\answer.xml"));
  // The folder does not exist and is not created for the caller. The comparison below shows that
  // neither failed call has touched the answer stored earlier.
  EXPECT_FALSE(GPRSModemWrapper::WriteResponseToFile(reinterpret_cast<const BYTE*>(answer.data()), 10,
                                                     L"\\tmp\\nowhere\\answer.xml"));
  EXPECT_EQ(ReadFile(root / "tmp/answer.xml"), answer);

  const int first = 1, second = 2;
  // The last argument decides what is needed: 0 asks for the first pointer only, 1 asks for both,
  // and 2 is refused even when both are given.
  EXPECT_TRUE(GPRSModemWrapper::RequestArgumentsValid(&first, nullptr, 0));
  EXPECT_FALSE(GPRSModemWrapper::RequestArgumentsValid(nullptr, &second, 0));
  EXPECT_TRUE(GPRSModemWrapper::RequestArgumentsValid(&first, &second, 1));
  EXPECT_FALSE(GPRSModemWrapper::RequestArgumentsValid(&first, nullptr, 1));
  EXPECT_FALSE(GPRSModemWrapper::RequestArgumentsValid(&first, &second, 2));
}

}  // namespace
