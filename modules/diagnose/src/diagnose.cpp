// The diagnostics module "Diagnose": the MMI's receiver of the unit's
// vehicle values (CHVEHICLE) and GPS position (CHGPS), which it keeps in
// the shared Model for every module, of the unit's identity, settings and
// trip statistics (CHDIAG) and of its debug output (CHDEBUG); and the page
// that shows all of it, locked behind an access code. Everything below runs
// on the module's UI thread except the CPU load sampler (cpu_load.cpp).
#include "cpu_load.h"
#include "diagnose_messages.h"

#include <modules/module_text.h>
#include <modules/named_elements.h>
#include <modules/plugin_module.h>

#include <panelcore/keyboard.h>
#include <panelcore/language_resources.h>
#include <panelcore/model.h>
#include <panelwire/comm_protocol.h>
#include <panelwire/mmi_utils.h>
#include <platform/format.h>

#include <array>
#include <memory>

namespace {

using TAVRIS::CMuxChannel;

constexpr auto kChGps = CMuxChannel(2);
constexpr auto kChVehicle = CMuxChannel(3);
constexpr auto kChDiag = CMuxChannel(13);
constexpr auto kChDebug = CMuxChannel(15);

// Two ASCII characters, the first in the low byte.
constexpr uint16_t kIdRequest = 0x4124;        // "$A"
constexpr uint16_t kIdVehicleAnswer = 0x4221;  // "!B"
// The same command number means different things by channel: "$B" carries vehicle values on
// CHVEHICLE, the position on CHGPS and settings on CHDIAG. A handler must therefore look at the
// channel before the command.
constexpr uint16_t kIdValues = 0x4224;         // "$B"
constexpr uint16_t kIdAskUnit = 0x413F;        // "?A"
constexpr uint16_t kIdAskSettings = 0x423F;    // "?B"
constexpr uint16_t kIdVersion = 0x4424;        // "$D"
constexpr uint16_t kIdStatisticsPage = 0x4724; // "$G"
constexpr uint16_t kIdUnitInfo = 0x4121;       // "!A"
constexpr uint16_t kIdUpdate = 0x4324;         // "$C"
constexpr uint16_t kIdNetwork = 0x4524;        // "$E"
constexpr uint16_t kIdInTrip = 0x4721;         // "!G"
constexpr uint16_t kIdOutOfTrip = 0x4821;      // "!H"
constexpr uint16_t kIdResult = 0x4021;         // "!@"

// Bits of GetCMuxStatus. Each has the channel's number as its position: 1 << 3 is 0x8 for
// CHVEHICLE and 1 << 13 is 0x2000 for CHDIAG, so a changed channel number needs a changed bit
// here.
constexpr int kStatusVehicle = 0x8;
constexpr int kStatusDiag = 0x2000;
// The value of requestStep_ at which the timer stops sending unit requests; steps 0 to 3 each have
// a request in SendUnitRequest.
constexpr int kStepComplete = 4;
constexpr int kPageCount = 7;  // pages 0 to 6; 7 is the access panel
constexpr int kDebugPage = 3;
constexpr int kGpsPage = 4;
constexpr int kAccessPanel = 7;
// 2002-01-01 00:00:00 UTC in ticks of 100 ns since 0001-01-01.
constexpr uint64_t kGpsEpoch = 631454400000000000ULL;

// The page's texts fed by the vehicle message, by field; null where the
// field has no plain text (cards, inputs, time, switches).
constexpr std::array<const wchar_t*, 19> kVehicleTexts = {
    L"txtSpeed",   L"txtRPM",     L"txtDist", L"txtServDist", L"txtTotFuel",   L"txtLvlFuel", nullptr,
    nullptr,       L"txtButton1", L"txtButton2", nullptr,     nullptr,         nullptr,       nullptr,
    L"txtTachoStat", L"txtFMSStat", L"txtFuelStat", nullptr,  nullptr};

// Element i shows field i of the unit's "!G" message, so the order is that of the message. The
// array's size is also the least number of fields OnUnit accepts before it shows the page.
constexpr std::array<const wchar_t*, 21> kInTripTexts = {
    L"txtInTrip",     L"txtTripTime",    L"txtTripDistance", L"txtTripFuel",    L"txtMaxSpeedCount",
    L"txtMaxSpeedTime", L"txtMaxRpmCount", L"txtMaxRpmTime", L"txtCoastCount",  L"txtCoastTime",
    L"txtHarshBrake", L"txtCruiseTime",  L"txtIdlingShort",  L"txtIdlingLong",  L"txtRpmLow",
    L"txtRpmEco",     L"txtRpmHigh",     L"txtTripStops",    L"txtAxle",        L"txtAxleWeight",
    L"txtFuelLevel"};

constexpr std::array<const wchar_t*, 9> kOutOfTripTexts = {
    L"txtTripStatus", L"txtShort", L"txtShortFuel", L"txtLong",    L"txtLongFuel",
    L"txtPTO",        L"txtPTOFuel", L"txtFuelChange", L"txtFuelLvl"};

// Settings texts: element, first field, number of fields joined with ",".
struct SettingsText {
  const wchar_t* element;
  int first;
  int count;
};
// The highest field read is 17 + 4 - 1 = 20, which is why Settings calls showSettings only with 21
// fields or more. A new row that reaches further must raise that limit too.
constexpr std::array<SettingsText, 13> kSettingsTexts = {{{L"txtHWPS", 0, 2},
                                                         {L"txtFTBL", 2, 2},
                                                         {L"txtFNPS", 4, 2},
                                                         {L"txtFMSCfg", 6, 2},
                                                         {L"txtTachoCfg", 8, 2},
                                                         {L"txtPulsCfg", 10, 1},
                                                         {L"txtKFact", 11, 1},
                                                         {L"txtWFact", 12, 1},
                                                         {L"txtSWDly", 13, 1},
                                                         {L"txtPTOCfg", 14, 1},
                                                         {L"txtIDCfg", 15, 1},
                                                         {L"txtSpdMax", 16, 1},
                                                         {L"txtRPMLim", 17, 4}}};

// Indexed by page number, so the order is tied to kDebugPage (3), kGpsPage (4), kAccessPanel (7)
// and to pages 5 and 6, for which ChangePage sends the trip statistics byte.
constexpr std::array<const wchar_t*, 8> kPanels = {L"pnlSystem", L"pnlValues", L"pnlSettings", L"pnlDebug",
                                                   L"pnlTest",   L"pnlInTrip", L"pnlOutTrip",  L"pnlAccess"};

// What the page reports to the logic.
class IDiagnoseNotification {
 public:
  virtual ~IDiagnoseNotification() = default;
  virtual void nextPage() = 0;
  virtual void previousPage() = 0;
  virtual void openDebugDetail() = 0;
  virtual void toggleFreeze() = 0;
  virtual void checkAccessCode(const std::wstring& text) = 0;
  virtual void showFirstPage() = 0;
};

// Draws what the logic tells it and passes clicks back through logic_. It keeps just the state of
// the drawing: the panel on show and the open debug line. Whether the page is locked or frozen is
// known to the logic and comes in as arguments.
class DiagnoseView : public MMI::IKeyBoard, public MMI::BaseView {
 public:
  // The logic is both the view's IBaseNotification and its IDiagnoseNotification.
  template <class Logic>
  explicit DiagnoseView(Logic* logic)
      : BaseView(MMI::DIAGNOSEID, 101, L"Diagnose", logic), logic_(logic) {}

