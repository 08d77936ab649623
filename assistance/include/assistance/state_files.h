// The state the program keeps across restarts in "/user/PVN/": the last GPS
// fix with the odometers and the owner's number ("PVNData.db"), the drivers'
// phone numbers ("DriverPhone.db"), and the vehicle identification number
// read from the head unit's persistent data store. Both files are narrow
// text, rewritten whole (atomically) at each save.
#pragma once

#include <lfapi/gps_position.h>
#include <platform/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

inline constexpr char kPositionFile[] = "/user/PVN/PVNData.db";
inline constexpr char kDriverPhoneFile[] = "/user/PVN/DriverPhone.db";
inline constexpr char kAssistanceFolder[] = "/user/PVN/";

inline constexpr size_t kPhoneChars = 19;  // a phone number, terminator excluded
inline constexpr size_t kDriverPhoneSlots = 100;
inline constexpr size_t kVinChars = 17;

struct PositionRecord {
  // The platform's GPS position record (version 1, 344 bytes) of the last fix.
  BYTE lastFix[GPS_POSITION_BYTES] = {};
  double odometerAtLastFix = -1;          // km, -1 not known
  double odometerAtServiceActivation = -1;
  char ownerNumber[kPhoneChars + 1] = {};
  double currentOdometer = -1;            // kept by the bus monitor

  // Fields of lastFix.
  SYSTEMTIME FixTime() const;
  void SetFixTime(const SYSTEMTIME& time);
  double Latitude() const;
  void SetLatitude(double value);
  double Longitude() const;
  void SetLongitude(double value);
  float Altitude() const;
  void SetAltitude(float value);
  float AltitudeEllipsoid() const;
  void SetAltitudeEllipsoid(float value);
  int32_t FixQuality() const;
  void SetFixQuality(int32_t value);
};

// 0, or -1 when the file cannot be written.
int SavePositionRecord(const PositionRecord& record, const char* path = kPositionFile);
// 0; -1 when the file cannot be opened or its fix time is not six numbers
// (what was read before that line stays).
int LoadPositionRecord(PositionRecord& record, const char* path = kPositionFile);
// The same over an open stream (the fuzz target).
int LoadPositionRecord(PositionRecord& record, FILE* file);

struct DriverPhoneSlot {
  char phone[kPhoneChars + 1] = {};  // empty when unused ("na" when read so)
  std::optional<std::string> driverId;  // absent when unused
};

struct DriverPhoneTable {
  std::array<DriverPhoneSlot, kDriverPhoneSlots> slots;
  unsigned nextSlot = 0;
};

// 0, -2 when the file cannot be created, -3 when a write fails.
int SaveDriverPhones(const DriverPhoneTable& table, const char* path = kDriverPhoneFile);
// 0; -2 when the file cannot be opened; -3 when it ends early or has a bad
// line; -1 when memory for an identifier is exhausted.
int LoadDriverPhones(DriverPhoneTable& table, const char* path = kDriverPhoneFile);
int LoadDriverPhones(DriverPhoneTable& table, FILE* file);
// The slot whose identifier equals `driverId` (first match); an unused slot
// matches nothing.
DriverPhoneSlot* FindDriverPhone(DriverPhoneTable& table, const char* driverId);
// Overwrites the driver's slot, or fills the next slot and advances the
// index; false, storing nothing, without a driver identifier.
bool StoreDriverPhone(DriverPhoneTable& table, const char* phone, const char* driverId);

// The VIN from the "dps.dll" item "OV/EOLTrumo" (17 bytes at offset 45);
// true only when every step succeeded, the library's release included.
bool ReadVin(char (&vin)[kVinChars + 1]);
