// The transmission model: its life cycle, the modem library, the TxRx main
// thread and the distribution of each queued report to the media.
#include "txrx_internal.h"

#include "transmission_log.h"

#include <transmission/gzip_file.h>
#include <transmission/report_names.h>

#include <tqv/ids.h>

#include <platform/files.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr DWORD kPendingWaitMs = 250;
constexpr DWORD kPeriodicCheckMs = 30000;
constexpr DWORD kStopWaitMs = 5000;
constexpr wchar_t kModelDebug[] = L"TXRXModel DEBUG_INFO :: ";

bool IsBinaryKind(LONG kind) { return kind == 1 || kind == 4; }

// The word of a kind in the USB lines.
const wchar_t* KindWord(LONG kind) {
  switch (txrx::ContentOfKind(kind)) {
    case kContentTimeHistory: return L"Time History File";
    case kContentSummary: return L"Summary File";
    default: return L"Event File";
  }
}

// The bit of the media-table entry of a medium type, 0 without one.
DWORD MediumBit(DWORD mediumType) {
  const TxRxMediaTable& table = TxRxMedia();
  for (DWORD i = 0; i < table.mediaCount; ++i) {
    if (table.entries[i].mediumType == mediumType) return 1u << i;
  }
  return 0;
}

bool ValidHandle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

void CloseIf(HANDLE* handle) {
  if (ValidHandle(*handle)) CloseHandle(*handle);
  *handle = nullptr;
}

using txrx::CopyName;
using txrx::SourceFolder;

}  // namespace

TXRXModel::TXRXModel() {
  InitializeCriticalSection(&lock_);
  wakeEvent_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  stopEvent_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  txrx::ClearSharedState();
  txrx::PrepareFolders();
}

TXRXModel::~TXRXModel() {
  (void)Shutdown();
  UnloadModemLibrary();
  CloseIf(&wakeEvent_);
  CloseIf(&stopEvent_);
  TxRxGprsContext& context = GprsContext();
  if (context.model == this) context.model = nullptr;
  DeleteCriticalSection(&lock_);
}

// ---- modem library ---------------------------------------------------------------------

DWORD TXRXModel::LoadModemLibrary() {
  if (modemLoaded_) return TM_ERR_MODEMAPI_ALREADY_LOADED;
  auto wrapper = std::make_unique<GPRSModemWrapper>();
  if (wrapper->Init()) {
    if (wrapper->GetStatus() != ModemAPI_StsNoHnDLL) {
      modem_ = std::move(wrapper);
      modemLoaded_ = 1;
      GprsContext().modem = modem_.get();
      GprsContext().modemLoaded = 1;
      return TM_SUCCESS;
    }
    transmission::Log(
        L"(TxRxPresenter) ERROR - Encountered an error during ModemAPI Dll loading. No HN Dll is present.\r\n");
    wrapper->Unload();
  }
  return TM_ERR_MODEMAPI_LOAD_FAILED;
}

DWORD TXRXModel::UnloadModemLibrary() {
  if (modemLoaded_) {
    modem_->Unload();
    // The context's copies go too: a worker started later must not reach a freed wrapper.
    TxRxGprsContext& context = GprsContext();
    if (context.modem == modem_.get()) {
      context.modem = nullptr;
      context.modemLoaded = 0;
    }
    modem_.reset();
    modemLoaded_ = 0;
  }
  return TM_SUCCESS;
}

// ---- queueing and life cycle ----------------------------------------------------------------

bool TXRXModel::QueueFile(QueueElement* element) {
  if (!element) return false;
  ProgramCounterFromFileName(element->fileName, &element->programCounter);
  return txrxQueue_.Push(element, 0);
}

void TXRXModel::WakeMainThread() {
  if (ValidHandle(wakeEvent_)) SetEvent(wakeEvent_);
}

