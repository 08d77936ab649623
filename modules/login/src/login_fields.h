// The payloads of the login channel: narrow text read up to its first zero
// byte and cut at ",", empty fields dropped. Numbers read like atoi.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::vector<std::string> SplitPayloadFields(const uint8_t* data, int length);
// A decimal text as atoi reads it: blanks, sign, digits; 0 without digits.
int FieldToInt(const std::string& field);

// One driver record as the unit sends it.
struct LoginRecord {
  int driverNumber = 0;  // 1 or 2 on the wire
  int status = 0;
  int driverId = 0;
  std::string loginName;
  std::string driverName;
};

// The record of the fields; false with fewer than two fields.
bool ParseLoginRecord(const std::vector<std::string>& fields, LoginRecord& record);