  // ---- IBaseView ----
  LONG init() override {
    // Matches the logic's start on page 0 with locked_ set; the third argument has no effect on
    // the first page. The page buttons stay hidden until the right access code is entered.
    updateFreezeButton(true, true, true);
    for (const wchar_t* button : {L"pbPrevPage", L"pbNextPage", L"pbOpenDebugPage"}) Show(button, false);
    keyboard_ = std::make_unique<MMI::KeyBoard>(root, this);
    LONG result = keyboard_->setUiElements(L"pnlKeyBoard", MMI::Model::getInstance()->getKeyboard(), L"");
    if (result != 0) return result;
    result = keyboard_->attachTextBox(L"txtAccess");
    if (result != 0) return result;
    // All panels are hidden first because showPage hides just the one in current_; without this a
    // panel that starts visible would remain under page 0.
    for (const wchar_t* panel : kPanels) Show(panel, false);
    Show(L"txtDebugPage", false);
    showPage(0);
    MMI::Model* model = MMI::Model::getInstance();
    setTextBlockText(L"txtSoftware", model->GetAppVersion().toString());
    setTextBlockText(L"txtOSVersion", model->GetOSVersionText());
    return 0;
  }
  LONG loadBitmaps() override {
    Image(L"pbPrevPage", L"\\iconLeft.png");
    Image(L"pbNextPage", L"\\iconRight.png");
    Image(L"pbOpenDebugPage", L"\\iconMsgRead.png");
    Image(L"pbDone", L"\\btnOK.png");
    Image(L"pbCancel", L"\\btnCancel.png");
    setBatteryIcon(2);
    Show(L"pbGPS", false);
    return 0;
  }
  LONG attachDelegates() override {
    OnClick(L"pbPrevPage", &DiagnoseView::OnPrevious);
    OnClick(L"pbNextPage", &DiagnoseView::OnNext);
    OnClick(L"pbOpenDebugPage", &DiagnoseView::OnOpenDebug);
    OnClick(L"pbFreeze", &DiagnoseView::OnFreeze);
    OnClick(L"rbFreeze", &DiagnoseView::OnFreeze);
    OnClick(L"pbDone", &DiagnoseView::OnDone);
    OnClick(L"pbCancel", &DiagnoseView::OnCancel);
    return 0;
  }
  LONG translateView(const MMI::LanguageResourceLoader& resources) override {
    updateLabel_ = resources.getText(L"Update");
    return 0;
  }
  int handleMessage(HWND, UINT, WPARAM, LPARAM, LRESULT*) override { return 0; }

  // ---- IKeyBoard ----
  LONG onOK() override { return Done(); }
  LONG onCancel() override { return Cancel(); }
  LONG onSign() override { return 0; }
  LONG onEnter() override { return Done(); }

