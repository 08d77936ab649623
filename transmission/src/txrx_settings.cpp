// The transmission settings: the model's copy of the media list, the media
// table, the queues, the HTTP part of the GPRS context, its dump, and the
// working folders prepared at construction.
#include "txrx_internal.h"

#include "transmission_log.h"

#include <transmission/gzip_file.h>

#include <tqv/ids.h>

#include <platform/files.h>
#include <platform/text.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <utility>

namespace {

constexpr wchar_t kModuleError[] = L"ERROR TQV TXRX MODULE : ";
constexpr wchar_t kGprs[] = L"GPRS";
constexpr wchar_t kUsb[] = L"USB";

CRITICAL_SECTION& StateLock() {
  static CRITICAL_SECTION* lock = [] {
    auto* cs = new CRITICAL_SECTION;  // lives as long as the process, as the threads that take it
    InitializeCriticalSection(cs);
    return cs;
  }();
  return *lock;
}

class StateGuard {
 public:
  StateGuard() { EnterCriticalSection(&StateLock()); }
  ~StateGuard() { LeaveCriticalSection(&StateLock()); }
  StateGuard(const StateGuard&) = delete;
  StateGuard& operator=(const StateGuard&) = delete;
};

std::wstring Bounded(const wchar_t* text, size_t chars) {
  return std::wstring(text, wcsnlen(text, chars));
}

// Wide to narrow into a fixed field; false when it does not fit.
bool ToNarrow(const wchar_t* text, size_t chars, char* out, size_t outBytes) {
  std::memset(out, 0, outBytes);
  const std::wstring wide = Bounded(text, chars);
  if (wide.empty()) return true;
  const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, out, static_cast<int>(outBytes), nullptr,
                                        nullptr);
  if (bytes <= 0) {
    std::memset(out, 0, outBytes);
    return false;
  }
  return true;
}

// A medium counts once per content item, also when its list names the item
// twice: the distribution deletes a file once every carrier took it.
void CountContent(TxRxMediaEntry* entry, bool gprs, LONG content, DWORD* gprsEnabled, DWORD* gprsEvent) {
  TxRxMediaTable& table = TxRxMedia();
  TxRxGprsContext& context = GprsContext();
  switch (content) {
    case kContentSummary:
      if (!std::exchange(entry->carriesSummaries, 1)) ++table.summaryMedia;
      if (gprs) context.gprsSummaries = 1, *gprsEnabled = 1;
      break;
    case kContentEvent:
      if (!std::exchange(entry->carriesEvents, 1)) ++table.eventMedia;
      if (gprs) context.gprsEvents = 1, *gprsEnabled = 1, *gprsEvent = 1;
      break;
    case kContentTimeHistory:
      if (!std::exchange(entry->carriesTimeHistories, 1)) ++table.timeHistoryMedia;
      if (gprs) context.gprsTimeHistories = 1, *gprsEnabled = 1;
      break;
    default:
      break;
  }
}

// The USB destination as the table keeps it: with a final backslash, and
// valid only when a backslash follows its first character (the mount point).
bool SetDestination(TxRxMediaEntry* entry, const std::wstring& url) {
  std::wstring folder = url;
  if (folder.empty() || folder.back() != L'\\') folder += L'\\';
  if (folder.size() >= kMediumPathChars) return false;
  wcscpy(entry->destination, folder.c_str());
  return url.size() > 1 && url.find(L'\\', 1) != std::wstring::npos;
}

void EraseFile(const std::wstring& folder, const wchar_t* name, bool* lastOk) {
  const std::wstring path = folder + name;
  *lastOk = DeleteFileW(path.c_str()) != 0;
  transmission::Log(*lastOk ? L"(EraseOldFolder) INFO - File %s deleted correctly\r\n"
                            : L"(EraseOldFolder) ERROR - Error occurrend on File %s deleting \r\n",
                    path.c_str());
}

bool EraseOldFolder(const wchar_t* folder, bool trackingOnly) {
  if (!folder) {
    transmission::Log(L"(EraseOldFolder) ERROR - Input Folder Path is NULL\r\n");
    return false;
  }
  const std::wstring pattern = std::wstring(folder) + (trackingOnly ? L"MST*.*" : L"*.*");
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  bool lastOk = false;
  bool any = false;
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      any = true;
      EraseFile(folder, data.cFileName, &lastOk);
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  if (!any) {
    transmission::Log(trackingOnly ? L"(EraseOldFolder) INFO - Not found tracking file in %s Folder \r\n"
                                   : L"(EraseOldFolder) INFO - Folder %s is Empty\r\n",
                      folder);
  }
  return lastOk;
}

