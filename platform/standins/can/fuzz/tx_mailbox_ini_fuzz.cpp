// Fuzz target: the transmit mailbox declaration j1939api reads from
// <root>/.sim/can/j1939api.ini, on any file content.
#include "driver_state.h"

#include <platform/testing.h>

#include <cstddef>
#include <cstdint>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static hu::TempDeviceRoot root;
  const std::filesystem::path file = root / "j1939api.ini";
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
  for (const auto& [number, tx] : hu::can::ReadTxMailboxes(file)) {
    if (tx.id > 0x1FFFFFFF) __builtin_trap();
  }
  return 0;
}
