// The comma-separated text payloads of the login and working-hours
// channels: the text ends at the first zero byte, and the fields are the
// runs of characters other than ",", so empty fields are not counted.
// No state; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Answers the number of fields.
int SplitPayloadFields(const uint8_t* payload, int length, std::vector<std::string>& fields);
// The runtime's atoi: optional white space and sign, then the digits up to
// the first other character; 0 without digits. Saturates instead of
// overflowing.
int32_t StringToInt(const std::string& text);