  // ---- what the logic shows ----
  void showPage(int index) {
    // The old panel is undone before the new one is set up. Going from the access panel to itself
    // thus shows pnlTop and then hides it again, which leaves the right result.
    Show(kPanels[current_], false);
    if (current_ == kAccessPanel) Show(L"pnlTop", true);
    current_ = index;
    Show(kPanels[current_], true);
    if (index == kAccessPanel) {
      // The entry is emptied each time the access panel opens, so an earlier attempt is not still
      // there.
      SetNamedPasswordText(L"txtAccess", L"", host.Get());
      if (keyboard_) keyboard_->showKeyBoard();
      Show(L"pnlTop", false);
    }
  }
  void setPageButtonsHidden(bool hidden) {
    Show(L"pbPrevPage", !hidden);
    Show(L"pbNextPage", !hidden);
  }
  void setDebugButtonHidden(bool hidden) { Show(L"pbOpenDebugPage", !hidden); }
  // On the first page the button's image follows the lock, on the other pages it follows the
  // freeze. The logic calls this after each change of page_, locked_ or frozen_ by a button, or
  // the image would show the former state.
  void updateFreezeButton(bool firstPage, bool locked, bool frozen) {
    Show(L"rbFreeze", locked);
    const wchar_t* image = firstPage ? (locked ? L"\\btnUnlock.png" : L"\\btnLock.png")
                                     : (frozen ? L"\\btnFreeze.png" : L"\\btnUnfreeze.png");
    Image(L"pbFreeze", image);
  }
  void setGPSIcon(MMI::StatusGPS status) {
    if (status == MMI::GPS_STATUS_CURRENT_DATA || status == MMI::GPS_STATUS_NO_CURRENT_DATA) {
      Show(L"pbGPS", true);
      Image(L"pbGPS", status == MMI::GPS_STATUS_CURRENT_DATA ? L"\\iconGPS1.png" : L"\\iconGPS0.png");
    } else {
      Show(L"pbGPS", false);
    }
  }
  void setBatteryIcon(int level) { Image(L"pbBattery", hu::ms_wformat(L"\\iconBAT%i.png", level)); }
  void showCpuAndMemory(int load, unsigned int freeKb) {
    // The logic calls this on each timer tick whatever the page, so the test saves formatting and
    // drawing a text nobody sees.
    if (current_ != kDebugPage) return;
    SetNamedTextBoxText(L"txtCPUandMem", hu::ms_wformat(L"CPU:%d freemem:%dKb", load, freeKb), host.Get());
  }
  void showDebugList(const DebugLineRing& ring) {
    // While a line is open in detail the list is left alone: debugIndex_ is a position in it, and
    // refilling would put another line at that position.
    if (debugDetail_ || current_ != kDebugPage) return;
    FillNamedListBox(L"lstDebug", ring, host.Get(), xrApplication.Get());
  }
  // Opens the selected debug line and gives the three page buttons new roles: previous page closes
  // the detail, next page goes to the next line and the open button to the line before. Returns
  // false with nothing changed when no line is selected, and the logic then stays in normal
  // paging.
  bool enterDebugDetail() {
    int index = -1;
    if (GetNamedListSelection(L"lstDebug", host.Get(), index) != 0 || index < 0) return false;
    debugIndex_ = index;
    refreshDebugDetail();
    Image(L"pbPrevPage", L"\\iconCheck.png");
    Image(L"pbNextPage", L"\\btnNextMsg.png");
    Image(L"pbOpenDebugPage", L"\\btnPrevMsg.png");
    Show(L"lstDebug", false);
    Show(L"txtDebugPage", true);
    debugDetail_ = true;
    return true;
  }
  void leaveDebugDetail() {
    Image(L"pbPrevPage", L"\\iconLeft.png");
    Image(L"pbNextPage", L"\\iconRight.png");
    Image(L"pbOpenDebugPage", L"\\iconMsgRead.png");
    // refreshDebugDetail may have hidden either button at the first or last line, so both are
    // shown again here.
    Show(L"pbOpenDebugPage", true);
    Show(L"pbNextPage", true);
    SelectNamedListItem(L"lstDebug", -1, host.Get());
    Show(L"lstDebug", true);
    Show(L"txtDebugPage", false);
    debugDetail_ = false;
  }
  void showPreviousDebugLine() {
    if (debugIndex_ <= 0) return;
    --debugIndex_;
    refreshDebugDetail();
  }
  void showNextDebugLine() {
    // Stops at the last line: with 5 lines the highest index is 4, and 4 >= 5 - 1 returns. An
    // empty list returns as well, since 0 >= -1.
    if (debugIndex_ >= ItemCount() - 1) return;
    ++debugIndex_;
    refreshDebugDetail();
  }
  void refreshDebugDetail() {
    const int count = ItemCount();
    // At either end the button that would lead outside the list disappears. With 5 lines and index
    // 4, 4 < 4 is false and the next button is hidden; at index 0 the previous one is.
    Show(L"pbOpenDebugPage", debugIndex_ != 0);
    Show(L"pbNextPage", debugIndex_ < count - 1);
    // The text is read from the list's selection, so the item must be selected before
    // GetNamedListSelectedText runs.
    if (debugIndex_ >= 0 && debugIndex_ < count) SelectNamedListItem(L"lstDebug", debugIndex_, host.Get());
    std::wstring text;
    GetNamedListSelectedText(L"lstDebug", host.Get(), text);
    setTextBlockText(L"txtDebugPage", text);
  }
  void showUnitInfo(const std::wstring& firmware, const std::wstring& serial, const std::wstring& msisdn,
                    const std::wstring& bootLoader) {
    setTextBlockText(L"txtFirmware", firmware + L"\\" + bootLoader);
    setTextBlockText(L"txtSerialNr", serial);
    setTextBlockText(L"txtMSISDN", msisdn);
  }
  void showSettings(const std::vector<std::wstring>& fields) {
    for (const SettingsText& s : kSettingsTexts) {
      std::wstring text;
      // Joins with a comma between fields and none in front: first 17 and count 4 give fields 17
      // to 20 as "a,b,c,d". The fields are not checked here; the caller guarantees at least 21.
      for (int i = 0; i < s.count; ++i) text += (i ? L"," : L"") + fields[s.first + i];
      setTextBlockText(s.element, text);
    }
  }
  void showNetwork(const std::wstring& network) { setTextBlockText(L"txtNetwork", network); }
  // Needs at least N fields, which OnUnit checks against the size of the same array; further
  // fields are ignored.
  template <size_t N>
  void showStatistics(const std::array<const wchar_t*, N>& elements, const std::vector<std::wstring>& fields) {
    for (size_t i = 0; i < N; ++i) setTextBlockText(elements[i], fields[i]);
  }
  // The value texts of the vehicle page.
  void setValue(const wchar_t* element, const std::wstring& text) { setTextBlockText(element, text); }
  void showGPSValues() {
    MMI::Model* m = MMI::Model::getInstance();
    setTextBlockText(L"txtGPSTime", m->GetGPSTime());
    setTextBlockText(L"txtGPSLat", m->GetGPSLat());
    setTextBlockText(L"txtGPSLon", m->GetGPSLon());
    setTextBlockText(L"txtGPSAlt", m->GetGPSAlt());
    setTextBlockText(L"txtGPSSpeed", m->GetGPSSpeed());
    setTextBlockText(L"txtGPSCourse", m->GetGPSCourse());
    setTextBlockText(L"txtGPSQuality", m->GetGPSQuality());
  }
  void showUpdateProgress(int progress, bool mmi) {
    // updateLabel_ is filled by translateView, so the label has its translated word only after
    // that has run.
    setTextBlockText(L"lblUpdate", updateLabel_ + (mmi ? L" (MMI):" : L" (SKX):"));
    setTextBlockText(L"txtUpdate", progress < 0 ? std::wstring(L"----") : hu::ms_wformat(L"%d%%", progress));
  }

