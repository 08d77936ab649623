// CGPSPresenter: the GPS signal map, the monitor's start and stop, and the
// GPS function calls with their size rules.
#include <acquisition/data_acquisition_facade.h>

#include "presenter_texts.h"

#include <cstring>
#include <new>

CGPSPresenter::~CGPSPresenter() { Deinit(); }

DWORD CGPSPresenter::Init(HWND facadeWindow) {
  m_hFacadeWindow = facadeWindow;
  m_module.reset(new (std::nothrow) GPSModule());
  // Without a working module nothing is subscribed; every start fails.
  if (m_module && m_module->GPSMod_IsInitialised()) {
    (void)Subscribe(TM_INT_STARTMISSION);
    (void)Subscribe(TM_INT_ENDMISSION);
  }
  return TM_SUCCESS;
}

// Resetting the module runs its destructor, which stops the worker and may wait for it, so this
// call can block. Without a module it returns early, so the destructor's call after an explicit
// Deinit leaves the subscriptions alone.
void CGPSPresenter::Deinit() {
  m_hFacadeWindow = nullptr;
  m_signals.clear();
  if (!m_module) return;
  m_module.reset();
  Unsubscribe(TM_INT_STARTMISSION);
  Unsubscribe(TM_INT_ENDMISSION);
}

DWORD CGPSPresenter::HandleMessage(UINT messageId, LPARAM /*data*/) {
  if (!IsModuleMessage(messageId)) return TM_ERR_GENERIC_ERROR;
  switch (messageId) {
    // Mission messages are accepted without any action; the monitor follows only the start and
    // stop module messages.
    case TM_INT_STARTMISSION:
    case TM_INT_ENDMISSION:
      return TM_SUCCESS;
    case TM_INT_CONFIGUREMODULE:
      return Configure();
    case TM_INT_STARTMODULE:
      return StartMonitor();
    case TM_INT_STOPMODULE:
      return StopMonitor();
    default:
      return TM_ERR_GENERIC_ERROR;
  }
}

DWORD CGPSPresenter::StartMonitor() {
  if (m_module && m_module->GPSMod_StartGPSMonitor()) return TM_SUCCESS;
  OutputDebugStringW(dacq_texts::kGpsStartFailed);
  // The module's last error is passed on, so the reason is still visible here;
  // CDataAcquisitionFacade::Command turns any failure into TM_ERR_GENERIC_ERROR.
  return m_module ? m_module->GPSMod_GetLastError() : TM_ERR_GPS_NOT_STARTED;
}

DWORD CGPSPresenter::StopMonitor() {
  if (m_module && m_module->GPSMod_StopGPSMonitor()) return TM_SUCCESS;
  OutputDebugStringW(dacq_texts::kGpsStopFailed);
  return m_module ? m_module->GPSMod_GetLastError() : TM_ERR_GPS_NOT_STARTED;
}

DWORD CGPSPresenter::Configure() {
  // The head of the list lives on this stack, and further nodes hang on its next pointer.
  // FreeSettings runs on both ways out, since a callback that failed may have linked some nodes
  // already.
  GpsSignalSetting first{};
  if (m_pfnCallback == nullptr || m_pfnCallback(FX_GETCONFIG_GPSMODULE, &first) != TM_SUCCESS) {
    FreeSettings(&first);
    return TM_ERR_GENERIC_ERROR;
  }
  for (const GpsSignalSetting* node = &first; node != nullptr; node = node->next) {
    const auto number = static_cast<DWORD>(node->id);
    // A number already present keeps its first entry.
    m_signals.emplace(number, GpsSignalEntry{node->max, node->min, static_cast<DWORD>(node->reserved),
                                             static_cast<DWORD>(node->gpsKind)});
    (void)RegisterAsPublisher(number);
  }
  // The nodes may go only now, because the loop above reads next from each of them.
  FreeSettings(&first);
  return TM_SUCCESS;
}