DWORD TXRXModel::Start() {
  DWORD result = TM_ERR_GENERIC_ERROR;
  if (!mainThreadRunning_ && txrxQueueDimensioned_) {
    if (!ValidHandle(wakeEvent_)) wakeEvent_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!ValidHandle(stopEvent_)) stopEvent_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    mainThread_ = CreateThread(nullptr, 0, MainThreadProc, this, CREATE_SUSPENDED, nullptr);
    if (ValidHandle(mainThread_)) {
      mainThreadRunning_ = true;
      ResumeThread(mainThread_);
      result = TM_SUCCESS;
    }
  }
  if (result == TM_SUCCESS && GprsContext().gprsConfigured) StartGprsWorker();
  if (result == TM_SUCCESS && GprsContext().telematicServices) {
    if (GprsContext().localConfigPriority) {
      transmission::Log(
          L"(TxRxModule) WARNING - Remote Calibration Thread will not be started, as although telematic services "
          L"are enabled the localConfigPriority is set to 1.\r\n");
    } else {
      (void)StartCalibrationDaemon();  // a refusal is logged there
    }
  }
  return result;
}

void TXRXModel::StartGprsWorker() {
  TxRxGprsContext& context = GprsContext();
  context.model = this;
  gprsThread_ = CreateThread(nullptr, 0, txrx::GprsWorkerThread, nullptr, CREATE_SUSPENDED, nullptr);
  if (!ValidHandle(gprsThread_)) {
    gprsThread_ = nullptr;
    return;
  }
  context.threadStarted = 1;
  ResumeThread(gprsThread_);
}

DWORD TXRXModel::Shutdown() {
  StopMainThread();
  (void)StopCalibrationDaemon();
  return StopGprsWorker();
}

void TXRXModel::StopMainThread() {
  if (!mainThreadRunning_) return;
  SetEvent(stopEvent_);
  const DWORD wait = WaitForSingleObject(mainThread_, kStopWaitMs);
  if (wait == WAIT_OBJECT_0) {
    mainThreadRunning_ = false;
  } else if (wait == WAIT_TIMEOUT) {
    transmission::Log(L"(TxRxModule) WARNING - Timeout has been reached trying to stop the TxRx Main Thread.\r\n");
  } else {
    transmission::Log(L"(TxRxModule) ERROR - WAIT_FAILED has been returned trying to stop the TxRx Main Thread.\r\n");
  }
  CloseIf(&wakeEvent_);
  CloseIf(&stopEvent_);
  CloseIf(&mainThread_);
}

DWORD TXRXModel::StopGprsWorker() {
  TxRxGprsContext& context = GprsContext();
  if (!context.threadStarted) return TM_SUCCESS;
  SetEvent(context.stopEvent);
  const DWORD wait = WaitForSingleObject(gprsThread_, kStopWaitMs);
  const bool ended = wait == WAIT_OBJECT_0;
  if (ended) {
    context.threadStarted = 0;
  } else if (wait == WAIT_TIMEOUT) {
    transmission::Log(L"(TxRxModule) WARNING - Timeout occurred trying to stop the GPRS Thread\r\n");
  } else {
    transmission::Log(L"(TxRxModule) ERROR - An error occurred trying to stop the GPRS Thread\r\n");
  }
  CloseIf(&context.stopEvent);
  CloseIf(&context.wakeEvent);
  CloseIf(&gprsThread_);
  // The files of the queued elements stay on disk. A worker that did not
  // end still holds the queue, which then lives on.
  if (ended) {
    context.queue.reset();
    context.gprsConfigured = 0;
  }
  return ended ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
}

// ---- main thread -----------------------------------------------------------------------------

DWORD WINAPI TXRXModel::MainThreadProc(LPVOID parameter) {
  if (!parameter) return TM_ERR_NO_THREAD_PARAMETER;
  return static_cast<TXRXModel*>(parameter)->RunMainThread();
}

