// The checksummed record files of "\tmp\" that survive a restart of
// TQV_Pelmaris: the mission identifier "MID.bin", the program counter
// "PID.bin", the second eco-driving score "Verdimark.bin" and the
// remote-calibration data "RemoteCalibration.bin". Each file is the exact
// byte image of one fixed-size record: a UTF-16LE marker naming it, the
// payload and a CRC-32 over every byte before the checksum. Also the CRC-32
// every stored record of the program uses (the mission archive as well).
//
// Callers: the mission identification (MID), the data logger's history
// header (PID), the mission-fragment information (Verdimark) and the
// configuration module (remote calibration). The functions keep no state
// and take no lock; each owner serialises its own use of a file. Any thread.
#pragma once

#include <platform/types.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// ---- result codes (platform error numbers) -----------------------------------------
inline constexpr DWORD RECORD_OK = 0;
inline constexpr DWORD RECORD_ERR_CANNOT_OPEN = 2;      // cannot be opened for reading, or does not exist
inline constexpr DWORD RECORD_ERR_CRC = 23;             // checksum mismatch
inline constexpr DWORD RECORD_ERR_WRITE_FAULT = 29;     // the record was not written completely
inline constexpr DWORD RECORD_ERR_READ_FAULT = 30;      // the file holds fewer bytes than the record
inline constexpr DWORD RECORD_ERR_BAD_ARGUMENT = 160;   // no record, a bad type, or not writable
inline constexpr DWORD RECORD_ERR_NO_MARKER = 266;      // the marker could not be placed
// Any other answer of a reader is the platform error of a failed copy of the
// factory file (only when no default record could be written either).

// Identifier types of BinaryIdentifierData*.
inline constexpr DWORD IDENTIFIER_TYPE_MISSION = 1;  // "MID.bin"
inline constexpr DWORD IDENTIFIER_TYPE_PROGRAM = 2;  // "PID.bin"

// ---- the files -----------------------------------------------------------------------------
inline constexpr wchar_t kMissionIdentifierFile[] = L"\\tmp\\MID.bin";
inline constexpr wchar_t kProgramIdentifierFile[] = L"\\tmp\\PID.bin";
inline constexpr wchar_t kVerdimarkFile[] = L"\\tmp\\Verdimark.bin";
inline constexpr wchar_t kRemoteCalibrationFile[] = L"\\tmp\\RemoteCalibration.bin";
// Factory copies, used when the "\tmp\" copy is missing ("Verdimark.bin" has none).
inline constexpr wchar_t kFactoryMissionIdentifierFile[] = L"\\user\\TQV_Pelmaris\\Config\\MID.bin";
inline constexpr wchar_t kFactoryProgramIdentifierFile[] = L"\\user\\TQV_Pelmaris\\Config\\PID.bin";
inline constexpr wchar_t kFactoryRemoteCalibrationFile[] = L"\\user\\TQV_Pelmaris\\Config\\RemoteCalibration.bin";

inline constexpr wchar_t kMissionIdentifierMarker[] = L"_.-^-._MISSION_IDENTIFIER_.-^-._";
inline constexpr wchar_t kProgramIdentifierMarker[] = L"_.-^-._PROGRAM_IDENTIFIER_.-^-._";
inline constexpr wchar_t kVerdimarkMarker[] = L"_.-^-.__VERDIMARK_B_INFO__.-^-._";
inline constexpr wchar_t kRemoteCalibrationMarker[] = L"_.-^-._REMOTE_CALIBRATION_.-^-._";

// ---- byte-exact fields -----------------------------------------------------------------------
// A little-endian number inside a stored record, read and written
// explicitly whatever the host's byte order; alignment 1, so a record's
// fields sit at exactly the offsets its format gives.
template <class T>
class LittleEndian {
 public:
  T Get() const {
    using Bits = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
    Bits bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<Bits>(bytes_[i]) << (8 * i);
    return std::bit_cast<T>(bits);
  }
  void Set(T value) {
    using Bits = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
    const auto bits = std::bit_cast<Bits>(value);
    for (size_t i = 0; i < sizeof(T); ++i) bytes_[i] = static_cast<uint8_t>(bits >> (8 * i));
  }

 private:
  uint8_t bytes_[sizeof(T)];
};
using LeU32 = LittleEndian<uint32_t>;
using LeF64 = LittleEndian<double>;
static_assert(sizeof(LeU32) == 4 && alignof(LeU32) == 1);
static_assert(sizeof(LeF64) == 8 && alignof(LeF64) == 1);

// A record marker: 32 UTF-16LE characters and the terminating zero.
inline constexpr size_t kRecordMarkerUnits = 33;

// "MID.bin" and "PID.bin", 76 bytes.
struct IdentifierRecord {
  char16_t marker[kRecordMarkerUnits];
  uint8_t reserved[2];
  LeU32 identifier;  // the running mission number, or the program counter
  LeU32 crc;         // CRC-32 of bytes 0 to 71
};
static_assert(sizeof(IdentifierRecord) == 76);
static_assert(offsetof(IdentifierRecord, identifier) == 68);
static_assert(offsetof(IdentifierRecord, crc) == 72);

// "Verdimark.bin", 112 bytes.
struct VerdimarkBFileRecord {
  char16_t marker[kRecordMarkerUnits];
  uint8_t reserved1[2];
  uint8_t reserved2[4];
  LeF64 odometer;
  LeU32 odometerValid;  // 0 or 1
  uint8_t reserved3[4];
  LeF64 fuel;
  LeU32 fuelValid;  // 0 or 1
  uint8_t reserved4[4];
  LeU32 crc;  // CRC-32 of bytes 0 to 103
  uint8_t reserved5[4];
};
static_assert(sizeof(VerdimarkBFileRecord) == 112);
static_assert(offsetof(VerdimarkBFileRecord, odometer) == 72);
static_assert(offsetof(VerdimarkBFileRecord, odometerValid) == 80);
static_assert(offsetof(VerdimarkBFileRecord, fuel) == 88);
static_assert(offsetof(VerdimarkBFileRecord, fuelValid) == 96);
static_assert(offsetof(VerdimarkBFileRecord, crc) == 104);

