// Reports held back in their own folder because a medium could not take
// them yet (a full queue folder): which media took each one is recorded on
// disk, in "\tmp\TXRX_TAKEN\", so that after a restart the report goes to
// the media that did not take it, and to no medium twice. The record of a
// medium is an empty file named after the report and the medium; it is
// written before the report's GPRS copy is queued for sending (a copy
// whose record cannot be written waits in the GPRS queue folder, unsent),
// and goes once the report has left its folder.
#include "transmission_log.h"
#include "txrx_internal.h"

#include <transmission/gprs_modem_wrapper.h>
#include <transmission/report_names.h>

#include <platform/atomic_file.h>
#include <platform/files.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr wchar_t kUsbSuffix[] = L".USB";
constexpr wchar_t kGprsSuffix[] = L".GPRS";

const wchar_t* SuffixOf(DWORD mediumType) {
  switch (mediumType) {
    case TXRX_MEDIUM_USB: return kUsbSuffix;
    case TXRX_MEDIUM_GPRS: return kGprsSuffix;
    default: return nullptr;
  }
}

std::wstring RecordPath(const wchar_t* fileName, const wchar_t* suffix) {
  return std::wstring(txrx::kTakenFolder) + fileName + suffix;
}

// The report a record stands for, or "" for a name that is no record.
std::wstring ReportOfRecord(std::wstring_view record) {
  for (const wchar_t* suffix : {kUsbSuffix, kGprsSuffix}) {
    if (record.ends_with(suffix)) return std::wstring(record.substr(0, record.size() - std::wcslen(suffix)));
  }
  return {};
}

// The folder where a medium's copy of the report waits, if any.
const wchar_t* QueueFolderOf(DWORD mediumType) {
  switch (mediumType) {
    case TXRX_MEDIUM_USB: return txrx::kUsbPendingFolder;
    case TXRX_MEDIUM_GPRS: return txrx::kGprsQueueFolder;
    default: return nullptr;
  }
}

}  // namespace

const wchar_t* txrx::SourceFolder(LONG kind) {
  switch (kind) {
    case 1: return kHistoryFolder;
    case 2: return kSummaryFolder;
    case 3: return kEventFolder;
    case 4: case 5: case 6: return kUsbPendingFolder;
    default: return nullptr;
  }
}

DWORD txrx::MediaThatTook(const wchar_t* fileName) {
  const TxRxMediaTable& table = TxRxMedia();
  const LONG content = ContentOfKind(ReportKindFromFileName(fileName, false));
  DWORD media = 0;
  for (DWORD i = 0; i < table.mediaCount; ++i) {
    // A medium that no longer carries such reports has no part in them.
    if (!Carries(table.entries[i], content)) continue;
    const wchar_t* suffix = SuffixOf(table.entries[i].mediumType);
    if (suffix && IsPlainFile(RecordPath(fileName, suffix).c_str())) media |= 1u << i;
  }
  return media;
}

DWORD txrx::RecordMediaThatTook(const wchar_t* fileName, DWORD media) {
  const TxRxMediaTable& table = TxRxMedia();
  DWORD recorded = 0;
  for (DWORD i = 0; i < table.mediaCount; ++i) {
    const wchar_t* suffix = SuffixOf(table.entries[i].mediumType);
    if (!(media & (1u << i)) || !suffix) continue;
    const std::wstring path = RecordPath(fileName, suffix);
    if (!IsPlainFile(path.c_str())) {
      CreateDirectoryW(kTakenFolder, nullptr);  // an existing folder is no error
      hu::AtomicFile record(path);
      if (!record.IsOpen() || !record.Commit()) {
        transmission::Log(
            L"(TxRx) ERROR - An error occurred recording that a medium took file <%s>. GLE Code is %d.\r\n", fileName,
            static_cast<int>(GetLastError()));
        continue;
      }
    }
    recorded |= 1u << i;
  }
  return recorded;
}

