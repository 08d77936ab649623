// Pending-file recovery of the transmission model: the files that waited
// for a medium when the program last ended are queued again from their
// names, and where more wait than a queue holds, the files with the lowest
// program counters are deleted first.
#include "transmission_log.h"
#include "txrx_internal.h"

#include <transmission/report_names.h>

#include <platform/files.h>

#include <memory>
#include <string>

namespace {

using transmission::Log;
using txrx::CopyName;
using txrx::ForEachFile;

constexpr wchar_t kRecoveredFolder[] = L"\\tmp\\TQVRecovered\\";

// The texts of the two loaders, USB pending folder and GPRS queue folder.
struct LoaderTexts {
  const wchar_t* folder;
  const wchar_t* initFailed;
  const wchar_t* counterFailed;
  const wchar_t* pushFailed;
  const wchar_t* failedAtEnd;
  const wchar_t* popFailed;
  const wchar_t* movePushFailed;
  const wchar_t* patternFailed;
  const wchar_t* tempQueueFailed;
};

constexpr LoaderTexts kUsbTexts = {
    txrx::kUsbPendingFolder,
    L"(TxRx_USB) ERROR - Failed to perform the file path, file name or file instance initialization.\r\n",
    L"(TxRx_USB) ERROR - An error occurred while trying to get the Program Counter Value from file name\r\n",
    L"(TxRx_USB) ERROR - An error occurred while adding file <%s> to the USB Queue\r\n",
    L"(TxRx_USB) ERROR - AdvancedCheckOldUSBPendingFile API failed due to previous errors. No files will be loaded "
    L"into the Queue.\r\n",
    L"(TxRx_USB) ERROR - Failed to pop element from the temporary USB Queue. Item [%d] out of [%d].\r\n",
    L"(TxRx_USB) ERROR - Failed to push element for file name <%s> into the USB Queue.\r\n",
    L"(TxRx_USB) ERROR - Failed to format pending old files path for the USB instance.\r\n",
    L"(TxRx_USB) ERROR - Failed to create a temporary queue for the USB instance. Trying to recover with normal "
    L"load procedure...\r\n",
};

constexpr LoaderTexts kGprsTexts = {
    txrx::kGprsQueueFolder,
    L"(TxRx_Gprs) ERROR - Failed to perform the file path, file name or file instance initialization.\r\n",
    L"(TxRx_Gprs) ERROR - An error occurred while trying to get the Program Counter Value from file name\r\n",
    L"(TxRx_Gprs) ERROR - An error occurred while adding file <%s> to the GPRS Queue\r\n",
    L"(TxRx_Gprs) ERROR - AdvancedCheckOldGPRSPendingFile API failed due to previous errors. No files will be "
    L"loaded into the Queue.\r\n",
    L"(TxRx_Gprs) ERROR - Failed to pop element from the temporary GPRS Queue. Item [%d] out of [%d].\r\n",
    L"(TxRx_Gprs) ERROR - Failed to push element for file name <%s> into the GPRS Queue.\r\n",
    L"(TxRx_Gprs) ERROR - Failed to format pending old files path for the GPRS instance.\r\n",
    L"(TxRx_Gprs) ERROR - Failed to create a temporary queue for the GPRS instance. Trying to recover with normal "
    L"load procedure...\r\n",
};

const LoaderTexts& TextsOf(bool gprs) { return gprs ? kGprsTexts : kUsbTexts; }

// Files of the folder whose name has a report prefix.
DWORD CountPendingFiles(const wchar_t* folder) {
  DWORD count = 0;
  ForEachFile(folder, [&](const wchar_t* name) {
    if (ReportKindFromFileName(name, false) != REPORT_KIND_NONE) ++count;
  });
  return count;
}

// Whether the GPRS medium carries the content of a kind 1 to 3.
bool GprsCarries(LONG kind) {
  const TxRxGprsContext& context = GprsContext();
  switch (kind) {
    case REPORT_KIND_TIME_HISTORY: return context.gprsTimeHistories != 0;
    case REPORT_KIND_SUMMARY: return context.gprsSummaries != 0;
    case REPORT_KIND_EVENT: return context.gprsEvents != 0;
    default: return false;
  }
}

std::unique_ptr<ClassQueue> TemporaryQueue(DWORD capacity) {
  auto queue = std::make_unique<ClassQueue>();
  if (!queue->SetQueueDimension(capacity)) return nullptr;
  return queue;
}

}  // namespace

