// What the transmission model tests share: media and service records built
// in the test, the presenter's configuration sequence, a function callback
// that answers the mission time reference and the end-of-line record with
// scripted records and journals every call, and the model on a temporary
// device root with its debug lines captured.
#pragma once

#include "test_files.h"

#include <transmission/report_names.h>
#include <transmission/txrx_model.h>

#include <missions/fragment_records.h>
#include <tqv/ids.h>
#include <tqv/mission_timing.h>
#include <tqv/shared_types.h>

#include <platform/debug.h>
#include <platform/files.h>
#include <platform/kernel.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hu::test {

// Holds only pointers to the texts; MediaList copies them into its own records.
struct MediumSpec {
  const wchar_t* type;
  const wchar_t* url;
  LONG compression;
  LONG queueSize;
  std::vector<LONG> contents;
};

// A media list as function 22 delivers it, owned by the object.
class MediaList {
 public:
  explicit MediaList(const std::vector<MediumSpec>& specs) {
    for (const MediumSpec& spec : specs) {
      auto medium = std::make_unique<TxRxMediumSettings>();
      *medium = {};
      // The record was zeroed beforehand, so a text cut at the limit still ends in a null
      // character.
      wcsncpy(medium->mediaType, spec.type, kXmlTextChars - 1);
      wcsncpy(medium->URL, spec.url, 259);
      medium->Compression = spec.compression;
      medium->QueueSize = spec.queueSize;
      // Growing the outer vector moves the inner ones, but their buffers stay where they are. The
      // contents pointers stored in earlier media therefore remain valid.
      items_.emplace_back();
      std::vector<MediumContent>& items = items_.back();
      // Sized in full before addresses are taken, as a later growth would move the items. Two
      // contents give item 0 pointing to item 1, and item 1 ending the chain with null.
      items.resize(spec.contents.size());
      for (size_t i = 0; i < spec.contents.size(); ++i) {
        items[i].id = spec.contents[i];
        items[i].next = i + 1 < items.size() ? &items[i + 1] : nullptr;
      }
      medium->contents = items.empty() ? nullptr : items.data();
      // Each record is allocated separately, so its address does not change when the vector grows
      // and the previous record can safely point to it.
      if (!media_.empty()) media_.back()->next = medium.get();
      media_.push_back(std::move(medium));
    }
  }
  // Null for an empty list. The pointer is valid only as long as this object lives.
  const TxRxMediumSettings* First() const { return media_.empty() ? nullptr : media_.front().get(); }

 private:
  std::vector<std::unique_ptr<TxRxMediumSettings>> media_;
  std::vector<std::vector<MediumContent>> items_;
};

inline constexpr char kTestCredentials[] = "tqvuser:s3cr3t-Pa55";
inline constexpr char kTestCredentialsBase64[] = "dHU7uZIgehspE5PyV1BvWRZ5IT==";

// Builds a valid record that a test can adjust before passing it on. Service({500, 503}) fills the
// first two retry codes and sets the count to 2; the number of codes is not checked against the
// array.
inline ServiceEndpointSettings Service(std::initializer_list<DWORD> retryCodes = {}) {
  ServiceEndpointSettings service = {};
  // Widens one character at a time and stops before the terminator, which the zeroed record
  // already supplies.
  for (size_t i = 0; kTestCredentials[i]; ++i) service.httpCredentials[i] = static_cast<wchar_t>(kTestCredentials[i]);
  wcscpy(service.host, L"backoffice.example");
  wcscpy(service.endPoint, L"/tqv/upload");
  service.srcPort = 8000;
  service.dstPort = 80;
  service.valid = 1;
  service.reTxThreshold = 3;
  service.reTxTimeoutSec = 1;
  service.httpProtoVer = 1;
  service.httpReqTimeoutSec = 30;
  service.basicAuth = 1;
  for (DWORD code : retryCodes) service.retryCodes[service.retryCodeCount++] = code;
  return service;
}