DWORD TXRXModel::RunMainThread() {
  waitTimeout_ = INFINITE;
  const TxRxMediaTable& table = TxRxMedia();
  bool usbMediumExists = false;
  mountPoint_.clear();
  for (DWORD i = 0; i < table.mediaCount; ++i) {
    if (table.entries[i].mediumType != TXRX_MEDIUM_USB) continue;
    usbMediumExists = true;
    const std::wstring destination = table.entries[i].destination;
    const size_t cut = destination.size() > 1 ? destination.find(L'\\', 1) : std::wstring::npos;
    if (table.entries[i].pathValid && cut != std::wstring::npos) mountPoint_ = destination.substr(0, cut + 1);
    break;
  }
  // Files that waited for a medium when the program last ended. The held
  // back reports go first: their records must be complete before the GPRS
  // worker sends, and deletes, copies that are their only other trace.
  ReclaimHeldBackReports();
  if (GprsContext().gprsConfigured) AdvancedCheckOldGPRSPendingFile();
  bool queued = ReloadUsbPending();
  QueueElement candidate;
  if (txrx::FindCandidateSummary(&candidate) && QueueFile(&candidate)) queued = true;
  if (queued || !failedCopies_.empty()) {
    waitTimeout_ = kPendingWaitMs;
    processAtNextTimeout_ = true;
  }
  bool mountPresent = false;
  const HANDLE handles[2] = {wakeEvent_, stopEvent_};
  for (;;) {
    DWORD wait = WaitForMultipleObjects(2, handles, FALSE, waitTimeout_);
    if (wait == WAIT_TIMEOUT && processAtNextTimeout_) {
      processAtNextTimeout_ = false;
      wait = WAIT_OBJECT_0;
    }
    if (wait == WAIT_OBJECT_0) {
      HandleWake(usbMediumExists, &mountPresent);
    } else if (wait == WAIT_OBJECT_0 + 1) {
      ResetEvent(stopEvent_);
      return TM_SUCCESS;
    } else if (wait == WAIT_TIMEOUT) {
      PeriodicCheck(usbMediumExists);
      RetryFailedCopies();
    } else {
      transmission::Log(L"(TxRx) ERROR - Wait failed has been returned as exit code. Shutting down...\r\n");
      return TM_ERR_GENERIC_ERROR;
    }
  }
}

bool TXRXModel::MountPointPresent() const {
  if (mountPoint_.empty()) return false;
  // Any file-system object of that name counts: look without the final backslash.
  const std::wstring name = mountPoint_.substr(0, mountPoint_.size() - 1);
  return txrx::Exists(name.c_str());
}

void TXRXModel::HandleWake(bool usbMediumExists, bool* mountPresent) {
  // Reset before the queue is emptied, so that a file queued meanwhile wakes the thread again.
  ResetEvent(wakeEvent_);
  *mountPresent = usbMediumExists && MountPointPresent();
  if (usbMediumExists && !*mountPresent) {
    transmission::Log(L"(TxRx) WARNING - Path <%s> does not exist.\r\n", mountPoint_.c_str());
  }
  if (!*mountPresent && !GprsContext().telematicServices) {
    waitTimeout_ = INFINITE;
    return;
  }
  // Reports whose copies failed at an earlier wake go first, to the media
  // that did not take them yet.
  std::vector<FailedCopy> earlier;
  earlier.swap(failedCopies_);
  for (FailedCopy& failed : earlier) {
    if (Distribute(&failed, *mountPresent)) failedCopies_.push_back(failed);
  }
  QueueElement element;
  while (txrxQueue_.Pop(&element)) {
    FailedCopy next;
    next.element = element;
    if (Distribute(&next, *mountPresent)) failedCopies_.push_back(next);
  }
  waitTimeout_ = kPeriodicCheckMs;
}

void TXRXModel::RetryFailedCopies() {
  if (failedCopies_.empty()) return;
  waitTimeout_ = kPendingWaitMs;
  processAtNextTimeout_ = true;
}

void TXRXModel::PeriodicCheck(bool usbMediumExists) {
  if (!usbMediumExists || !MountPointPresent()) {
    waitTimeout_ = kPeriodicCheckMs;
    transmission::Log(
        L"(TxRx) WARNING - Periodic check on USB destination detected that path <%s> does not exist. Not an error "
        L"if no pen-drive is plugged.\r\n",
        mountPoint_.c_str());
    if (UsbFilterNeeded()) AdvancedCheckOldUSBPendingFile();
    return;
  }
  if (!LoadUsbPendingFiles()) {
    transmission::Log(L"(TxRx) INFO - No pending files to be processed. Going to sleep.\r\n");
    waitTimeout_ = INFINITE;
    return;
  }
  transmission::Log(L"(TxRx) INFO - Pending files to be processed. Setting an internal timeout.\r\n");
  waitTimeout_ = kPendingWaitMs;
  processAtNextTimeout_ = true;
}

