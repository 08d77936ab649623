// Writing and reading the record files of "\tmp\": each record is written
// whole through a temporary file renamed over the old one, and read back
// with its checksum tested; a missing file comes from the factory copy or,
// failing that, from the built-in default record.
#include <tqv/record_files.h>

#include "record_io.h"

#include <platform/atomic_file.h>
#include <platform/win32.h>

#include <functional>

namespace {

constexpr DWORD kCopyChunkBytes = 512;

// The description of one record file.
struct RecordFile {
  const wchar_t* path;
  const wchar_t* factory;  // none for "Verdimark.bin"
  bool searchByName;       // existence by a directory search, else by attributes
};

constexpr RecordFile kMissionFile{kMissionIdentifierFile, kFactoryMissionIdentifierFile, true};
constexpr RecordFile kProgramFile{kProgramIdentifierFile, kFactoryProgramIdentifierFile, true};
constexpr RecordFile kVerdimark{kVerdimarkFile, nullptr, false};
constexpr RecordFile kCalibration{kRemoteCalibrationFile, kFactoryRemoteCalibrationFile, false};

const RecordFile* IdentifierFile(DWORD type) {
  if (type == IDENTIFIER_TYPE_MISSION) return &kMissionFile;
  if (type == IDENTIFIER_TYPE_PROGRAM) return &kProgramFile;
  return nullptr;
}

const wchar_t* IdentifierMarker(DWORD type) {
  return type == IDENTIFIER_TYPE_MISSION ? kMissionIdentifierMarker : kProgramIdentifierMarker;
}

// The platform's error of a failure, never 0 (0 would read as success).
DWORD FailureCode() {
  const DWORD error = GetLastError();
  return error != 0 ? error : ERROR_GEN_FAILURE;
}

bool Exists(const RecordFile& file) {
  if (file.searchByName) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(file.path, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
  }
  const DWORD attributes = GetFileAttributesW(file.path);
  return attributes != INVALID_FILE_ATTRIBUTES && attributes != FILE_ATTRIBUTE_DIRECTORY;
}

// The CRC of the bytes before the record's CRC field.
template <class Record>
uint32_t RecordCrc(const Record& record) {
  return Crc32Compute(&record, offsetof(Record, crc));
}

template <class Record>
void PlaceCrc(Record& record) {
  record.crc.Set(RecordCrc(record));
}

// Replaces the file with the whole record in one step.
template <class Record>
DWORD WriteRecord(const wchar_t* path, const Record& record) {
  hu::AtomicFile file{std::wstring_view(path)};
  if (!file.IsOpen()) return RECORD_ERR_BAD_ARGUMENT;
  if (!file.Write(&record, sizeof record) || !file.Commit()) return RECORD_ERR_WRITE_FAULT;
  return RECORD_OK;
}

// Reads one block of the record's size into the caller's record and tests
// its checksum; on 23 and 30 the record holds what was read.
template <class Record>
DWORD ReadRecord(const wchar_t* path, Record* record) {
  HANDLE file = record_io::OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) return RECORD_ERR_CANNOT_OPEN;
  const bool complete = record_io::ReadExactly(file, record, sizeof(Record));
  CloseHandle(file);
  if (!complete) return RECORD_ERR_READ_FAULT;
  return RecordCrc(*record) == record->crc.Get() ? RECORD_OK : RECORD_ERR_CRC;
}

// Copies the factory file over the "\tmp\" copy in one step: a copy that
// fails on the way leaves no file behind. 0, or the platform's error.
DWORD CopyFactoryFile(const wchar_t* source, const wchar_t* destination) {
  HANDLE in = record_io::OpenForReading(source);
  if (in == INVALID_HANDLE_VALUE) return FailureCode();
  hu::AtomicFile out{std::wstring_view(destination)};
  if (!out.IsOpen()) {
    const DWORD error = FailureCode();
    CloseHandle(in);
    return error;
  }
  DWORD error = 0;
  for (;;) {
    BYTE chunk[kCopyChunkBytes];
    DWORD read = 0;
    if (!ReadFile(in, chunk, sizeof chunk, &read, nullptr) || (read > 0 && !out.Write(chunk, read))) {
      error = FailureCode();
      break;
    }
    if (read == 0) break;
  }
  CloseHandle(in);
  if (error != 0) return error;  // the temporary file goes with `out`
  return out.Commit() ? RECORD_OK : FailureCode();
}

