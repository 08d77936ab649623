// The warnings: adding, reading, deleting and the unread counter.
#include "warnings.h"

#include <panelcore/language_resources.h>
#include <panelcore/model.h>

namespace warnings {

WarningsLogic::WarningsLogic(MMI::IMMIAppNotification* host) : BaseLogic(host) {
  ownView = new WarningsView(this);
  LoadForm(ownView, kTickMs);
}

WarningsLogic::~WarningsLogic() {
  // The view goes first, since the rows of its list carry tags that point to the references freed
  // next.
  delete ownView;
  for (MMI::ModuleID* reference : references) delete reference;
}

LONG WarningsLogic::translateView(const MMI::LanguageResourceLoader& resources) {
  msgDelete = resources.getText(L"msgDelete", L"Delete warning message?");
  return 0;
}

void WarningsLogic::add(MMI::ModuleID module, const wchar_t* text) {
  MMI::MessageListItem item;
  // The host's name for the module selects the picture: Reefline gives \itemReefline.png.
  item.icon = L"\\item" + (host != nullptr ? host->getAppName(module) : std::wstring()) + L".png";
  item.text = text != nullptr ? text : L"";
  item.time = model->getUtcNow();
  // The row stores only a number as its tag, so the module ID needs a heap copy that outlives this
  // call; the set owns it.
  auto* reference = new MMI::ModuleID(module);
  references.insert(reference);
  item.tag = reinterpret_cast<uintptr_t>(reference);
  item.flag = false;
  ownView->insertWarning(item);
  changeUnread(1);
}

void WarningsLogic::changeUnread(int n) {
  // n is a change, not a total: 1 for a new warning, -1 when one is read or deleted unread.
  unread += n;
  model->setNumberOfUnreadWarnings(unread);
}

void WarningsLogic::show() {
  MMI::IMessageList* list = ownView->list();
  MMI::MessageListItem item;
  if (list == nullptr || list->getSelectedItem(item) != 0) return;
  const std::wstring time = model->getLocalTimeString(item.time, model->getTimeFormat(true));
  // The flag marks a row as read, so opening it again does not lower the counter twice. item is a
  // copy and must be written back for the mark to last.
  if (!item.flag) {
    item.flag = true;
    list->updateSelectedItem(item);
    changeUnread(-1);
  }
  ownView->showWarning(item, time);
}

void WarningsLogic::gotoModule() {
  MMI::IMessageList* list = ownView->list();
  MMI::MessageListItem item;
  if (list == nullptr || list->getSelectedItem(item) != 0 || item.tag == 0 || host == nullptr) return;
  host->notifyAppChange(*reinterpret_cast<const MMI::ModuleID*>(item.tag), 0);
}

void WarningsLogic::askDelete() {
  // Only asks. The first button comes back to the view as a popup result carrying kDeleteAnswer,
  // and that calls deleteWarning.
  ShowPopup(msgDelete, 0, static_cast<MMI::WarningMsgCategory>(4), static_cast<MMI::warningPriority>(0),
            static_cast<MMI::PostbagButtons>(3), kDeleteAnswer, 0, 0, static_cast<MMI::PostbagUrgent>(0));
}

void WarningsLogic::deleteWarning() {
  MMI::IMessageList* list = ownView->list();
  MMI::MessageListItem item;
  if (list == nullptr || list->getSelectedItem(item) != 0) return;
  // A row deleted unread still counts and has to be taken off here.
  if (!item.flag) changeUnread(-1);
  auto* reference = reinterpret_cast<MMI::ModuleID*>(item.tag);
  if (references.erase(reference) != 0) delete reference;
  list->removeItemAt(list->getSelectedIndex());
  // Comes after the removal because listMode shows or hides the buttons by the number of rows
  // left.
  ownView->listMode();
}

}  // namespace warnings