// ---- distribution -----------------------------------------------------------------------------

bool TXRXModel::Distribute(FailedCopy* report, bool mountPresent) {
  QueueElement* element = &report->element;
  const LONG kind = element->reportType;
  const LONG content = txrx::ContentOfKind(kind);
  element->filePath[0] = L'\0';
  if (const wchar_t* folder = SourceFolder(kind)) {
    if (!CopyName(element->filePath, std::wstring(folder) + element->fileName)) {
      transmission::Log(L"(TxRx) ERROR - An error occurred trying to generate file path has for file <%s>\r\n",
                        element->fileName);
    }
  }
  const bool isReport = kind >= 1 && kind <= 3;
  DWORD* mediaDone = &report->mediaDone;
  // Media that took the report before a restart, by their records.
  if (*mediaDone == 0 && isReport) *mediaDone = txrx::MediaThatTook(element->fileName);
  Tally tally;
  const TxRxMediaTable& table = TxRxMedia();
  for (DWORD i = 0; i < table.mediaCount; ++i) {
    const TxRxMediaEntry& entry = table.entries[i];
    const DWORD bit = 1u << i;
    if (*mediaDone & bit) {  // took it at an earlier attempt
      ++tally.handled;
      continue;
    }
    const DWORD before = tally.handled;
    if (entry.mediumType == TXRX_MEDIUM_USB && txrx::Carries(entry, content)) {
      DistributeToUsb(entry, element, mountPresent, &tally);
    } else if (entry.mediumType == TXRX_MEDIUM_GPRS) {
      DistributeToGprs(entry, element, &tally);
    }
    if (tally.handled != before) *mediaDone |= bit;
  }
  if (tally.gprsCopied) {
    report->gprsCopy = tally.gprsCopy;
    report->gprsCopyWaiting = true;
  }
  if (element->filePath[0] == L'\0') {
    QueueGprsCopy(report);
    return false;
  }
  const bool everyMedium = tally.skipped != table.mediaCount && tally.handled == txrx::MediaCarrying(content);
  if (everyMedium && !DeleteFileW(element->filePath)) {
    transmission::Log(L"(TxRx) ERROR - Deleting file <%s> resulted in a failure. GLE Code is %d.\r\n",
                      element->fileName, static_cast<int>(GetLastError()));
  }
  if (!isReport || !txrx::IsPlainFile(element->filePath)) {
    // Files of the USB pending folder are found again by the periodic check.
    if (isReport) txrx::ForgetMediaThatTook(element->fileName);
    QueueGprsCopy(report);
    return false;
  }
  // A report that stays in its folder keeps the record of the media that
  // took it. Its GPRS copy is sent only once GPRS is on that record: sent
  // and deleted before, nothing would show that GPRS took the report.
  const DWORD recorded = *mediaDone != 0 ? txrx::RecordMediaThatTook(element->fileName, *mediaDone) : 0;
  if (report->gprsCopyWaiting && !(recorded & MediumBit(TXRX_MEDIUM_GPRS))) return true;
  QueueGprsCopy(report);
  return tally.failed != 0;
}

void TXRXModel::QueueGprsCopy(FailedCopy* report) {
  if (!report->gprsCopyWaiting) return;
  report->gprsCopyWaiting = false;
  TxRxGprsContext& context = GprsContext();
  if (!context.queue) return;
  DWORD evictedArchiveRequest = 0;
  if (context.queue->PushAndCheckEvicted(&report->gprsCopy, 0, &evictedArchiveRequest)) SetEvent(context.wakeEvent);
  if (evictedArchiveRequest) SetMissionArchiveState(0);
}

