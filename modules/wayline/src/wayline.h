// The tracking module Wayline (module 7): shows the current check point
// and no-entry zone that the telematics unit reports on channel 9 and
// turns the unit's tracking warnings into popups. It asks for the points
// ("?A") every second after the channel opened until a point arrives.
//
// Threads: every hook and channel message run on the module's UI thread.
#pragma once

#include <modules/channel_logic.h>
#include <modules/plugin_module.h>

#include <string>
#include <vector>

namespace wayline {

constexpr auto kChannel = TAVRIS::CMUX_CH_TRACKING;
constexpr unsigned short kRequestPoints = 0x413F;  // "?A"
constexpr unsigned short kPoint = 0x4121;          // "!A"
constexpr unsigned short kWarning = 0x4221;        // "!B"
constexpr int kChannelStatusBit = 0x200;
constexpr int kTickMs = 1000;

enum PoiKind : int32_t { kNoEntryZone = 1, kCheckPoint = 2 };

class WaylineView;

class WaylineLogic : public ChannelLogic {
 public:
  explicit WaylineLogic(MMI::IMMIAppNotification* host);
  ~WaylineLogic() override;

  void onInitialize() override;
  void onTimerExpired() override { requestPoi(); }
  void onNewState(MMI::STATE bits) override;
  LONG translateView(const MMI::LanguageResourceLoader& resources) override;
  void onChannelOpened() override { requestPending = true; }
  void onChannelMessage(const TAVRIS::CMuxInfo& info) override;

  // "---" below 0, else tenths rounded half up with the decimal separator
  // of the settings, and " km" or " mi".
  std::wstring formatDistance(double kilometres);

 private:
  void requestPoi();
  void onPoiUpdate(const std::vector<std::wstring>& fields);
  void onPoiWarning(const std::vector<std::wstring>& fields);

  WaylineView* ownView;
  bool requestPending = false;
  std::vector<std::wstring> directionNames;
  std::vector<std::wstring> statusNames;
  std::wstring checkPointWarning;
  std::wstring noEntryZoneWarning;
};

class WaylineView : public MMI::BaseView {
 public:
  explicit WaylineView(WaylineLogic* logic);

  LONG init() override { return 0; }
  LONG loadBitmaps() override { return 0; }
  LONG attachDelegates() override { return 0; }
  // Fits "lblNoEntryZone" into 280 px, from font size 32 down.
  LONG translateView(const MMI::LanguageResourceLoader& resources) override;
  int handleMessage(HWND, UINT, WPARAM, LPARAM, LRESULT*) override { return 0; }

  void showCheckPoint(const std::wstring& name, const std::wstring& status, const std::wstring& direction,
                      const std::wstring& distance);
  void showNoEntryZone(const std::wstring& name, const std::wstring& status, const std::wstring& direction,
                       const std::wstring& distance);
  // Both rows blank, once until a point is shown again.
  void clearRows();

 private:
  void showRow(const wchar_t* const names[4], const std::wstring& name, const std::wstring& status,
               const std::wstring& direction, const std::wstring& distance);

  bool cleared = false;
};

class WaylineApp : public PluginModule<WaylineApp> {
 public:
  MMI::BaseLogic* LoadForm(MMI::IMMIAppNotification* host) override;
};

}  // namespace wayline