// The calibration data as the modem interface library delivers them.
inline constexpr size_t kCalibrationWords = 19;
struct CalibrationBlock {
  LeU32 words[kCalibrationWords];
};
static_assert(sizeof(CalibrationBlock) == 76);

// The words of the block the configuration reads.
inline constexpr size_t kCalibrationTqvService = 0;         // 1: the driving-style service is on
inline constexpr size_t kCalibrationRtEventReporting = 1;   // 1: real-time event reports over GPRS
inline constexpr size_t kCalibrationOffboardArchive = 2;    // 1: the off-board mission archive is on
inline constexpr size_t kCalibrationExtendedTrigger = 3;    // 1: missions triggered by the platform

// "RemoteCalibration.bin", 172 bytes.
inline constexpr size_t kCalibrationVersionWords = 4;
struct RemoteCalibrationRecord {
  char16_t marker[kRecordMarkerUnits];
  uint8_t reserved[2];
  LeU32 version[kCalibrationVersionWords];  // the program version that made the record
  LeU32 pending;                            // 1 after new data were stored, until the notice was shown
  LeU32 received;                           // 1 once real data were received; 0 in a default record
  CalibrationBlock block;
  LeU32 crc;  // CRC-32 of bytes 0 to 167
};
static_assert(sizeof(RemoteCalibrationRecord) == 172);
static_assert(offsetof(RemoteCalibrationRecord, version) == 68);
static_assert(offsetof(RemoteCalibrationRecord, pending) == 84);
static_assert(offsetof(RemoteCalibrationRecord, received) == 88);
static_assert(offsetof(RemoteCalibrationRecord, block) == 92);
static_assert(offsetof(RemoteCalibrationRecord, crc) == 168);

// ---- CRC-32 (IEEE 802.3, as zlib's crc32) ------------------------------------------------------
// Fills the process-wide table; every rebuild stores the same values.
void Crc32BuildTable();
// The CRC-32 of `length` bytes; builds the table itself when needed.
[[nodiscard]] uint32_t Crc32Compute(const void* bytes, size_t length);
// The value whose lowest `bits` bits are in reverse order (the others cleared).
[[nodiscard]] uint32_t ReflectBits(uint32_t value, unsigned bits);
// Running form for data read in pieces: start with Crc32Begin, feed every
// piece, Crc32End gives what Crc32Compute would give for all of them.
[[nodiscard]] uint32_t Crc32Begin();
[[nodiscard]] uint32_t Crc32Update(uint32_t running, const void* bytes, size_t length);
[[nodiscard]] uint32_t Crc32End(uint32_t running);

// ---- writers and readers -------------------------------------------------------------------------
// Writers replace the whole file in one step (never a truncated file);
// readers fall back to the factory copy and then to the default record.

// Stores the CRC into the caller's record and writes "MID.bin" (type 1) or
// "PID.bin" (type 2). 0, 23, 29 or 160.
[[nodiscard]] DWORD BinaryIdentifierDataSerialize(DWORD type, IdentifierRecord* record);
// Reads "MID.bin" or "PID.bin" (factory copy, else identifier 1 written as
// default). 0, 2, 23, 30, 160, 266 or a copy error; on 23 and 30 the record
// holds what was read.
[[nodiscard]] DWORD BinaryIdentifierDataDeserialize(DWORD type, IdentifierRecord* record);
// One number of "MID.bin" or "PID.bin" handed out: the stored one, else (a
// read error, or a number at kIdentifierLimit or above, ERROR_INVALID_DATA)
// `fallback`. The number after it is stored either way.
inline constexpr DWORD kIdentifierLimit = 0x7FFFFFFF;
struct IdentifierTake {
  DWORD number = 0;
  DWORD readError = RECORD_OK;
  DWORD writeError = RECORD_OK;
};
[[nodiscard]] IdentifierTake TakeNextIdentifier(DWORD type, DWORD fallback);
// Places the marker and the CRC into the caller's record and writes
// "Verdimark.bin". 0, 23, 29, 160 or 266.
[[nodiscard]] DWORD BinaryVerdimarkBInfoDataSerialize(VerdimarkBFileRecord* record);
// Reads "Verdimark.bin" (no fall-back). 0, 2, 23, 30 or 160.
[[nodiscard]] DWORD BinaryVerdimarkBInfoDataDeserialize(VerdimarkBFileRecord* record);
// Stores both flags and the CRC into the caller's record and writes
// "RemoteCalibration.bin". 0, 23, 29 or 160.
[[nodiscard]] DWORD BinaryRemoteCalibrationDataSerialize(RemoteCalibrationRecord* record, DWORD received,
                                                         DWORD pending);
// Reads "RemoteCalibration.bin" (factory copy, else a default record with
// the four version numbers and both flags 0). As the identifier reader.
[[nodiscard]] DWORD BinaryRemoteCalibrationDataDeserialize(DWORD version0, DWORD version1, DWORD version2,
                                                           DWORD version3, RemoteCalibrationRecord* record);

// Places a marker text into a record's marker field (UTF-16LE, zero-filled).
void PlaceRecordMarker(char16_t (&marker)[kRecordMarkerUnits], const wchar_t* text);
