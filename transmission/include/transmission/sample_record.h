// The payload stream of the data logger: each tick of a sampling thread is
// a list of SampleRecords (the stream header on a thread's first tick, the
// time field, the signals due), packed into nibbles by PackSampleRecords
// and appended to the instance's payload file. The resampler's sampling
// threads build and pack them; each thread owns its list and buffers.
#pragma once

#include <tqv/shared_types.h>

#include <platform/types.h>

#include <cstddef>
#include <vector>

// Identifiers of the fixed fields; a signal's is SIGNAL_ID_BASE + its id.
inline constexpr DWORD SAMPLE_ID_TIME = static_cast<DWORD>(-1);
inline constexpr DWORD SAMPLE_ID_VERSION = static_cast<DWORD>(-2);
inline constexpr DWORD SAMPLE_ID_RESERVED = static_cast<DWORD>(-3);

// Values and widths of the fixed fields.
inline constexpr WORD STREAM_VERSION = 1;
inline constexpr DWORD STREAM_RESERVED = 0xFFFFFFFFu;
inline constexpr WORD VERSION_NIBBLES = 4;
inline constexpr WORD RESERVED_NIBBLES = 8;
inline constexpr WORD TIME_NIBBLES = 3;
inline constexpr DWORD TIME_FIELD_MAX = 4095;  // milliseconds, 12 bits

// One field of a tick. Its leading part is the request of function 0, so
// a signal's record is handed to the data acquisition as it stands.
struct SampleRecord {
  SignalValueRequest request;  // id, value buffer, reserved 0, byte size
  DWORD zero;
  WORD nibbleCount;            // 4-bit units the field takes in the stream
  WORD pad;
  DWORD rest[2];
};
static_assert(offsetof(SampleRecord, request) == 0);
static_assert(offsetof(SampleRecord, nibbleCount) == sizeof(SignalValueRequest) + 4);

using SampleRecordList = std::vector<SampleRecord>;

// A record over `buffer` of `byteSize` bytes that takes `nibbles` nibbles.
SampleRecord MakeSampleRecord(DWORD id, void* buffer, DWORD byteSize, WORD nibbles);

// The fixed fields write their values into caller-owned storage (2, 4 and 2
// bytes, little-endian whatever the host) and point the record at it.
SampleRecord MakeVersionRecord(BYTE (&storage)[2]);
SampleRecord MakeReservedRecord(BYTE (&storage)[4]);
SampleRecord MakeTimeRecord(BYTE (&storage)[2], DWORD elapsedMs);  // capped at 4095

// Packs the records' nibbles one after the other into `output`, low nibble
// first, and answers their total count T; ceil(T/2) bytes are written, an
// odd T padded with a zero high nibble. Empties the list. A missing
// output, a capacity of 0 or an empty list answer 0 and touch nothing; so
// do records that need more than `capacity` bytes. Nibbles a record's
// buffer does not hold (beyond its byte size) are packed as 0.
[[nodiscard]] DWORD PackSampleRecords(SampleRecordList* records, BYTE* output, DWORD capacity);