// The callback of the model: answers 50, 65, 75, 76 and 123 as scripted,
// keeps the records function 51 stored, journals every call with its thread.
struct Neighbours {
  struct Call {
    DWORD function;
    // Lets a test tell which of the model's threads made the call.
    DWORD thread;
  };
  // The callback has no context argument, so it finds its state through this single instance. That
  // state outlives a test, which is why the fixture resets it each time.
  static Neighbours& Get() {
    static Neighbours neighbours;
    return neighbours;
  }
  // Restores the same defaults as the member initialisers below; a new field has to be added in
  // both places.
  void Reset() {
    std::lock_guard<std::mutex> guard(lock);
    calls.clear();
    timeAnswer = TM_ERR_GENERIC_ERROR;
    time = {};
    eolAnswer = TM_NOT_MINE_2;
    eol = {};
    driverAnswer = TM_NOT_MINE_2;
    driver = {};
    deviceAnswer = TM_NOT_MINE_2;
    device = {};
    calibrationAnswer = TM_NOT_MINE_2;
    calibration = {};
    stored.clear();
  }
  // The call is journalled before it is answered, so functions that end in the generic error are
  // counted too. The lock is held throughout because calls can come from several threads.
  static DWORD Callback(DWORD function, void* parameter) {
    Neighbours& n = Get();
    std::lock_guard<std::mutex> guard(n.lock);
    n.calls.push_back({function, GetCurrentThreadId()});
    // The time record is copied whatever the answer is. The other scripted records are copied only
    // on success and otherwise leave the caller's buffer untouched.
    if (function == FX_MISSIONTIME_GET_TIMEREFERENCE) {
      std::memcpy(parameter, &n.time, sizeof n.time);
      return n.timeAnswer;
    }
    if (function == FX_MISSIONFRAGMENT_GET_EOLDATA) {
      if (n.eolAnswer == TM_SUCCESS) std::memcpy(parameter, &n.eol, sizeof n.eol);
      return n.eolAnswer;
    }
    if (function == FX_REMOTECALIB_GET) {
      if (n.calibrationAnswer == TM_SUCCESS) std::memcpy(parameter, &n.calibration, sizeof n.calibration);
      return n.calibrationAnswer;
    }
    if (function == FX_REMOTECALIB_SET) {
      // Stored by value, so the test can inspect it after the caller's record is gone.
      n.stored.push_back(*static_cast<const RemoteCalibrationRecord*>(parameter));
      return TM_SUCCESS;
    }
    if (function == FX_CAN_CHECK_MISSARC_COND) {
      if (n.driverAnswer == TM_SUCCESS) std::memcpy(parameter, &n.driver, sizeof n.driver);
      return n.driverAnswer;
    }
    if (function == FX_MISSIONFRAGMENT_GET_DEVICEID) {
      if (n.deviceAnswer == TM_SUCCESS) std::memcpy(parameter, &n.device, sizeof n.device);
      return n.deviceAnswer;
    }
    return TM_ERR_GENERIC_ERROR;
  }
  // Takes the lock itself, so it must not be called with the lock held: the mutex is not
  // recursive.
  size_t CallsOf(DWORD function) {
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const Call& call) { return call.function == function; }));
  }

  // Guards the journal, the scripted answers and the stored records. A test that changes them
  // while the model's threads run should hold it.
  std::mutex lock;
  std::vector<Call> calls;
  DWORD timeAnswer = TM_ERR_GENERIC_ERROR;
  TimeReferenceRecord time = {};
  DWORD eolAnswer = TM_NOT_MINE_2;
  EolDataRecord eol = {};
  DWORD driverAnswer = TM_NOT_MINE_2;
  MissArcConditions driver = {};
  DWORD deviceAnswer = TM_NOT_MINE_2;
  FragmentInfoRecord device = {};
  DWORD calibrationAnswer = TM_NOT_MINE_2;
  RemoteCalibrationRecord calibration = {};
  std::vector<RemoteCalibrationRecord> stored;  // by function 51
};

inline std::vector<std::wstring> CapturedTexts() {
  std::vector<std::wstring> texts;
  for (const hu::DebugLine& line : hu::DebugCapture::Lines()) texts.push_back(line.text);
  return texts;
}

class TxRxTest : public ::testing::Test {
 protected:
  // The scripted answers are reset before a model exists, so nothing from an earlier test reaches
  // the new one.
  void SetUp() override {
    std::filesystem::create_directories(root_ / "tmp");  // always there on the unit
    hu::DebugCapture::Start();
    Neighbours::Get().Reset();
  }
  // The model is shut down before it is destroyed, and capturing stops last so that lines from
  // both steps still have a place to go.
  void TearDown() override {
    if (model_) (void)model_->Shutdown();
    model_.reset();
    hu::DebugCapture::Stop();
  }