 private:
  void Show(const wchar_t* element, bool visible) { SetNamedVisibility(element, visible, host.Get()); }
  void Image(const wchar_t* element, const std::wstring& file) {
    SetNamedImage(imageFolder, element, file, host.Get(), xrApplication.Get());
  }
  int ItemCount() {
    int count = 0;
    GetNamedListCount(L"lstDebug", host.Get(), count);
    return count;
  }
  void OnClick(const wchar_t* element,
               HRESULT (DiagnoseView::*handler)(IXRDependencyObject*, XRMouseButtonEventArgs*)) {
    XRPtr<IXRDelegate<XRMouseButtonEventArgs>> held = BindClick(this, handler);
    AddOnClickHandler(element, held.Get());
  }
  HRESULT OnPrevious(IXRDependencyObject*, XRMouseButtonEventArgs*) {
    logic_->previousPage();
    return S_OK;
  }
  HRESULT OnNext(IXRDependencyObject*, XRMouseButtonEventArgs*) {
    logic_->nextPage();
    return S_OK;
  }
  HRESULT OnOpenDebug(IXRDependencyObject*, XRMouseButtonEventArgs*) {
    logic_->openDebugDetail();
    return S_OK;
  }
  HRESULT OnFreeze(IXRDependencyObject*, XRMouseButtonEventArgs*) {
    logic_->toggleFreeze();
    return S_OK;
  }
  HRESULT OnDone(IXRDependencyObject*, XRMouseButtonEventArgs*) { return Done(); }
  HRESULT OnCancel(IXRDependencyObject*, XRMouseButtonEventArgs*) { return Cancel(); }
  // The page's OK button, the keyboard's OK and its Enter all end here; the view hands over the
  // text and the logic alone decides whether it opens the page.
  LONG Done() {
    std::wstring text;
    GetNamedPasswordText(L"txtAccess", host.Get(), text);
    logic_->checkAccessCode(text);
    return 0;
  }
  LONG Cancel() {
    // Goes back without asking the logic. The two still agree, because the access panel opens only
    // while locked, and then the logic's page_ is 0 already.
    setPageButtonsHidden(true);
    showPage(0);
    return 0;
  }

