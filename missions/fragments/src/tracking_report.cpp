// The mission tracking report of MissionFragmentInfoModule: the sampler
// takes a GPS sample every period while a mission runs and queues it; the
// flusher owns the mission's report file and writes the queue in batches.
#include "fragment_texts.h"
#include "mission_fragment_info_module.h"

#include <tqv/shared_types.h>

#include <platform/clock.h>
#include <platform/files.h>
#include <platform/format.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Two threads share the work of a report. While a mission runs the sampler waits with a time-out
// of about one period, and each time-out fetches a GPS sample and queues it. The flusher sleeps
// until an event tells it to open the mission's file or to empty the queue into it. The sampler
// passes mission start, full batches, mission end and stop on to the flusher, so the flusher must
// be up before the sampler. m_queueLock guards the queue between the two, m_reportLock the report
// list that GetTrackingReport reads.
constexpr DWORD kSamplerStopExtraMs = 6000;
constexpr DWORD kFlusherStopWaitMs = 3000;
constexpr DWORD kMissionEndWaitMs = 3000;
constexpr size_t kBatchSamples = 4;
constexpr int32_t kMinSatellites = 3;
constexpr DWORD kFlushKeepOpen = 0;
constexpr DWORD kFlushClose = 1;
constexpr uint64_t kTicksPerSecond = 10'000'000;
constexpr uint64_t kTicksAt1970 = 116'444'736'000'000'000;  // 100 ns units since 1601

// Whole seconds since 1970-01-01 00:00:00 UTC; 0 up to that instant.
unsigned long long SecondsSince1970(const SYSTEMTIME& utc) {
  const uint64_t ticks = hu::SystemTimeToTicks(utc);
  // The comparison keeps the unsigned subtraction from wrapping for a clock set before 1970. Ten
  // seconds after that instant the difference is 100,000,000 ticks, which gives 10.
  return ticks > kTicksAt1970 ? (ticks - kTicksAt1970) / kTicksPerSecond : 0;
}

HANDLE NewAutoResetEvent() { return CreateEvent(nullptr, FALSE, FALSE, nullptr); }

void CloseEvents(std::initializer_list<HANDLE*> events) {
  for (HANDLE* event : events) {
    // Handles that were never created are skipped and closed ones become null, so this also serves
    // a half-finished start and a repeated close.
    if (*event) CloseHandle(*event);
    *event = nullptr;
  }
}

bool AllCreated(std::initializer_list<HANDLE> events) {
  for (HANDLE event : events) {
    if (!event) return false;
  }
  return true;
}

}  // namespace

std::string FormatTrackingSample(const GpsTrackingRecord& sample) {
  const unsigned long long time = SecondsSince1970(sample.utc);
  const double lat = sample.latitude;
  const double lon = sample.longitude;
  const double alt = sample.altitude;  // widened to 64 bits, as "%f" takes it
  const int sats = static_cast<int>(sample.satellites);
  // The mask adds up 3 for the position, 4 for the altitude, 8 for the satellites and 16 for the
  // time. Every text has five columns and a missing value leaves its column empty: 27 = 16 + 8 + 3
  // gives time, latitude, longitude, an empty altitude and the satellites. Sums without a case,
  // such as 4 for an altitude without position, give the empty text that FlushSamples skips.
  switch (sample.valid) {
    case 3: return hu::ms_format(",%f,%f,,;", lat, lon);
    case 7: return hu::ms_format(",%f,%f,%f,;", lat, lon, alt);
    case 8: return hu::ms_format(",,,,%d;", sats);
    case 11: return hu::ms_format(",%f,%f,,%d;", lat, lon, sats);
    case 15: return hu::ms_format(",%f,%f,%f,%d;", lat, lon, alt, sats);
    case 16: return hu::ms_format("%I64u,,,,;", time);
    case 19: return hu::ms_format("%I64u,%f,%f,,;", time, lat, lon);
    case 23: return hu::ms_format("%I64u,%f,%f,%f,;", time, lat, lon, alt);
    case 24: return hu::ms_format("%I64u,,,,%d;", time, sats);
    case 27: return hu::ms_format("%I64u,%f,%f,,%d;", time, lat, lon, sats);
    case 31: return hu::ms_format("%I64u,%f,%f,%f,%d;", time, lat, lon, alt, sats);
    default: return {};
  }
}

