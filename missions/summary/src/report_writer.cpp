// The S01 and E01 report files.
#include "report_writer.h"

#include "summary_support.h"
#include "summary_texts.h"

#include <platform/atomic_file.h>
#include <platform/format.h>
#include <platform/win32.h>

#include <cstring>
#include <cwchar>

namespace st = summary_text;
using summary_support::Log;

namespace {

// The tracking report is copied in pieces of at most this size.
constexpr size_t kTrackingPiece = 259;

// The array size is deduced from the destination, so a text that is too long is cut to N - 1
// characters and still ends with a NUL: with N = 4, "abcdef" becomes "abc".
template <size_t N>
void CopyText(wchar_t (&into)[N], const wchar_t* text) {
  const size_t length = std::min(std::wcslen(text), N - 1);
  std::wmemcpy(into, text, length);
  into[length] = L'\0';
}

// The report's 8-bit text (the system code page).
std::string ToAnsi(const std::wstring& text) {
  // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered before the
  // call.
  if (text.empty()) return {};
  // The first call only measures. The length is passed explicitly, so neither the count nor the
  // converted text includes a terminating NUL, and none gets into the report file.
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                        nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string ansi(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), ansi.data(), bytes, nullptr, nullptr);
  return ansi;
}

// An odometer as the unsigned integer the records print: the fraction
// dropped, kept within 0 .. 2^32 - 1 (NaN gives 0).
int OdometerField(double kilometres) {
  DWORD word = 0;
  // The bounds are tested before the cast because converting an out-of-range double to DWORD is
  // undefined. NaN fails both comparisons and keeps the initial 0. 1234.9 gives 1234, and 5e9
  // gives 0xFFFFFFFF.
  if (kilometres >= 4294967295.0) {
    word = 0xFFFFFFFFu;
  } else if (kilometres > 0.0) {
    word = static_cast<DWORD>(kilometres);
  }
  // Values above 2147483647 print as negative numbers: 3000000000 appears as -1294967296 and the
  // upper limit as -1.
  return static_cast<int>(word);  // printed "%d", as the records always did
}

// The value 2 is set again after a failure because the callback had the variable's address and may
// have changed it before failing.
DWORD PopupFlag(FxCallback callback) {
  DWORD flag = 2;
  if (callback(FX_SETTINGS_GET_DSPOPUPS_ENABLED, &flag) != TM_SUCCESS) flag = 2;
  return flag;
}

// Answers 0 when the query fails. The summary and event writers ask once per report and use the
// number in both the file name and the record, so the two agree.
DWORD NextProgramCounter(FxCallback callback) {
  DWORD counter = 0;
  if (callback(FX_HISTORY_GET_NEXT_PROGRAMID, &counter) != TM_SUCCESS) counter = 0;
  return counter;
}

// The fields are printed as they stand, without a time zone conversion. The "Z" is literal text,
// so the caller must pass UTC.
std::wstring Stamp(const SYSTEMTIME& time) {
  return hu::ms_wformat(st::kStampFormat, time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond);
}

// The file name by the device identifier's validity; logs the fall-back.
std::wstring ReportName(const ReportDevice& device, const wchar_t* withDevice, const wchar_t* withoutDevice,
                        DWORD missionId, const std::wstring& stamp, DWORD programCounter) {
  // The two formats take the same arguments in the same order, apart from the leading device
  // identifier. Nothing is logged here: WriteSummaryReport logs an invalid device itself, and
  // WriteEventReport does not log it.
  if (device.valid) {
    return hu::ms_wformat(withDevice, device.deviceId, static_cast<int>(missionId), stamp.c_str(),
                          static_cast<int>(programCounter));
  }
  return hu::ms_wformat(withoutDevice, static_cast<int>(missionId), stamp.c_str(), static_cast<int>(programCounter));
}

// The writers call this before they create the file, so the element can be filled although the
// report was then lost. Only the writer's return code tells whether the named file exists.
void FillQueue(QueueElement* queue, const std::wstring& path, const std::wstring& name, DWORD missionId,
               LONG reportType) {
  // Clears the members not set below and the unused tails of the text arrays.
  std::memset(queue, 0, sizeof(*queue));
  CopyText(queue->filePath, path.c_str());
  CopyText(queue->fileName, name.c_str());
  CopyText(queue->label, st::kQueueLabel);
  queue->missionNumber = missionId;
  queue->reportType = reportType;
}