bool txrx::SetAsideEmptyFile(const wchar_t* path, const wchar_t* fileName) {
  DWORD low = 0, high = 0;
  if (!GPRSModemWrapper::GetFileSize(path, &low, &high) || low != 0 || high != 0) return false;
  if (DeleteFileW(path)) {
    transmission::Log(L"(TxRx) WARNING - File <%s> is empty and cannot be a report. It has been removed.\r\n",
                      fileName);
  } else {
    transmission::Log(L"(TxRx) ERROR - Empty file <%s> could not be removed. GLE Code is %d.\r\n", fileName,
                      static_cast<int>(GetLastError()));
  }
  return true;
}

void txrx::ForgetMediaThatTook(const wchar_t* fileName) {
  for (const wchar_t* suffix : {kUsbSuffix, kGprsSuffix}) {
    const std::wstring path = RecordPath(fileName, suffix);
    if (IsPlainFile(path.c_str())) DeleteFileW(path.c_str());
  }
}

void TXRXModel::ReclaimHeldBackReports() {
  // Records whose report has left its folder, and records cut short by a kill.
  txrx::ForEachFile(txrx::kTakenFolder, [](const wchar_t* name) {
    const std::wstring report = ReportOfRecord(name);
    const LONG kind = report.empty() ? REPORT_KIND_NONE : ReportKindFromFileName(report.c_str(), false);
    const wchar_t* folder = txrx::SourceFolder(kind);
    if (folder && txrx::IsPlainFile((std::wstring(folder) + report).c_str())) return;
    DeleteFileW((std::wstring(txrx::kTakenFolder) + name).c_str());
  });
  const TxRxMediaTable& table = TxRxMedia();
  std::vector<FailedCopy> found;
  for (const LONG kind : {REPORT_KIND_SUMMARY, REPORT_KIND_EVENT}) {
    const wchar_t* folder = txrx::SourceFolder(kind);
    txrx::ForEachFile(folder, [&](const wchar_t* name) {
      if (ReportKindFromFileName(name, false) != kind || txrxQueue_.ContainsFile(name)) return;
      if (txrx::SetAsideEmptyFile((std::wstring(folder) + name).c_str(), name)) {
        txrx::ForgetMediaThatTook(name);
        return;
      }
      const auto known = [&](const FailedCopy& held) { return std::wcscmp(held.element.fileName, name) == 0; };
      if (std::any_of(failedCopies_.begin(), failedCopies_.end(), known)) return;
      FailedCopy held;
      QueueElement& element = held.element;
      if (!txrx::CopyName(element.fileName, name) || !txrx::CopyName(element.filePath, std::wstring(folder) + name)) {
        return;
      }
      element.reportType = kind;
      txrx::CopyName(element.label, L"0");
      ProgramCounterFromFileName(name, &element.programCounter);
      held.mediaDone = txrx::MediaThatTook(name);
      // A copy waiting in a medium's queue folder was taken too, though a
      // stop came before its record: recorded now, before the pending GPRS
      // files are sent.
      DWORD gprsCopy = 0;
      for (DWORD i = 0; i < table.mediaCount; ++i) {
        if (!txrx::Carries(table.entries[i], txrx::ContentOfKind(kind))) continue;
        const wchar_t* queueFolder = QueueFolderOf(table.entries[i].mediumType);
        if (!queueFolder || !txrx::IsPlainFile((std::wstring(queueFolder) + name).c_str())) continue;
        held.mediaDone |= 1u << i;
        if (table.entries[i].mediumType == TXRX_MEDIUM_GPRS) gprsCopy = 1u << i;
      }
      const DWORD recorded = txrx::RecordMediaThatTook(name, held.mediaDone);
      // Without its record the GPRS copy is not sent yet, or it would be
      // sent again at the next start: it waits, kept from the pending GPRS
      // files, until the record is written.
      if (gprsCopy && !(recorded & gprsCopy)) {
        held.gprsCopy = element;
        held.gprsCopyWaiting =
            txrx::CopyName(held.gprsCopy.filePath, std::wstring(txrx::kGprsQueueFolder) + name);
      }
      transmission::Log(
          L"(TxRx) INFO - File <%s> held back at an earlier run is handed to the media that have not taken it.\r\n",
          name);
      found.push_back(held);
    });
  }
  std::sort(found.begin(), found.end(), [](const FailedCopy& a, const FailedCopy& b) {
    return a.element.programCounter < b.element.programCounter;
  });
  failedCopies_.insert(failedCopies_.end(), found.begin(), found.end());
}
