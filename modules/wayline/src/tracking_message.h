// The text payload of the unit's tracking messages "!A" (a point) and "!B"
// (a warning): single-byte characters up to the first zero byte, widened
// with the system code page and cut at every "," (empty fields count).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wayline {

std::vector<std::wstring> DecodeTrackingFields(const uint8_t* payload, int length);

}  // namespace wayline
