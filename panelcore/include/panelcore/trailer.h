// The records of the trailer-monitoring function: one Trailer per trailer
// the telematics unit reports (temperatures, band, door and alarm state,
// the trend of its return temperature, its events). The trailer-monitoring
// module builds them on its UI thread and hands them to the shared model,
// which owns them; other pages read them. Temperatures are degrees Celsius;
// 3276.7 (Model::GetUnknownTemp) stands for no value. Times are ticks.
// Fields are guarded inside the record, so a page reading a trailer while
// the module updates it never sees a torn text or list.
#pragma once

#include <panelcore/panelcore_api.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace MMI {

enum TRAILER_TYPE : int32_t {
  TRAILER_TYPE_TRAILER = 0,
  TRAILER_TYPE_THERMOKING = 1,
  TRAILER_TYPE_CARRIER = 2,
  TRAILER_TYPE_GENERIC = 3,
  TRAILER_TYPE_DATACOLD500 = 4,
  TRAILER_TYPE_SENSORS = 5,
  TRAILER_TYPE_NONE = 6,  // no record yet
};

// 0 gone; 3 and 4 connected; the other values are the module's.
enum TRAILER_STATUS : int32_t { TRAILER_STATUS_GONE = 0 };

class PANELCORE_API TrailerEvent {
 public:
  // Door events.
  static constexpr int32_t kDoorOpened = 18;
  static constexpr int32_t kDoorClosed = 19;

  // "<local date> <local time>\t<text>\t<temperature>°C" (or °F); the
  // temperature part is left out when there is none.
  std::wstring ToString() const;

  uint64_t time = 0;  // ticks, UTC
  float temperature = 0;
  int32_t code = 0;
  std::wstring text;
};

class PANELCORE_API Trailer {
 public:
  Trailer();
  ~Trailer();
  // Copies every field; the copy owns copies of the events.
  Trailer(const Trailer& other);
  Trailer& operator=(const Trailer& other);

  TRAILER_STATUS GetStatus() const { return status.load(); }
  void SetStatus(TRAILER_STATUS value) { status = value; }
  std::wstring GetID() const;
  void SetID(std::wstring value);
  TRAILER_TYPE GetType() const { return type.load(); }
  void SetType(TRAILER_TYPE value) { type = value; }
  int32_t GetMode() const { return mode.load(); }
  void SetMode(int32_t value) { mode = value; }
  float GetSetpointTemp() const { return setpoint.load(); }
  float GetReturnTemp() const { return returnTemp.load(); }
  float GetSupplyTemp() const { return supplyTemp.load(); }
  // A temperature of none clears the valid flag and keeps the old value.
  void SetSetpointTemp(float t);
  void SetSupplyTemp(float t);
  // A value also feeds the trend.
  void SetReturnTemp(float t);
  float GetMinTemp() const { return bandBelow.load(); }
  void SetMinTemp(float value) { bandBelow = value; }
  float GetMaxTemp() const { return bandAbove.load(); }
  void SetMaxTemp(float value) { bandAbove = value; }
  uint64_t GetLastUpdateTime() const { return lastUpdate.load(); }
  // Seconds since 2002-01-01 00:00 UTC, stored as ticks.
  void SetLastUpdateTime(uint64_t secondsSince2002);
  bool GetDoor() const { return door.load(); }
  bool Door() const { return door.load(); }
  void SetDoor(bool value) { door = value; }
  bool GetValidConfig() const { return validConfig.load(); }
  void SetValidConfig(bool value) { validConfig = value; }
  uint32_t GetAlarms() const { return alarms.load(); }
  void SetAlarms(uint32_t value) { alarms = value; }
  bool IsSetpointValid() const { return setpointValid.load(); }
  bool IsReturnTempValid() const { return returnValid.load(); }
  bool IsSupplyTempValid() const { return supplyValid.load(); }

  void AddTrendValue(float t);
  // The trend while the clock is before last update + 300 minutes, else 0.
  float Trend() const;
  void ClearTrends();
  // Codes 18 and 19 open and close the door; the trailer owns the event.
  void AddEvent(TrailerEvent* e);
  void ClearEvents();
  // Copies of the events, oldest first.
  std::vector<TrailerEvent> GetEvents() const;
  void Clear();
  bool IsReefer() const;
  bool IsConnected() const;
  bool IsSetpointTempAvailable() const;
  // Whether the return temperature lies in the band around the setpoint.
  bool InBandwidth() const;
  // The id read as a decimal number; 0 when it starts with none.
  uint32_t GetIDAsUint() const;

 private:
  void CopyFrom(const Trailer& other);

  std::atomic<TRAILER_STATUS> status{TRAILER_STATUS_GONE};
  std::wstring id;
  std::atomic<TRAILER_TYPE> type{TRAILER_TYPE_NONE};
  std::atomic<int32_t> mode{0};
  std::atomic<float> setpoint;
  std::atomic<float> returnTemp;
  std::atomic<float> supplyTemp;
  std::atomic<float> bandBelow;
  std::atomic<float> bandAbove;
  std::atomic<uint64_t> lastUpdate{0};
  std::atomic<bool> door{false};
  std::atomic<bool> validConfig{false};
  std::atomic<bool> returnValid{false};
  std::atomic<bool> supplyValid{false};
  std::atomic<bool> setpointValid{false};
  std::atomic<uint32_t> alarms{0};
  std::atomic<float> trend{0};
  std::deque<std::pair<uint64_t, float>> trendHistory;  // (ticks, return temperature)
  std::vector<TrailerEvent*> events;
  mutable std::mutex lock;  // id, trend history, events
};

}  // namespace MMI