void PerformGPRSCompressedFilesFolderCheck() {
  const std::wstring pattern = std::wstring(txrx::kGprsZipFolder) + L"*.*";
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::wstring path = std::wstring(txrx::kGprsZipFolder) + data.cFileName;
    if (!DeleteFileW(path.c_str())) {
      transmission::Log(L"(PerformGPRSCompressedFilesFolderCheck) ERROR - Delete action for file %s failed\r\n",
                        path.c_str());
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

}  // namespace

// ---- process-wide state ----------------------------------------------------------------

TxRxMediaTable& TxRxMedia() {
  static TxRxMediaTable table = {};
  return table;
}

TxRxGprsContext& GprsContext() {
  static TxRxGprsContext context = {};
  return context;
}

void SetGprsWorkerState(DWORD state) {
  StateGuard guard;
  GprsContext().workerState = state;
}
DWORD GetGprsWorkerState() {
  StateGuard guard;
  return GprsContext().workerState;
}
void AddGprsFailed(DWORD count) {
  StateGuard guard;
  GprsContext().failedCount += count;
}
void AddGprsSucceeded(DWORD count) {
  StateGuard guard;
  GprsContext().succeededCount += count;
}
DWORD GetGprsFailed() {
  StateGuard guard;
  return GprsContext().failedCount;
}
DWORD GetGprsSucceeded() {
  StateGuard guard;
  return GprsContext().succeededCount;
}
void SetMissionArchiveState(DWORD state) {
  StateGuard guard;
  GprsContext().missionArchiveState = state;
}
DWORD GetMissionArchiveState() {
  StateGuard guard;
  return GprsContext().missionArchiveState;
}
bool WithGprsStateLock(bool (*step)()) {
  StateGuard guard;
  return step();
}

bool IsRetryCode(DWORD status) {
  if (status == 200) return false;
  const TxRxGprsContext& context = GprsContext();
  const DWORD count = context.retryOnCount < kRetryCodeCapacity ? context.retryOnCount : kRetryCodeCapacity;
  for (DWORD i = 0; i < count; ++i) {
    if (context.retryOn[i] == status) return true;
  }
  return false;
}

DWORD TXRXModel::GetPendingCount() {
  StateGuard guard;
  TxRxGprsContext& context = GprsContext();
  if (!context.gprsConfigured || !context.queue) return 0;
  DWORD count = 0;
  context.queue->GetCount(&count);
  if (context.inFlight.load() != 0) ++count;
  const DWORD capacity = context.queue->GetSize();
  return count > capacity ? capacity : count;
}

void txrx::ClearSharedState() {
  TxRxMedia() = TxRxMediaTable{};
  TxRxGprsContext& c = GprsContext();
  c.gprsSummaries = c.gprsEvents = c.gprsTimeHistories = 0;
  c.inFlight.store(0);
  c.model = nullptr;
  c.threadStarted = 0;
  c.stopEvent = c.wakeEvent = nullptr;
  std::memset(c.credentials, 0, sizeof c.credentials);
  std::memset(c.host, 0, sizeof c.host);
  std::memset(c.endPoint, 0, sizeof c.endPoint);
  c.srcPort = c.dstPort = 0;
  c.reTxThreshold = c.reTxTimeoutSec = c.httpReqTimeoutSec = 0;
  c.httpProtoVer = c.basicAuth = 0;
  std::memset(c.retryOn, 0, sizeof c.retryOn);
  c.retryOnCount = 0;
  c.gprsCompression = c.gprsQueueSize = 0;
  c.queue.reset();
  c.gprsConfigured = 0;
  c.workerState = 0;
  c.telematicServices = c.missionArchiveState = c.localConfigPriority = 0;
  c.failedCount = c.succeededCount = 0;
  c.modem = nullptr;
  c.modemLoaded = 0;
}

// ---- settings -------------------------------------------------------------------------

DWORD TXRXModel::FillTxRxSetting(const TxRxMediumSettings* first) {
  if (!first) return TM_ERR_GENERIC_ERROR;
  media_.clear();
  for (const TxRxMediumSettings* medium = first; medium; medium = medium->next) {
    Medium copy;
    copy.Compression = medium->Compression;
    copy.Encryption = medium->Encryption;
    copy.QueueSize = medium->QueueSize;
    copy.Password = Bounded(medium->Password, kXmlTextChars);
    copy.mediaType = Bounded(medium->mediaType, kXmlTextChars);
    copy.URL = Bounded(medium->URL, 260);
    for (const MediumContent* item = medium->contents; item; item = item->next) {
      copy.contents.push_back(item->id);
      // Exact comparison: "" or "GP" is no GPRS medium.
      if (!gprsSummaryFlag_ && copy.mediaType == kGprs && item->id == kContentSummary) gprsSummaryFlag_ = 1;
    }
    media_.push_back(std::move(copy));
  }
  if (media_.front().contents.empty()) {
    transmission::Log(L"%s ERROR - FillTxRxSetting Error Content List not valid\r\n", kModuleError);
    return TM_ERR_CONFIG_INCOMPLETE;
  }
  return TM_SUCCESS;
}

bool TXRXModel::ConfigureTxRxManager() {
  TxRxMediaTable& table = TxRxMedia();
  DWORD index = 0;
  for (const Medium& medium : media_) {
    if (index == kMediaEntries) {
      transmission::Log(L"(TxRx) WARNING - Only two transmission media are supported. Medium <%s> is ignored.\r\n",
                        medium.mediaType.c_str());
      continue;
    }
    TxRxMediaEntry& entry = table.entries[index++];
    if (medium.Compression != 0) entry.compress = 1;
    const bool gprs = medium.mediaType == kGprs;
    if (gprs) {
      entry.mediumType = TXRX_MEDIUM_GPRS;
    } else if (medium.mediaType == kUsb) {
      entry.mediumType = TXRX_MEDIUM_USB;
      entry.pathValid = SetDestination(&entry, medium.URL) ? 1 : 0;
      if (!entry.pathValid) {
        transmission::Log(
            L"(TxRx) WARNING - USB destination <%s> has no mount point. Files for USB stay pending.\r\n",
            medium.URL.c_str());
      }
    }
    for (LONG content : medium.contents) CountContent(&entry, gprs, content, &gprsEnabledFlag_, &gprsEventFlag_);
  }
  table.mediaCount = index;
  if (index == 2 && table.entries[0].mediumType == TXRX_MEDIUM_USB) std::swap(table.entries[0], table.entries[1]);
  return index > 0;
}

bool TXRXModel::DimensionTxRxQueue() {
  if (txrxQueueDimensioned_) return true;
  for (const Medium& medium : media_) {
    if (medium.mediaType != kUsb) continue;
    if (medium.QueueSize < 1 || !txrxQueue_.SetQueueDimension(static_cast<DWORD>(medium.QueueSize))) return false;
    txrxQueueDimensioned_ = true;
    return true;
  }
  return false;
}

bool TXRXModel::DimensionGprsQueue() {
  TxRxGprsContext& context = GprsContext();
  for (const Medium& medium : media_) {
    if (medium.mediaType != kGprs || context.gprsConfigured) continue;
    auto queue = std::make_unique<ClassQueue>();
    if (medium.QueueSize < 1 || !queue->SetQueueDimension(static_cast<DWORD>(medium.QueueSize))) continue;
    HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE wake = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!stop || !wake) {
      if (stop) CloseHandle(stop);
      if (wake) CloseHandle(wake);
      continue;
    }
    context.stopEvent = stop;
    context.wakeEvent = wake;
    context.gprsCompression = medium.Compression;
    context.gprsQueueSize = medium.QueueSize;
    context.queue = std::move(queue);
    context.gprsConfigured = 1;
  }
  return context.gprsConfigured != 0;
}

