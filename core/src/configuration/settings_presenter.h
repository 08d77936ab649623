// The configuration module's settings presenter: keeps the user settings of
// the driving-style popups (a list, an index by popup identifier and the
// display switches of the SettingsBlock), answers the settings functions
// 28, 32 to 37, 52 and 53 on their callers' threads, and writes the user's
// settings file through the parser module (functions 30 and 31).
//
// Configured once on the parser thread (message 1648). The lock guards the
// configuration, function 28 and the index; the list and the block are
// changed by functions 32, 33, 36 and 37, which the HMI calls one at a time.
#pragma once

#include <tqv/config_records.h>
#include <tqv/framework.h>

#include <unordered_map>

class SettingsPresenter : public CBasePresenter {
 public:
  SettingsPresenter();
  ~SettingsPresenter() override;
  SettingsPresenter(const SettingsPresenter&) = delete;
  SettingsPresenter& operator=(const SettingsPresenter&) = delete;

  DWORD Init(HWND facadeWindow) override;
  DWORD HandleMessage(UINT messageId, LPARAM data) override;
  DWORD HandleFunction(DWORD functionId, void* parameter) override;
  void SetCallback(FxCallback callback) override;
  DWORD Configure() override;
  void Deinit() override;

  // Counts the groups of the list into the five switches and writes words
  // 0 to 8 to `output`. 1175 with an empty list.
  DWORD SetHMIArraySettings(SettingsBlock* output);
  // Sets every grouped item's display values from the switches. 1311 with
  // an empty list.
  DWORD ApplyDisplayFlags();
  // Replaces the index by copies of the list as it is now.
  DWORD RebuildSettingsIndex();

 private:
  DWORD ComputeBlock(SettingsBlock* output, bool configuring);
  DWORD TakeList(const UserSettingItem* first);
  void FreeList();
  DWORD Call(DWORD functionId, void* parameter) const;
  DWORD GetPopupSettings(DWORD* record);
  DWORD RestoreDefaults();
  DWORD ApplyAndRebuild();
  DWORD SetDisplayFlags(const SettingsBlock* block);
  DWORD Save();

  CRITICAL_SECTION m_lock;
  std::unordered_map<LONG, UserSettingItem> m_index;
  UserSettingItem* m_list = nullptr;  // the presenter's own copies
  DWORD m_anyTransmission = 0;
  SettingsBlock m_block{};
};
