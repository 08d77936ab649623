// Mission timing: the record archive (last five missions, two 5 x 5 tables
// of fragments), the date-time daemon that keeps the current time from the
// best reference (system clock, tachograph, GPS UTC) and the time presenter
// of the mission/driver module that opens and closes mission records on the
// mission announcements and serves functions 64 to 69.
//
// Threads: messages on the main thread, functions on the callers' threads,
// the daemon's refresh on its own thread; all take the daemon's lock, the
// archive's own lock sits inside it.
#pragma once

#include <tqv/framework.h>
#include <tqv/mission_timing.h>

#include <array>
#include <atomic>
#include <memory>

// Duration of a non-zero millisecond delta; false for 0.
[[nodiscard]] bool ConvertMillisecondDeltaToSystemTime(DWORD deltaMs, MissionDuration* duration);
// start time = end time - (end tick - start tick); false (record left
// invalid) when the delta is 0 or the end time is not a valid time.
[[nodiscard]] bool FixEndTimeBasedOnMillisecondsDelta(MissionTimingRecord* record);
// time += deltaMs, logging why it failed.
[[nodiscard]] bool AddMillisecondsDeltaToCurrentTime(SYSTEMTIME* time, DWORD deltaMs);

class MTimeRecordArchive {
 public:
  static constexpr size_t kFragmentInstances = 2;
  static constexpr size_t kFragmentRows = 5;
  static constexpr size_t kFragmentColumns = 5;

  MTimeRecordArchive();
  ~MTimeRecordArchive();
  MTimeRecordArchive(const MTimeRecordArchive&) = delete;
  MTimeRecordArchive& operator=(const MTimeRecordArchive&) = delete;

  void SetQueueDimension(size_t capacity);
  void ClearFragmentTables();

  // A new zeroed record with the identifier and the start tick; false
  // when one for that mission is archived already. A full queue drops its
  // oldest record.
  bool AddMissionRecord(DWORD missionId, DWORD startTick);
  // The archived record of the mission (a copy); false when none.
  bool GetMissionRecord(DWORD missionId, MissionTimingRecord* record);
  bool PutMissionRecord(const MissionTimingRecord& record);

  bool StartFragment(const FragmentTimingRequest& fragment, DWORD startTick);
  bool EndFragment(const FragmentTimingRequest& fragment, DWORD endTick, DWORD kind, const SYSTEMTIME& endTime);
  bool GetFragment(const FragmentTimingRequest& fragment, MissionTimingRecord* record);

 private:
  MissionTimingRecord* FragmentSlot(const FragmentTimingRequest& fragment, bool logMismatch);

  CRITICAL_SECTION m_lock;
  std::unique_ptr<MissionTimingRecord[]> m_queue;
  std::unique_ptr<MissionTimingRecord[]> m_scratch;
  size_t m_capacity = 0;
  size_t m_count = 0;
  bool m_initialized = false;
  MissionTimingRecord m_fragments[kFragmentInstances][kFragmentRows][kFragmentColumns] = {};
};

class DateTimeDaemon {
 public:
  DateTimeDaemon();
  ~DateTimeDaemon();
  DateTimeDaemon(const DateTimeDaemon&) = delete;
  DateTimeDaemon& operator=(const DateTimeDaemon&) = delete;

  void SetCallback(FxCallback callback) { m_callback.store(callback); }
  // 1174; 1334 already started; 1182 no stop event; 1289 no thread.
  DWORD Start();
  // 1174; 1190 time-out; 1189 failed wait; 1333 not started.
  DWORD Stop();

  DWORD StartMission(DWORD missionId);  // 1174 or 1337
  DWORD EndMission();                   // 1174 or 1338
  DWORD HandleFunction(DWORD functionId, void* parameter);

 private:
  static DWORD WINAPI ThreadProc(LPVOID parameter);
  DWORD Run();
  void Refresh(DWORD tickBeforeWait, DWORD* derivationTick, bool* derivationSet);
  DWORD GetMissionRecord(MissionTimingRecord* record);
  DWORD GetTimeReference(TimeReferenceRecord* record);
  DWORD GetMissionTiming(MissionTimingRecord* record);
  bool CloseRecord(MissionTimingRecord* record);

  std::atomic<FxCallback> m_callback{nullptr};
  std::unique_ptr<MTimeRecordArchive> m_archive;
  bool m_archiveInitialized = false;

  CRITICAL_SECTION m_lock;
  bool m_started = false;
  std::atomic<bool> m_running{false};
  HANDLE m_thread = nullptr;
  HANDLE m_stopEvent = nullptr;
  DWORD m_kind = UTR_NONE;
  SYSTEMTIME m_currentTime = {};
  DWORD m_activeMission = 0;
  bool m_missionActive = false;
};

class SystemTimePresenter : public CBasePresenter {
 public:
  ~SystemTimePresenter() override;
  DWORD Init(HWND facadeWindow) override;
  DWORD HandleMessage(UINT messageId, LPARAM data) override;
  DWORD HandleFunction(DWORD functionId, void* parameter) override;
  void SetCallback(FxCallback callback) override;
  DWORD Configure() override;
  void Deinit() override;

 private:
  std::unique_ptr<DateTimeDaemon> m_daemon;
};
