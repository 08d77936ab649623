// The history module: its configuration copy, program numbers and the thread
// that turns finished payload fragments into time-history files.
#include <transmission/time_history.h>

#include "transmission_log.h"

#include <tqv/ids.h>
#include <tqv/mission_summary.h>
#include <tqv/record_files.h>
#include <transmission/report_names.h>

#include <platform/atomic_file.h>
#include <platform/clock.h>
#include <platform/files.h>
#include <platform/format.h>
#include <platform/kernel.h>
#include <platform/text.h>

#include <algorithm>
#include <cwchar>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

using transmission::Log;

constexpr wchar_t kXmlFolder[] = L"\\tmp\\XML\\";
constexpr wchar_t kHistoryFolder[] = L"\\tmp\\HISTORY\\";
constexpr wchar_t kErrorPrefix[] = L"ERROR TIMEHISTORY :: ";
constexpr DWORD kCopyChunk = 50;
// The four lowest bits. FillHeaderData tests for equality, so a mask with one bit missing, such as
// 7, leaves the header's position fields untouched.
constexpr DWORD kAllPositionBits = 15;
constexpr DWORD kReportTypeHistory = 1;

// Makes the last path level only, so the parent must exist. The result is ignored; a failure shows
// up later, when a file in the folder cannot be created.
void CreateFolder(const wchar_t* folder) {
  if (GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES) (void)CreateDirectoryW(folder, nullptr);
}

// Cuts the text to what fits: with N = 4, "abcdef" becomes "abc". wcsncpy adds no terminator when
// the source fills the count, hence the explicit one.
template <size_t N>
void CopyText(wchar_t (&target)[N], const wchar_t* source) {
  std::wcsncpy(target, source, N - 1);
  target[N - 1] = L'\0';
}

