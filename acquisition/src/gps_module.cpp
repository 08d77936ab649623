// GPSModule: the GPS record, the monitor thread and the getters.
#include <acquisition/gps_module.h>

#include <lfapi/lfapi.h>
#include <platform/byte_order.h>
#include <tqv/framework.h>

#include <atomic>
#include <cstring>

namespace {

// The process's one GPS record.
struct GpsRecord {
  // Set between creating the worker and resuming it. The worker refuses to run without it, and a
  // constructor that finds it set leaves the record alone except for the error code.
  std::atomic<DWORD> monitorStarted{0};
  std::atomic<DWORD> monitorRegistered{0};
  HANDLE location = nullptr;
  HANDLE newReport = nullptr;
  HANDLE second = nullptr;
  HANDLE stop = nullptr;
  // Keeps the worker's loop going. A start raises it; a stop, the destructor or a fatal answer in
  // the worker clears it. The worker sees the change only at its next loop test, hence the stop
  // event that cuts its wait short.
  std::atomic<DWORD> run{0};
  CRITICAL_SECTION lock{};
  std::atomic<bool> lockCreated{false};
  // Raw bytes of the stored report without its header; the accessors in Position decode them as
  // little-endian values at fixed offsets. All zero means that no field is valid, since the mask
  // is zero too.
  BYTE position[GPS_POSITION_BYTES] = {};
  std::atomic<DWORD> lastError{0};
};

GpsRecord g_gps;

// Runs f under the record's lock when it exists (a module that could not
// be made may have none).
template <class F>
void Locked(GpsRecord& r, F f) {
  // Read once, so that the enter and the leave agree even if the flag changes while f runs.
  const bool locked = r.lockCreated;
  if (locked) EnterCriticalSection(&r.lock);
  f();
  if (locked) LeaveCriticalSection(&r.lock);
}

void SetError(GpsRecord& r, DWORD code) {
  Locked(r, [&] { r.lastError = code; });
}

void Store(GpsRecord& r, const BYTE* position) {
  Locked(r, [&] {
    if (position != nullptr) {
      std::memcpy(r.position, position, GPS_POSITION_BYTES);
    } else {
      std::memset(r.position, 0, GPS_POSITION_BYTES);
    }
  });
}

// A copy of the stored position, taken under the lock.
struct Position {
  BYTE bytes[GPS_POSITION_BYTES];
  DWORD Mask() const { return hu::le::Get32(bytes + GPS_POS_VALID_MASK); }
  bool Has(DWORD bit) const { return (Mask() & bit) != 0; }
  DWORD U32(size_t at) const { return hu::le::Get32(bytes + at); }
  float F32(size_t at) const { return hu::le::GetF32(bytes + at); }
  double F64(size_t at) const { return hu::le::GetF64(bytes + at); }
  SYSTEMTIME Utc() const {
    SYSTEMTIME st{};
    // Targets in the order of the eight stored 16-bit words, which is also SYSTEMTIME's own order
    // with the weekday before the day. Word i lies 2 * i bytes after GPS_POS_UTC, so the
    // milliseconds (i = 7) are read 14 bytes in.
    WORD* parts[] = {&st.wYear, &st.wMonth, &st.wDayOfWeek, &st.wDay, &st.wHour, &st.wMinute, &st.wSecond,
                     &st.wMilliseconds};
    for (size_t i = 0; i < 8; ++i) *parts[i] = hu::le::Get16(bytes + GPS_POS_UTC + 2 * i);
    return st;
  }
};

// Getters work on this private copy, so that mask and values come from the same report even when
// the worker stores a new one meanwhile.
Position Copy() {
  Position p;
  Locked(g_gps, [&] { std::memcpy(p.bytes, g_gps.position, GPS_POSITION_BYTES); });
  return p;
}

// One field of the stored position: copied when its bit is set.
template <class T, class Read>
DWORD ValidField(T* out, DWORD bit, Read read) {
  if (out == nullptr) return TM_ERR_MISSING_ARGUMENT;
  const Position p = Copy();
  if (!p.Has(bit)) return TM_ERR_GPS_NOT_VALID;
  *out = read(p);
  return TM_SUCCESS;
}

DWORD FetchReport(GpsRecord& r, BYTE (&report)[LOCATION_REPORT_BYTES]) {
  // The size goes in as the buffer's capacity. The fetch may wait for a report, so it runs without
  // the record's lock and does not hold up the getters.
  DWORD size = LOCATION_REPORT_BYTES;
  return LocationGetReport(r.location, &LOCATION_REPORT_TYPE_POSITION, GPS_REPORT_TIMEOUT_MS, report, &size, 0);
}

// After the framework announced a report: only a report with a valid
// field replaces the stored one; some answers end the monitor.
void OnNewReport(GpsRecord& r) {
  BYTE report[LOCATION_REPORT_BYTES];
  switch (FetchReport(r, report)) {
    case ERROR_SUCCESS: {
      const BYTE* position = report + LOCATION_REPORT_HEADER_BYTES;
      // A report whose mask is zero carries nothing usable; dropping it keeps the last good
      // position for the getters.
      if (hu::le::Get32(position + GPS_POS_VALID_MASK) != 0) Store(r, position);
      break;
    }
    case 55:  // the device is gone
      SetError(r, TM_ERR_GPS_FETCH_UNAVAILABLE);
      r.run = 0;
      break;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INSUFFICIENT_BUFFER:
      SetError(r, TM_ERR_GPS_FETCH_ARGUMENT);
      r.run = 0;
      break;
    default:  // 1460 discards the report, 232 and the rest go on
      break;
  }
}

// No announcement for a while: whatever the framework has replaces the
// stored position, and a failed fetch empties it.
void OnQuiet(GpsRecord& r) {
  BYTE report[LOCATION_REPORT_BYTES];
  // Unlike OnNewReport, this takes the report without looking at its mask. Null makes Store zero
  // the position, so after a failed fetch the getters that test a bit answer TM_ERR_GPS_NOT_VALID
  // instead of serving an old position.
  Store(r, FetchReport(r, report) == ERROR_SUCCESS ? report + LOCATION_REPORT_HEADER_BYTES : nullptr);
}

bool ThreadEnded(HANDLE thread, DWORD ms) { return WaitForSingleObject(thread, ms) == WAIT_OBJECT_0; }

}  // namespace

