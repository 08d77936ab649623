// Copies into the program's fixed text fields: cut to the field, always
// terminated.
#pragma once

#include <cstddef>
#include <cstring>

template <size_t N>
void CopyField(char (&field)[N], const char* text) {
  const size_t length = text != nullptr ? strnlen(text, N - 1) : 0;
  if (length > 0) std::memcpy(field, text, length);
  field[length] = '\0';
}
