// The driver records of the login channel. Its payloads are the shared
// comma-separated text payloads (<modules/payload_fields.h>): narrow text
// read up to its first zero byte and cut at ",", empty fields dropped,
// numbers read like atoi.
#pragma once

#include <modules/payload_fields.h>

#include <string>
#include <vector>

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