GPSModule::GPSModule() {
  // One record serves the whole process, so another module must not reset it under a running
  // worker. Returning here skips m_initialised, which start and the destructor test.
  if (g_gps.monitorStarted) {
    SetError(g_gps, TM_ERR_GPS_ALREADY_RUNNING);
    return;
  }
  GpsRecord& r = g_gps;
  r.monitorRegistered = 0;
  r.run = 0;
  r.location = r.newReport = r.second = r.stop = nullptr;
  std::memset(r.position, 0, sizeof r.position);
  r.lastError = 0;
  // The lock outlives a failed construction, and initialising a live critical section again is
  // undefined, hence the flag. It is raised only after the initialisation, because Locked enters
  // the section as soon as it sees the flag.
  if (!r.lockCreated) {
    InitializeCriticalSection(&r.lock);
    r.lockCreated = true;
  }
  r.location = LocationOpen(1, 0, 0);
  if (r.location == nullptr) {
    SetError(r, TM_ERR_GPS_LOCATION_OPEN);
    return;
  }
  r.newReport = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  r.second = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  r.stop = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (r.newReport == nullptr || r.second == nullptr || r.stop == nullptr) {
    SetError(r, TM_ERR_GPS_EVENT_CREATION);
    return;
  }
  m_initialised = true;
}

