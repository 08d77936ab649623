// The store's reader of channel-14 messages. An input is a run of
// messages {cmd (2 bytes, little-endian), length (1 byte), payload}; the
// store keeps its tables between them, as on the channel.
#include <workflow/macro_store.h>

#include "fuzz_root.h"

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PrepareFuzzRoot();
  static MMI::MacroDefinitionStore* store = MMI::MacroDefinitionStore::getInstance();
  // The commands the store reads, picked by the first byte of each message.
  static const uint16_t kCommands[] = {0x4021, 0x4121, 0x4221, 0x4324, 0x4421, 0x4521,
                                       0x4624, 0x4721, 0x4821, 0x4924, 0xFF01, 0x1234};
  size_t o = 0;
  while (o + 2 <= size) {
    const uint16_t cmd = kCommands[data[o] % (sizeof kCommands / sizeof kCommands[0])];
    const size_t length = data[o + 1];
    o += 2;
    std::vector<uint8_t> payload(data + o, data + o + std::min(length, size - o));
    o += payload.size();
    TAVRIS::CMuxInfo info{};
    info.ch = TAVRIS::CMUX_CH_MACROS;
    info.cmd = cmd;
    info.length = static_cast<uint16_t>(payload.size());
    info.pData = payload.empty() ? nullptr : payload.data();
    store->ReadInfo(info);
  }
  MMI::MacroLookup lookup;
  store->findFormMacro(1, 0, lookup);
  return 0;
}
