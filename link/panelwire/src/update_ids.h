// Identifiers of the update channel: two ASCII characters, the first in the
// low byte.
#pragma once

#include <cstdint>

namespace MMI {

constexpr uint16_t CMuxCmd(char first, char second) {
  return static_cast<uint16_t>(static_cast<uint8_t>(first) | static_cast<uint8_t>(second) << 8);
}

// A package the unit sends (send mode off) / a firmware image the MMI
// sends (and a receiving object in send mode).
constexpr uint16_t kCmdStartPackage = CMuxCmd('$', 'A');
constexpr uint16_t kCmdChunkPackage = CMuxCmd('$', 'D');
constexpr uint16_t kCmdEndPackage = CMuxCmd('$', 'C');
constexpr uint16_t kCmdStartFirmware = CMuxCmd('$', 'D');
constexpr uint16_t kCmdChunkFirmware = CMuxCmd('$', 'E');
constexpr uint16_t kCmdEndFirmware = CMuxCmd('$', 'F');

}  // namespace MMI