// ---- operations of the presenter ----------------------------------------------------

DWORD MissionFragmentInfoModule::SetTrackingPeriod(DWORD seconds) {
  // The sampler reads m_periodMs without a lock, so the period may change only while no sampler is
  // started.
  if (m_samplerStarted) return TM_ERR_TRACKING_SAMPLER_STARTED;
  if (seconds == 0) return TM_ERR_TRACKING_ZERO_PERIOD;
  m_periodMs = seconds * 1000;
  m_trackingConfigured = true;
  return TM_SUCCESS;
}

DWORD MissionFragmentInfoModule::StartTrackingSamplingThreads() {
  if (!m_trackingConfigured) return TM_ERR_GENERIC_ERROR;
  // The flusher comes first because the sampler signals its events. If it fails, its error stands
  // in for the sampler's and no sampler is started.
  const DWORD flusher = StartFlusher();
  const DWORD sampler = flusher == TM_SUCCESS ? StartSampler() : flusher;
  if (m_flusherStarted && m_samplerStarted) {
    m_trackingRunning = true;
    return TM_SUCCESS;
  }
  // A flusher without a sampler would have nobody to stop it later, since
  // StopTrackingSamplingThreads works through the sampler.
  if (m_flusherStarted && sampler != TM_SUCCESS) StopFlusher();
  return TM_ERR_GENERIC_ERROR;
}

DWORD MissionFragmentInfoModule::StartFlusher() {
  if (m_flusherStarted) return TM_ERR_TRACKING_FLUSHER_STARTED;
  m_hFlusherStop = NewAutoResetEvent();
  m_hFlusherMissionStart = NewAutoResetEvent();
  m_hFlusherFlush = NewAutoResetEvent();
  m_hFlusherClosed = NewAutoResetEvent();
  if (!AllCreated({m_hFlusherStop, m_hFlusherMissionStart, m_hFlusherFlush, m_hFlusherClosed})) {
    CloseFlusherEvents();
    return TM_ERR_EVENT_CREATION;
  }
  // Cleared before the thread exists: the thread sets this flag when it ends, and clearing it
  // afterwards could wipe out a very quick end.
  m_flusherEnded = false;
  m_hFlusherThread = CreateThread(nullptr, 0, &FlusherThreadProc, this, 0, nullptr);
  if (!m_hFlusherThread) {
    CloseFlusherEvents();
    return TM_ERR_TRACKING_FLUSHER_THREAD;
  }
  m_flusherStarted = true;
  return TM_SUCCESS;
}

DWORD MissionFragmentInfoModule::StartSampler() {
  if (m_samplerStarted) return TM_ERR_TRACKING_SAMPLER_STARTED;
  m_hSamplerStop = NewAutoResetEvent();
  m_hSamplerMissionStart = NewAutoResetEvent();
  m_hSamplerMissionEnd = NewAutoResetEvent();
  if (!AllCreated({m_hSamplerStop, m_hSamplerMissionStart, m_hSamplerMissionEnd})) {
    CloseSamplerEvents();
    return TM_ERR_EVENT_CREATION;
  }
  m_samplerEnded = false;
  m_hSamplerThread = CreateThread(nullptr, 0, &SamplerThreadProc, this, 0, nullptr);
  if (!m_hSamplerThread) {
    CloseSamplerEvents();
    return TM_ERR_TRACKING_SAMPLER_THREAD;
  }
  m_samplerStarted = true;
  return TM_SUCCESS;
}