GPSModule::~GPSModule() {
  // A module that never made the record its own leaves it to its owner.
  if (!m_initialised || !g_gps.monitorStarted || m_thread == nullptr) {
    // The error goes in first, since ReleaseFramework deletes the lock that SetError takes.
    SetError(g_gps, TM_ERR_GPS_NOT_STARTED);
    if (m_initialised) ReleaseFramework();
    return;
  }
  GpsRecord& r = g_gps;
  bool ended = ThreadEnded(m_thread, 0);
  if (!ended && r.monitorRegistered) {
    ended = GPSMod_StopGPSMonitor();
    // The type this module registered, whatever kept the worker.
    if (!ended) LocationUnRegisterForReport(r.location, &LOCATION_REPORT_TYPE_POSITION, 0);
  } else if (!ended) {
    // Started but not yet registered: it registers, sees the run flag
    // clear and ends.
    r.run = 0;
    SetEvent(r.stop);
  }
  if (r.location != nullptr) LocationClose(r.location);  // ends a fetch still waiting
  // Cleared at once so that ReleaseFramework does not close the handle a second time.
  r.location = nullptr;
  // Nothing the worker uses goes while it runs.
  if (!ended && !ThreadEnded(m_thread, GPS_STOP_WAIT_MS)) return;
  CloseHandle(m_thread);
  m_thread = nullptr;
  ReleaseFramework();
}

void GPSModule::ReleaseFramework() {
  GpsRecord& r = g_gps;
  if (r.location != nullptr) LocationClose(r.location);
  for (HANDLE* h : {&r.newReport, &r.second, &r.stop}) {
    if (*h != nullptr) CloseHandle(*h);
    *h = nullptr;
  }
  r.location = nullptr;
  // The exchange lets one caller delete the section and makes later Locked calls run without it
  // instead of entering a deleted section.
  if (r.lockCreated.exchange(false)) DeleteCriticalSection(&r.lock);
}

bool GPSModule::GPSMod_StartGPSMonitor() {
  GpsRecord& r = g_gps;
  if (!m_initialised) {
    SetError(r, TM_ERR_GPS_NOT_STARTED);
    return false;
  }
  if (m_thread != nullptr) {
    // A monitor of this module that ended before; its handle goes.
    if (!ThreadEnded(m_thread, 0)) return true;
    CloseHandle(m_thread);
    m_thread = nullptr;
  }
  // Raised before the thread exists, or the worker could find the loop condition false and leave
  // at once.
  r.run = 1;
  // Created suspended, because the worker checks monitorStarted first and would end with
  // TM_ERR_GPS_RECORD_NOT_STARTED if it ran before the flag is set below.
  m_thread = CreateThread(nullptr, 0, GPSMonitorThread, &r, CREATE_SUSPENDED, nullptr);
  if (m_thread == nullptr) {
    SetError(r, TM_ERR_GPS_THREAD_CREATION);
    return false;
  }
  r.monitorStarted = 1;
  if (ResumeThread(m_thread) == 0xFFFFFFFFu) {
    SetError(r, TM_ERR_GPS_THREAD_RESUME);
    return false;
  }
  m_running = true;
  return true;
}

bool GPSModule::GPSMod_StopGPSMonitor() {
  GpsRecord& r = g_gps;
  if (!r.monitorStarted || m_thread == nullptr) {
    SetError(r, TM_ERR_GPS_NOT_STARTED);
    return false;
  }
  // This is also the answer for a worker that has already ended by itself, since it clears the
  // flag on its way out.
  if (!r.monitorRegistered) {
    SetError(r, TM_ERR_GPS_NOT_REGISTERED);
    return false;
  }
  r.run = 0;
  SetEvent(r.stop);
  switch (WaitForSingleObject(m_thread, GPS_STOP_WAIT_MS)) {
    case WAIT_OBJECT_0:
      r.monitorRegistered = 0;
      m_running = false;
      return true;
    // A timeout leaves m_thread and m_running as they are: the worker may still be at work, and
    // the handle is needed to wait for it again.
    case WAIT_TIMEOUT:
      SetError(r, TM_ERR_THREAD_WAIT_TIMEOUT);
      return false;
    case WAIT_FAILED:
      SetError(r, TM_ERR_THREAD_WAIT_FAILED);
      return false;
    default:
      SetError(r, TM_ERR_THREAD_WAIT_UNEXPECTED);
      return false;
  }
}

