// The events handler thread: the pending real-time events, the popup each
// one asks for, the event reports written at once or on the confirmation
// of a display or the instrument cluster.
#include "mission_summary_presenter.h"

#include "summary_support.h"
#include "summary_texts.h"

#include <tqv/sort_functions.h>

#include <cstring>

namespace st = summary_text;
using summary_support::Log;

namespace {

// The handler's events in wait order.
enum HandlerEvent : size_t {
  // The order matters twice: each value indexes both the handles waited on and the name list in
  // StartHandler, so the two must change together. When several events are signalled,
  // WaitForMultipleObjects returns the lowest index, so a stop wins over pending work.
  HANDLER_STOP,
  HANDLER_WAKE_UP,
  HANDLER_SHOWN_ON_DISPLAY,
  HANDLER_FAILED_ON_DISPLAY,
  HANDLER_SHOWN_ON_ICLUSTER,
  HANDLER_HIDDEN_ON_ICLUSTER,
  HANDLER_FAILED_VIZREQ_ON_ICLUSTER,
  // Count of the events above, passed to the wait as the number of handles.
  HANDLER_EVENTS,
};

constexpr DWORD kTargetCluster = 1;
constexpr DWORD kTargetDisplay = 2;
constexpr DWORD kTargetBoth = 3;

// An event of this kind skips the popup module and is reported at once.
constexpr DWORD kKindReportOnly = 3;

enum class Outcome { None, ReportNow, Confirm };

// Takes a signed value because the mode travels in a DWORD: -2 arrives as 0xFFFFFFFE and matches
// only after the cast to LONG.
bool ReportModeConfirms(LONG mode) { return mode == 1 || mode == -2; }

// What becomes of an event once the popup module answered.
Outcome Decide(DWORD showResult, const DWORD* popup) {
  const bool report = popup[POPUP_REPORT_FLAG] == 1;
  const auto mode = static_cast<LONG>(popup[POPUP_REPORT_MODE]);
  if (!report) return Outcome::None;
  if (showResult == TM_SUCCESS) {
    if (ReportModeConfirms(mode)) return Outcome::Confirm;
    return mode == 2 ? Outcome::ReportNow : Outcome::None;
  }
  // With no target there is no display to confirm, so the confirming modes report at once too:
  // mode 1 gives Confirm on success but ReportNow here.
  if (showResult == TM_ERR_POPUP_NO_TARGET) {
    return ReportModeConfirms(mode) || mode == 2 ? Outcome::ReportNow : Outcome::None;
  }
  return Outcome::None;  // discarded on its targets, or failed
}

// Target 3 matches either display; a target still 0 matches neither, so a shown confirmation
// writes nothing for it.
bool TargetIncludes(DWORD target, DWORD what) { return target == what || target == kTargetBoth; }

}  // namespace

DWORD MissionSummaryEventPresenter::StartHandler() {
  if (!m_initialized) return TM_ERR_EVENTSHANDLER_NOT_INITIALIZED;
  return StartThread(&m_handler,
                     {nullptr, nullptr, st::kShownOnDisplay, st::kFailedOnDisplay, st::kShownOnICluster,
                      st::kHiddenOnICluster, st::kFailedVizReqOnICluster},
                     &m_eventLock, HandlerThread);
}

DWORD MissionSummaryEventPresenter::StopHandler() {
  if (!m_initialized) return TM_ERR_EVENTSHANDLER_NOT_INITIALIZED;
  if (!m_handler.running) return TM_ERR_GENERIC_ERROR;
  return StopThread(&m_handler, &m_eventLock, st::kHandlerStopTimeout, st::kHandlerStopFailed);
}

// Static entry point for the thread; the presenter must outlive it, since RunHandler works on its
// members.
DWORD MissionSummaryEventPresenter::HandlerThread(LPVOID self) {
  return static_cast<MissionSummaryEventPresenter*>(self)->RunHandler();
}

DWORD MissionSummaryEventPresenter::RunHandler() {
  std::vector<HANDLE> events;
  {
    // The handles are copied so that the endless wait below runs without the event lock.
    SectionLock lock(&m_eventLock);
    events = m_handler.events;
  }
  // Pending confirmations by token; the thread's own.
  std::map<DWORD, _tagEvtRepConfirmationStruct> confirmations;
  DWORD result = TM_SUCCESS;
  for (bool running = true; running;) {
    const DWORD wait = WaitForMultipleObjects(HANDLER_EVENTS, events.data(), FALSE, INFINITE);
    if (wait == WAIT_OBJECT_0 + HANDLER_STOP) {
      running = false;
    } else if (wait == WAIT_OBJECT_0 + HANDLER_WAKE_UP) {
      OnWakeUp(&confirmations);
    } else if (wait > WAIT_OBJECT_0 + HANDLER_WAKE_UP && wait < WAIT_OBJECT_0 + HANDLER_EVENTS) {
      const size_t index = wait - WAIT_OBJECT_0;
      // The signaller attaches the token to the event as its data; it selects the pending
      // confirmation.
      OnConfirmation(index, GetEventData(events[index]), &confirmations);
    } else if (wait == WAIT_FAILED) {
      result = TM_ERR_WAIT_MULTIPLE_FAILED;
      running = false;
    }
  }
  // Set on both ways out of the loop, the stop and the failed wait.
  m_handler.ended = true;
  return result;
}

