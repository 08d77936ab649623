// The Verdimark-B information of MissionFragmentInfoModule: the baseline
// pair of odometry and fuel kept in "Verdimark.bin", the current pair read
// every second, and the reset the HMI asks for.
#include "fragment_texts.h"
#include "mission_fragment_info_module.h"

#include <platform/debug.h>
#include <platform/format.h>

namespace {

// One thread keeps two pairs of odometry and fuel in m_verdimark: the current pair, refreshed
// about every second, and the baseline, which is loaded from the file or, failing that, taken from
// the first reading that could be stored. Once both pairs are complete the information becomes
// valid and GetVerdimarkBInfo hands it out. A reset request only sets an event; the same thread
// then makes the current pair the new baseline, so file access stays on one thread.
// m_verdimarkLock guards the pairs against the getter.
constexpr DWORD kVerdimarkPeriodMs = 1000;
constexpr DWORD kVerdimarkStopWaitMs = 4000;
constexpr size_t kValuesLineChars = 260;

void CopyPairToFile(const CanOdometryFuelLevel& pair, VerdimarkBFileRecord* file) {
  file->odometer.Set(pair.odometry);
  file->odometerValid.Set(pair.odometryValid);
  file->fuel.Set(pair.fuelLevel);
  file->fuelValid.Set(pair.fuelLevelValid);
}

CanOdometryFuelLevel PairFromFile(const VerdimarkBFileRecord& file) {
  CanOdometryFuelLevel pair{};
  pair.odometry = file.odometer.Get();
  pair.odometryValid = file.odometerValid.Get();
  pair.fuelLevel = file.fuel.Get();
  pair.fuelLevelValid = file.fuelValid.Get();
  return pair;
}

// Writes "Verdimark.bin" with a pair; the record functions' answer.
DWORD StorePair(const CanOdometryFuelLevel& pair) {
  VerdimarkBFileRecord file{};
  CopyPairToFile(pair, &file);
  return BinaryVerdimarkBInfoDataSerialize(&file);
}

// Both halves must be valid; an odometer reading without a fuel level is no usable baseline.
bool HasCurrentPair(const VerdimarkBInfo& info) {
  return info.current.odometryValid != 0 && info.current.fuelLevelValid != 0;
}

}  // namespace

void MissionFragmentInfoModule::LogVerdimarkBValues() {
  wchar_t line[kValuesLineChars];
  hu::ms_snwprintf(line, kValuesLineChars, kVrmbValues, m_verdimark.baseline.odometry,
                   m_verdimark.baseline.fuelLevel);
  // Ends the line even if the formatted text filled the whole buffer.
  line[kValuesLineChars - 1] = L'\0';
  OutputDebugStringW(line);
  OutputDebugStringW(hu::ms_wformat(kVrmbFuelFlag, static_cast<int>(m_verdimark.baseline.fuelLevelValid)).c_str());
  OutputDebugStringW(
      hu::ms_wformat(kVrmbOdometryFlag, static_cast<int>(m_verdimark.baseline.odometryValid)).c_str());
}

DWORD MissionFragmentInfoModule::StartVerdimarkBInfoUpdaterThread() {
  if (m_verdimarkStarted) return TM_ERR_VERDIMARKB_STARTED;
  m_hVerdimarkStop = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  m_hVerdimarkReset = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  // If only one of the two events could be made, it is closed again, so a failed start leaves
  // nothing behind and can be repeated.
  if (!m_hVerdimarkStop || !m_hVerdimarkReset) {
    if (m_hVerdimarkStop) CloseHandle(m_hVerdimarkStop);
    if (m_hVerdimarkReset) CloseHandle(m_hVerdimarkReset);
    m_hVerdimarkStop = m_hVerdimarkReset = nullptr;
    return TM_ERR_EVENT_CREATION;
  }
  // Cleared before the thread exists, as the thread itself sets it on ending, possibly at once.
  m_verdimarkEnded = false;
  m_hVerdimarkThread = CreateThread(nullptr, 0, &VerdimarkBThreadProc, this, 0, nullptr);
  if (!m_hVerdimarkThread) {
    CloseHandle(m_hVerdimarkStop);
    CloseHandle(m_hVerdimarkReset);
    m_hVerdimarkStop = m_hVerdimarkReset = nullptr;
    return TM_ERR_VERDIMARKB_THREAD;
  }
  m_verdimarkStarted = true;
  return TM_SUCCESS;
}

DWORD MissionFragmentInfoModule::StopVerdimarkBInfoUpdaterThread() {
  if (!m_verdimarkStarted) return TM_ERR_VERDIMARKB_NOT_STARTED;
  SetEvent(m_hVerdimarkStop);
  WaitForSingleObject(m_hVerdimarkThread, kVerdimarkStopWaitMs);
  // Only a thread that reported its end is released. Otherwise the updater still counts as started
  // and a new start is refused. The pairs and their validity stay in either case, so the getter
  // goes on serving the last values after a stop.
  if (m_verdimarkEnded) {
    m_verdimarkStarted = false;
    m_verdimarkEnded = false;
    CloseHandle(m_hVerdimarkThread);
    m_hVerdimarkThread = nullptr;
  }
  CloseHandle(m_hVerdimarkStop);
  CloseHandle(m_hVerdimarkReset);
  m_hVerdimarkStop = m_hVerdimarkReset = nullptr;
  return TM_SUCCESS;
}

