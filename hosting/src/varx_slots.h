// Reading a VarX the way the host's consumers do: an 8-bit or 16-bit value
// is read as the 32-bit word that starts at its slot (the library leaves the
// bytes after the slot as they were).
#pragma once

#include <algo/algo_types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

inline uint32_t WordAtSlot(const VarX& element, size_t slotOffset) {
  uint32_t word = 0;
  std::memcpy(&word, reinterpret_cast<const unsigned char*>(&element) + slotOffset, sizeof word);
  return word;
}
inline uint32_t WordAt8BitSlot(const VarX& element) { return WordAtSlot(element, offsetof(VarX, valU8)); }
inline uint32_t WordAt16BitSlot(const VarX& element) { return WordAtSlot(element, offsetof(VarX, valU16)); }