// Formats into a record buffer of `chars` wide characters; a longer text is cut.
std::wstring FormatRecord(size_t chars, const wchar_t* format, ...) {
  // The arguments are not checked against the format: a wrong number, order or type is undefined
  // behaviour. The buffer is returned up to its first NUL, so its unused room does not reach the
  // record.
  std::vector<wchar_t> buffer(chars, L'\0');
  va_list args;
  va_start(args, format);
  hu::ms_vsnwprintf(buffer.data(), chars, format, args);
  va_end(args);
  return buffer.data();
}

// Appends text to the report; false with the last error set (also for a
// file that could not be created).
bool WriteText(hu::AtomicFile& file, const std::string& text) { return file.Write(text.data(), text.size()); }

// A report a failed step lost: nothing stays under its final or temporary
// name, and a line names it with the step's error. 1177.
DWORD ReportLost(hu::AtomicFile& file, const wchar_t* line, const std::wstring& path, DWORD error) {
  // The error number arrives as an argument, so it was read before Discard and Log could change
  // the thread's last error. It goes only into the log line; the caller gets the generic error
  // whatever the cause.
  file.Discard();
  Log(line, path.c_str(), static_cast<int>(error));
  return TM_ERR_GENERIC_ERROR;
}

// A bar would shift the fields after it, and a line feed would split the one-line record.
// Characters from 0x80 up pass.
bool IsSafeDriverCharacter(wchar_t c) { return c != L'|' && c >= 0x20 && c != 0x7F; }

// What copying the tracking report logs (null: nothing): the summary warns
// of a missing or empty report, the recovered candidate of failed copies.
struct TrackingLines {
  const wchar_t* notFound;   // %d mission
  const wchar_t* empty;
  const wchar_t* notOpened;  // %d error number
  const wchar_t* notCopied;  // %d error number
};
// The members are filled by position, so the order must follow the struct. For the summary a
// failed open goes unlogged, and a failed copy shows up in ReportLost's line instead.
constexpr TrackingLines kSummaryTrackingLines{st::kNoTrackingReport, st::kTrackingEmpty, nullptr, nullptr};
constexpr TrackingLines kCandidateTrackingLines{nullptr, nullptr, st::kCandidateTrackingNotOpened,
                                                st::kCandidateTrackingNotCopied};

void LogIf(const wchar_t* line, int value) {
  if (line != nullptr) Log(line, value);
}

// Appends the mission's tracking report; answers the report's path when it
// was copied (the summary deletes it once it stands, a candidate keeps it).
std::string AppendTracking(FxCallback callback, DWORD missionId, hu::AtomicFile& file, const TrackingLines& lines,
                           bool* writeFailed) {
  TrackingReportRecord tracking{};
  tracking.missionNumber = missionId;
  // A failed query is not a write failure: *writeFailed keeps its value, the tracking section
  // stays empty and the report goes on. The two early returns below work the same way.
  if (callback(FX_MISSIONFRAGMENT_GET_TRACKINGREPORT, &tracking) != TM_SUCCESS) {
    LogIf(lines.notFound, static_cast<int>(missionId));
    return {};
  }
  // The cast makes counts with the top bit set negative, so 0xFFFFFFFF counts as empty just like
  // 0.
  if (static_cast<LONG>(tracking.sampleCount) <= 0) {
    if (lines.empty != nullptr) Log(lines.empty);
    return {};
  }
  // Forces an end within the array, whatever the callback wrote, because fopen and the returned
  // string both read up to a NUL.
  tracking.fileName[kTrackingFileNameBytes - 1] = '\0';
  FILE* report = hu::fopen(tracking.fileName, "rb");
  if (report == nullptr) {  // neither copied nor deleted
    LogIf(lines.notOpened, static_cast<int>(GetLastError()));
    return {};
  }
  char piece[kTrackingPiece];
  size_t read = 0;
  // Binary mode and the returned count keep the bytes unchanged. A 600-byte report goes through in
  // pieces of 259, 259 and 82.
  while ((read = std::fread(piece, 1, sizeof(piece), report)) > 0) {
    if (!file.Write(piece, read)) {
      LogIf(lines.notCopied, static_cast<int>(GetLastError()));
      *writeFailed = true;
      // The path is still returned after this break, so a caller must look at *writeFailed before
      // it deletes the source.
      break;
    }
  }
  // Closed before returning, because Windows would normally refuse to delete a file that is still
  // open here.
  std::fclose(report);
  return tracking.fileName;
}

