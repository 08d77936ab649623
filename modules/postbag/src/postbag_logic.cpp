// The popup scheduler: adding a record, the tick and the buttons.
#include "postbag.h"

#include <panelcore/model.h>

namespace postbag {

PostbagLogic::PostbagLogic(MMI::IMMIAppNotification* host) : BaseLogic(host) {
  ownView = new PostbagView(this);
  LoadForm(ownView, kTickMs);
}

PostbagLogic::~PostbagLogic() {
  delete ownView;
  for (auto* queue : {&normal, &timed, &urgent}) {
    for (MMI::PostbagData* record : *queue) delete record;
  }
  delete current;
}

void PostbagLogic::log(const wchar_t* format, const MMI::PostbagData* record) {
  model->AddDebugLog(GetAppName(), format, record->text.c_str());
}

void PostbagLogic::add(MMI::PostbagData* record) {
  if (record == nullptr) return;
  if (current == nullptr) {
    changeShown(record, false);
    return;
  }
  if (!isUrgent(record)) {
    if (record->countdown < 1) {
      normal.push_back(record);
      log(L"Add to back normal popup %s", record);
    } else {
      // Two seconds more for the time it waits behind the shown one.
      record->countdown += 2;
      timed.push_back(record);
      log(L"Add to back timed popup %s", record);
    }
    return;
  }
  if (isUrgent(current)) {
    urgent.push_back(record);
    log(L"Add urgent popup %s", record);
    return;
  }
  // The interrupted record goes back to the front of its queue, as it is.
  if (current->countdown < 1) {
    normal.push_front(current);
    log(L"Add to front normal popup %s", current);
  } else {
    timed.push_front(current);
    log(L"Add to front timed popup %s", current);
  }
  changeShown(record, true);
}

void PostbagLogic::onTimerExpired() {
  for (auto it = timed.begin(); it != timed.end();) {
    if (--(*it)->countdown <= 1) {
      delete *it;  // expired unseen
      it = timed.erase(it);
    } else {
      ++it;
    }
  }
  bool ended = false;
  // A record shown with a countdown of 1 or more ends once it reaches 1
  // (one with 1 or 2 at the first tick); an untimed one never by ticks.
  if (current != nullptr && current->countdown >= 1) ended = --current->countdown <= 1;
  if (current == nullptr || ended) {
    MMI::PostbagData* next = takeNext();
    if (next != current) changeShown(next, false);
  }
}

void PostbagLogic::press(int button) {
  if (current == nullptr) return;
  if (current->window != nullptr) {
    const DWORD value = button == 1 ? current->value1 : button == 2 ? current->value2 : current->value3;
    PostMessage(current->window, MMI::MSG_POPUPRESULT, value, 0);
  }
  changeShown(takeNext(), false);
}

MMI::PostbagData* PostbagLogic::takeNext() {
  for (auto* queue : {&urgent, &timed, &normal}) {
    if (!queue->empty()) {
      MMI::PostbagData* next = queue->front();
      queue->pop_front();
      return next;
    }
  }
  return nullptr;
}

void PostbagLogic::changeShown(MMI::PostbagData* next, bool keepOld) {
  if (next != nullptr) {
    ownView->show(*next);
    if (!isModuleActive() && host != nullptr) host->notifyAppChange(MMI::POSTBAGID, 0);
  } else if (host != nullptr) {
    host->notifyAppChange(kPreviousModule, 0);
  }
  if (!keepOld) delete current;
  current = next;
}

}  // namespace postbag
