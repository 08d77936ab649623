// The hand-over of a real-time event to the mission summary.
#include "rt_event_handover.h"

#include <platform/debug.h>
#include <tqv/ids.h>

void HandOverRealTimeEvent(FxCallback callback, _tagRealTimeEventInfo* event, LPCWSTR pushFailedLine) {
  if (callback == nullptr) return;
  DWORD token = event->eventId;  // in: the event identifier; out: the token
  if (callback(FX_MISSIONSUMMARY_FREEZE_EVT_INFO, &token) == TM_SUCCESS) {
    event->tokenValid = 1;
    event->token = token;
  }
  if (callback(FX_MISSIONSUMMARY_PUSH_RTEVENT, event) != TM_SUCCESS) OutputDebugStringW(pushFailedLine);
}