  void Construct() {
    model_ = std::make_unique<TXRXModel>();
    model_->SetCallback(Neighbours::Callback);
  }

  // The TxRx presenter's configuration from the media list on; its answer.
  DWORD Configure(const std::vector<MediumSpec>& media, const ServiceEndpointSettings& service,
                  DWORD telematicServices = 1, bool loadModem = true) {
    // An existing model is reused, so a test may call Construct and prepare the model first, or
    // configure the same one again.
    if (!model_) Construct();
    // The list ends with this function, so the model must not keep pointers into it.
    MediaList list(media);
    if (const DWORD filled = model_->FillTxRxSetting(list.First()); filled != TM_SUCCESS) return filled;
    model_->SetTelematicServices(telematicServices);
    model_->SetLocalConfigPriority(0);
    model_->SetMissionArchiveDownload(0);
    model_->SetMaxSegmentCount(50);
    // A rejected service record does not fail the configuration; it only means that no GPRS queue
    // is set up at the end.
    const bool httpOk = model_->InitHttpConfiguration(&service);
    if (!model_->DimensionTxRxQueue()) return 1330;
    if (!model_->ConfigureTxRxManager()) return TM_ERR_GENERIC_ERROR;
    // With telematic services off, the configuration ends successfully here, with neither the
    // modem library nor the GPRS queue.
    if (!telematicServices) return TM_SUCCESS;
    // The library's answer is kept for the test to check and does not change the result of
    // Configure.
    if (loadModem) modemAnswer_ = model_->LoadModemLibrary();
    if (httpOk) (void)model_->DimensionGprsQueue();
    return TM_SUCCESS;
  }

  // Writes `content` as the file of `kind` and queues it as function 131 does.
  void Queue(LONG kind, const std::wstring& name, const std::string& content) {
    // Indexed by kind: 1 to 3 have their own folders and 4 to 6 share the USB pending folder. Kind
    // 0 has no folder and must not be passed, as a null pointer cannot be appended to a string.
    static const wchar_t* const folders[] = {nullptr, L"HISTORY", L"SUMMARY", L"EVENT",
                                             L"USB_PENDING", L"USB_PENDING", L"USB_PENDING"};
    const std::wstring folder = std::wstring(L"\\tmp\\") + folders[kind] + L"\\";
    std::filesystem::create_directories(hu::MapDevicePath(folder));
    // The file is written before the element is queued, so the main thread finds it as soon as it
    // takes the element.
    WriteFile(hu::MapDevicePath(folder + name), content);
    QueueElement element = {};
    wcscpy(element.filePath, (folder + name).c_str());
    wcscpy(element.fileName, name.c_str());
    element.reportType = kind;
    // A failed ASSERT leaves only this function: the wake-up is skipped, but the calling test goes
    // on.
    ASSERT_TRUE(model_->QueueFile(&element));
    model_->WakeMainThread();
  }

  // An empty "\tmp\" for the next case of a table.
  void FreshTmp() {
    std::filesystem::remove_all(root_ / "tmp");
    std::filesystem::create_directories(root_ / "tmp");
  }

  std::filesystem::path Host(const std::string& rel) const { return root_ / rel; }
  // Matches a whole line, including its "\r\n", not a part of one.
  static bool Logged(const std::wstring& line) {
    const std::vector<std::wstring> texts = CapturedTexts();
    return std::find(texts.begin(), texts.end(), line) != texts.end();
  }
  static size_t LoggedCount(const std::wstring& line) {
    const std::vector<std::wstring> texts = CapturedTexts();
    return static_cast<size_t>(std::count(texts.begin(), texts.end(), line));
  }
  static bool WaitLogged(const std::wstring& line, int hostMs = 20000) {
    return hu::WaitUntil([&] { return Logged(line); }, hostMs);
  }

  // Declared before the model and so destroyed after it, which keeps the folders in place while
  // the model still exists.
  hu::TempDeviceRoot root_;
  std::unique_ptr<TXRXModel> model_;
  // Stays 0 when Configure does not load the library, so 0 alone does not prove that it was
  // loaded.
  DWORD modemAnswer_ = 0;
};

}  // namespace hu::test