DWORD GPSModule::GPSMod_GetLastError() const { return g_gps.lastError; }

DWORD WINAPI GPSModule::GPSMonitorThread(LPVOID parameter) {
  auto* record = static_cast<GpsRecord*>(parameter);
  if (record == nullptr) return TM_ERR_GPS_RECORD_NOT_STARTED;
  GpsRecord& r = *record;
  if (!r.monitorStarted) {
    SetError(r, TM_ERR_GPS_RECORD_NOT_STARTED);
    return TM_ERR_GPS_RECORD_NOT_STARTED;
  }
  if (LocationRegisterForReport(r.location, r.newReport, r.second, &LOCATION_REPORT_TYPE_POSITION, 0) != 0) {
    SetError(r, TM_ERR_GPS_REGISTER);
    return TM_ERR_GPS_REGISTER;
  }
  while (r.run) {
    // Set inside the loop, so a run flag cleared before the first pass, as the destructor may do,
    // leads straight to unregistering without this flag ever rising.
    r.monitorRegistered = 1;
    // The stop comes first, because the wait reports the lowest signalled index: with both events
    // set, index 0 wins and no further report is fetched.
    const HANDLE waits[] = {r.stop, r.newReport};
    switch (WaitForMultipleObjects(2, waits, FALSE, GPS_MONITOR_WAIT_MS)) {
      case WAIT_OBJECT_0:
        r.run = 0;
        break;
      case WAIT_OBJECT_0 + 1:
        OnNewReport(r);
        break;
      case WAIT_TIMEOUT:
        OnQuiet(r);
        break;
      default:
        SetError(r, TM_ERR_WAIT_MULTIPLE_FAILED);
        r.run = 0;
        break;
    }
  }
  if (LocationUnRegisterForReport(r.location, &LOCATION_REPORT_TYPE_POSITION, 0) != 0) {
    SetError(r, TM_ERR_GPS_UNREGISTER);
  }
  r.monitorRegistered = 0;
  return 0;
}

// ---- getters ---------------------------------------------------------------------

DWORD GPSModule::GPSMod_GetLatitude(double* out) const {
  return ValidField(out, GPS_VALID_LATITUDE, [](const Position& p) { return p.F64(GPS_POS_LATITUDE); });
}

DWORD GPSModule::GPSMod_GetLongitude(double* out) const {
  return ValidField(out, GPS_VALID_LONGITUDE, [](const Position& p) { return p.F64(GPS_POS_LONGITUDE); });
}

DWORD GPSModule::GPSMod_GetAltitude(float* out) const {
  return ValidField(out, GPS_VALID_ALTITUDE, [](const Position& p) { return p.F32(GPS_POS_ALTITUDE); });
}

DWORD GPSModule::GPSMod_GetSpeed(float* out) const {
  return ValidField(out, GPS_VALID_SPEED, [](const Position& p) { return p.F32(GPS_POS_SPEED); });
}

DWORD GPSModule::GPSMod_GetSatelliteCount(DWORD* out) const {
  return ValidField(out, GPS_VALID_SATELLITES, [](const Position& p) { return p.U32(GPS_POS_SATELLITES); });
}

DWORD GPSModule::GPSMod_GetHDOP(float* out) const {
  return ValidField(out, GPS_VALID_HDOP, [](const Position& p) { return p.F32(GPS_POS_HDOP); });
}

DWORD GPSModule::GPSMod_GetVDOP(float* out) const {
  return ValidField(out, GPS_VALID_VDOP, [](const Position& p) { return p.F32(GPS_POS_VDOP); });
}

DWORD GPSModule::GPSMod_GetHeading(float* out) const {
  return ValidField(out, GPS_VALID_HEADING, [](const Position& p) { return p.F32(GPS_POS_HEADING); });
}