// Failures are only logged: the summary is already committed, so its result stays a success and
// the tracking file merely remains.
void DeleteTracking(const std::string& narrowPath) {
  wchar_t path[kTrackingFileNameBytes] = {};
  // The length -1 makes the conversion include the terminating NUL, which DeleteFileW needs.
  if (MultiByteToWideChar(CP_ACP, 0, narrowPath.c_str(), -1, path, static_cast<int>(kTrackingFileNameBytes)) <= 0) {
    Log(st::kTrackingNameFailed, narrowPath.c_str());
    return;
  }
  if (!DeleteFileW(path)) Log(st::kTrackingDeleteFailed, path);
}

// Fields 3 to 15, the same in both records: the arguments of a record `r`
// with its start `s`, end `e`, position `p`, program counter and popup flag.
#define HU_REPORT_HEAD_FIELDS                                                                                     \
  r.appVersion, r.tqvBuild, r.vkrBuild, static_cast<int>(r.missionId), s.wYear, s.wMonth, s.wDay, s.wHour,        \
      s.wMinute, s.wSecond, e.wYear, e.wMonth, e.wDay, e.wHour, e.wMinute, e.wSecond, p.latitude, p.longitude,    \
      static_cast<double>(p.altitude), static_cast<double>(p.heading), static_cast<int>(p.fixIndicator),          \
      OdometerField(r.lastOdometer), static_cast<int>(programCounter), driver.c_str(), static_cast<int>(popupFlag)

}  // namespace

// The failure flag is cleared first, so a pending driver answers "0" without counting as a failed
// conversion. A driver rejected for its characters leaves the flag clear too; only empty or
// unconvertible text sets it.
std::wstring ReportDriverText(const MissionSummaryRecord& record, size_t driverChars, bool* conversionFailed) {
  if (conversionFailed != nullptr) *conversionFailed = false;
  if (record.driverPending != 0) return st::kUnavailable;
  // The lower bound keeps driverChars - 1 from wrapping around at 0, and the upper bound keeps the
  // conversion within the local array.
  driverChars = std::clamp<size_t>(driverChars, 1, kSummaryDriverIdBytes);
  // The identification need not end with a NUL, so the shorter of the recorded length and the text
  // before a NUL counts. With length 20 and a NUL after 8 bytes, 8 bytes are used; a limit of 50
  // would allow up to 49.
  const size_t stored = std::min<size_t>(record.driverIdLength, strnlen(record.driverId, kSummaryDriverIdBytes));
  const size_t bytes = std::min(stored, driverChars - 1);
  wchar_t text[kSummaryDriverIdBytes] = {};
  // MultiByteToWideChar fails for a length of 0, so an empty identification skips the call and
  // joins the failure branch below.
  const int chars = bytes == 0 ? 0
                               : MultiByteToWideChar(CP_ACP, 0, record.driverId, static_cast<int>(bytes), text,
                                                     static_cast<int>(driverChars - 1));
  if (chars <= 0) {
    if (conversionFailed != nullptr) *conversionFailed = true;
    return st::kUnavailable;
  }
  std::wstring driver(text, static_cast<size_t>(chars));
  for (wchar_t c : driver) {
    if (!IsSafeDriverCharacter(c)) return st::kUnavailable;  // would break the record's fields
  }
  return driver;
}

// The locals r, s, e, p and driver and the parameters programCounter and popupFlag are named in
// the shared field macro, so renaming one breaks its expansion.
std::wstring FormatSummaryRecord(const ReportDevice& device, const MissionSummaryRecord& r, DWORD programCounter,
                                 DWORD popupFlag, const RecordLimits& limits, bool* driverFailed) {
  const std::wstring driver = ReportDriverText(r, limits.driverChars, driverFailed);
  const SYSTEMTIME& s = r.startTime;
  const SYSTEMTIME& e = r.endTime;
  const PositionSnapshot& p = r.position;
#define HU_S01_FIELDS HU_REPORT_HEAD_FIELDS, OdometerField(r.firstOdometer), r.firstFuel, r.lastFuel
  // The device identifier is an argument only in this branch; the other format has a fixed "0" in
  // its place and would read the arguments shifted by one.
  if (device.valid) return FormatRecord(limits.recordChars, st::kSummaryRecord, device.deviceId, HU_S01_FIELDS);
  return FormatRecord(limits.recordChars, st::kSummaryRecordNoDevice, HU_S01_FIELDS);
#undef HU_S01_FIELDS
}

