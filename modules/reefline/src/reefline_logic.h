// The trailer-monitoring logic: follows the trailers the telematics unit
// reports on channel 8, keeps them (and their events) in the shared model,
// shows the current one, raises alarm popups, sends the driver's setpoint
// and band changes and report requests. All of it runs on the module's UI
// thread.
#pragma once

#include "reefline_records.h"
#include "reefline_view.h"

#include <modules/channel_logic.h>
#include <panelcore/trailer.h>

#include <array>
#include <string>

// Input arrives from two sides: channel and module events through the ChannelLogic overrides, and
// taps or popup buttons through IReeflineNotification, which ReeflineView calls.
class ReeflineLogic : public ChannelLogic, public IReeflineNotification {
 public:
  explicit ReeflineLogic(MMI::IMMIAppNotification* host);
  ~ReeflineLogic() override;

  // ---- ChannelLogic ----
  void onInitialize() override;
  void onTimerExpired() override;
  void onNewState(MMI::STATE bits) override;
  LONG translateView(const MMI::LanguageResourceLoader& resources) override;
  void onChannelOpened() override;
  void onChannelMessage(const TAVRIS::CMuxInfo& info) override;

  // ---- IReeflineNotification ----
  void sendReport() override;
  // The view forwards this tap from every page except the keypad, so it can arrive while the
  // configuration or event page is open.
  void nextTrailer() override;
  void showEvents() override;
  void showConfig() override;
  // With save false the view passes zeros that carry no meaning. With save true, a box whose text
  // is not a number arrives as NaN.
  void configDone(bool save, float setpoint, float lowerBand, float upperBand) override;
  void nextEventFilter() override;
  void showOverview() override;
  void bringToFront() override;
  void confirmReport() override;

  void onMinute();

 private:
  void onTrailerRecord(const uint8_t* data, int length);
  void removeTrailer(const std::wstring& id);
  void onEventRecord(const uint8_t* data, int length);
  void requestEvents(const MMI::Trailer& trailer);
  void sendConfig(float setpoint, float lowerBand, float upperBand);
  void showMessage(const std::wstring& text, const std::wstring& id, DWORD buttonValue, int countdown);
  void refreshOverview();
  std::wstring modeText(const MMI::Trailer& trailer) const;
  std::wstring typeName(const MMI::Trailer& trailer) const;
  void showTemperatures();
  void showTrend();
  void showDuration();
  bool isStale() const;
  void fillEventList();
  void fillAlarmList();
  void refillList();
  void updateToggle();
  void selectPage(int page);
  void openConfig();
  void showOverviewPage();
  bool computeInputsLocked();

  ReeflineView* reeflineView;
  // Null at first, so code that reads it has to allow for there being no trailer yet.
  MMI::Trailer* current = nullptr;
  bool requestPending = false;
  bool channelUnavailable = false;
  bool outOfBand = false;
  bool inputsLocked = false;
  int reportCounter = 0;
  int eventFilter = 0;

  // Positions follow the numbers from TrailerTypeOf: type byte 0x12 gives 4. That function can
  // return up to 15, beyond these seven entries.
  std::array<std::wstring, 7> typeNames = {L"Trailer", L"Thermo King", L"Carrier", L"Generic", L"Datacold 500",
                                           L"Sensors", L""};
  // Same order as the categories of EventCategory, with 0 standing for all events.
  std::array<std::wstring, 4> filterImages = {L"\\btnRlnEventAll.png", L"\\btnRlnEventReefer.png",
                                              L"\\btnRlnEventSKX.png", L"\\btnRlnEventMMI.png"};
  // Entries are looked up by position, so a list that loses a piece shifts the later texts to
  // wrong codes.
  ReeferTexts texts;
  std::wstring alarmDetected = L"AlarmDetected";
  std::wstring setpointNA = L"SetpointNA";
  std::wstring setpointWarning = L"SetpointWarning";
  std::wstring reportAgain = L"ReportAgain";
};