  IDiagnoseNotification* logic_;
  int current_ = 1;
  std::unique_ptr<MMI::KeyBoard> keyboard_;
  std::wstring updateLabel_;
  int debugIndex_ = 0;
  // The logic has a flag of the same name for the buttons' meaning. Both change together: it sets
  // its own only when enterDebugDetail returns true, and clears it right after leaveDebugDetail.
  bool debugDetail_ = false;
};

// Joins the channels, the timer and the page. ReadInfo takes the messages, stores values in the
// Model or shows them, and advances requestStep_ with the unit's answers. The timer sends the
// requests, watches for silence and redraws what is not drawn on arrival. Button presses come in
// through IDiagnoseNotification and change page_, locked_ and frozen_, which in turn decide which
// messages are taken over.
class DiagnoseLogic : public MMI::BaseLogic, public IDiagnoseNotification {
 public:
  explicit DiagnoseLogic(MMI::IMMIAppNotification* notification) : BaseLogic(notification) {
    ownView_ = new DiagnoseView(this);
    LoadForm(ownView_, 1000);
  }
  // The logic owns the view, which holds a plain pointer back to it.
  ~DiagnoseLogic() override { delete ownView_; }

  // ---- hooks ----
  void onInitialize() override {
    // All channels are subscribed before the first is opened, so that the opened event, on which
    // the handlers reset their state, already has a receiver.
    for (CMuxChannel channel : {kChDiag, kChVehicle, kChDebug, kChGps}) SubscribeChannel(channel, view);
    for (CMuxChannel channel : {kChDiag, kChVehicle, kChDebug, kChGps}) OpenChannel(channel);
    const std::wstring name = ownView_->getAppName();
    LogChannelSubscribed(name);
    model->AddLog(name, L"the current free memory is: %dKb", GetFreeMemoryKb());
  }

  void onTimerExpired() override {
    const unsigned int freeKb = GetFreeMemoryKb();
    // GetCpuLoad is called on each tick, not just on the debug page, so the sampler starts with
    // the first tick, which gets 0, and has a load ready when the page opens.
    ownView_->showCpuAndMemory(GetCpuLoad(), freeKb);
    RunEverySeconds(this, 10, &DiagnoseLogic::RefreshDebugList);
    SuperviseGps();
    ShowUpdateProgress();
    // A successful unit request sets the countdown to 3, so it reaches 0 on the third tick in a
    // row without one, be it that sending failed or that the sequence is complete. From a step
    // above 0 the sequence then starts over at 0. The tick that reaches 0 sends nothing.
    if (answerCountdown_ > 0 && --answerCountdown_ == 0) {
      if (requestStep_ != 0) {
        requestStep_ = 0;
        answerCountdown_ = 3;
      }
      return;
    }
    const int status = model->GetCMuxStatus();
    // Repeated on each tick that gets this far until an answer or values arrive. OnVehicle clears
    // the flag when the channel opens again, which starts the asking anew.
    if ((status & kStatusVehicle) != 0 && !vehicleDataSeen_) SendCMuxInt(kChVehicle, kIdRequest, kVehicleRequest);
    if ((status & kStatusDiag) == 0) {
      // Without the unit's channel the sequence goes back to its start, so after a reconnect the
      // unit is asked for everything again.
      requestStep_ = 0;
      return;
    }
    if (page_ == kGpsPage && !frozen_) ownView_->showGPSValues();
    if (requestStep_ != kStepComplete) SendUnitRequest();
  }

  void onNewState(MMI::STATE bits) override {
    if (HasFlag(bits, MMI::STATE_STOP_GUI)) CloseDown();
  }

  LONG ReadInfo(const TAVRIS::CMuxInfo& info) override {
    // The channel is chosen first because the command numbers overlap between channels.
    switch (info.ch) {
      case kChDebug: OnDebug(info); break;
      case kChDiag: OnUnit(info); break;
      case kChVehicle: OnVehicle(info); break;
      case kChGps: OnGps(info); break;
      default: break;
    }
    return 0;
  }

  // ---- IDiagnoseNotification ----
  void nextPage() override {
    // With a debug line open, the page buttons walk through the lines and page_ stays at the debug
    // page.
    if (debugDetail_) {
      ownView_->showNextDebugLine();
      return;
    }
    // Wraps from page 6 to 0: (6 + 1) % 7 = 0. The access panel, 7, is never reached by paging.
    ChangePage((page_ + 1) % kPageCount);
  }
  void previousPage() override {
    if (debugDetail_) {
      ownView_->leaveDebugDetail();
      debugDetail_ = false;
      return;
    }
    // kPageCount is added first so that page 0 does not go negative: (0 + 7 - 1) % 7 = 6.
    ChangePage((page_ + kPageCount - 1) % kPageCount);
  }
  void openDebugDetail() override {
    if (!debugDetail_) {
      if (ownView_->enterDebugDetail()) debugDetail_ = true;
    } else {
      ownView_->showPreviousDebugLine();
    }
  }
  void toggleFreeze() override {
    // One button, three meanings: while locked it opens the access panel, on an unlocked first
    // page it locks, and on other pages it toggles the freeze. Since locking happens on page 0 and
    // hides the page buttons, page_ is 0 whenever locked_ is set; Cancel and checkAccessCode rely
    // on that when they show page 0.
    if (locked_) {
      ownView_->showPage(kAccessPanel);
    } else if (page_ == 0) {
      ownView_->setPageButtonsHidden(true);
      locked_ = true;
      ownView_->showPage(0);
      // Locking also freezes, so vehicle fields and trip statistics stop being taken over until
      // the right code clears both flags.
      frozen_ = true;
    } else {
      frozen_ = !frozen_;
    }
    ownView_->updateFreezeButton(page_ == 0, locked_, frozen_);
  }
  void checkAccessCode(const std::wstring& text) override {
    // No code yet (no unit information) opens nothing, not even to an empty entry.
    if (!accessCode_.empty() && text == accessCode_) {
      ownView_->setPageButtonsHidden(false);
      locked_ = false;
      frozen_ = false;
      ownView_->showPage(0);
      // OnDebug switches this channel off when it opens during the lock, so unlocking has to ask
      // for it again.
      protocol->ControlCMux(kChDebug, true);
    } else {
      ownView_->showPage(0);
    }
    ownView_->updateFreezeButton(page_ == 0, locked_, frozen_);
  }
  void showFirstPage() override {
    page_ = 0;
    ownView_->showPage(0);
  }