// Scores that are not valid, hold -1000 or have an unlisted type are left out rather than written
// empty, so the result may be an empty string. A UINT32 score 12 with value 5 gives "S12=5;".
std::wstring FormatScoreSection(const std::vector<VarX>& scores) {
  std::wstring section;
  for (const VarX& score : scores) {
    if (score.valid != 1) continue;
    const int id = static_cast<int>(score.signalId);
    // Integer types print the 32-bit word at their slot.
    DWORD word = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&score);
    switch (score.typeCode) {
      // Four bytes are copied even for the narrower types, so the whole word at the slot must be
      // set, not just its low byte or low half.
      case TYPE_VAL_UINT8: std::memcpy(&word, bytes + offsetof(VarX, valU8), 4); break;
      case TYPE_VAL_UINT16: std::memcpy(&word, bytes + offsetof(VarX, valU16), 4); break;
      case TYPE_VAL_UINT32: word = score.valU32; break;
      case TYPE_VAL_DOUBLE:
        // The double is finished here; the continue below skips the integer formatting.
        if (score.valDouble != -1000.0) section += hu::ms_wformat(st::kScoreDouble, id, score.valDouble);
        continue;
      default: continue;
    }
    // As a 32-bit word the skipped value is 0xFFFFFC18; printed unsigned it would read 4294966296.
    if (static_cast<int>(word) == -1000) continue;
    // The word 0xFFFFFFFB prints as -5 for UINT16 and as 4294967291 for the other two integer
    // types.
    const wchar_t* format = score.typeCode == TYPE_VAL_UINT16 ? st::kScoreSigned : st::kScoreUnsigned;
    section += score.typeCode == TYPE_VAL_UINT16 ? hu::ms_wformat(format, id, static_cast<int>(word))
                                                 : hu::ms_wformat(format, id, word);
  }
  return section;
}

DWORD WriteSummaryReport(FxCallback callback, const ReportDevice& device, MissionSummaryRecord* record,
                         const std::vector<VarX>& scores, QueueElement* queue) {
  if (callback == nullptr) return TM_ERR_GENERIC_ERROR;
  if (record == nullptr) {
    Log(st::kNullReportDetails);
    return TM_ERR_MISSING_ARGUMENT;
  }
  if (queue == nullptr) {
    Log(st::kNullHeaderDetails);
    return TM_ERR_MISSING_ARGUMENT;
  }
  const DWORD popupFlag = PopupFlag(callback);
  // This must come before the stamp is made, because the name and the record both read the times
  // from here. Start and end become equal, so the summary shows no duration.
  if (record->timingValid == 0) {
    Log(st::kOldTiming);
    GetSystemTime(&record->endTime);
    record->startTime = record->endTime;
  } else {
    Log(st::kNewTiming);
  }
  const std::wstring stamp = Stamp(record->endTime);
  const DWORD programCounter = NextProgramCounter(callback);
  const std::wstring name = ReportName(device, st::kSummaryName, st::kSummaryNameNoDevice, record->missionId, stamp,
                                       programCounter);
  if (!device.valid) Log(st::kDeviceInvalid);
  const std::wstring path = std::wstring(st::kSummaryFolder) + name;
  FillQueue(queue, path, name, record->missionId, REPORT_TYPE_SUMMARY);

  const std::wstring text = FormatSummaryRecord(device, *record, programCounter, popupFlag);
  hu::AtomicFile file(path);
  if (!WriteText(file, ToAnsi(text))) {
    // Read before logging, which could replace the thread's last error.
    const DWORD error = GetLastError();
    Log(st::kFlushFailed);
    return ReportLost(file, st::kSummaryLost, path, error);
  }
  // The scores are a separate write, so the record's length limit does not cut them. The bar
  // closes the section even when it is empty.
  bool failed = !WriteText(file, ToAnsi(FormatScoreSection(scores) + L"|"));
  // Runs only while nothing has failed, so AppendTracking can only turn the flag on. An empty path
  // means there is nothing to delete.
  const std::string tracking = failed ? std::string() : AppendTracking(callback, record->missionId, file, kSummaryTrackingLines, &failed);
  // The first bar closes the tracking section and the second an empty event section. The short
  // circuit reaches Commit only after the writes succeeded, so a partial report is not renamed.
  failed = failed || !WriteText(file, "||") || !file.Commit();
  if (failed) return ReportLost(file, st::kSummaryLost, path, GetLastError());
  // Only a summary that stands may take the tracking data's place.
  if (!tracking.empty()) DeleteTracking(tracking);
  return TM_SUCCESS;
}

