// The user settings as the settings presenter asks for them: the defaults
// merged with the user's own file (function 29), and the defaults restored
// and written as the user's file (function 30).
#include <tqv/parser_module.h>

#include "filler_lists.h"

#include <tqv/config_loaders.h>
#include <tqv/ids.h>

using namespace parser_texts;

namespace {

// A first node that no file filled holds no item.
bool HasItems(const UserSettingItem* first) { return first != nullptr && first->id != 0; }

// Name, identifier and values of `from`; the link and what follows stay.
void TakeDefault(UserSettingItem& into, const UserSettingItem& from) {
  UserSettingItem* next = into.next;
  into = from;
  into.next = next;
}

// The user's name and identifier, and the user's values wherever the
// default does not fix the value (a negative default is fixed).
void TakeUserValues(UserSettingItem& into, const UserSettingItem& user) {
  CopyXmlText(into.idd, user.idd);
  into.id = user.id;
  for (auto field : {&UserSettingItem::pelmdisp, &UserSettingItem::icdisp, &UserSettingItem::beep,
                     &UserSettingItem::tx}) {
    if (into.*field >= 0) into.*field = user.*field;
  }
}

// The first item of the list with this identifier that the defaults do not lock.
UserSettingItem* FirstUnlocked(UserSettingItem* first, LONG id) {
  for (UserSettingItem* item = first; item != nullptr; item = item->next) {
    if (item->id == id && item->lock == 0) return item;
  }
  return nullptr;
}

}  // namespace

DWORD ParserModule::FillUserSettings(UserSettingItem* first) const {
  if (first == nullptr || !HasItems(records_.defaultSettings)) return TM_ERR_CONFIG_INCOMPLETE;
  ChainFiller<UserSettingItem> chain(first);
  for (const UserSettingItem* item = records_.defaultSettings; item != nullptr; item = item->next) {
    UserSettingItem* node = chain.Next();
    if (node == nullptr) return TM_ERR_CONFIG_INCOMPLETE;
    CopyRecord(*node, *item);
  }
  for (const UserSettingItem* user = records_.userSettings; user != nullptr; user = user->next) {
    if (UserSettingItem* item = FirstUnlocked(first, user->id)) TakeUserValues(*item, *user);
  }
  return TM_SUCCESS;
}

DWORD ParserModule::RestoreDefaultSettings(UserSettingItem* first) const {
  if (first == nullptr) {
    ParserErrorLine(kRestoreNoList);
    return TM_ERR_GENERIC_ERROR;
  }
  if (!HasItems(records_.defaultSettings)) return TM_ERR_CONFIG_INCOMPLETE;
  // The caller's nodes take the defaults in order; a list shorter than the
  // defaults gets the nodes it lacks (they are the caller's from then on).
  UserSettingItem* node = first;
  UserSettingItem* previous = nullptr;
  for (const UserSettingItem* item = records_.defaultSettings; item != nullptr; item = item->next) {
    if (node == nullptr) {
      node = NewSettingsNode<UserSettingItem>();
      if (node == nullptr) return TM_ERR_CONFIG_INCOMPLETE;
      previous->next = node;
    }
    TakeDefault(*node, *item);
    previous = node;
    node = node->next;
  }
  for (const UserSettingItem* user = records_.userSettings; user != nullptr; user = user->next) {
    if (user->lock != 1) continue;
    if (UserSettingItem* item = FirstUnlocked(first, user->id)) {
      TakeUserValues(*item, *user);
      item->lock = user->lock;
    }
  }
  // The writer replaces the user's file in one step, so it is not deleted
  // first: a failed write leaves the former file.
  if (WriteUserSettingFile(first) != TM_SUCCESS) {
    ParserErrorLine(kRestoreNotWritten);
    return TM_ERR_CONFIG_INCOMPLETE;
  }
  return TM_SUCCESS;
}