 private:
  static constexpr int32_t kVehicleRequest = -1;

  void ChangePage(int page) {
    page_ = page;
    ownView_->setDebugButtonHidden(page_ != kDebugPage);
    // Tells the unit which statistics the page needs: 1 for page 5 (in trip), 2 for page 6 (out of
    // trip), otherwise 0. It is sent on each change of page, so leaving the statistics is reported
    // as well.
    SendCMuxByte(kChDiag, kIdStatisticsPage, static_cast<char>(page_ == 5 ? 1 : page_ == 6 ? 2 : 0));
    ownView_->showPage(page_);
    ownView_->updateFreezeButton(page_ == 0, locked_, frozen_);
  }

  void CloseDown() {
    // An exception skips the remaining steps, is logged and does not leave onNewState.
    try {
      const std::pair<const wchar_t*, CMuxChannel> channels[] = {
          {L"CHGPS", kChGps}, {L"CHDEBUG", kChDebug}, {L"CHVEHICLE", kChVehicle}, {L"CHDIAG", kChDiag}};
      // All channels are closed before the first is unsubscribed, the reverse of onInitialize.
      for (const auto& [name, channel] : channels) {
        model->AddLog(L"Diagnose", L"%s OFF", name);
        CloseChannel(channel);
      }
      for (const auto& [name, channel] : channels) {
        model->AddLog(L"Diagnose", L"%s UNSUB", name);
        UnsubscribeChannel(channel, view);
      }
      LogChannelUnsubscribed(ownView_->getAppName());
    } catch (...) {
      model->AddLog(L"Diagnose", L"An exception occurred while closing the application!");
    }
  }

  void ShowUpdateProgress() {
    const int mmi = model->GetMMIUpdateProgress();
    // The MMI's own update goes before the unit's, as both share one label and one text; a
    // negative progress is passed over.
    if (mmi >= 0) {
      ownView_->showUpdateProgress(mmi, true);
      return;
    }
    const int skx = model->GetSKXUpdateProgress();
    if (skx >= 0) ownView_->showUpdateProgress(skx, false);
  }

  // ---- CHVEHICLE and CHGPS ----
  void OnVehicle(const TAVRIS::CMuxInfo& info) {
    if (info.cmd == TAVRIS::CMUX_CMD_CHANNEL_OPENED) vehicleDataSeen_ = false;
    if (info.cmd == TAVRIS::CMUX_CMD_CHANNEL_CLOSED) protocol->ControlCMux(kChVehicle, true);
    // Tested after the channel events, since those have to be handled even when they carry no
    // data.
    if (info.length == 0 || info.pData == nullptr) return;
    if (info.cmd != kIdVehicleAnswer && info.cmd != kIdValues) return;
    // Set before the freeze is tested: a frozen page has still heard from the unit, and the timer
    // would otherwise keep asking.
    vehicleDataSeen_ = true;
    // Four bytes of mask and at least one byte of text are needed; a shorter message has no field
    // to apply.
    if (frozen_ || info.length < 5) return;
    const uint32_t mask = static_cast<uint32_t>(MMI::BytesToInt(info.pData, 0, 4));
    const auto fields = diagnose::SplitCountedFields(info.pData + 4, info.length - 4);
    // Field n belongs to mask bit n and keeps its position when other bits are clear. Mask 0x5
    // applies fields 0 and 2 and skips field 1 though it is in the text. The second limit keeps n
    // inside kVehicleTexts, which ApplyVehicleField indexes unchecked.
    for (size_t n = 0; n < fields.size() && n < kVehicleTexts.size(); ++n) {
      if ((mask >> n) & 1u) ApplyVehicleField(static_cast<int>(n), fields[n]);
    }
  }