DWORD CGPSPresenter::HandleFunction(DWORD functionId, void* parameter) {
  static constexpr struct {
    DWORD function;
    DWORD kind;
  } kKinds[] = {
      {FX_GPS_GET_POSITIONSNAPSHOT, GPS_KIND_SNAPSHOT}, {FX_GPS_GET_LATITUDE, GPS_KIND_LATITUDE},
      {FX_GPS_GET_LONGITUDE, GPS_KIND_LONGITUDE},      {FX_GPS_GET_ELEVATION, GPS_KIND_ELEVATION},
      {FX_GPS_GET_SPEED, GPS_KIND_SPEED},              {FX_GPS_GET_SATELLITES, GPS_KIND_SATELLITES},
      {FX_GPS_GET_HGDOP, GPS_KIND_HGDOP},              {FX_GPS_GET_VGDOP, GPS_KIND_VGDOP},
      {FX_GPS_GET_UTC, GPS_KIND_UTC},                  {FX_GPS_GET_HEADING, GPS_KIND_HEADING},
      {FX_GPS_GET_FIXQUALITY, GPS_KIND_FIXQUALITY},    {FX_GPS_GET_TRACKINGRECORD, GPS_KIND_TRACKINGRECORD},
  };
  // This call has no SignalValueRequest and so no size to check: the caller must provide room for
  // a whole SYSTEMTIME.
  if (functionId == FX_GPS_GET_UTCTIME) {
    // The parameter is the date-time buffer itself.
    if (parameter == nullptr) return TM_ERR_MISSING_ARGUMENT;
    if (!m_module) return TM_ERR_GPS_NOT_STARTED;
    return m_module->GPSMod_GetUTCTime(static_cast<SYSTEMTIME*>(parameter));
  }
  DWORD kind = 0;
  if (functionId == FX_DACQ_GET_SIGNALVALUE) {
    if (parameter == nullptr) return TM_ERR_GENERIC_ERROR;
    const auto* request = static_cast<const SignalValueRequest*>(parameter);
    // Callers count signals from SIGNAL_ID_BASE, the map by the configured number: id
    // SIGNAL_ID_BASE + 7 finds the entry stored under 7.
    auto entry = m_signals.find(request->id - SIGNAL_ID_BASE);
    if (entry == m_signals.end()) return TM_NOT_MINE_2;
    kind = entry->second.kind;
  } else {
    for (const auto& k : kKinds) {
      if (k.function == functionId) kind = k.kind;
    }
    // Kind 0 marks a function the table lacks. This test precedes the null check, so a foreign
    // function is answered TM_NOT_MINE even without a parameter. The facade asks the CAN presenter
    // first, so this answer goes back to the facade's caller.
    if (kind == 0) return TM_NOT_MINE;
    if (parameter == nullptr) return TM_ERR_GENERIC_ERROR;
  }
  return ReadKind(kind, *static_cast<const SignalValueRequest*>(parameter));
}

// Serves the float getters in two widths, chosen by request.size alone. A size under 4 gives
// TM_ERR_LIST_COUNT_MISMATCH; another unsupported size gives TM_ERR_LIST_NO_BUFFER, the same
// answer as a null buffer.
DWORD CGPSPresenter::ReadFloat(DWORD (GPSModule::*getter)(float*) const, const SignalValueRequest& request) const {
  if (request.size < 4) return TM_ERR_LIST_COUNT_MISMATCH;
  if (request.size != GPS_SIZE_STORED_FLOAT && request.size != GPS_SIZE_WIDENED_DOUBLE) return TM_ERR_LIST_NO_BUFFER;
  if (request.buffer == nullptr) return TM_ERR_LIST_NO_BUFFER;
  if (!m_module) return TM_ERR_GPS_NOT_STARTED;
  // The getter fills a local first, so a refused read leaves the caller's buffer untouched.
  float value = 0;
  const DWORD answer = (m_module.get()->*getter)(&value);
  if (answer != TM_SUCCESS) return answer;
  if (request.size == GPS_SIZE_STORED_FLOAT) {
    std::memcpy(request.buffer, &value, sizeof value);
  } else {
    // Widening keeps the float's exact value and adds no precision: a stored 0.1f arrives as about
    // 0.10000000149.
    const double widened = value;
    std::memcpy(request.buffer, &widened, sizeof widened);
  }
  return TM_SUCCESS;
}

