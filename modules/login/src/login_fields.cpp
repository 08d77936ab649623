/*
 * Reads split payload fields into a login record by position; two are required, and a missing
 * driver name falls back to the login name.
 */
#include "login_fields.h"

bool ParseLoginRecord(const std::vector<std::string>& fields, LoginRecord& record) {
  if (fields.size() < 2) return false;
  record.driverNumber = StringToInt(fields[0]);
  record.status = StringToInt(fields[1]);
  record.driverId = fields.size() > 2 ? StringToInt(fields[2]) : 0;
  record.loginName = fields.size() > 3 ? fields[3] : std::string();
  record.driverName = fields.size() > 4 ? fields[4] : record.loginName;
  return true;
}