bool TXRXModel::GprsCopyAwaitsRecord(const wchar_t* fileName) const {
  for (const FailedCopy& report : failedCopies_) {
    if (report.gprsCopyWaiting && std::wcscmp(report.gprsCopy.fileName, fileName) == 0) return true;
  }
  return false;
}

void TXRXModel::DistributeToUsb(const TxRxMediaEntry& entry, QueueElement* element, bool mountPresent, Tally* tally) {
  const LONG kind = element->reportType;
  if (kind < 1 || kind > 6) {
    transmission::Log(L"(TxRx_WD_4_USB) ERROR - Unrecognized kind of file received [%d].\r\n", static_cast<int>(kind));
    return;
  }
  bool alreadyPresent = false;
  if (!mountPresent) {
    if (kind >= 4) {
      ++tally->skipped;
    } else if (CopyToUsbPending(*element, &alreadyPresent)) {
      ++tally->handled;
    } else {
      ++tally->failed;
      transmission::Log(L"(TxRx_WD_4_USB) ERROR - An error occurred transferring %s <%s>. GLE Code is %d.\r\n",
                        KindWord(kind), element->fileName, static_cast<int>(GetLastError()));
    }
    return;
  }
  if (CopyToUsbMedium(entry.compress, entry.destination, element->fileName, kind, &alreadyPresent)) {
    ++tally->handled;
    if (alreadyPresent) {
      transmission::Log(L"(TxRx_WD_4_USB) INFO - %s <%s> is already present whole and counts as transferred.\r\n",
                        KindWord(kind), element->fileName);
    }
  } else if (alreadyPresent) {
    ++tally->skipped;
    transmission::Log(L"(TxRx_WD_4_USB) WARNING - %s <%s> has been skipped as it is already present.\r\n",
                      KindWord(kind), element->fileName);
  } else {
    ++tally->failed;
    transmission::Log(L"(TxRx_WD_4_USB) ERROR - %s <%s> swap action failed for another reason. GLE Code is %d\r\n",
                      KindWord(kind), element->fileName, static_cast<int>(GetLastError()));
  }
}

void TXRXModel::DistributeToGprs(const TxRxMediaEntry& entry, QueueElement* element, Tally* tally) {
  TxRxGprsContext& context = GprsContext();
  const LONG kind = element->reportType;
  const LONG content = txrx::ContentOfKind(kind);
  if (!context.gprsConfigured || !context.queue) {
    if (txrx::MediaCarrying(content) > 1) ++tally->handled;
    return;
  }
  if (kind >= 4 && kind <= 6) {
    ++(txrx::Carries(entry, content) ? tally->handled : tally->skipped);
    return;
  }
  if (kind < 1 || kind > 3 || !txrx::Carries(entry, content)) return;
  QueueElement& copy = tally->gprsCopy;
  copy = *element;
  if (CopyToGprsQueueFolder(*element, &copy)) {
    ++tally->handled;
    tally->gprsCopied = true;  // queued once the distribution is over
  } else if (txrx::IsPlainFile(copy.filePath)) {
    ++tally->handled;  // a copy already waits there
    transmission::Log(L"(TxRx_WD_4_GPRS) WARNING - File <%s> is already present into the GPRS Queue\r\n",
                      element->fileName);
  } else {
    ++tally->failed;
  }
}

bool TXRXModel::CopyToUsbPending(const QueueElement& element, bool* alreadyPresent) {
  *alreadyPresent = false;
  const std::wstring destination = std::wstring(txrx::kUsbPendingFolder) + element.fileName;
  if (txrx::Exists(destination.c_str())) {
    if (GetFileAttributesW(destination.c_str()) == FILE_ATTRIBUTE_DIRECTORY) return false;
    *alreadyPresent = true;
    return true;
  }
  if (!CopyFileW(element.filePath, destination.c_str(), FALSE)) {
    transmission::Log(L"(TxRx_WD_4_USB) ERROR - CopyFile failed with GLE Code %d.\r\n",
                      static_cast<int>(GetLastError()));
    return false;
  }
  return true;
}