void MissionFragmentInfoModule::CloseSamplerEvents() {
  CloseEvents({&m_hSamplerStop, &m_hSamplerMissionStart, &m_hSamplerMissionEnd});
}

void MissionFragmentInfoModule::CloseFlusherEvents() {
  CloseEvents({&m_hFlusherStop, &m_hFlusherMissionStart, &m_hFlusherFlush, &m_hFlusherClosed});
}

DWORD MissionFragmentInfoModule::StopTrackingSamplingThreads() {
  if (!m_trackingConfigured) return TM_SUCCESS;
  if (!m_samplerStarted) return TM_ERR_TRACKING_SAMPLER_NOT_STARTED;
  SetEvent(m_hSamplerStop);
  // The sampler stops the flusher before it ends and may wait kFlusherStopWaitMs for it, so the
  // wait here must be longer than that. With a period of 5 seconds it is at most 11 seconds.
  WaitForSingleObject(m_hSamplerThread, m_periodMs + kSamplerStopExtraMs);
  // The flag set by the thread decides, not the result of the wait. While it is missing, the
  // sampler still counts as started and a new start is refused.
  if (m_samplerEnded) {
    m_samplerStarted = false;
    m_samplerEnded = false;
    CloseHandle(m_hSamplerThread);
    m_hSamplerThread = nullptr;
  }
  CloseSamplerEvents();
  m_trackingRunning = false;
  return TM_SUCCESS;
}

// Called by the sampler when it stops, and when the sampler cannot start.
void MissionFragmentInfoModule::StopFlusher() {
  SetEvent(m_hFlusherStop);
  WaitForSingleObject(m_hFlusherThread, kFlusherStopWaitMs);
  if (m_flusherEnded) {
    m_flusherStarted = false;
    m_flusherEnded = false;
    CloseHandle(m_hFlusherThread);
    m_hFlusherThread = nullptr;
  }
  CloseFlusherEvents();
}

DWORD MissionFragmentInfoModule::StartTrackingMission(DWORD missionNumber) {
  if (!m_trackingConfigured || !m_trackingRunning) return TM_ERR_GENERIC_ERROR;
  // Stored before the event is set, because OpenReportFile reads the number on the flusher thread
  // once the signal has been passed on.
  m_trackingMission = missionNumber;
  SetEvent(m_hSamplerMissionStart);
  return TM_SUCCESS;
}

// Waits (bounded) until the flusher wrote what the mission left queued and
// closed its file, so that the mission summary, which handles the end of
// the mission next, copies a complete report.
DWORD MissionFragmentInfoModule::EndTrackingMission() {
  if (!m_trackingConfigured || !m_trackingRunning) return TM_ERR_GENERIC_ERROR;
  // Clears a signal left by an earlier mission whose closing flush came after the wait had run
  // out; otherwise the wait below would return at once. It must come before the mission end is
  // signalled, or it could erase the new answer.
  ResetEvent(m_hFlusherClosed);
  SetEvent(m_hSamplerMissionEnd);
  // The answer is TM_SUCCESS even when this wait runs out.
  WaitForSingleObject(m_hFlusherClosed, kMissionEndWaitMs);
  return TM_SUCCESS;
}

DWORD MissionFragmentInfoModule::GetTrackingReport(TrackingReportRecord* record) {
  if (!record) return TM_ERR_MISSING_ARGUMENT;
  std::lock_guard<std::mutex> hold(m_reportLock);
  // The caller puts the mission number into the record, which is then overwritten as a whole. The
  // copy taken under the lock carries the sample count of the flushes done so far.
  auto it = m_reports.find(record->missionNumber);
  if (it == m_reports.end()) return TM_ERR_NO_TRACKING_REPORT;
  *record = it->second;
  return TM_SUCCESS;
}

// ---- sampler -------------------------------------------------------------------------------

