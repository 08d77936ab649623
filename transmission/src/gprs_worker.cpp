// The GPRS worker: empties the GPRS queue, posting each file with its
// back-office header through the modem library, deleting what was
// delivered and retrying, pausing or dropping a file by the configured
// thresholds. One thread; its state lives in this file's GprsWorker.
#include "txrx_internal.h"

#include "transmission_log.h"

#include <transmission/http_header.h>
#include <transmission/report_names.h>

#include <missions/fragment_records.h>
#include <tqv/config_loaders.h>
#include <tqv/ids.h>
#include <tqv/mission_timing.h>

#include <platform/clock.h>
#include <platform/files.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr DWORD kRequestLineBytes = 1024;
constexpr DWORD kMethodFile = 0;
constexpr DWORD kMethodArchiveRequest = 1;
constexpr DWORD kArchiveBodyBytes = 2048;
constexpr wchar_t kHashRule[] = L"##################################################################\r\n";

// The header block as the debug output may show it: the Authorization
// value (after "Basic " when the line has it) becomes "<hidden>".
std::string HideAuthorization(const char* header) {
  std::string text = header;
  static constexpr char kLine[] = "Authorization: ";
  static constexpr char kBasic[] = "Basic ";
  size_t at = 0;
  while ((at = text.find(kLine, at)) != std::string::npos) {
    if (at == 0 || text[at - 1] == '\n') break;
    ++at;
  }
  if (at == std::string::npos) return text;
  size_t value = at + sizeof kLine - 1;
  if (text.compare(value, sizeof kBasic - 1, kBasic) == 0) value += sizeof kBasic - 1;
  size_t end = text.find("\r\n", value);
  if (end == std::string::npos) end = text.size();
  text.replace(value, end - value, "<hidden>");
  return text;
}

void CopyText(char* field, size_t size, const char* text) {
  const size_t length = strnlen(text, size - 1);
  std::memcpy(field, text, length);
  field[length] = '\0';
}

// One element's request and what became of it.
struct Attempt {
  HttpRequestInfo info = {};
  ModemRequest request = {};
  char header[kHttpHeaderBytes] = {};
  char requestLine[kRequestLineBytes] = {};
  char body[kArchiveBodyBytes] = {};  // the mission-archive request's
  FileMapping mapping = {};
  bool archive = false;
  bool ready = false;
  bool sent = false;
  bool responded = false;
  bool deleteAfterSend = false;
  bool retransmissionAllowed = true;
  DWORD status = 0;
};

std::atomic<void (*)()> g_stopHook{nullptr};

class GprsWorker {
 public:
  DWORD Run();

 private:
  void InnerLoop();
  void Process();
  bool PrepareFile(Attempt* attempt);
  bool PrepareArchiveRequest(Attempt* attempt);
  // A mission-archive request that goes no further frees the state for the next.
  static void DropArchiveRequest(const Attempt& attempt);
  bool BuildHeader(Attempt* attempt);
  void LogRequest(const Attempt& attempt) const;
  void Send(Attempt* attempt);
  void Conclude(Attempt* attempt);
  // Counts a failed attempt: sets retransmit_ or drops the element.
  void Decide(const Attempt& attempt);
  void Finish(Attempt* attempt);
  SYSTEMTIME TimeStamp() const;
  void ReadVin();
  DWORD PauseSeconds() const;

  TxRxGprsContext& context_ = GprsContext();
  std::unique_ptr<HttpBuffer> http_;
  QueueElement current_ = {};
  bool retransmit_ = false;
  bool pause_ = false;
  char vin_[kHttpVinBytes] = {};
  bool vinKnown_ = false;
};

