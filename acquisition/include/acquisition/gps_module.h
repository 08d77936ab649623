// GPSModule: the latest position of the head unit's GPS receiver for
// TQV_Pelmaris. It opens the Location Framework, runs one worker thread
// (the GPS monitor) that fetches position reports as the framework
// announces them and at least every 1700 ms, stores the position part of
// the latest report under one lock and serves every GPS value the GPS
// presenter asks for from that stored copy.
//
// The GPS record (handles, flags, the stored position, the last error) is
// static: one per process, shared by the module object and its worker, so
// only one module can run per process (its started flag is never
// cleared). Threads: construction, start, stop and close on the owner's
// thread; the getters on any caller's thread, each holding the lock only
// for its copy.
#pragma once

#include <lfapi/gps_position.h>
#include <platform/win32.h>
#include <tqv/ids.h>
#include <tqv/shared_types.h>

#include <cstddef>

// The stored position is the report's body exactly as received: the
// platform's position record (gps_position.h).
// Waits of the monitor and its stop.
inline constexpr DWORD GPS_MONITOR_WAIT_MS = 1700;
inline constexpr DWORD GPS_REPORT_TIMEOUT_MS = 2000;
inline constexpr DWORD GPS_STOP_WAIT_MS = 2700;

class GPSModule {
 public:
  // Refuses with 1214 while a monitor is started; otherwise clears the GPS
  // record, opens the Location Framework (1205) and creates the new-report,
  // second and stop events (1206). Initialised only when all succeeded.
  GPSModule();
  // Close: stops a started monitor, unregisters and closes the framework
  // and the handles; a module never started only records 1211.
  ~GPSModule();
  GPSModule(const GPSModule&) = delete;
  GPSModule& operator=(const GPSModule&) = delete;

  bool GPSMod_IsInitialised() const { return m_initialised; }
  // 1211 when not initialised; 1209 or 1215 when the worker could not be
  // created or resumed.
  bool GPSMod_StartGPSMonitor();
  // 1211 never started; 1212 the worker is not registered; waits up to
  // 2700 ms for the worker: 1190 time-out, 1189 failed wait, 1193 other.
  bool GPSMod_StopGPSMonitor();
  DWORD GPSMod_GetLastError() const;

  // Getters: 1174; 1217 when the field is not valid in the stored
  // position; 1194 without an out pointer.
  DWORD GPSMod_GetLatitude(double* out) const;
  DWORD GPSMod_GetLongitude(double* out) const;
  DWORD GPSMod_GetAltitude(float* out) const;
  DWORD GPSMod_GetSpeed(float* out) const;
  DWORD GPSMod_GetSatelliteCount(DWORD* out) const;
  DWORD GPSMod_GetHDOP(float* out) const;
  DWORD GPSMod_GetVDOP(float* out) const;
  DWORD GPSMod_GetHeading(float* out) const;
  // 1218 unless the fix is three-dimensional, then 1217 when the time is
  // not valid.
  DWORD GPSMod_GetUTCTime(SYSTEMTIME* out) const;
  // The first byte of the fix quality, always 1174.
  DWORD GPSMod_GetFixQuality(BYTE* out) const;
  DWORD GPSMod_GetSnapshot(GpsPositionSnapshot* out) const;
  // 1262 when the fix quality is 0.
  DWORD GPSMod_GetTrackingRecord(GpsTrackingRecord* out) const;

  // The worker's body (its parameter is the GPS record).
  static DWORD WINAPI GPSMonitorThread(LPVOID record);

 private:
  void ReleaseFramework();

  bool m_running = false;
  bool m_initialised = false;
  HANDLE m_thread = nullptr;
};
