// The hand-over of a real-time event to the mission summary, shared by the
// notifiers of both algorithm modules: function 81 freezes the mission
// context for the event and answers its token; function 84 queues the
// record. Runs on the notifier's thread with no module lock held by the
// caller's contract of each notifier.
#pragma once

#include <platform/types.h>
#include <tqv/framework.h>
#include <tqv/shared_types.h>

// Fills the token words of `event` from function 81 (token valid 0 when it
// fails) and pushes it with function 84; any answer of 84 but 1174 logs
// `pushFailedLine`.
void HandOverRealTimeEvent(FxCallback callback, _tagRealTimeEventInfo* event, LPCWSTR pushFailedLine);
