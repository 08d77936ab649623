// Fuzz target: the records of a tick as the sampling thread lists them,
// with any widths and any bytes that function 0 left in the value
// buffers. Input: a capacity byte, then records of {nibble count, byte
// size, that many buffer bytes}. The packed output must hold every
// record's nibbles in order (0 beyond a buffer), never reach past the
// capacity, and pad an odd count with a zero nibble.
#include <transmission/sample_record.h>

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const DWORD capacity = data[0];
  size_t at = 1;
  std::vector<std::vector<BYTE>> buffers;
  SampleRecordList records;
  std::vector<BYTE> expected;  // one nibble per entry
  while (at + 2 <= size && records.size() < 64) {
    const WORD nibbles = data[at] % 40;
    const DWORD bytes = data[at + 1] % 24;
    at += 2;
    std::vector<BYTE> buffer(bytes, 0);
    for (DWORD i = 0; i < bytes && at < size; ++i) buffer[i] = data[at++];
    for (WORD k = 0; k < nibbles; ++k) {
      const BYTE byte = k / 2 < bytes ? buffer[k / 2] : 0;
      expected.push_back(k % 2 == 0 ? (byte & 0x0F) : (byte >> 4));
    }
    buffers.push_back(std::move(buffer));
    records.push_back(MakeSampleRecord(1200, buffers.back().data(), bytes, nibbles));
  }
  // Buffers moved into the vector keep their storage; point again anyway.
  for (size_t i = 0; i < records.size(); ++i) records[i].request.buffer = buffers[i].data();

  std::vector<BYTE> output(capacity + 8, 0xA5);
  const DWORD total = PackSampleRecords(&records, output.data(), capacity);
  for (size_t i = capacity; i < output.size(); ++i) {
    if (output[i] != 0xA5) abort();  // written past the capacity
  }
  const bool fits = !expected.empty() && capacity > 0 && (expected.size() + 1) / 2 <= capacity;
  if (!fits) {
    if (total != 0) abort();
    return 0;
  }
  if (total != expected.size() || !records.empty()) abort();
  for (DWORD j = 0; j < total; ++j) {
    const BYTE nibble = j % 2 == 0 ? (output[j / 2] & 0x0F) : (output[j / 2] >> 4);
    if (nibble != expected[j]) abort();
  }
  if (total % 2 == 1 && (output[total / 2] >> 4) != 0) abort();
  return 0;
}
