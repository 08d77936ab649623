/*
 * Finds where the payload's text ends and leaves widening and cutting to SplitToWide; a null or
 * empty payload gives no fields at all.
 */
#include "tracking_message.h"

#include <modules/module_text.h>

#include <cstring>

namespace wayline {

std::vector<std::wstring> DecodeTrackingFields(const uint8_t* payload, int length) {
  std::vector<std::wstring> fields;
  if (payload == nullptr || length <= 0) return fields;
  const void* zero = std::memchr(payload, 0, static_cast<size_t>(length));
  const int used = zero ? static_cast<int>(static_cast<const uint8_t*>(zero) - payload) : length;
  SplitToWide(',', payload, used, fields);
  return fields;
}

}  // namespace wayline