DWORD GPSModule::GPSMod_GetUTCTime(SYSTEMTIME* out) const {
  if (out == nullptr) return TM_ERR_MISSING_ARGUMENT;
  const Position p = Copy();
  // Stricter than the other getters: without a 3D fix the time is refused even when its valid bit
  // is set.
  if (p.U32(GPS_POS_FIX_TYPE) != GPS_FIX_3D) return TM_ERR_GPS_NO_3D_FIX;
  if (!p.Has(GPS_VALID_UTC)) return TM_ERR_GPS_NOT_VALID;
  *out = p.Utc();
  return TM_SUCCESS;
}

// There is no valid bit to test here: after the position is emptied the answer is success with 0.
// Only the first byte of the stored little-endian value is returned, so 01 00 00 00 gives 1.
DWORD GPSModule::GPSMod_GetFixQuality(BYTE* out) const {
  if (out == nullptr) return TM_ERR_MISSING_ARGUMENT;
  *out = Copy().bytes[GPS_POS_FIX_QUALITY];
  return TM_SUCCESS;
}

// Success does not mean that there is a position. Values without a valid bit, and fixIndicator for
// a fix type other than 2D or 3D, keep what the caller's structure held; out->valid tells which
// values are new.
DWORD GPSModule::GPSMod_GetSnapshot(GpsPositionSnapshot* out) const {
  if (out == nullptr) return TM_ERR_MISSING_ARGUMENT;
  const Position p = Copy();
  DWORD valid = 0;
  if (p.Has(GPS_VALID_LATITUDE)) {
    out->latitude = p.F64(GPS_POS_LATITUDE);
    valid |= GPS_SNAPSHOT_LATITUDE;
  }
  if (p.Has(GPS_VALID_LONGITUDE)) {
    out->longitude = p.F64(GPS_POS_LONGITUDE);
    valid |= GPS_SNAPSHOT_LONGITUDE;
  }
  if (p.Has(GPS_VALID_HEADING)) {
    out->heading = p.F32(GPS_POS_HEADING);
    valid |= GPS_SNAPSHOT_HEADING;
  }
  if (p.Has(GPS_VALID_ALTITUDE)) {
    out->altitude = p.F32(GPS_POS_ALTITUDE);
    valid |= GPS_SNAPSHOT_ALTITUDE;
  }
  out->valid = valid;
  const DWORD fixType = p.U32(GPS_POS_FIX_TYPE);
  out->fixType = fixType;
  if (fixType == GPS_FIX_2D) out->fixIndicator = 2;
  if (fixType == GPS_FIX_3D) out->fixIndicator = 1;
  return TM_SUCCESS;
}

DWORD GPSModule::GPSMod_GetTrackingRecord(GpsTrackingRecord* out) const {
  if (out == nullptr) return TM_ERR_MISSING_ARGUMENT;
  const Position p = Copy();
  *out = GpsTrackingRecord{};
  BYTE valid = 0;
  if (p.Has(GPS_VALID_LATITUDE)) {
    out->latitude = p.F64(GPS_POS_LATITUDE);
    valid |= GPS_TRACK_LATITUDE;
  }
  if (p.Has(GPS_VALID_LONGITUDE)) {
    out->longitude = p.F64(GPS_POS_LONGITUDE);
    valid |= GPS_TRACK_LONGITUDE;
  }
  if (p.Has(GPS_VALID_ALTITUDE)) {
    out->altitude = p.F32(GPS_POS_ALTITUDE);
    valid |= GPS_TRACK_ALTITUDE;
  }
  if (p.Has(GPS_VALID_SATELLITES)) {
    out->satellites = p.U32(GPS_POS_SATELLITES);
    valid |= GPS_TRACK_SATELLITES;
  }
  if (p.Has(GPS_VALID_UTC)) {
    out->utc = p.Utc();
    valid |= GPS_TRACK_UTC;
  }
  out->fixQuality = p.U32(GPS_POS_FIX_QUALITY);
  out->valid = valid;
  // The record is filled even with the error answer. It was cleared first, so fields without a
  // valid bit read as in a fresh GpsTrackingRecord, unlike in GPSMod_GetSnapshot.
  return out->fixQuality == 0 ? TM_ERR_GPS_NO_FIX_QUALITY : TM_SUCCESS;
}