void MissionSummaryEventPresenter::OnWakeUp(std::map<DWORD, _tagEvtRepConfirmationStruct>* confirmations) {
  _tagRealTimeEventInfo event{};
  {
    // The lock covers only the choice of the event; the calls to other modules below run without
    // it.
    SectionLock lock(&m_eventLock);
    if (!m_eventsEnabled || m_pending.empty()) return;  // pending events wait for a mission
    SortEventVector(&m_pending, 2);
    // Copied before the clear, which destroys the element.
    event = m_pending.front();
    m_pending.clear();  // only the most important one is handled
  }
  _tagEvtRepConfirmationStruct popup{};
  popup.popup[POPUP_EVENT_ID] = event.eventId;
  popup.popup[POPUP_SETTINGS_ID] = event.popupId;
  popup.popup[POPUP_TOKEN_VALID] = event.tokenValid;
  popup.popup[POPUP_TOKEN] = event.token;
  popup.popup[POPUP_KIND] = event.kind;
  popup.popup[POPUP_DIRECTION] = event.shiftDirection;
  popup.popup[POPUP_GEAR] = event.suggestedGear;
  if (Call(FX_SETTINGS_GET_POPUPSETTINGS, popup.popup) != TM_SUCCESS) return;  // no settings: dropped

  Outcome outcome = Outcome::ReportNow;
  if (popup.popup[POPUP_KIND] != kKindReportOnly) {
    popup.target = 0;
    // Decide gets a pointer to the popup array, so it reads the report flag and mode as they stand
    // after the call, including changes made by the popup module.
    outcome = Decide(Call(FX_POPUP_SHOW_EVENT, &popup), popup.popup);
  }
  if (outcome == Outcome::ReportNow) {
    (void)WriteEventWithClearing(popup);
  } else if (outcome == Outcome::Confirm) {
    confirmations->emplace(popup.popup[POPUP_TOKEN], popup);  // the first of a token stays
  }
}

// Copies the frozen summary of the token under the summary lock, then writes the report outside
// it. The token is cleared whether or not a report was written; true means written, even if
// queueing the file failed.
bool MissionSummaryEventPresenter::WriteEventWithClearing(const _tagEvtRepConfirmationStruct& popup) {
  MissionSummaryRecord frozen{};
  bool found = false;
  {
    SectionLock lock(&m_summaryLock);
    const auto entry = m_frozen.find(popup.popup[POPUP_TOKEN]);
    if (entry != m_frozen.end()) {
      frozen = entry->second;
      found = true;
    }
  }
  bool written = false;
  if (found) {
    QueueElement queue{};
    if (WriteEventReport(m_pfnCallback, Device(), &frozen, &queue) == TM_SUCCESS) {
      (void)Call(FX_TXRX_QUEUE_FILE, &queue);
      written = true;
    }
  }
  ClearToken(popup);
  return written;
}

void MissionSummaryEventPresenter::ClearToken(const _tagEvtRepConfirmationStruct& popup) {
  if (popup.popup[POPUP_TOKEN_VALID] == 0) return;
  DWORD token = popup.popup[POPUP_TOKEN];
  (void)Call(FX_MISSIONSUMMARY_CLEAR_EVT_INFO, &token);
}

void MissionSummaryEventPresenter::OnConfirmation(size_t index, DWORD token,
                                                  std::map<DWORD, _tagEvtRepConfirmationStruct>* confirmations) {
  const auto entry = confirmations->find(token);
  if (entry != confirmations->end()) {
    const _tagEvtRepConfirmationStruct popup = entry->second;
    switch (index) {
      case HANDLER_SHOWN_ON_DISPLAY:
      case HANDLER_SHOWN_ON_ICLUSTER: {
        const DWORD shownOn = index == HANDLER_SHOWN_ON_DISPLAY ? kTargetDisplay : kTargetCluster;
        // For target 3 the first display to confirm writes the report and erases the entry, so the
        // second finds no entry and writes no duplicate.
        if (TargetIncludes(popup.target, shownOn) && WriteEventWithClearing(popup)) confirmations->erase(entry);
        break;
      }
      case HANDLER_FAILED_ON_DISPLAY:
        if (popup.target == kTargetDisplay) ClearToken(popup);
        confirmations->erase(entry);
        break;
      case HANDLER_HIDDEN_ON_ICLUSTER:
        confirmations->erase(entry);
        break;
      case HANDLER_FAILED_VIZREQ_ON_ICLUSTER:
        if (popup.target == kTargetCluster) ClearToken(popup);
        confirmations->erase(entry);
        break;
      default:
        break;
    }
  }
  // Outside the lookup on purpose of control flow: the cluster context is restored even when the
  // token has no pending confirmation.
  if (index == HANDLER_HIDDEN_ON_ICLUSTER || index == HANDLER_FAILED_VIZREQ_ON_ICLUSTER) {
    (void)Call(FX_POPUP_IC_CONTEXT_RESTORE, nullptr);
  }
}