bool TXRXModel::InitHttpConfiguration(const ServiceEndpointSettings* settings) {
  if (!settings || !settings->valid) return false;
  TxRxGprsContext& context = GprsContext();
  bool ok = ToNarrow(settings->host, 260, context.host, sizeof context.host);
  ok = ToNarrow(settings->endPoint, 260, context.endPoint, sizeof context.endPoint) && ok;
  ok = ToNarrow(settings->httpCredentials, kXmlTextChars, context.credentials, sizeof context.credentials) && ok;
  context.srcPort = settings->srcPort;
  context.dstPort = settings->dstPort;
  context.httpProtoVer = settings->httpProtoVer;
  context.httpReqTimeoutSec = settings->httpReqTimeoutSec;
  context.basicAuth = settings->basicAuth;
  context.reTxThreshold = settings->reTxThreshold;
  context.reTxTimeoutSec = settings->reTxTimeoutSec;
  std::memcpy(context.retryOn, settings->retryCodes, sizeof context.retryOn);
  context.retryOnCount = settings->retryCodeCount < kRetryCodeCapacity ? settings->retryCodeCount
                                                                       : static_cast<DWORD>(kRetryCodeCapacity);
  return ok;
}

void TXRXModel::SetTelematicServices(DWORD flag) { GprsContext().telematicServices = flag; }
void TXRXModel::SetLocalConfigPriority(DWORD flag) { GprsContext().localConfigPriority = flag; }