DWORD WINAPI MissionFragmentInfoModule::SamplerThreadProc(LPVOID self) {
  auto* module = static_cast<MissionFragmentInfoModule*>(self);
  const DWORD result = module->RunSampler();
  module->m_samplerEnded = true;
  return result;
}

DWORD MissionFragmentInfoModule::RunSampler() {
  if (!m_pfnCallback) return TM_ERR_NO_THREAD_PARAMETER;
  // When several events are set, the wait reports the lowest index, so a stop goes before a
  // mission start and a start before an end.
  const HANDLE events[] = {m_hSamplerStop, m_hSamplerMissionStart, m_hSamplerMissionEnd};
  bool sampling = false;
  DWORD timeout = INFINITE;
  for (;;) {
    const bool waitWhileSampling = sampling;
    // Outside a mission the wait has no limit, so a time-out can occur only while sampling.
    const DWORD requested = sampling ? timeout : INFINITE;
    const DWORD beforeWait = GetTickCount();
    const DWORD waited = WaitForMultipleObjects(3, events, FALSE, requested);
    const DWORD afterWait = GetTickCount();
    if (waited == WAIT_OBJECT_0) {
      // Done on this thread, so that no sampler is left to signal the flusher's events when
      // StopFlusher closes them.
      if (m_flusherStarted) StopFlusher();
      return TM_SUCCESS;
    }
    if (waited == WAIT_OBJECT_0 + 1) {
      sampling = true;
      SetEvent(m_hFlusherMissionStart);
      // The first time-out of a mission counts no lateness yet.
      const DWORD handling = GetTickCount() - afterWait;
      // The first sample is due one period after the mission start, not at the start itself. The
      // minimum of 1 keeps the subtraction from wrapping when handling took a whole period.
      timeout = m_periodMs > handling ? m_periodMs - handling : 1;
      continue;
    }
    if (waited == WAIT_OBJECT_0 + 2) {
      sampling = false;
      // The datum is set before the event, so the woken flusher reads the right one. If a batch
      // signal is still pending, both merge into one closing flush, which loses nothing because a
      // flush takes the whole queue.
      SetEventData(m_hFlusherFlush, kFlushClose);
      SetEvent(m_hFlusherFlush);
      continue;
    }
    if (waited != WAIT_TIMEOUT) return TM_ERR_THREAD_WAIT_FAILED;
    TakeSample();
    if (waitWhileSampling) {
      // Unsigned on purpose: an early end (an event) makes the lateness huge
      // and the next time-out 1 ms.
      const DWORD lateness = (afterWait - beforeWait) - requested;
      const DWORD handling = GetTickCount() - afterWait;
      // Shortens the next wait by what this round ran over, so that delays do not add up over a
      // mission. With a period of 5000 ms, a wait that ended 10 ms late and 30 ms spent on the
      // sample, the next time-out is 4960 ms.
      timeout = m_periodMs > lateness + handling ? m_periodMs - lateness - handling : 1;
    }
  }
}

void MissionFragmentInfoModule::TakeSample() {
  GpsTrackingRecord sample{};
  SignalValueRequest request{0, &sample, 0, sizeof(GpsTrackingRecord)};
  if (m_pfnCallback(FX_GPS_GET_TRACKINGRECORD, &request) != TM_SUCCESS) return;
  // Too few satellites drop the sample altogether, and so does a count the GPS function left at 0.
  if (static_cast<int32_t>(sample.satellites) < kMinSatellites) return;
  bool batch = false;
  {
    std::lock_guard<std::mutex> hold(m_queueLock);
    // Reached when no file takes the samples: the oldest one makes room, so the queue never grows
    // beyond its limit.
    if (m_queue.size() == kTrackingQueueLimit) m_queue.pop_front();
    m_queue.push_back(sample);
    // Only the step to exactly four signals the flusher. It empties the whole queue, so counting
    // starts again from zero; what is left at the end of a mission goes out with the closing
    // flush.
    batch = m_queue.size() == kBatchSamples;
  }
  if (batch) {
    SetEventData(m_hFlusherFlush, kFlushKeepOpen);
    SetEvent(m_hFlusherFlush);
  }
}

