// What the sources of the transmission model share: the model's copy of a
// medium, the working folders and the GPRS worker's entry.
#pragma once

#include <transmission/txrx_model.h>

#include <platform/files.h>

#include <string>
#include <vector>

struct TXRXModel::Medium {
  std::wstring mediaType;
  std::wstring URL;
  LONG Compression = 0;
  LONG Encryption = 0;
  LONG QueueSize = 0;
  std::wstring Password;
  std::vector<LONG> contents;
};

namespace txrx {

inline constexpr wchar_t kTmpFolder[] = L"\\tmp\\";
inline constexpr wchar_t kSummaryFolder[] = L"\\tmp\\SUMMARY\\";
inline constexpr wchar_t kEventFolder[] = L"\\tmp\\EVENT\\";
inline constexpr wchar_t kHistoryFolder[] = L"\\tmp\\HISTORY\\";
inline constexpr wchar_t kGprsQueueFolder[] = L"\\tmp\\GPRS_QUEUE\\";
inline constexpr wchar_t kGprsZipFolder[] = L"\\tmp\\GPRS_QUEUE\\Zip\\";
inline constexpr wchar_t kUsbPendingFolder[] = L"\\tmp\\USB_PENDING\\";
inline constexpr wchar_t kXmlFolder[] = L"\\tmp\\XML\\";
inline constexpr wchar_t kPayloadFolder[] = L"\\tmp\\PAYLOAD\\";
// The record of the media that took a report held back in its folder: an
// empty file "<report name>.USB" or "<report name>.GPRS" per medium.
inline constexpr wchar_t kTakenFolder[] = L"\\tmp\\TXRX_TAKEN\\";

inline constexpr wchar_t kModelError[] = L"ERROR TXRXModel :: ";

// Prepares the working folders as the model's constructor does.
void PrepareFolders();
// Clears the media table and the GPRS context.
void ClearSharedState();

// The content item of a kind (1 to 6), else 0.
LONG ContentOfKind(LONG kind);
// Whether an entry carries a content item, and how many media carry it.
bool Carries(const TxRxMediaEntry& entry, LONG content);
DWORD MediaCarrying(LONG content);
// True for a file, false for a folder or nothing.
bool IsPlainFile(const wchar_t* path);
bool Exists(const wchar_t* path);
// Checks the source and compresses it, with the model's debug lines.
bool CompressWithChecks(const wchar_t* source, const wchar_t* destination);
// The folder a kind's file waits in; null for any other kind.
const wchar_t* SourceFolder(LONG kind);

// Calls `visit` with the name of every plain file of the folder.
template <typename Visit>
void ForEachFile(const wchar_t* folder, Visit visit) {
  const std::wstring pattern = std::wstring(folder) + L"*.*";
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) visit(data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

// The media (bits by media-table entry) whose record says they took the
// report of `fileName`.
DWORD MediaThatTook(const wchar_t* fileName);
// Records, durably, that the media of `media` took the report; the media
// whose record is on disk.
DWORD RecordMediaThatTook(const wchar_t* fileName, DWORD media);
// Removes every record of the report.
void ForgetMediaThatTook(const wchar_t* fileName);
// A file of no bytes (left by a full disk or a cut power) cannot be a
// report: removed with a line, so that no medium takes it and no queue
// keeps it; looked for where an earlier run's reports are taken up and
// before a file is sent. True when the file was empty.
bool SetAsideEmptyFile(const wchar_t* path, const wchar_t* fileName);

DWORD WINAPI GprsWorkerThread(LPVOID parameter);

// Copies `text` into a path field of a QueueElement; false when it does not fit.
inline bool CopyName(wchar_t* field, const std::wstring& text) {
  if (text.size() >= kQueuePathChars) return false;
  text.copy(field, text.size());
  field[text.size()] = L'\0';
  return true;
}

// Moves the first summary of "\tmp\TQVRecovered\" into "\tmp\SUMMARY\"
// and describes it in `element`; true when it was moved.
bool FindCandidateSummary(QueueElement* element);

}  // namespace txrx