DWORD MissionFragmentInfoModule::ResetVerdimarkBInfo() {
  // The ended flag covers a thread that left its loop by itself, for want of a callback or after a
  // failed wait. TM_SUCCESS means that the reset was requested, not that the baseline has changed.
  if (!m_verdimarkStarted || m_verdimarkEnded || !m_hVerdimarkReset) return TM_ERR_VERDIMARKB_NOT_RUNNING;
  SetEvent(m_hVerdimarkReset);
  return TM_SUCCESS;
}

DWORD MissionFragmentInfoModule::GetVerdimarkBInfo(VerdimarkBInfo* info) {
  if (!info) return TM_ERR_MISSING_ARGUMENT;
  *info = VerdimarkBInfo{};
  std::lock_guard<std::mutex> hold(m_verdimarkLock);
  // The caller's record was cleared above, so after this error it holds no values from an earlier
  // call.
  if (!m_verdimark.valid) return TM_ERR_VERDIMARKB_NOT_VALID;
  *info = m_verdimark;
  return TM_SUCCESS;
}

DWORD WINAPI MissionFragmentInfoModule::VerdimarkBThreadProc(LPVOID self) {
  auto* module = static_cast<MissionFragmentInfoModule*>(self);
  const DWORD result = module->RunVerdimarkBUpdater();
  module->m_verdimarkEnded = true;
  return result;
}

DWORD MissionFragmentInfoModule::RunVerdimarkBUpdater() {
  if (!m_pfnCallback) return TM_ERR_NO_THREAD_PARAMETER;
  const HANDLE events[] = {m_hVerdimarkStop, m_hVerdimarkReset};
  // Belongs to one run of the thread: after a stop and a new start the baseline is read from the
  // file again.
  bool baselineLoaded = false;
  for (;;) {
    // The time-out is the clock of the updates. The first one comes a second after the start, and
    // a reset begins a new full second. If both events are set, the stop is reported first.
    const DWORD waited = WaitForMultipleObjects(2, events, FALSE, kVerdimarkPeriodMs);
    if (waited == WAIT_OBJECT_0) return TM_SUCCESS;
    if (waited == WAIT_OBJECT_0 + 1) {
      ResetVerdimarkBBaseline();
    } else if (waited == WAIT_TIMEOUT) {
      UpdateVerdimarkB(baselineLoaded);
    } else {
      return TM_ERR_THREAD_WAIT_FAILED;
    }
  }
}

void MissionFragmentInfoModule::UpdateVerdimarkB(bool& baselineLoaded) {
  // Tried again on every update until an identifier is found, so storage that was not readable at
  // creation gets further chances.
  if (!IsDeviceIdentifierKnown()) ComputeDeviceIdentifier();

  CanOdometryFuelLevel reading{};
  // The callback runs outside the lock, so a slow answer does not hold up the getter. After a
  // failed call the previous current pair stays in place.
  const bool current = m_pfnCallback(FX_CAN_GET_ODOMETRY_FUEL, &reading) == TM_SUCCESS;
  if (current) {
    std::lock_guard<std::mutex> hold(m_verdimarkLock);
    m_verdimark.current = reading;
  }

  if (!baselineLoaded) {
    VerdimarkBFileRecord file{};
    const DWORD read = BinaryVerdimarkBInfoDataDeserialize(&file);
    if (read == RECORD_OK) {
      std::lock_guard<std::mutex> hold(m_verdimarkLock);
      m_verdimark.baseline = PairFromFile(file);
      baselineLoaded = true;
      OutputDebugStringW(kVrmbDeserialized);
      LogVerdimarkBValues();
    } else if (current) {
      const DWORD written = StorePair(reading);
      // The reading becomes the baseline only after it was stored, so a failed write leaves
      // baselineLoaded false and the next update starts over with the file.
      if (written != RECORD_OK) {
        OutputDebugStringW(hu::ms_wformat(kVrmbSerializeError, static_cast<int>(written)).c_str());
      } else {
        std::lock_guard<std::mutex> hold(m_verdimarkLock);
        m_verdimark.baseline = reading;
        baselineLoaded = true;
        if (read == RECORD_ERR_CANNOT_OPEN) OutputDebugStringW(kVrmbCreated);
        if (read == RECORD_ERR_CRC) OutputDebugStringW(kVrmbReplacedCrc);
        if (read == RECORD_ERR_CANNOT_OPEN || read == RECORD_ERR_CRC) LogVerdimarkBValues();
      }
    }
  }

  std::lock_guard<std::mutex> hold(m_verdimarkLock);
  // All four flags are needed. Once set, the validity is never taken back, so the message appears
  // once, and later failed readings do not withdraw the information.
  if (!m_verdimark.valid && m_verdimark.current.fuelLevelValid && m_verdimark.current.odometryValid &&
      m_verdimark.baseline.fuelLevelValid && m_verdimark.baseline.odometryValid) {
    m_verdimark.valid = 1;
    OutputDebugStringW(kVrmbValiditySet);
  }
}

void MissionFragmentInfoModule::ResetVerdimarkBBaseline() {
  // Held over the file write as well, so the getter sees either the old baseline or the stored new
  // one. LogVerdimarkBValues also relies on it.
  std::lock_guard<std::mutex> hold(m_verdimarkLock);
  if (!HasCurrentPair(m_verdimark)) {
    OutputDebugStringW(kVrmbResetNoData);
    return;
  }
  // The file is written first: after a failed write the baseline in memory remains the old one.
  const DWORD written = StorePair(m_verdimark.current);
  if (written != RECORD_OK) {
    OutputDebugStringW(hu::ms_wformat(kVrmbResetSerializeError, static_cast<int>(written)).c_str());
    return;
  }
  m_verdimark.baseline = m_verdimark.current;
  OutputDebugStringW(kVrmbResetDone);
  LogVerdimarkBValues();
}