DWORD GprsWorker::Run() {
  TXRXModel::DumpGprsConfiguration();
  if (!context_.modemLoaded || !context_.modem) {
    transmission::Log(L"(TxRx_GPRS) ERROR - Modem API Dll has not been loaded. Cannot start the GPRS thread...\r\n");
    return TM_SUCCESS;
  }
  http_ = std::make_unique<HttpBuffer>(context_.basicAuth, context_.httpProtoVer);
  if (!http_->buffer) {
    transmission::Log(
        L"(TxRx_GPRS) ERROR - Cannot get the required memory for utility class instances. GLE Code is #%d.\r\n",
        static_cast<int>(GetLastError()));
    return TM_SUCCESS;
  }
  transmission::Log(L"(TxRx_GPRS) INFO - Worker thread running and ready to process incoming requests...\r\n");
  bool failed = false;
  for (;;) {
    SetGprsWorkerState(kGprsWorkerWaiting);
    DWORD wait;
    if (pause_) {
      context_.inFlight.store(1);
      pause_ = false;
      const DWORD seconds = PauseSeconds();
      transmission::Log(L"(TxRx_GPRS) INFO - Suspending GPRS Tx for %d seconds...\r\n", static_cast<int>(seconds));
      wait = WaitForSingleObject(context_.stopEvent, seconds * 1000);
      if (wait == WAIT_TIMEOUT) wait = WAIT_OBJECT_0 + 1;
    } else {
      context_.inFlight.store(0);
      transmission::Log(L"(TxRx_GPRS) INFO - GPRS worker thread waiting for incoming send request(s)\r\n");
      const HANDLE handles[2] = {context_.stopEvent, context_.wakeEvent};
      wait = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    }
    if (wait == WAIT_OBJECT_0) {
      transmission::Log(L"(TxRx_GPRS) INFO - Received shutdown command...\r\n");
      if (void (*hook)() = g_stopHook.load()) hook();
      break;
    }
    if (wait != WAIT_OBJECT_0 + 1) {
      transmission::Log(
          L"(TxRx_GPRS) ERROR - Worker thread encountered an error while waiting. GLE Code is %d. Shutting down due "
          L"to previous errors.\r\n",
          static_cast<int>(GetLastError()));
      failed = true;
      break;
    }
    SetGprsWorkerState(kGprsWorkerProcessing);
    // Reset before the run, so that a file queued during it wakes the worker again.
    ResetEvent(context_.wakeEvent);
    InnerLoop();
  }
  transmission::Log(failed ? L"(TxRx_GPRS) ERROR - Worker thread is closing due to a previous error.\r\n"
                           : L"(TxRx_GPRS) INFO - Worker thread is cleanfully shutting down.\r\n");
  http_->Release();
  http_.reset();
  context_.inFlight.store(0);
  return TM_SUCCESS;
}

DWORD GprsWorker::PauseSeconds() const {
  const LONG perAttempt = context_.reTxTimeoutSec > 0 ? context_.reTxTimeoutSec : 0;
  return static_cast<DWORD>(perAttempt) * current_.retryCount;
}

void GprsWorker::InnerLoop() {
  while (!pause_) {
    if (!retransmit_ && context_.queue->IsEmpty()) return;
    context_.inFlight.store(1);
    if (!retransmit_ && !context_.queue->Pop(&current_)) return;
    retransmit_ = false;
    Process();
  }
}

void GprsWorker::Process() {
  Attempt attempt;
  const LONG kind = current_.reportType;
  // An empty copy has nothing to map or compress: kept, it would fail at every start.
  if (kind >= 1 && kind <= 4 && txrx::SetAsideEmptyFile(current_.filePath, current_.fileName)) return;
  if (kind >= 1 && kind <= 4) {
    attempt.info.method = HTTP_METHOD_POST;
    attempt.ready = PrepareFile(&attempt);
  } else if (kind == REPORT_KIND_ARCHIVE_REQUEST) {
    attempt.archive = true;
    attempt.info.method = HTTP_METHOD_GET;
    attempt.ready = PrepareArchiveRequest(&attempt);
  } else {
    transmission::Log(
        L"(TxRx_GPRS) ERROR - Unable to get an HTTP Transmission Method for the file <%s> belonging to file type "
        L"%d.\r\n",
        current_.fileName, static_cast<int>(kind));
  }
  if (!attempt.ready) {
    transmission::Log(L"(TxRx_GPRS) ERROR - Send task has been aborted due to previous errors\r\n");
    DropArchiveRequest(attempt);
  } else if (BuildHeader(&attempt)) {
    LogRequest(attempt);
    Send(&attempt);
    Conclude(&attempt);
  } else {
    DropArchiveRequest(attempt);
  }
  Finish(&attempt);
}

void GprsWorker::DropArchiveRequest(const Attempt& attempt) {
  if (attempt.archive) SetMissionArchiveState(HADS_REQ_NOT_FORWARDED);
}