// The reader's order: the "\tmp\" file, else the factory copy, else the
// default record; only when the default cannot be written either is the
// copy's error answered, the caller's record untouched.
template <class Record>
DWORD ReadWithFallbacks(const RecordFile& file, Record* record, const std::function<DWORD()>& writeDefault) {
  if (!Exists(file)) {
    const DWORD copyError = CopyFactoryFile(file.factory, file.path);
    if (copyError != RECORD_OK && writeDefault() != RECORD_OK) return copyError;
  }
  return ReadRecord(file.path, record);
}

}  // namespace

void PlaceRecordMarker(char16_t (&marker)[kRecordMarkerUnits], const wchar_t* text) {
  (void)hu::ToUtf16LE(text, marker, kRecordMarkerUnits);
}

// ---- identifiers ------------------------------------------------------------------------------

DWORD BinaryIdentifierDataSerialize(DWORD type, IdentifierRecord* record) {
  const RecordFile* file = IdentifierFile(type);
  if (record == nullptr || file == nullptr) return RECORD_ERR_BAD_ARGUMENT;
  PlaceCrc(*record);
  return WriteRecord(file->path, *record);
}

DWORD BinaryIdentifierDataDeserialize(DWORD type, IdentifierRecord* record) {
  const RecordFile* file = IdentifierFile(type);
  if (record == nullptr || file == nullptr) return RECORD_ERR_BAD_ARGUMENT;
  return ReadWithFallbacks(*file, record, [type] {
    IdentifierRecord fresh{};
    PlaceRecordMarker(fresh.marker, IdentifierMarker(type));
    fresh.identifier.Set(1);
    return BinaryIdentifierDataSerialize(type, &fresh);
  });
}

IdentifierTake TakeNextIdentifier(DWORD type, DWORD fallback) {
  IdentifierTake take;
  IdentifierRecord record{};
  take.readError = BinaryIdentifierDataDeserialize(type, &record);
  // A counter this high would hand out negative numbers next: unreadable.
  if (take.readError == RECORD_OK && record.identifier.Get() >= kIdentifierLimit) take.readError = ERROR_INVALID_DATA;
  if (take.readError == RECORD_OK) {
    take.number = record.identifier.Get();
  } else {
    // A fresh record numbering on from the fall-back, so one damaged file
    // does not give the same number for good.
    record = IdentifierRecord{};
    PlaceRecordMarker(record.marker, IdentifierMarker(type));
    take.number = fallback;
  }
  record.identifier.Set(take.number + 1);
  take.writeError = BinaryIdentifierDataSerialize(type, &record);
  return take;
}

// ---- the second eco-driving score -----------------------------------------------------------------

DWORD BinaryVerdimarkBInfoDataSerialize(VerdimarkBFileRecord* record) {
  if (record == nullptr) return RECORD_ERR_BAD_ARGUMENT;
  PlaceRecordMarker(record->marker, kVerdimarkMarker);
  PlaceCrc(*record);
  return WriteRecord(kVerdimark.path, *record);
}

DWORD BinaryVerdimarkBInfoDataDeserialize(VerdimarkBFileRecord* record) {
  if (record == nullptr) return RECORD_ERR_BAD_ARGUMENT;
  if (!Exists(kVerdimark)) return RECORD_ERR_CANNOT_OPEN;
  return ReadRecord(kVerdimark.path, record);
}

// ---- remote calibration -------------------------------------------------------------------------------

DWORD BinaryRemoteCalibrationDataSerialize(RemoteCalibrationRecord* record, DWORD received, DWORD pending) {
  if (record == nullptr) return RECORD_ERR_BAD_ARGUMENT;
  record->received.Set(received);
  record->pending.Set(pending);
  PlaceCrc(*record);
  return WriteRecord(kCalibration.path, *record);
}

DWORD BinaryRemoteCalibrationDataDeserialize(DWORD version0, DWORD version1, DWORD version2, DWORD version3,
                                             RemoteCalibrationRecord* record) {
  if (record == nullptr) return RECORD_ERR_BAD_ARGUMENT;
  return ReadWithFallbacks(kCalibration, record, [=] {
    RemoteCalibrationRecord fresh{};
    PlaceRecordMarker(fresh.marker, kRemoteCalibrationMarker);
    const DWORD versions[kCalibrationVersionWords] = {version0, version1, version2, version3};
    for (size_t i = 0; i < kCalibrationVersionWords; ++i) fresh.version[i].Set(versions[i]);
    return BinaryRemoteCalibrationDataSerialize(&fresh, 0, 0);
  });
}