  void ApplyVehicleField(int n, const std::wstring& field) {
    if (kVehicleTexts[n] != nullptr) ownView_->setValue(kVehicleTexts[n], field);
    switch (n) {
      case 0: model->SetSpeed(diagnose::DecimalField(field)); break;
      case 2: model->setOdoMeter(diagnose::DecimalField(field)); break;
      case 4: model->setFuelUsed(diagnose::DecimalField(field)); break;
      case 6:
      case 7:
        (n == 6 ? inputP_ : inputI_) = (n == 6 ? L"P" : L"I") + field;
        ownView_->setValue(L"txtInput", inputI_ + inputP_);
        break;
      case 10:
      case 11: {
        // The first two characters are the country and the rest is the card: "NL123" gives "NL"
        // and "123". Two characters or fewer hold no card, and both texts are emptied.
        const bool split = field.size() > 2;
        ownView_->setValue(n == 10 ? L"txtCountry1" : L"txtCountry2", split ? field.substr(0, 2) : L"");
        ownView_->setValue(n == 10 ? L"txtCard1" : L"txtCard2", split ? field.substr(2) : L"");
        break;
      }
      case 12: CheckClock(field); break;
      case 17:
      case 18:
        (n == 17 ? switch1_ : switch2_) = field;
        // An empty switch field counts as an unknown letter.
        if (n == 17) model->setSwitch(field.empty() ? L'\0' : field[0]);
        ownView_->setValue(L"txtSwitch", switch1_ + L"," + switch2_);
        break;
      default: break;
    }
  }

  // Only a real time in the unit's pattern may set the clock: a malformed
  // text would otherwise move it to whatever the parser makes of it.
  void CheckClock(const std::wstring& field) {
    if (!diagnose::IsUnitTime(field)) return;
    const uint64_t t = model->ParseDateTime(field, L"yyMMdd_HHmmss");
    const int64_t seconds = model->getTimeSpan(t, 0);
    // A span from -2 to 2 leaves the clock as it is and 3 or -3 sets it, so small deviations do
    // not set the clock with each message.
    if (seconds > 2 || seconds < -2) model->setUTC(t);
  }

  void OnGps(const TAVRIS::CMuxInfo& info) {
    if (info.cmd == TAVRIS::CMUX_CMD_CHANNEL_CLOSED) protocol->ControlCMux(kChGps, true);
    if (info.cmd != kIdValues) return;
    // Any position message ends the silence, even one with too few fields to give a position.
    gpsSilence_ = 0;
    model->SetGPSStatus(MMI::GPS_STATUS_CURRENT_DATA);
    const auto fields = diagnose::SplitCountedFields(info.pData, info.length);
    // Six fields are taken over together, so time and position in the Model come from one message.
    // The seventh, the quality, is optional; without it the former quality stays.
    if (fields.size() >= 6) {
      const uint64_t t = model->addTicks(kGpsEpoch, diagnose::DecimalField(fields[0]), 0, 0, 0);
      model->SetGPSTime(model->getTimeString(t, L"dd-MM-yyyy HH:mm:ss"));
      model->SetGPSLat(fields[1]);
      model->SetGPSLon(fields[2]);
      model->SetGPSSpeed(fields[3]);
      model->SetGPSAlt(fields[4]);
      model->SetGPSCourse(fields[5]);
    }
    if (fields.size() >= 7) model->SetGPSQuality(fields[6]);
  }

  void SuperviseGps() {
    // Counts timer ticks since the last position message. On the fifth the status changes and the
    // values are requested; starting again at 0 spaces repeated requests five ticks apart.
    if (++gpsSilence_ >= 5) {
      model->SetGPSStatus(MMI::GPS_STATUS_NO_CURRENT_DATA);
      SendCMuxByte(kChGps, kIdRequest, 1);
      gpsSilence_ = 0;
    }
    ownView_->setGPSIcon(model->GetGPSStatus());
  }

  // ---- CHDIAG ----
  void SendUnitRequest() {
    int result = -1;
    // The step moves on with the answers in OnUnit, not here, so an unanswered question is asked
    // again on a later tick. Steps 0 and 1 both ask for the unit information, so two "!A" answers
    // are needed to get from 0 to the settings at step 2.
    switch (requestStep_) {
      case 0:
      case 1: result = SendCMuxCommand(kChDiag, kIdAskUnit); break;
      case 2: result = SendCMuxCommand(kChDiag, kIdAskSettings); break;
      case 3: {
        const MMI::Version& v = model->GetAppVersion();
        std::string text = hu::ms_format("%d,%d,%d,%d", v.major, v.minor, v.build, v.revision);
        result = SendCMuxString(kChDiag, kIdVersion, text.substr(0, 15));
        break;
      }
      default: return;  // the sequence is complete
    }
    // A failed send leaves the countdown running, so repeated failures bring the sequence back to
    // step 0.
    if (result >= 0) answerCountdown_ = 3;
  }

