// MissionSummaryEventPresenter: the mission summary of the mission module.
// It keeps one summary record per mission, refreshed once a second by its
// summary updater while the mission runs; freezes a copy of it for every
// real-time driving event (function 81) and queues the event (function 84)
// for its events handler, which shows the popup and writes the event
// report; and writes the mission summary report when the mission ends.
// While a mission runs, its recovery actions thread keeps a candidate
// summary of the mission so far in "\tmp\TQVRecovered\" (sent at the next
// start should the mission never end) and saves changed HMI settings.
//
// Threads: module messages (configure, start, stop, mission start and
// end) arrive on the main thread or the configuring thread; functions 77
// to 84 run on each caller's thread (the algorithm notifiers, the popup
// module, the presenter's own three threads). Two locks guard the state:
// the summary lock (records, frozen records, missions, score arrays) and
// the event-list lock (pending events, event mission); no path holds both.
// The summary lock is recursive: the recovery cycle holds it while its
// function 78 comes back through the callback on the same thread.
#pragma once

#include "report_writer.h"

#include <tqv/config_records.h>
#include <tqv/framework.h>
#include <tqv/mission_summary.h>
#include <tqv/shared_types.h>

#include <algo/algo_types.h>

#include <atomic>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

// A popup record as the events handler builds it (thirteen words) and the
// target word the popup module writes after it; kept per token while a
// display or the cluster has to confirm the popup.
struct _tagEvtRepConfirmationStruct {
  DWORD popup[13];
  DWORD target;  // 1 instrument cluster, 2 head-unit display, 3 both
};
static_assert(sizeof(_tagEvtRepConfirmationStruct) == 56);

// Words of the popup record.
enum PopupWord : size_t {
  POPUP_EVENT_ID = 0,
  POPUP_SETTINGS_ID = 1,
  POPUP_TOKEN_VALID = 2,
  POPUP_TOKEN = 3,
  POPUP_ON_CLUSTER = 4,
  POPUP_ON_DISPLAY = 7,
  POPUP_REPORT_FLAG = 8,
  POPUP_REPORT_MODE = 9,
  POPUP_KIND = 10,
  POPUP_DIRECTION = 11,
  POPUP_GEAR = 12,
};

// The popup words are those of the shared popup request, the target its 14th.
static_assert(sizeof(_tagEvtRepConfirmationStruct::popup) == sizeof(HmiPopupRequest));
static_assert(offsetof(_tagEvtRepConfirmationStruct, target) == HMI_POPUP_REQUEST_WORDS * sizeof(DWORD));
static_assert(offsetof(HmiPopupRequest, popupId) == POPUP_SETTINGS_ID * sizeof(DWORD));
static_assert(offsetof(HmiPopupRequest, frozenInfo) == POPUP_TOKEN_VALID * sizeof(DWORD));
static_assert(offsetof(HmiPopupRequest, token) == POPUP_TOKEN * sizeof(DWORD));
static_assert(offsetof(HmiPopupRequest, showOnIc) == POPUP_ON_CLUSTER * sizeof(DWORD));
static_assert(offsetof(HmiPopupRequest, showOnDisplay) == POPUP_ON_DISPLAY * sizeof(DWORD));
static_assert(offsetof(HmiPopupRequest, reportFlag) == POPUP_REPORT_FLAG * sizeof(DWORD));
static_assert(offsetof(HmiPopupRequest, kind) == POPUP_KIND * sizeof(DWORD));
static_assert(offsetof(HmiPopupRequest, gearDirection) == POPUP_DIRECTION * sizeof(DWORD));

// A worker thread of the presenter with its events: started with a stop
// event and stopped by signalling it and waiting at most 4000 ms.
struct SummaryThread {
  HANDLE thread = nullptr;
  std::vector<HANDLE> events;  // [0] is the stop event
  std::atomic<bool> running{false};
  std::atomic<bool> ended{false};
};

class MissionSummaryEventPresenter : public CBasePresenter {
 public:
  MissionSummaryEventPresenter();
  ~MissionSummaryEventPresenter() override;

  DWORD Init(HWND facadeWindow) override;
  DWORD HandleMessage(UINT messageId, LPARAM data) override;
  DWORD HandleFunction(DWORD functionId, void* parameter) override;
  void SetCallback(FxCallback callback) override;
  DWORD Configure() override;
  void Deinit() override;

  // Tests: whether the three threads run.
  bool UpdaterRunning() const { return m_updater.running; }
  bool HandlerRunning() const { return m_handler.running; }
  bool RecoveryRunning() const { return m_recovery.running; }

 private:
  struct ScoreLists {
    std::vector<VarX> tqv, vkr, summary;
    DWORD tqvCount = 0, vkrCount = 0;
    bool tqvKnown = false, vkrKnown = false;
    bool tqvAllocated = false, vkrAllocated = false, summaryAllocated = false;
    bool tqvFilled = false, vkrFilled = false;
  };