void TXRXModel::DumpGprsConfiguration() {
  const TxRxGprsContext& context = GprsContext();
  const std::wstring rule = std::wstring(91, L'@') + L"\r\n";
  transmission::Log(L"%s", rule.c_str());
  transmission::Log(L"                 TxRx_GPRS INFO - GPRS Worker Thread Configuration\r\n");
  transmission::Log(L"%s", rule.c_str());
  transmission::Log(L"Basic Authorization Specifier: %s\r\n", context.basicAuth ? L"ENABLED" : L"DISABLED");
  transmission::Log(L"Credentials: <hidden>\r\n");
  transmission::Log(L"Host: %S\r\n", context.host);
  transmission::Log(L"Endpoint: %S\r\n", context.endPoint);
  transmission::Log(L"Source Port: %d\r\n", static_cast<int>(context.srcPort));
  transmission::Log(L"Destination Port: %d\r\n", static_cast<int>(context.dstPort));
  transmission::Log(L"HTTP Protocol Version: %s\r\n", context.httpProtoVer ? L"HTTP v1.1" : L"HTTP v1.0");
  transmission::Log(L"HTTP Request Timeout (seconds): %d\r\n", static_cast<int>(context.httpReqTimeoutSec));
  transmission::Log(L"HTTP Retransmission Threshold: %d\r\n", static_cast<int>(context.reTxThreshold));
  transmission::Log(L"HTTP Retransmission Timeout (seconds): %d\r\n", static_cast<int>(context.reTxTimeoutSec));
  transmission::Log(L"%s", rule.c_str());
}

// ---- folders ------------------------------------------------------------------------------

void txrx::PrepareFolders() {
  for (const wchar_t* folder : {kSummaryFolder, kEventFolder, kGprsQueueFolder, kUsbPendingFolder}) {
    CreateDirectoryW(folder, nullptr);
  }
  if (Exists(kGprsZipFolder)) {
    PerformGPRSCompressedFilesFolderCheck();
  } else {
    CreateDirectoryW(kGprsZipFolder, nullptr);
  }
  EraseOldFolder(kXmlFolder, false);
  EraseOldFolder(kPayloadFolder, false);
  EraseOldFolder(kTmpFolder, true);
}

bool txrx::Exists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

bool txrx::IsPlainFile(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

LONG txrx::ContentOfKind(LONG kind) {
  switch (kind) {
    case 1: case 4: return kContentTimeHistory;
    case 2: case 5: return kContentSummary;
    case 3: case 6: return kContentEvent;
    default: return 0;
  }
}

bool txrx::Carries(const TxRxMediaEntry& entry, LONG content) {
  switch (content) {
    case kContentSummary: return entry.carriesSummaries != 0;
    case kContentEvent: return entry.carriesEvents != 0;
    case kContentTimeHistory: return entry.carriesTimeHistories != 0;
    default: return false;
  }
}

DWORD txrx::MediaCarrying(LONG content) {
  const TxRxMediaTable& table = TxRxMedia();
  switch (content) {
    case kContentSummary: return table.summaryMedia;
    case kContentEvent: return table.eventMedia;
    case kContentTimeHistory: return table.timeHistoryMedia;
    default: return 0;
  }
}

bool txrx::CompressWithChecks(const wchar_t* source, const wchar_t* destination) {
  if (!Exists(source)) {
    transmission::Log(L"%s ERROR - Path file source not existing\r\n", kModelError);
    transmission::Log(L"%s ERROR - File not Compressed\r\n", kModelError);
    return false;
  }
  if (!CompressReportFile(source, destination)) {
    transmission::Log(L"%s ERROR - File not Compressed\r\n", kModelError);
    return false;
  }
  return true;
}