bool TXRXModel::CopyToGprsQueueFolder(const QueueElement& element, QueueElement* copy) {
  copy->zipFlag = 0;
  copy->hasZipFile = 0;
  copy->zipFilePath[0] = L'\0';
  copy->retryCount = 0;
  if (!CopyName(copy->filePath, std::wstring(txrx::kGprsQueueFolder) + element.fileName)) return false;
  if (txrx::Exists(copy->filePath)) return false;
  if (!CopyFileW(element.filePath, copy->filePath, FALSE)) {
    transmission::Log(L"(TxRx_WD_4_GPRS) ERROR - CopyFile failed with GLE Code %d.\r\n",
                      static_cast<int>(GetLastError()));
    return false;
  }
  return true;
}

bool TXRXModel::CopyToUsbMedium(DWORD compress, const wchar_t* folder, const wchar_t* fileName, LONG kind,
                                bool* alreadyPresent) {
  *alreadyPresent = false;
  const wchar_t* sourceFolder = SourceFolder(kind);
  if (!sourceFolder) {
    transmission::Log(L"%s ERROR - An error occurred trying to format the destination path.\r\n", txrx::kModelError);
    return false;
  }
  const std::wstring source = std::wstring(sourceFolder) + fileName;
  if (!txrx::Exists(folder) && !CreateDestinationFolder(folder)) {
    transmission::Log(L"%s ERROR - An error occurred trying to create the destination path on the File System.\r\n",
                      txrx::kModelError);
    return false;
  }
  const bool binary = IsBinaryKind(kind);
  std::wstring destination = std::wstring(folder) + fileName + (binary ? L".bin" : L".txt");
  if (compress) destination += L".gz";
  if (txrx::Exists(destination.c_str()) && GetFileAttributesW(destination.c_str()) != FILE_ATTRIBUTE_DIRECTORY) {
    *alreadyPresent = true;
    // A stop between a copy and the removal of its source leaves the whole
    // copy there: the medium took the file. Any other file of that name is
    // not overwritten.
    return CopyHoldsFile(destination.c_str(), source.c_str(), compress != 0);
  }
  bool done;
  if (compress) {
    done = txrx::CompressWithChecks(source.c_str(), destination.c_str());
    if (done) {
      transmission::Log(L"%s Report file has been successfully compressed @ path <%s>.\r\n", kModelDebug,
                        destination.c_str());
    } else {
      transmission::Log(L"%s ERROR - An error occurred compressing the file report.\r\n", txrx::kModelError);
    }
    return done;
  }
  done = CopyFileW(source.c_str(), destination.c_str(), FALSE) != 0;
  if (done) {
    transmission::Log(L"%s Report file has been successfully created @ path <%s>.\r\n", kModelDebug,
                      destination.c_str());
  } else {
    transmission::Log(L"%s ERROR - Error Copying file %s to %s File. GLE is %d\r\n", txrx::kModelError,
                      source.c_str(), destination.c_str(), static_cast<int>(GetLastError()));
    transmission::Log(L"%s ERROR - An error occurred creating the file report.\r\n", txrx::kModelError);
  }
  return done;
}

// Creates the folders of `folder` from the root down; the mount point (the
// first one) must exist already, as a plugged medium is never created.
bool TXRXModel::CreateDestinationFolder(const wchar_t* folder) {
  pathComponents_.clear();
  const std::wstring path = folder;
  if (path.empty() || path[0] != L'\\') return false;
  size_t start = 1;
  while (start < path.size()) {
    const size_t end = path.find(L'\\', start);
    const size_t stop = end == std::wstring::npos ? path.size() : end;
    if (stop == start) return false;  // two backslashes in a row
    pathComponents_.push_back(path.substr(start, stop - start));
    start = stop + 1;
  }
  if (pathComponents_.empty()) return false;
  std::wstring current;
  bool created = false;
  for (size_t i = 0; i < pathComponents_.size(); ++i) {
    current += L"\\" + pathComponents_[i];
    if (i == 0) {
      if (!txrx::Exists(current.c_str())) return false;
      created = true;
      continue;
    }
    created = CreateDirectoryW(current.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
    if (!created) return false;
  }
  return created;
}