bool txrx::FindCandidateSummary(QueueElement* element) {
  *element = QueueElement{};
  const std::wstring pattern = std::wstring(kRecoveredFolder) + L"S_*";
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  // The first finished file: a copy still being made is no candidate.
  bool found = true;
  while (IsUnfinishedFileName(data.cFileName)) {
    if (!FindNextFileW(find, &data)) {
      found = false;
      break;
    }
  }
  FindClose(find);
  if (!found) return false;
  const std::wstring name = data.cFileName;
  const std::wstring source = std::wstring(kRecoveredFolder) + name;
  if (!CopyName(element->fileName, name) || !CopyName(element->filePath, std::wstring(kSummaryFolder) + name)) {
    Log(L"(FindCandidateSummary) ERROR - Failed to initialize the data-structure field...\r\n");
    *element = QueueElement{};
    return false;
  }
  element->reportType = REPORT_KIND_SUMMARY;
  CopyName(element->label, L"0");
  return MoveFileExW(source.c_str(), element->filePath, 0) != FALSE;
}

bool TXRXModel::ReloadUsbPending() {
  const std::wstring pattern = std::wstring(txrx::kUsbPendingFolder) + L"*.*";
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  DWORD stored = 0;
  do {
    const LONG kind = ReportKindFromFileName(data.cFileName, true);
    if (kind == REPORT_KIND_NONE || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    QueueElement element = {};
    element.reportType = kind;
    if (!CopyName(element.fileName, data.cFileName)) {
      transmission::Log(L"(TxRx_USB) ERROR - An error occurred trying to copy file name <%s>.\r\n", data.cFileName);
      continue;
    }
    if (!ProgramCounterFromFileName(element.fileName, &element.programCounter)) {
      transmission::Log(
          L"(TxRx_USB) ERROR - An error occurred while trying to get the Program Counter Value from file name.\r\n");
      continue;
    }
    if (!CopyName(element.filePath, std::wstring(txrx::kUsbPendingFolder) + data.cFileName)) {
      transmission::Log(L"(TxRx_USB) ERROR - An error occurred trying to format path for file name <%s>.\r\n",
                        data.cFileName);
      continue;
    }
    if (txrxQueue_.Push(&element, 0)) ++stored;
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return stored > 0;
}

bool TXRXModel::LoadPendingFiles(bool gprs, ClassQueue* queue) const {
  const LoaderTexts& texts = TextsOf(gprs);
  DWORD stored = 0;
  DWORD errors = 0;
  ForEachFile(texts.folder, [&](const wchar_t* name) {
    const LONG kind = ReportKindFromFileName(name, !gprs);
    if (kind == REPORT_KIND_NONE) return;
    if (gprs && (!GprsCarries(kind) || GprsCopyAwaitsRecord(name))) return;
    QueueElement element = {};
    element.reportType = kind;
    if (!CopyName(element.filePath, std::wstring(texts.folder) + name) || !CopyName(element.fileName, name)) {
      ++errors;
      Log(texts.initFailed);
      return;
    }
    CopyName(element.label, L"0");
    if (!ProgramCounterFromFileName(name, &element.programCounter)) {
      ++errors;
      Log(texts.counterFailed);
      return;
    }
    if (!queue->Push(&element, 0)) {
      ++errors;
      Log(texts.pushFailed, name);
      return;
    }
    ++stored;
  });
  if (stored == 0) return false;
  if (errors > 0) {
    Log(texts.failedAtEnd);
    return false;
  }
  return true;
}

// Pops `count` elements of `from` (sorted by ascending program counter)
// into `to`, which evicts and deletes the oldest beyond its capacity; true
// when at least one push succeeded.
bool TXRXModel::MovePendingFiles(bool gprs, ClassQueue* from, DWORD count, ClassQueue* to) {
  const LoaderTexts& texts = TextsOf(gprs);
  bool moved = false;
  for (DWORD item = 1; item <= count; ++item) {
    QueueElement element;
    if (!from->Pop(&element)) {
      Log(texts.popFailed, item, count);
      continue;
    }
    if (!to->Push(&element, 0)) {
      Log(texts.movePushFailed, element.fileName);
      continue;
    }
    moved = true;
  }
  return moved;
}

bool TXRXModel::UsbFilterNeeded() {
  const DWORD count = CountPendingFiles(txrx::kUsbPendingFolder);
  const DWORD capacity = txrxQueue_.GetSize();
  Log(L"(TxRx_USB) INFO - Pending files to be processed [%d], maximum queue size is set to [%d].\r\n", count,
      capacity);
  if (count <= capacity) return false;
  Log(L"(TxRx_USB) INFO - Filtering procedure is required.\r\n");
  return true;
}

void TXRXModel::AdvancedCheckOldUSBPendingFile() {
  const DWORD count = CountPendingFiles(txrx::kUsbPendingFolder);
  const DWORD capacity = txrxQueue_.GetSize();
  bool applied = false;
  if (count > capacity) {
    std::unique_ptr<ClassQueue> all = TemporaryQueue(count);
    std::unique_ptr<ClassQueue> kept = TemporaryQueue(capacity);
    if (!all || !kept) {
      Log(kUsbTexts.tempQueueFailed);
      return;
    }
    if (LoadPendingFiles(false, all.get())) {
      all->Sort(ClassQueue::SortProgramCounterAscending);
      applied = MovePendingFiles(false, all.get(), count, kept.get());
    }
  }
  // The elements left in the temporary queues are dropped: the files stay
  // for the next check with a medium plugged.
  Log(applied ? L"(TxRx_USB) INFO - Filtering old file mechanism has been successfully applied.\r\n"
              : L"(TxRx_USB) INFO - No Filtering has been performed.\r\n");
}

bool TXRXModel::LoadUsbPendingFiles() {
  const DWORD count = CountPendingFiles(txrx::kUsbPendingFolder);
  const DWORD capacity = txrxQueue_.GetSize();
  if (count <= capacity) return ReloadUsbPending();
  std::unique_ptr<ClassQueue> all = TemporaryQueue(count);
  if (!all) {
    Log(kUsbTexts.tempQueueFailed);
    return ReloadUsbPending();
  }
  if (!LoadPendingFiles(false, all.get())) return false;
  all->Sort(ClassQueue::SortProgramCounterAscending);
  return MovePendingFiles(false, all.get(), count, &txrxQueue_);
}

void TXRXModel::AdvancedCheckOldGPRSPendingFile() {
  TxRxGprsContext& context = GprsContext();
  if (!context.queue) return;
  const DWORD count = CountPendingFiles(txrx::kGprsQueueFolder);
  const DWORD capacity = context.queue->GetSize();
  Log(L"(TxRx_Gprs) INFO - Pending files to be processed [%d], maximum queue size is set to [%d].\r\n", count,
      capacity);
  if (count > capacity) {
    if (std::unique_ptr<ClassQueue> all = TemporaryQueue(count)) {
      if (LoadPendingFiles(true, all.get())) {
        all->Sort(ClassQueue::SortProgramCounterAscending);
        if (MovePendingFiles(true, all.get(), count, context.queue.get())) SetEvent(context.wakeEvent);
      }
      return;
    }
    Log(kGprsTexts.tempQueueFailed);
  }
  if (LoadPendingFiles(true, context.queue.get())) {
    context.queue->Sort(ClassQueue::SortProgramCounterAscending);
    SetEvent(context.wakeEvent);
  }
}
