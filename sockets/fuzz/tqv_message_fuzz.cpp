// Any message of the unit as the socket library's mailbox worker receives
// it: byte 0 picks the channel (16, 13, 12, 3, else the byte itself),
// bytes 1 and 2 are the identifier, the rest the payload. The library's
// length checks come before every copy; queues stay bounded.
#include "tqv_manager.h"

#include <platform/testing.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static hu::TempDeviceRoot root;
  // Kept to the end: one client endpoint for the whole campaign.
  static TqvManager& manager = *new TqvManager();
  if (size < 3 || size > 4000) return 0;
  static const int32_t channels[] = {16, 13, 12, 3};
  const int32_t ch = data[0] < 4 ? channels[data[0]] : data[0];
  std::vector<uint8_t> payload(data + 3, data + size);
  TAVRIS::CMuxInfo info{ch, static_cast<uint16_t>(data[1] | data[2] << 8), static_cast<uint16_t>(payload.size()),
                        payload.empty() ? nullptr : payload.data()};
  manager.OnNamedEvent(info, 0xFFFFFFFFu, 0x4021);
  return 0;
}