// ---- flusher -------------------------------------------------------------------------------

DWORD WINAPI MissionFragmentInfoModule::FlusherThreadProc(LPVOID self) {
  auto* module = static_cast<MissionFragmentInfoModule*>(self);
  const DWORD result = module->RunFlusher();
  // A stop can come in the middle of a mission, with the file still open. It is closed before the
  // ended flag is set, so whoever sees the flag finds the file finished.
  if (module->m_reportFile) {
    std::fclose(module->m_reportFile);
    module->m_reportFile = nullptr;
  }
  module->m_flusherEnded = true;
  return result;
}

DWORD MissionFragmentInfoModule::RunFlusher() {
  const HANDLE events[] = {m_hFlusherStop, m_hFlusherMissionStart, m_hFlusherFlush};
  for (;;) {
    const DWORD waited = WaitForMultipleObjects(3, events, FALSE, INFINITE);
    if (waited == WAIT_OBJECT_0) return TM_SUCCESS;
    if (waited == WAIT_OBJECT_0 + 1) {
      if (!m_reportFile) OpenReportFile();
    } else if (waited == WAIT_OBJECT_0 + 2) {
      const bool close = GetEventData(m_hFlusherFlush) == kFlushClose;
      FlushSamples(close);
      // Set even if no file was open, so that EndTrackingMission does not sit out its whole wait
      // for a mission without a report.
      if (close) SetEvent(m_hFlusherClosed);
    } else {
      return TM_ERR_THREAD_WAIT_FAILED;
    }
  }
}

void MissionFragmentInfoModule::OpenReportFile() {
  const DWORD mission = m_trackingMission;
  std::lock_guard<std::mutex> hold(m_reportLock);
  // A repeated mission number opens no second file, as "wb" would empty the first one. Its samples
  // stay in the queue.
  if (m_reports.count(mission) != 0) return;  // one report per mission and run
  TrackingReportRecord record{};
  record.missionNumber = mission;
  hu::ms_snprintf(record.fileName, kTrackingFileNameBytes, kTrackingFileFormat, kTrackingFilePrefix,
                  static_cast<int>(mission));
  // Ends the name even if the formatted text filled the whole buffer.
  record.fileName[kTrackingFileNameBytes - 1] = '\0';
  FILE* file = hu::fopen(record.fileName, "wb");
  if (!file) return;
  // Entered only once the file is open, so GetTrackingReport never names a file that could not be
  // created.
  m_reports[mission] = record;
  m_reportFile = file;
  m_reportMission = mission;
}

void MissionFragmentInfoModule::FlushSamples(bool close) {
  if (!m_reportFile) return;  // samples stay queued for the next file
  std::deque<GpsTrackingRecord> batch;
  {
    std::lock_guard<std::mutex> hold(m_queueLock);
    // Swapping keeps the lock short; the sampler can go on queueing while the file is written.
    batch.swap(m_queue);
  }
  for (const GpsTrackingRecord& sample : batch) {
    const std::string text = FormatTrackingSample(sample);
    if (text.empty()) continue;
    std::fwrite(text.data(), 1, text.size(), m_reportFile);
    // Hands each sample to the system at once instead of leaving it in the stream's buffer until
    // the file is closed.
    std::fflush(m_reportFile);
  }
  {
    std::lock_guard<std::mutex> hold(m_reportLock);
    // The entry exists whenever a file is open, because OpenReportFile makes both together, so the
    // index operator creates nothing here.
    m_reports[m_reportMission].sampleCount += static_cast<DWORD>(batch.size());
  }
  if (close) {
    std::fclose(m_reportFile);
    m_reportFile = nullptr;
  }
}
