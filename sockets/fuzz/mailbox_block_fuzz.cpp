// Any bytes as the 2000-byte mailbox block a peer process wrote: the
// reader never reads past the block and hands out exactly the bytes the
// length names.
#include "cmux_event_mailbox.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t block[cmux_block::kBlockSize] = {};
  memcpy(block, data, size < sizeof block ? size : sizeof block);
  cmux_block::Record record;
  if (!cmux_block::Read(block, record)) return 0;
  if (record.id == 0 || record.payload.size() > cmux_block::kMaxPayload) abort();
  // Written back, the block reads the same.
  uint8_t copy[cmux_block::kBlockSize] = {};
  if (!cmux_block::Write(copy, record.id, record.respCmd, record.ch, record.cmd,
                         static_cast<uint16_t>(record.payload.size()), record.payload.data())) {
    abort();
  }
  if (memcmp(copy, block, cmux_block::kPayloadOffset + record.payload.size()) != 0) abort();
  return 0;
}