// The record is not changed here: its times are used as they stand, even when its timing is not
// valid. There is no score or tracking section, so one write completes the file.
DWORD WriteEventReport(FxCallback callback, const ReportDevice& device, const MissionSummaryRecord* record,
                       QueueElement* queue) {
  if (record == nullptr || callback == nullptr) return TM_ERR_GENERIC_ERROR;
  const MissionSummaryRecord& r = *record;
  const DWORD popupFlag = PopupFlag(callback);
  const std::wstring stamp = Stamp(r.endTime);
  const DWORD programCounter = NextProgramCounter(callback);
  const std::wstring name =
      ReportName(device, st::kEventName, st::kEventNameNoDevice, r.missionId, stamp, programCounter);
  const std::wstring path = std::wstring(st::kEventFolder) + name;
  if (queue != nullptr) FillQueue(queue, path, name, r.missionId, REPORT_TYPE_EVENT);

  const std::wstring driver = ReportDriverText(r, kSummaryLimits.driverChars);
  const SYSTEMTIME& s = r.startTime;
  const SYSTEMTIME& e = r.endTime;
  const PositionSnapshot& p = r.position;
// The event entry repeats the end time, position and fix indicator from the head, since the record
// holds one snapshot, and adds the event number and speed.
#define HU_E01_FIELDS                                                                                   \
  HU_REPORT_HEAD_FIELDS, static_cast<int>(r.eventId), e.wYear, e.wMonth, e.wDay, e.wHour, e.wMinute, e.wSecond, \
      p.latitude, p.longitude, static_cast<int>(p.fixIndicator), r.speed
  const std::wstring text =
      device.valid ? FormatRecord(kSummaryLimits.recordChars, st::kEventRecord, device.deviceId, HU_E01_FIELDS)
                   : FormatRecord(kSummaryLimits.recordChars, st::kEventRecordNoDevice, HU_E01_FIELDS);
#undef HU_E01_FIELDS
  hu::AtomicFile file(path);
  if (!WriteText(file, ToAnsi(text)) || !file.Commit()) return ReportLost(file, st::kEventLost, path, GetLastError());
  return TM_SUCCESS;
}

std::wstring ReportStamp(const SYSTEMTIME& time) { return Stamp(time); }

namespace {

// The error number a failed step of the candidate answers (1177 when the
// platform recorded none).
DWORD StepError() {
  // The candidate's code uses TM_SUCCESS for "no failure yet", so a last error of 0 or of that
  // same value must be replaced or the failure would pass as success.
  const DWORD error = GetLastError();
  return error != 0 && error != TM_SUCCESS ? error : TM_ERR_GENERIC_ERROR;
}

}  // namespace

DWORD WriteCandidateSummary(FxCallback callback, const std::wstring& path, const std::wstring& record,
                            const std::vector<VarX>& scores, DWORD missionId) {
  if (callback == nullptr) return TM_ERR_GENERIC_ERROR;
  hu::AtomicFile file(path);
  if (!file.IsOpen()) {
    const DWORD error = StepError();
    Log(st::kCandidateNoFile, static_cast<int>(error));
    return error;
  }
  // Each step runs only while the candidate is still whole.
  DWORD error = TM_SUCCESS;
  // The first failure fixes the answered error and writes its line; later results do not replace
  // it.
  const auto step = [&](bool written, const wchar_t* line) {
    if (error != TM_SUCCESS) return;
    if (!written) {
      error = StepError();
      if (line != nullptr) Log(line, static_cast<int>(error));  // lines without a number ignore it
    }
  };
  step(WriteText(file, ToAnsi(record)), st::kCandidateWriteFailed);
  step(WriteText(file, ToAnsi(FormatScoreSection(scores))), st::kCandidateScoreMismatch);
  step(WriteText(file, "|"), st::kCandidateScoresNotClosed);
  if (error == TM_SUCCESS) {
    // Only a failed write into the candidate sets this. A tracking report that is missing, empty
    // or cannot be opened leaves the section empty and the candidate valid.
    bool copyFailed = false;
    (void)AppendTracking(callback, missionId, file, kCandidateTrackingLines, &copyFailed);  // the mission goes on
    // No line here, because AppendTracking has already logged the failed copy with its number.
    step(!copyFailed, nullptr);
  }
  step(WriteText(file, "|"), st::kCandidateTrackingNotClosed);
  step(WriteText(file, "|"), st::kCandidateEventsNotClosed);
  // A failed commit has no line of its own; only the discard line below tells of it, and the
  // number goes to the caller.
  step(file.Commit(), nullptr);
  if (error != TM_SUCCESS) {
    Log(st::kCandidateDiscarded);
    file.Discard();
  }
  return error;
}