  void OnUnit(const TAVRIS::CMuxInfo& info) {
    // A newly opened channel starts the questions from the beginning, and -1 takes back an update
    // progress reported before, as ShowUpdateProgress ignores negative values.
    if (info.cmd == TAVRIS::CMUX_CMD_CHANNEL_OPENED) {
      requestStep_ = 0;
      model->SetSKXUpdateProgress(-1);
    }
    if (info.cmd == TAVRIS::CMUX_CMD_CHANNEL_CLOSED) protocol->ControlCMux(kChDiag, true);
    if (info.length == 0 || info.pData == nullptr) return;
    const auto fields = diagnose::SplitUnitFields(info.pData, info.length);
    const size_t count = fields.size();
    switch (info.cmd) {
      case kIdUnitInfo: UnitInformation(fields); ++requestStep_; break;
      case kIdVehicleAnswer:
      case kIdValues: Settings(fields); ++requestStep_; break;
      case kIdUpdate:
        if (count == 1) model->SetSKXUpdateProgress(diagnose::DecimalField(fields[0]));
        break;
      case kIdNetwork:
        if (count >= 1) ownView_->showNetwork(fields[0]);
        break;
      case kIdInTrip:
        // A short message is dropped whole, because showStatistics reads one field for each
        // element without checking.
        if (count >= kInTripTexts.size() && !frozen_) ownView_->showStatistics(kInTripTexts, fields);
        break;
      case kIdOutOfTrip:
        if (count >= kOutOfTripTexts.size() && !frozen_) ownView_->showStatistics(kOutOfTripTexts, fields);
        break;
      case kIdResult:
        // An empty result or a first field of 0 counts as success. The step must be 3 or more, so
        // a result that comes early cannot skip the questions about identity and settings.
        if ((count == 0 || diagnose::DecimalField(fields[0]) == 0) && requestStep_ >= 3) requestStep_ = kStepComplete;
        break;
      default: break;
    }
  }

  void UnitInformation(const std::vector<std::wstring>& fields) {
    auto field = [&](size_t n) { return n < fields.size() ? fields[n] : std::wstring(); };
    const std::wstring msisdn = field(2);
    std::wstring shown;
    // Six is the least length for which both helpers return a text, as they need more than the
    // five hidden characters. A shorter number shows as blank and keeps the access code already
    // known.
    if (msisdn.size() >= 6) {
      accessCode_ = diagnose::AccessCodeFromMsisdn(msisdn);
      shown = diagnose::MaskMsisdn(msisdn);
    }
    ownView_->showUnitInfo(field(0), field(1), shown, field(3));
  }

  void Settings(const std::vector<std::wstring>& fields) {
    const size_t count = fields.size();
    if (count >= 21) ownView_->showSettings(fields);
    // Fields 21 to 23 are optional and each needs one field more. The count of 10 is also set when
    // the message is too short, whereas the other two values then stay unchanged.
    model->SetNoInputs(count >= 22 ? diagnose::DecimalField(fields[21]) : 10);
    if (count >= 23) model->SetApplications(static_cast<unsigned int>(diagnose::HexField(fields[22])));
    if (count >= 24) model->setJobDelete(diagnose::HexField(fields[23]));
  }

  // ---- CHDEBUG ----
  void OnDebug(const TAVRIS::CMuxInfo& info) {
    // Together these two lines make the channel follow the lock: opened while locked it is
    // switched off, closed while unlocked it is asked for again.
    if (info.cmd == TAVRIS::CMUX_CMD_CHANNEL_OPENED && locked_) protocol->ControlCMux(kChDebug, false);
    if (info.cmd == TAVRIS::CMUX_CMD_CHANNEL_CLOSED && !locked_) protocol->ControlCMux(kChDebug, true);
    // Lines that arrive while the page is locked or frozen are dropped, not kept for later.
    if (info.length == 0 || info.pData == nullptr || locked_ || frozen_) return;
    std::wstring line = NarrowToWide(std::string(reinterpret_cast<const char*>(info.pData), info.length));
    if (line.find(L"DEBUG") != std::wstring::npos) return;
    debugLines_.Add(std::move(line));
  }

  void RefreshDebugList() {
    // While the module is inactive `changed` stays set, so the lines collected meanwhile are shown
    // at the first refresh after it becomes active.
    if (!isModuleActive() || !debugLines_.changed) return;
    model->AddDebugLog(L" Debugging", L" Updating the diagnose debug list");
    ownView_->showDebugList(debugLines_);
    debugLines_.changed = false;
  }

  DiagnoseView* ownView_ = nullptr;
  int requestStep_ = 0;
  int page_ = 0;
  // With 1 the first tick brings the countdown to 0 at step 0 and returns, so the first unit
  // request goes out on the second tick at the earliest.
  int answerCountdown_ = 1;
  bool locked_ = true;
  bool debugDetail_ = false;
  bool vehicleDataSeen_ = false;
  std::wstring switch1_, switch2_, inputI_, inputP_;
  bool frozen_ = false;
  int gpsSilence_ = 0;
  // Empty until the unit has sent a number of at least six characters; until then no entry unlocks
  // the page.
  std::wstring accessCode_;
  DebugLineRing debugLines_;
};

class DiagnoseApp : public PluginModule<DiagnoseApp> {
 public:
  // The result is null when there is no memory for the logic object.
  MMI::BaseLogic* LoadForm(MMI::IMMIAppNotification* notification) override {
    return new (std::nothrow) DiagnoseLogic(notification);
  }
};

}  // namespace

HU_PLUGIN_EXPORTS(DiagnoseApp)

// The sampler thread runs this library's code: it ends before the library
// is unloaded.
HU_EXPORT BOOL HuDllMain(HINSTANCE, DWORD reason) {
  if (reason == DLL_PROCESS_DETACH) StopCpuLoadSampler();
  return TRUE;
}