DWORD CGPSPresenter::ReadKind(DWORD kind, const SignalValueRequest& request) const {
  // Minimum (or exact) size of each kind that takes one size only.
  const DWORD size = request.size;
  void* buffer = request.buffer;
  // The order of the tests decides which error wins: a wrong size hides a null buffer, and both
  // hide a missing module. After TM_SUCCESS the cases below may use buffer and m_module without
  // further tests.
  auto sized = [&](bool fits) -> DWORD {
    if (!fits) return TM_ERR_LIST_COUNT_MISMATCH;
    if (buffer == nullptr) return TM_ERR_LIST_NO_BUFFER;
    if (!m_module) return TM_ERR_GPS_NOT_STARTED;
    return TM_SUCCESS;
  };
  DWORD answer = TM_SUCCESS;
  switch (kind) {
    case GPS_KIND_LATITUDE:
      if ((answer = sized(size >= 8)) != TM_SUCCESS) return answer;
      return m_module->GPSMod_GetLatitude(static_cast<double*>(buffer));
    case GPS_KIND_LONGITUDE:
      if ((answer = sized(size >= 8)) != TM_SUCCESS) return answer;
      return m_module->GPSMod_GetLongitude(static_cast<double*>(buffer));
    case GPS_KIND_UTC:
      if ((answer = sized(size >= sizeof(SYSTEMTIME))) != TM_SUCCESS) return answer;
      return m_module->GPSMod_GetUTCTime(static_cast<SYSTEMTIME*>(buffer));
    case GPS_KIND_ELEVATION:
      return ReadFloat(&GPSModule::GPSMod_GetAltitude, request);
    case GPS_KIND_SPEED:
      return ReadFloat(&GPSModule::GPSMod_GetSpeed, request);
    case GPS_KIND_HGDOP:
      return ReadFloat(&GPSModule::GPSMod_GetHDOP, request);
    case GPS_KIND_VGDOP:
      return ReadFloat(&GPSModule::GPSMod_GetVDOP, request);
    case GPS_KIND_HEADING:
      return ReadFloat(&GPSModule::GPSMod_GetHeading, request);
    case GPS_KIND_SATELLITES:
      // A missing buffer is the getter's to refuse.
      if (size < 4) return TM_ERR_LIST_COUNT_MISMATCH;
      if (!m_module) return TM_ERR_GPS_NOT_STARTED;
      return m_module->GPSMod_GetSatelliteCount(static_cast<DWORD*>(buffer));
    case GPS_KIND_FIXQUALITY:
      if ((answer = sized(size >= 1)) != TM_SUCCESS) return answer;
      return m_module->GPSMod_GetFixQuality(static_cast<BYTE*>(buffer));
    case GPS_KIND_SNAPSHOT:
      // Structures need their exact size, while the plain values above accept more room than they
      // fill, for example 16 bytes for a latitude.
      if ((answer = sized(size == sizeof(GpsPositionSnapshot))) != TM_SUCCESS) return answer;
      return m_module->GPSMod_GetSnapshot(static_cast<GpsPositionSnapshot*>(buffer));
    case GPS_KIND_TRACKINGRECORD:
      if ((answer = sized(size == sizeof(GpsTrackingRecord))) != TM_SUCCESS) return answer;
      return m_module->GPSMod_GetTrackingRecord(static_cast<GpsTrackingRecord*>(buffer));
    default:
      // Reached by a configured signal whose kind matches none of the cases, since Configure
      // stores kinds unchecked.
      return TM_ERR_LIST_NO_BUFFER;
  }
}