bool GprsWorker::PrepareArchiveRequest(Attempt* attempt) {
  transmission::Log(L"(TxRx_GPRS) INFO - Processing the Mission Archive Request...\r\n");
  DWORD length = 0;
  if (MArc_HttpReqGen(context_.model, attempt->body, sizeof attempt->body, &length) != TM_SUCCESS) {
    transmission::Log(
        L"(TxRx_GPRS) ERROR - An error occurred trying to generate the Mission Archive Request. API Failed.\r\n");
    return false;
  }
  if (length == 0) {
    transmission::Log(
        L"(TxRx_GPRS) ERROR - An error occurred trying to generate the Mission Archive Request. Invalid content "
        L"length.\r\n");
    return false;
  }
  HttpRequestInfo& info = attempt->info;
  info.contentTypeKind = HTTP_CONTENT_TEXT;
  info.sourceAppKind = HTTP_SRC_CLIENT;
  info.destinationAppKind = HTTP_DST_TQV;
  info.contentLength = static_cast<LONG>(length);
  return true;
}

bool GprsWorker::PrepareFile(Attempt* attempt) {
  const bool binary = current_.reportType == 1 || current_.reportType == 4;
  const wchar_t* sendPath = nullptr;
  if (context_.gprsCompression == 0) {
    sendPath = current_.filePath;
  } else if (current_.hasZipFile) {
    sendPath = current_.zipFilePath;
  } else {
    current_.zipFlag = 1;
    const std::wstring zipPath =
        std::wstring(txrx::kGprsZipFolder) + current_.fileName + (binary ? L".bin.gz" : L".txt.gz");
    if (zipPath.size() < kQueuePathChars) {
      wcscpy(current_.zipFilePath, zipPath.c_str());
      current_.hasZipFile = txrx::CompressWithChecks(current_.filePath, current_.zipFilePath) ? 1 : 0;
    }
    if (current_.hasZipFile) sendPath = current_.zipFilePath;
  }
  if (!sendPath) {
    transmission::Log(L"(TxRx_GPRS) ERROR - An error occurred trying to configure the file sending.\r\n");
    return false;
  }
  HttpRequestInfo& info = attempt->info;
  if (current_.zipFlag) {
    info.contentTypeKind = HTTP_CONTENT_GZIP;
    info.sourceAppKind = HTTP_SRC_CLIENT_ZIP;
    info.destinationAppKind = HTTP_DST_TQV_ZIP;
  } else {
    info.contentTypeKind = binary ? HTTP_CONTENT_BINARY : HTTP_CONTENT_TEXT;
    info.sourceAppKind = HTTP_SRC_CLIENT;
    info.destinationAppKind = HTTP_DST_TQV;
  }
  if (!GPRSModemWrapper::MapFileForSend(sendPath, &attempt->mapping)) {
    transmission::Log(L"(TxRx_GPRS) ERROR - Mapping local file <%s> failed. GLE Code is #%d\r\n", sendPath,
                      static_cast<int>(GetLastError()));
    return false;
  }
  info.contentLength = static_cast<LONG>(attempt->mapping.size);
  return true;
}

SYSTEMTIME GprsWorker::TimeStamp() const {
  TimeReferenceRecord reference = {};
  const FxCallback callback = context_.model ? context_.model->Callback() : nullptr;
  if (callback && callback(FX_MISSIONTIME_GET_TIMEREFERENCE, &reference) == TM_SUCCESS &&
      reference.referenceKind >= 1 && reference.referenceKind <= 3) {
    return reference.currentTime;
  }
  SYSTEMTIME now;
  GetSystemTime(&now);
  return now;
}

void GprsWorker::ReadVin() {
  if (vinKnown_) return;
  const FxCallback callback = context_.model ? context_.model->Callback() : nullptr;
  EolDataRecord record = {};
  if (callback && callback(FX_MISSIONFRAGMENT_GET_EOLDATA, &record) == TM_SUCCESS) {
    std::memcpy(vin_, record.vin, kHttpVinBytes);
    vinKnown_ = true;
  }
}