// Owns one Win32 handle and closes it once. Null and INVALID_HANDLE_VALUE both count as empty, and
// copying is forbidden because two owners would close the same handle twice.
class Handle {
 public:
  explicit Handle(HANDLE handle) : m_handle(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool Valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
  HANDLE Get() const { return m_handle; }
  void Close() {
    if (Valid()) CloseHandle(m_handle);
    // Makes a later Close, including the one in the destructor, do nothing.
    m_handle = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE m_handle;
};

// Share mode 0 lets nobody else hold the file open meanwhile, and the call fails while another
// handle to it is still open.
HANDLE OpenForReading(const wchar_t* path) {
  return CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A stale temporary of a killed writer is simply replaced.
HANDLE CreateTemporaryOutput(const wchar_t* path) {
  return CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Logs an AppendPayload failure and answers false, keeping the error of the
// step that failed as the last error.
bool FailLogged(const wchar_t* format) {
  const DWORD error = GetLastError();
  Log(format, kErrorPrefix);
  SetLastError(error);
  return false;
}

// A write that succeeds but stores fewer bytes than asked, as on a full disk, counts as a failure
// too.
bool WriteAll(HANDLE file, const BYTE* bytes, DWORD size) {
  DWORD written = 0;
  return WriteFile(file, bytes, size, &written, nullptr) && written == size;
}

// Copies the header in 50-byte reads, holding back a CR LF that ends a
// read until more of the header follows, so no line break separates the
// header from the payload. False when a write failed or a read of the
// header failed.
bool CopyHeaderAndPayload(HANDLE header, HANDLE payload, HANDLE out) {
  BYTE buffer[kCopyChunk];
  DWORD read = 0;
  bool pendingLineEnd = false;
  bool ok = true;
  for (;;) {
    if (!ReadFile(header, buffer, kCopyChunk, &read, nullptr)) return false;
    if (read == 0) break;
    if (pendingLineEnd) ok = WriteAll(out, reinterpret_cast<const BYTE*>("\r\n"), 2);
    // With a 52-byte header ending in CR LF, the second read holds just that pair: size becomes 0,
    // nothing is written, and the following empty read drops the pair.
    pendingLineEnd = read >= 2 && buffer[read - 2] == '\r' && buffer[read - 1] == '\n';
    const DWORD size = pendingLineEnd ? read - 2 : read;
    if (size > 0) ok = WriteAll(out, buffer, size);
  }
  for (;;) {
    if (!ReadFile(payload, buffer, kCopyChunk, &read, nullptr) || read == 0) break;
    ok = WriteAll(out, buffer, read);
  }
  return ok;
}

// Leaves out colons, which Windows forbids in file names: 2024-03-05T070809Z. ReadLeftHistory
// matches this same shape, so the two must change together.
std::wstring TimeOfName(const SYSTEMTIME& t) {
  return hu::ms_wformat(L"%d-%02d-%02dT%02d%02d%02dZ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

}  // namespace

// ---- the configuration copy ----------------------------------------------------------------

template <typename Node>
Node* HistoryConfigCopy::CopyList(const Node* source, std::deque<Node>* nodes) {
  Node* head = nullptr;
  // Points at the pointer to fill next: head at first, then the next field of the newest node, so
  // an empty list needs no special case. A deque keeps its elements in place on push_back; in a
  // vector, growth would leave these links dangling.
  Node** link = &head;
  for (; source != nullptr; source = source->next) {
    nodes->push_back(*source);
    // The copied node still carries the source's next pointer; clearing it keeps the copy from
    // running on into the caller's list.
    nodes->back().next = nullptr;
    *link = &nodes->back();
    link = &nodes->back().next;
  }
  return head;
}

// Copies the first table entry with this id to the end of the list at head. An id the table lacks
// adds nothing.
template <typename Node>
void HistoryConfigCopy::AppendDefinition(const Node* table, LONG id, std::deque<Node>* nodes, Node** head) {
  for (; table != nullptr; table = table->next) {
    if (table->id != id) continue;
    nodes->push_back(*table);
    nodes->back().next = nullptr;
    Node** link = head;
    while (*link != nullptr) link = &(*link)->next;
    *link = &nodes->back();
    return;
  }
}

// Builds a copy whose lists live in this object's own deques, so the caller may release its lists
// afterwards. m_settings points into the object itself, so the object must stay at one address.
HistoryConfigCopy::HistoryConfigCopy(const TimeHistorySettings& source) {
  CopyText(m_settings.name, source.name);
  m_settings.fragmentSize = source.fragmentSize;
  m_settings.vehicle = CopyList(source.vehicle, &m_vehicle);
  m_settings.engineMaps = CopyList(source.engineMaps, &m_longTexts);
  m_settings.tauParameters = CopyList(source.tauParameters, &m_tau);
  m_settings.sampling = CopyList(source.sampling, &m_sampling);
  // Set before the early return below, so the copied settings have a signal table set even when
  // the source has none.
  m_settings.signals = &m_lists;
  m_settings.next = nullptr;
  const SampledSignalLists* tables = source.signals;
  if (tables == nullptr) return;
  // Keeps only the definitions that the sampling list refers to, in its order. The id's range
  // picks the table: 120 is looked up among the messages, 210 among the auxiliary signals. Ids
  // outside 1 to 300 are skipped, and an id sampled twice is added twice.
  for (const SamplingItem* item = source.sampling; item != nullptr; item = item->next) {
    const LONG id = item->id;
    if (id >= 1 && id <= 100) {
      AppendDefinition(tables->signals, id, &m_signals, &m_lists.signals);
    } else if (id >= 101 && id <= 150) {
      AppendDefinition(tables->messages, id, &m_messages, &m_lists.messages);
    } else if (id >= 151 && id <= 200) {
      AppendDefinition(tables->gpsSignals, id, &m_gps, &m_lists.gpsSignals);
    } else if (id >= 201 && id <= 300) {
      AppendDefinition(tables->auxSignals, id, &m_aux, &m_lists.auxSignals);
    }
  }
}

// ---- the module --------------------------------------------------------------------------------

TimeHistoryModule::TimeHistoryModule(void* context) : m_context(context) {
  CreateFolder(kXmlFolder);
  CreateFolder(kHistoryFolder);
  // Both events reset themselves once a wait has taken them. Several signals before one wait merge
  // into one, which is why RunThread empties the whole queue at each wake-up.
  m_detailEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  m_stopEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
}

TimeHistoryModule::~TimeHistoryModule() {
  // The thread waits on both events, so it is stopped before they are closed.
  if (m_thread != nullptr) (void)StopWriteHistory();
  if (m_detailEvent != nullptr) CloseHandle(m_detailEvent);
  if (m_stopEvent != nullptr) CloseHandle(m_stopEvent);
}

void TimeHistoryModule::SetCallback(HistoryModelCallback callback) { m_callback = callback; }

// Replaces all configurations; a null list is refused and keeps the old ones. No lock is taken
// although WriteHistory reads m_configs on the thread, so call this before StartWriteHistory.
// Pointers from InstanceTauParameters become invalid here.
DWORD TimeHistoryModule::ConfigureTimeHistory(const TimeHistorySettings* first) {
  if (first == nullptr) return TM_ERR_DATALOG_EMPTYCONFIG;
  m_configs.clear();
  for (const TimeHistorySettings* config = first; config != nullptr; config = config->next) {
    // Held by pointer, so growth of the vector never moves a copy that points into itself.
    m_configs.push_back(std::make_unique<HistoryConfigCopy>(*config));
  }
  return TM_SUCCESS;
}

// Allows one thread at a time: a second call fails until StopWriteHistory has cleared m_thread.
DWORD TimeHistoryModule::StartWriteHistory() {
  if (m_thread != nullptr) return TM_ERR_GENERIC_ERROR;
  DWORD threadId = 0;
  m_thread = CreateThread(nullptr, 0, WriteHistoryThread, this, CREATE_SUSPENDED, &threadId);
  if (m_thread == nullptr || m_thread == INVALID_HANDLE_VALUE) {
    m_thread = nullptr;
    return TM_ERR_GENERIC_ERROR;
  }
  ResumeThread(m_thread);
  return TM_SUCCESS;
}

DWORD TimeHistoryModule::StopWriteHistory() {
  if (m_thread == nullptr) return TM_ERR_GENERIC_ERROR;
  // The thread looks at this event only between batches, so a history being written, and the
  // details still queued behind it, come first and count towards the wait below.
  SetEvent(m_stopEvent);
  const DWORD result = WaitForSingleObject(m_thread, HISTORY_STOP_WAIT_MS);
  if (result == WAIT_TIMEOUT) {
    Log(L"(HistoryHeader) WARNING - Timeout has been reached trying to stop the WriteHistory Thread.\r\n");
  } else if (result != WAIT_OBJECT_0) {
    Log(L"(HistoryHeader) ERROR - WAIT_FAILED has been returned trying to stop the WriteHistory Thread.\r\n");
  }
  // The events stay for the module's life, so the thread can start again.
  CloseHandle(m_thread);
  m_thread = nullptr;
  return result == WAIT_OBJECT_0 ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
}

bool TimeHistoryModule::AddHistoryDetail(const tag_HistoryDetail& detail) {
  {
    std::lock_guard<std::mutex> lock(m_detailLock);
    // The queue is bounded: when full, the oldest detail is dropped without a message and the new
    // one kept, so the call succeeds either way.
    if (m_details.size() >= HISTORY_MAX_DETAILS) m_details.pop_front();
    m_details.push_back(detail);
  }
  // Signalled after the push, so the woken thread finds the detail, and outside the lock, so it
  // need not wait for it.
  SetEvent(m_detailEvent);
  return true;
}

// The file holds the next number to hand out. With 41 stored and nothing higher given out, the
// caller gets 41 and 42 is written; if that write fails, the next call reads 41 again but takes 42
// from m_lastHandedOut. The number is set even when the answer is false, which only reports
// trouble with the file.
bool TimeHistoryModule::GetNextProgramId(DWORD* programId) {
  std::lock_guard<std::mutex> lock(m_programLock);
  bool ok = true;
  IdentifierRecord record{};
  const DWORD readError = BinaryIdentifierDataDeserialize(IDENTIFIER_TYPE_PROGRAM, &record);
  DWORD stored = 0;
  // A number at or beyond the limit is treated like an unreadable file. The read itself gave no
  // error then, so ERROR_INVALID_DATA is logged in its place.
  if (readError != RECORD_OK || record.identifier.Get() >= kIdentifierLimit) {
    Log(L"(HistoryHeader) ERROR - PID File de-serialization failed...reported error code is %d\r\n",
        readError != RECORD_OK ? readError : static_cast<DWORD>(ERROR_INVALID_DATA));
    ok = false;
    record = IdentifierRecord{};
    // The record was just cleared, so its marker has to be put back before it is written again.
    PlaceRecordMarker(record.marker, kProgramIdentifierMarker);
  } else {
    stored = record.identifier.Get();
  }
  // Never a number handed out before in this run, even when the file is
  // damaged or could not be written.
  DWORD number = std::max(stored, m_lastHandedOut + 1);
  // Reached when m_lastHandedOut was the largest DWORD and adding 1 wrapped to 0; numbering then
  // restarts at 1.
  if (number == 0) number = 1;
  m_lastHandedOut = number;
  *programId = number;
  record.identifier.Set(number + 1);
  const DWORD writeError = BinaryIdentifierDataSerialize(IDENTIFIER_TYPE_PROGRAM, &record);
  if (writeError != RECORD_OK) {
    Log(L"(HistoryHeader) ERROR - PID File serialization failed...reported error code is %d\r\n", writeError);
    ok = false;
  }
  return ok;
}

// Pairs entries with list nodes by position, not by id, and stops at the shorter of the two.
// WriteHistory holds the same lock while the header is written, so a header never mixes old and
// new values.
bool TimeHistoryModule::UpdateTauParameters(TauParameter* list, const TauParameterRecord& record) {
  std::lock_guard<std::mutex> lock(m_configLock);
  for (size_t i = 0; i < TAU_ENTRIES && list != nullptr; ++i, list = list->next) {
    CopyText(list->idd, record.entries[i].idd);
    list->id = static_cast<LONG>(record.entries[i].id);
    CopyText(list->text, record.entries[i].value);
  }
  return true;
}

void TimeHistoryModule::KeepTauRecord(const TauParameterRecord& record) {
  m_tau = record;
  m_hasTau = true;
}

// Gives a pointer into the module's own copy, valid until the next ConfigureTimeHistory, or null
// for an instance without a configuration.
TauParameter* TimeHistoryModule::InstanceTauParameters(size_t instance) {
  return instance < m_configs.size() ? m_configs[instance]->TauParameters() : nullptr;
}

// Uses a file search, so a folder also counts as existing and wildcards in the path are matched.
bool TimeHistoryModule::FileExists(const wchar_t* path) {
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(path, &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

bool TimeHistoryModule::AppendPayload(const wchar_t* outputPath, const wchar_t* headerPath,
                                      const wchar_t* payloadPath) {
  Log(L"(TimeHistory) Append Payload File to the Header XML\r\n");
  Handle payload(OpenForReading(payloadPath));
  if (!payload.Valid()) return FailLogged(L"%s ERROR -Error Open Payload file\r\n");
  Handle header(OpenForReading(headerPath));
  if (!header.Valid()) return FailLogged(L"%s ERROR - Error Open XML Header file\r\n");
  const bool folderThere = GetFileAttributesW(kHistoryFolder) != INVALID_FILE_ATTRIBUTES;
  if (!folderThere) (void)CreateDirectoryW(kHistoryFolder, nullptr);
  const wchar_t* createFailed =
      folderThere ? L"%s ERROR - Error Create OUT file\r\n" : L"%s ERROR - Error Open OUT file\r\n";
  // An existing history is never overwritten. The final MoveFileW fails as well if the name has
  // been taken in the meantime.
  if (GetFileAttributesW(outputPath) != INVALID_FILE_ATTRIBUTES) {
    SetLastError(ERROR_FILE_EXISTS);
    return FailLogged(createFailed);
  }
  // The file is built under a temporary name and gets its own only when
  // whole, so a full disk or a kill never leaves a short time history that
  // the start-up would take for a finished one.
  const std::wstring temporary = std::wstring(outputPath) + hu::kAtomicFileSuffix;
  Handle out(CreateTemporaryOutput(temporary.c_str()));
  if (!out.Valid()) return FailLogged(createFailed);
  // Flushed before the rename, so the final name is not given to data still waiting in the
  // system's cache.
  bool done = CopyHeaderAndPayload(header.Get(), payload.Get(), out.Get()) && FlushFileBuffers(out.Get());
  // Saved at once, because the closing and deleting below can change the last error that the
  // caller logs.
  DWORD error = done ? ERROR_SUCCESS : GetLastError();
  // The files were opened without sharing, and Windows neither renames nor deletes a file held
  // open that way, so all three are closed first.
  payload.Close();
  header.Close();
  out.Close();
  if (done && !MoveFileW(temporary.c_str(), outputPath)) {
    done = false;
    error = GetLastError();
  }
  // Only the temporary is removed; header and payload stay on disk after a failure.
  if (!done) {
    (void)DeleteFileW(temporary.c_str());
    SetLastError(error);
    return false;
  }
  (void)DeleteFileW(payloadPath);
  return DeleteFileW(headerPath) != FALSE;
}

// ---- time histories left by an earlier run -------------------------------------------------

bool TimeHistoryModule::ReadLeftHistory(const wchar_t* path, const std::wstring& name, QueueElement* element) {
  static constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><FCCP ";
  static constexpr std::string_view kHeaderEnd = "</THConfig></th></th-set></FCCP>";
  Handle file(OpenForReading(path));
  if (!file.Valid()) return false;
  // The header is the file's one line: whole when its closing tags are
  // there, with payload bytes behind them.
  std::string head;
  size_t end = std::string::npos;
  char buffer[4096];
  DWORD read = 0;
  while (end == std::string::npos && ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    // Steps back by the length of the closing tags, so tags split across two reads are still
    // found. They are 32 characters long: after a first read of 4096 bytes, the second search
    // starts at 4064.
    const size_t from = head.size() >= kHeaderEnd.size() ? head.size() - kHeaderEnd.size() : 0;
    head.append(buffer, read);
    end = head.find(kHeaderEnd, from);
  }
  if (!head.starts_with(kDeclaration) || end == std::string::npos) return false;
  // The tags end exactly where the data read so far ends, so one more byte is tried. If there is
  // none, the payload was never appended and the file is incomplete.
  if (head.size() == end + kHeaderEnd.size() &&
      (!ReadFile(file.Get(), buffer, 1, &read, nullptr) || read == 0)) {
    return false;
  }
  // "T_<device>_M<mission>_<time>_F<fragment>_<instance>_P<program>"
  static const std::wregex kName(L"_M(\\d+)_\\d+-\\d\\d-\\d\\dT\\d{6}Z_F(\\d+)_(.*)_P\\d+$");
  *element = QueueElement{};
  std::wsmatch parts;
  // T_0_M12_2024-03-05T070809Z_F3_Main_P41 gives mission 12, fragment 3 and label "Main". A name
  // of another shape is still accepted, with those fields left at their defaults.
  if (std::regex_search(name, parts, kName)) {
    element->missionNumber = static_cast<DWORD>(std::wcstoul(parts[1].str().c_str(), nullptr, 10));
    element->fragmentNumber = static_cast<DWORD>(std::wcstoul(parts[2].str().c_str(), nullptr, 10));
    CopyText(element->label, parts[3].str().c_str());
  }
  CopyText(element->filePath, path);
  CopyText(element->fileName, name.c_str());
  element->reportType = kReportTypeHistory;
  return true;
}

void TimeHistoryModule::RecoverLeftHistories() {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((std::wstring(kHistoryFolder) + L"T_*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  // Names are gathered before anything is done with them, so deleting files or queueing them
  // cannot disturb the running search.
  std::vector<std::wstring> names;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && !IsUnfinishedFileName(data.cFileName)) {
      names.emplace_back(data.cFileName);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  for (const std::wstring& name : names) {
    const std::wstring path = kHistoryFolder + name;
    QueueElement element{};
    // A complete file goes to the queue with what its name tells; one that cannot be opened or
    // fails the checks is deleted.
    if (ReadLeftHistory(path.c_str(), name, &element)) {
      Log(L"(HistoryHeader) INFO - Time History File <%s> left by an earlier run has been queued.\r\n", name.c_str());
      (void)Call(HISTORY_CB_QUEUE_FILE, &element);
    } else if (DeleteFileW(path.c_str())) {
      Log(L"(HistoryHeader) WARNING - Incomplete Time History File <%s> has been removed.\r\n", name.c_str());
    } else {
      Log(L"(HistoryHeader) ERROR - Incomplete Time History File <%s> could not be removed. GLE Code is %d.\r\n",
          name.c_str(), static_cast<int>(GetLastError()));
    }
  }
}

// ---- the thread ---------------------------------------------------------------------------------

DWORD WINAPI TimeHistoryModule::WriteHistoryThread(LPVOID parameter) {
  return static_cast<TimeHistoryModule*>(parameter)->RunThread();
}

DWORD TimeHistoryModule::RunThread() {
  m_running = true;
  // The exchange lets this run once per module object, even if the thread is started again. A
  // second pass would queue histories that this run has written and queued itself.
  if (!m_recovered.exchange(true)) RecoverLeftHistories();
  // The order matters: when both are signalled, the wait reports the lower index, so waiting
  // details are written before a stop is obeyed.
  const HANDLE events[2] = {m_detailEvent, m_stopEvent};
  for (;;) {
    const DWORD result = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (result == WAIT_OBJECT_0 + 1) break;
    if (result != WAIT_OBJECT_0) {
      Log(L"ERROR - Thread CreateHistory Fail\r\n");
      break;
    }
    tag_HistoryDetail detail;
    while (TakeDetail(&detail)) WriteHistory(detail);
  }
  m_running = false;
  return 0;
}

// Copies the detail out under the lock, so the slow writing happens without it and
// AddHistoryDetail is not held up.
bool TimeHistoryModule::TakeDetail(tag_HistoryDetail* detail) {
  std::lock_guard<std::mutex> lock(m_detailLock);
  if (m_details.empty()) return false;
  *detail = m_details.front();
  m_details.pop_front();
  return true;
}

// Without a callback the answer is an error, so callers treat a missing callback like a failed
// request.
DWORD TimeHistoryModule::Call(DWORD code, void* data) {
  return m_callback != nullptr ? m_callback(m_context, code, data) : TM_ERR_GENERIC_ERROR;
}

void TimeHistoryModule::FillHeaderData(const tag_HistoryDetail& detail, const FragmentInfoRecord& info,
                                       TimeHistoryHeaderData* header) {
  const GpsPositionSnapshot& position = info.position;
  if (position.valid == kAllPositionBits) {
    header->x = position.latitude;
    header->y = position.longitude;
    header->a = static_cast<double>(position.altitude);
    header->h = static_cast<double>(position.heading);
  }
  if (info.timesValid != 0) {
    header->startTime = info.startTime;
    header->gmtTime = info.endTime;
    Log(L"(HistoryHeader) INFO - Valid Timing data using new timing mechanism.\r\n");
  } else {
    // Without valid fragment times, start and end are both the current UTC time, and the end time
    // also goes into the file name.
    GetSystemTime(&header->startTime);
    header->gmtTime = header->startTime;
    Log(L"(HistoryHeader) WARNING - No Valid Timing data.\r\n");
  }
  header->gpsStatus = position.fixIndicator;
  header->odometerAtStart = info.odometerStart;
  header->odometer = info.odometerLatest;
  header->fuelAtStart = info.fuelStart;
  header->fuelAtEnd = info.fuelLatest;
  header->missionId = detail.mission;
  header->part = detail.fragment;
  DWORD events = 2;
  header->onboardEvents = Call(HISTORY_CB_ONBOARD_EVENTS, &events) == TM_SUCCESS ? 2 : 0;
  if (info.deviceValid != 0) {
    CopyText(header->deviceId, info.deviceId);
  } else {
    CopyText(header->deviceId, L"0");
  }
  // The recorded length is capped at the array's size, so a wrong length cannot cause a read past
  // it.
  const size_t length = std::min<size_t>(info.driverIdLength, kFragmentDriverIdBytes);
  if (info.driverPending == 0 && length > 0) {
    const int chars = MultiByteToWideChar(CP_ACP, 0, info.driverId, static_cast<int>(length), header->driverId,
                                          HISTORY_DRIVER_CHARS - 1);
    // With an explicit length MultiByteToWideChar adds no terminator, so one is set here; the
    // limit of HISTORY_DRIVER_CHARS - 1 keeps room for it. A failed conversion returns 0 and
    // leaves an empty text.
    header->driverId[chars > 0 ? chars : 0] = L'\0';
  } else {
    CopyText(header->driverId, L"0");
  }
}

// Turns one detail into a finished file: fetches the fragment's data, fills the header, takes a
// program number, builds the file, then queues it and clears the fragment.
void TimeHistoryModule::WriteHistory(const tag_HistoryDetail& detail) {
  // Instance 0 uses the first configuration and any other number the second, so instance 3 also
  // uses slot 1. With one configuration loaded, those details are skipped.
  const size_t slot = detail.instance == 0 ? 0 : 1;
  if (slot >= m_configs.size()) {
    Log(L"(HistoryHeader) ERROR - No time-history configuration for instance %d. Detail skipped.\r\n",
        detail.instance);
    return;
  }
  if (detail.payloadPath[0] == L'\0') return;
  const TimeHistorySettings& config = m_configs[slot]->Settings();

  // Starts cleared, so if the callback fills in nothing, FillHeaderData falls back to the current
  // time and "0" for device and driver.
  FragmentInfoRecord info{};
  FragmentRequestRecord query{detail.lastFragment, detail.instance, detail.mission, detail.fragment, &info};
  (void)Call(HISTORY_CB_GET_FRAGMENT, &query);
  TimeHistoryHeaderData header{};
  FillHeaderData(detail, info, &header);
  // On failure the call leaves the previous number.
  (void)Call(HISTORY_CB_NEXT_PROGRAM_ID, &m_programId);

  const std::wstring name =
      hu::ms_wformat(L"T_%s_M%d_%s_F%d_%s_P%d", header.deviceId, detail.mission, TimeOfName(header.gmtTime).c_str(),
                     detail.fragment, config.name, m_programId);
  const std::wstring path = hu::ms_wformat(L"%s%s", kHistoryFolder, name.c_str());
  if (m_context == nullptr) {
    Log(L"ERROR - Time History not creating\r\n");
    return;
  }
  bool created = false;
  DWORD error = ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> lock(m_configLock);
    // Cleared so that an error code left by an earlier call is not logged as the cause of this
    // failure.
    SetLastError(ERROR_SUCCESS);
    created = CreateHeader(config, &header, path.c_str(), detail.payloadPath, detail, m_programId);
    if (!created) error = GetLastError();
  }
  if (!created) {
    Log(L"ERROR - Error creating Time History\r\n");
    Log(L"(HistoryHeader) ERROR - Time History File <%s> has not been created. Error code is %d.\r\n", name.c_str(),
        static_cast<int>(error));
    return;
  }
  // Reached only once the history exists under its final name. The failure paths above return
  // earlier, so the fragment is neither queued nor cleared then.
  QueueElement element{};
  CopyText(element.filePath, path.c_str());
  CopyText(element.fileName, name.c_str());
  CopyText(element.label, config.name);
  element.missionNumber = detail.mission;
  element.fragmentNumber = detail.fragment;
  element.reportType = kReportTypeHistory;
  (void)Call(HISTORY_CB_QUEUE_FILE, &element);
  (void)Call(HISTORY_CB_CLEAR_FRAGMENT, &query);
}

bool TimeHistoryModule::CreateHeader(const TimeHistorySettings& config, TimeHistoryHeaderData* header,
                                     const wchar_t* outputPath, const wchar_t* payloadPath,
                                     const tag_HistoryDetail& detail, DWORD programId) {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  // The time parts are not padded: instance 0, mission 12, fragment 3 at 07:08:09 gives
  // headerXML_0_12_3__789.xml. The file is temporary; AppendPayload deletes it after joining.
  const std::wstring headerPath =
      hu::ms_wformat(L"%sheaderXML_%d_%d_%d__%d%d%d.xml", kXmlFolder, detail.instance, detail.mission,
                     detail.fragment, now.wHour, now.wMinute, now.wSecond);
  // Checked again for each history, since the folder may have been removed after the constructor
  // made it.
  CreateFolder(kXmlFolder);
  const DWORD written = WriteHeaderXml(headerPath.c_str(), config, header, detail.fragment, detail.lastFragment,
                                       detail.instance, detail.mission, programId);
  if (written != TM_SUCCESS) {
    // Read before logging, which may change it. If the system recorded no error, the status from
    // WriteHeaderXml takes its place, so WriteHistory does not log a failure with code 0.
    const DWORD error = GetLastError();
    Log(L"ERROR - Error creating Time History File %s\r\n", outputPath);
    SetLastError(error != ERROR_SUCCESS ? error : written);
    return false;
  }
  return AppendPayload(outputPath, headerPath.c_str(), payloadPath);
}
