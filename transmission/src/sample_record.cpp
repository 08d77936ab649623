/*
 * Describes values as a buffer plus a count of 4-bit nibbles and packs a list of such records back
 * to back into bytes. The fixed-field makers store their value low byte first in the caller's
 * array; the record only points there, so the array must live until packing is done.
 */
#include <transmission/sample_record.h>

#include <cstring>

SampleRecord MakeSampleRecord(DWORD id, void* buffer, DWORD byteSize, WORD nibbles) {
  SampleRecord record{};
  record.request.id = id;
  record.request.buffer = buffer;
  record.request.size = byteSize;
  record.nibbleCount = nibbles;
  return record;
}

SampleRecord MakeVersionRecord(BYTE (&storage)[2]) {
  storage[0] = static_cast<BYTE>(STREAM_VERSION & 0xFF);
  storage[1] = static_cast<BYTE>(STREAM_VERSION >> 8);
  return MakeSampleRecord(SAMPLE_ID_VERSION, storage, sizeof storage, VERSION_NIBBLES);
}

SampleRecord MakeReservedRecord(BYTE (&storage)[4]) {
  for (size_t i = 0; i < sizeof storage; ++i) storage[i] = static_cast<BYTE>(STREAM_RESERVED >> (8 * i));
  return MakeSampleRecord(SAMPLE_ID_RESERVED, storage, sizeof storage, RESERVED_NIBBLES);
}

SampleRecord MakeTimeRecord(BYTE (&storage)[2], DWORD elapsedMs) {
  // Clamped, so a long time stays at the maximum instead of wrapping.
  const DWORD value = elapsedMs < TIME_FIELD_MAX ? elapsedMs : TIME_FIELD_MAX;
  storage[0] = static_cast<BYTE>(value & 0xFF);
  storage[1] = static_cast<BYTE>(value >> 8);
  return MakeSampleRecord(SAMPLE_ID_TIME, storage, sizeof storage, TIME_NIBBLES);
}

namespace {

BYTE NibbleOf(const SampleRecord& record, DWORD k) {
  const auto* bytes = static_cast<const BYTE*>(record.request.buffer);
  // Nibbles beyond the buffer read as 0, so a record keeps its declared width.
  if (bytes == nullptr || k / 2 >= record.request.size) return 0;
  const BYTE byte = bytes[k / 2];
  return (k % 2 == 0) ? (byte & 0x0F) : (byte >> 4);
}

}  // namespace

DWORD PackSampleRecords(SampleRecordList* records, BYTE* output, DWORD capacity) {
  if (records == nullptr || output == nullptr || capacity == 0 || records->empty()) return 0;
  uint64_t total = 0;
  // Summed in 64 bits so large counts cannot wrap; the division rounds up, 5 nibbles needing 3
  // bytes.
  for (const SampleRecord& record : *records) total += record.nibbleCount;
  if ((total + 1) / 2 > capacity) return 0;

  std::memset(output, 0, capacity);
  DWORD j = 0;
  for (const SampleRecord& record : *records) {
    for (DWORD k = 0; k < record.nibbleCount; ++k, ++j) {
      const BYTE nibble = NibbleOf(record, k);
      // Low half first: nibbles 1, 2, 3 become 0x21, 0x03.
      output[j / 2] |= (j % 2 == 0) ? nibble : static_cast<BYTE>(nibble << 4);
    }
  }
  // An odd count leaves the last byte's high half at 0 from the clearing.
  records->clear();
  return j;
}