bool GprsWorker::BuildHeader(Attempt* attempt) {
  HttpRequestInfo& info = attempt->info;
  info.separateRequestLine = 1;
  CopyText(info.host, sizeof info.host, context_.host);
  CopyText(info.uri, sizeof info.uri, context_.endPoint);
  CopyText(info.credentials, sizeof info.credentials, context_.credentials);
  info.encodeCredentials = 1;
  info.timeStamp = TimeStamp();
  info.callMode = 3;
  info.requestTypeKind = HTTP_REQTYPE_SRV_REQ_RESP;
  ReadVin();
  std::memcpy(info.vin, vin_, kHttpVinBytes);
  info.vinValid = vinKnown_ ? 1 : 0;
  DWORD headerLength = 0;
  DWORD lineWritten = 0;
  if (!BuildHttpHeader(http_.get(), &info, attempt->header, kHttpHeaderBytes, &headerLength, attempt->requestLine,
                       kRequestLineBytes, &lineWritten)) {
    transmission::Log(
        L"(TxRx_GPRS) ERROR - An error occurred trying to generate an HTTP header just before forwarding the "
        L"request.\r\n");
    return false;
  }
  if (!lineWritten) {
    transmission::Log(
        L"(TxRx_GPRS) ERROR - An error occurred trying to generate the URI just before forwarding the request.\r\n");
    return false;
  }
  ModemRequest& request = attempt->request;
  request.host = context_.host;
  if (attempt->archive) {
    request.body = reinterpret_cast<const uint8_t*>(attempt->body);
    request.bodyLength = static_cast<uint32_t>(info.contentLength);
  } else {
    request.body = static_cast<const uint8_t*>(attempt->mapping.view);
    request.bodyLength = attempt->mapping.size;
  }
  request.header = attempt->header;
  request.headerLength = headerLength;
  request.timeoutSec = context_.httpReqTimeoutSec > 0 ? static_cast<uint32_t>(context_.httpReqTimeoutSec) : 0;
  request.method = attempt->archive ? kMethodArchiveRequest : kMethodFile;
  request.srcPort = static_cast<uint16_t>(context_.srcPort);
  request.dstPort = static_cast<uint16_t>(context_.dstPort);
  request.requestLine = attempt->requestLine;
  return true;
}

void GprsWorker::LogRequest(const Attempt& attempt) const {
  transmission::Log(kHashRule);
  transmission::Log(L"######################### GPRS STATISTICS ########################\r\n");
  transmission::Log(kHashRule);
  transmission::Log(L"\t\tSucceeded Transmission counter: %d\r\n", static_cast<int>(GetGprsSucceeded()));
  transmission::Log(L"\t\tFailed    Transmission counter: %d\r\n", static_cast<int>(GetGprsFailed()));
  transmission::Log(kHashRule);
  transmission::Log(L"####################### HTTP HEADER FOR TX #######################\r\n");
  transmission::Log(kHashRule);
  // The credentials leave the vehicle on the wire only.
  const std::string shown = HideAuthorization(attempt.header);
  transmission::Log(L"\r\n\r\n%S\r\n\r\n", shown.c_str());
  transmission::Log(kHashRule);
  if (!attempt.archive) return;
  transmission::Log(kHashRule);
  transmission::Log(L"######################## HTTP BODY FOR TX ########################\r\n");
  transmission::Log(kHashRule);
  transmission::Log(L"\r\n\r\n%S\r\n\r\n", attempt.body);
  transmission::Log(kHashRule);
}

void GprsWorker::Send(Attempt* attempt) {
  if (context_.modem->GetStatus() != 0) {
    transmission::Log(L"(TxRx_GPRS) ERROR - HTTP POST Request refused due to current modem status...\r\n");
    DropArchiveRequest(*attempt);
    return;
  }
  if (attempt->archive) SetMissionArchiveState(HADS_RESP_PENDING);
  if (context_.modem->SendRequest(&attempt->request) != 0) {
    transmission::Log(L"(TxRx_GPRS) ERROR - Send request has been refused...\r\n");
    if (attempt->archive) attempt->retransmissionAllowed = false;
    DropArchiveRequest(*attempt);
    return;
  }
  attempt->sent = true;
  if (!attempt->archive) {
    attempt->responded = context_.modem->ManageHTTPPostRequest(attempt->request.channel, context_.stopEvent, INFINITE,
                                                               &attempt->status);
    return;
  }
  // The answer goes into the archive folder, made here when missing.
  CreateDirectoryW(L"\\tmp\\MissionArchive", nullptr);
  const bool stored = context_.modem->ManageHTTPGetRequest(attempt->request.channel, kArchiveResponseFile,
                                                           context_.stopEvent, INFINITE, &attempt->status);
  // Any answer counts as a response; only a stored 200 answer as data.
  attempt->responded = stored || attempt->status != 0;
  attempt->retransmissionAllowed = false;
  SetMissionArchiveState(stored ? HADS_VALID_DATA : HADS_REQ_NOT_FORWARDED);
}