  // ---- start, stop, missions
  DWORD Start();
  DWORD AllocateScoreLists();
  void ReleaseScoreLists();
  void ReadDeviceId();
  void ReadVersions();
  DWORD Stop();
  DWORD OnMissionStart(const DWORD* missionId);
  DWORD OnMissionEnd();
  // `missingLine` (may be null) is logged with each item not found.
  DWORD FillScores(ScoreLists* lists, const wchar_t* missingLine = nullptr);
  MissionSummaryRecord NewRecord(DWORD missionId) const;

  // ---- functions 77 to 84
  DWORD GetDetails(MissionSummaryRecord* record, DWORD timingFunction);
  DWORD DeleteSummary(const DWORD* missionId);
  DWORD GetMissionId(DWORD* missionId);
  DWORD Freeze(DWORD* word);
  DWORD ClearEvent(const DWORD* token);
  DWORD ClearAllEvents();
  DWORD PushEvent(const _tagRealTimeEventInfo* event);

  // ---- summary updater
  DWORD StartUpdater();
  DWORD StopUpdater();
  static DWORD UpdaterThread(LPVOID self);
  DWORD RunUpdater();
  void Refresh();
  void EndOfMission();
  ReportDevice Device();

  // ---- events handler
  DWORD StartHandler();
  DWORD StopHandler();
  static DWORD HandlerThread(LPVOID self);
  DWORD RunHandler();
  void OnWakeUp(std::map<DWORD, _tagEvtRepConfirmationStruct>* confirmations);
  void OnConfirmation(size_t index, DWORD token, std::map<DWORD, _tagEvtRepConfirmationStruct>* confirmations);
  bool WriteEventWithClearing(const _tagEvtRepConfirmationStruct& popup);
  void ClearToken(const _tagEvtRepConfirmationStruct& popup);

  // ---- recovery actions
  // What the recovery thread keeps from cycle to cycle.
  struct RecoveryState {
    std::wstring candidate;  // the remembered candidate; empty: none
    SettingsBlock settings{};
    bool settingsSaved = false;
  };
  DWORD StartRecovery();
  DWORD StopRecovery();
  static DWORD RecoveryThread(LPVOID self);
  DWORD RunRecovery();
  void RecoveryCycle(RecoveryState* state);
  void ForgetCandidate(RecoveryState* state);
  void WatchSettings(RecoveryState* state);
  void VKRAndTQVScoreListContent();
  DWORD FillSummaryScoresReportForRecoveryActions();
  DWORD CreateRecoveredMissionSummaryReport(DWORD missionId, wchar_t* path, size_t pathChars, bool* created);

  // Creates the thread's events (unnamed, or by name), publishes them under
  // the lock of those who signal them and starts the thread.
  DWORD StartThread(SummaryThread* worker, const std::vector<const wchar_t*>& eventNames,
                    CRITICAL_SECTION* signallers, LPTHREAD_START_ROUTINE procedure);
  DWORD StopThread(SummaryThread* worker, CRITICAL_SECTION* signallers, const wchar_t* timeoutLine,
                   const wchar_t* failedLine);
  DWORD Call(DWORD functionId, void* parameter) const;

  std::atomic<bool> m_initialized{false};
  InfoItemRef m_connectionItems{};
  DWORD m_itemCount = 0;
  ScoreLists m_endLists;       // under the summary lock
  ScoreLists m_recoveryLists;  // the recovery cycle's own, under the summary lock

  wchar_t m_deviceId[kSummaryDeviceIdChars] = {};
  bool m_deviceValid = false;
  DWORD m_vkrBuild = 0;
  DWORD m_tqvBuild = 0;
  bool m_versionsRead = false;

  CRITICAL_SECTION m_summaryLock;
  DWORD m_nextToken = 0;
  DWORD m_summaryMission = 0;
  bool m_summaryMissionValid = false;
  DWORD m_recoveryMission = 0;
  bool m_recoveryMissionValid = false;
  std::map<DWORD, MissionSummaryRecord> m_records;
  std::map<DWORD, MissionSummaryRecord> m_frozen;

  CRITICAL_SECTION m_eventLock;
  std::vector<_tagRealTimeEventInfo> m_pending;
  DWORD m_eventMission = 0;
  bool m_eventsEnabled = false;

  SummaryThread m_updater;  // events: stop, mission start, mission end
  SummaryThread m_handler;  // events: stop, wake-up, then the five popup notices
  SummaryThread m_recovery;  // events: stop, mission start, mission end
  DWORD m_pollingPeriodMs = 0;  // fixed when the recovery thread starts
};

// The presenter as the mission facade creates it (null when out of memory).
CBasePresenter* NewMissionSummaryEventPresenter();
