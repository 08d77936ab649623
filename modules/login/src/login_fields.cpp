#include "login_fields.h"

#include <cstdlib>

std::vector<std::string> SplitPayloadFields(const uint8_t* data, int length) {
  std::vector<std::string> fields;
  if (data == nullptr || length <= 0) return fields;
  std::string field;
  for (int i = 0; i < length && data[i] != 0; ++i) {
    if (data[i] == ',') {
      if (!field.empty()) fields.push_back(field);
      field.clear();
    } else {
      field.push_back(static_cast<char>(data[i]));
    }
  }
  if (!field.empty()) fields.push_back(field);
  return fields;
}

// strtol with the result held to int: atoi's reading without its overflow.
int FieldToInt(const std::string& field) {
  const long value = std::strtol(field.c_str(), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int>(value);
}

bool ParseLoginRecord(const std::vector<std::string>& fields, LoginRecord& record) {
  if (fields.size() < 2) return false;
  record.driverNumber = FieldToInt(fields[0]);
  record.status = FieldToInt(fields[1]);
  record.driverId = fields.size() > 2 ? FieldToInt(fields[2]) : 0;
  record.loginName = fields.size() > 3 ? fields[3] : std::string();
  record.driverName = fields.size() > 4 ? fields[4] : record.loginName;
  return true;
}