void GprsWorker::Decide(const Attempt& attempt) {
  if (attempt.archive) return;  // a mission-archive request is never sent again
  ++current_.retryCount;
  if (static_cast<LONG>(current_.retryCount) >= context_.reTxThreshold) {
    transmission::Log(
        L"(TxRx_GPRS) INFO - Flagging file <%s> for discard due to maximum number of retransmissions.\r\n",
        current_.fileName);
  } else if (attempt.retransmissionAllowed) {
    retransmit_ = true;
    transmission::Log(L"(TxRx_GPRS) INFO - Forced Retransmission of file <%s>.\r\n", current_.fileName);
  }
}

void GprsWorker::Conclude(Attempt* attempt) {
  const wchar_t* name = current_.fileName;
  if (!attempt->sent || !attempt->responded) {
    AddGprsFailed(1);
    Decide(*attempt);
    if (!attempt->sent) {
      transmission::Log(retransmit_ ? L"(TxRx_GPRS) ERROR - Sending file <%s> resulted in a failure. Forcing "
                                      L"retransmission of this file.\r\n"
                                    : L"(TxRx_GPRS) ERROR - Sending file <%s> resulted in a failure. No "
                                      L"retransmission will be performed for this file.\r\n",
                        name);
    } else {
      transmission::Log(retransmit_ ? L"(TxRx_GPRS) ERROR - No HTTP Response for file <%s> has been received. "
                                      L"Forcing retransmission of this file.\r\n"
                                    : L"(TxRx_GPRS) ERROR - No HTTP Response for file <%s> has been received. No "
                                      L"retransmission will be performed for this file.\r\n",
                        name);
    }
    pause_ = !attempt->archive;
    return;
  }
  if (IsRetryCode(attempt->status)) {
    Decide(*attempt);
    transmission::Log(retransmit_ ? L"(TxRx_GPRS) ERROR - HTTP Response for file <%s> has been received with code "
                                    L"%d. Forcing retransmission based on the received code.\r\n"
                                  : L"(TxRx_GPRS) ERROR - HTTP Response for file <%s> has been received with code "
                                    L"%d. No retransmission will be performed based on the received code.\r\n",
                      name, static_cast<int>(attempt->status));
    return;
  }
  AddGprsSucceeded(1);
  transmission::Log(L"(TxRx_GPRS) INFO - Transmission of file <%s> has been successfully performed\r\n", name);
  attempt->deleteAfterSend = true;
}

void GprsWorker::Finish(Attempt* attempt) {
  if (attempt->mapping.mapped) GPRSModemWrapper::UnmapFile(&attempt->mapping);
  if (!attempt->deleteAfterSend) return;
  if (txrx::IsPlainFile(current_.filePath)) {
    if (DeleteFileW(current_.filePath)) {
      transmission::Log(L"(TxRx_GPRS) INFO - Plain File <%s> successfully deleted.\r\n", current_.filePath);
    } else {
      transmission::Log(L"(TxRx_GPRS) ERROR - Deleting plain file <%s> resulted in a failure. GLE Code is %d.\r\n",
                        current_.filePath, static_cast<int>(GetLastError()));
    }
  }
  if (current_.hasZipFile && txrx::IsPlainFile(current_.zipFilePath)) {
    if (DeleteFileW(current_.zipFilePath)) {
      transmission::Log(L"(TxRx_GPRS) INFO - Zip File <%s> successfully deleted.\r\n", current_.zipFilePath);
    } else {
      transmission::Log(L"(TxRx_GPRS) ERROR - Deleting zip file <%s> resulted in a failure. GLE Code is %d.\r\n",
                        current_.zipFilePath, static_cast<int>(GetLastError()));
    }
  }
}

}  // namespace

void TXRXModel::SetGprsStopHook(void (*hook)()) { g_stopHook.store(hook); }

DWORD WINAPI txrx::GprsWorkerThread(LPVOID) {
  GprsWorker worker;
  return worker.Run();
}
