/*
 * Keeps the model's trailers up to date from the unit's trailer channel and drives the pages that
 * show one of them. Messages enter at onChannelMessage, which creates, updates or removes a
 * trailer or adds an event to it, and then redraws what the visible page shows. The shared pointer
 * `current` is the trailer on display; it points to an object the model owns, so it has to move on
 * before that trailer is removed. The timer repeats an unanswered request, ages the display and
 * locks the inputs above a set speed. The driver's actions come in through the methods at the end
 * and leave as channel commands.
 */
#include "reefline_logic.h"

#include <modules/module_text.h>
#include <modules/plugin_module.h>

#include <panelcore/language_resources.h>
#include <panelcore/model.h>

#include <cmath>
#include <memory>

namespace {

constexpr auto kChannel = TAVRIS::CMUX_CH_TRAILER;
// The first character is the low byte: '?' is 0x3F and 'A' is 0x41, which gives 0x413F.
constexpr unsigned short kRequestTrailers = 0x413F;  // "?A"
constexpr unsigned short kReportRequest = 0x4221;    // "!B"
constexpr unsigned short kRequestEvents = 0x433F;    // "?C"
constexpr unsigned short kSetConfig = 0x4424;        // "$D"
constexpr unsigned short kAcknowledge = 0x4021;      // "!@"
constexpr unsigned short kTrailer = 0x4121;          // "!A"
constexpr unsigned short kTrailerToo = 0x4124;       // "$A"
constexpr unsigned short kEvent = 0x4321;            // "!C"
constexpr unsigned short kEventToo = 0x4324;         // "$C"
// Bit of the unit's status word while channel 8 is available.
constexpr uint32_t kTrailerAvailable = 0x100;
constexpr int kReportCounterEnd = 10;
constexpr int kAlarmRows = 2;
constexpr int kEventRows = 100;
// Uses the same numbering as eventFilter, since both go to addEventRow as its filter.
constexpr int kAlarmFilter = 1;
// Event codes from 0 up to this one can raise the alarm popup.
constexpr uint32_t kLastReeferAlarm = 15;
constexpr uint32_t kTwoTemperatures = 21;
const wchar_t kIcon[] = L"\\popupReefline.png";
const wchar_t kReportSound[] = L"\\Windows\\windmin.wav";

constexpr MMI::STATE kStateUnitChanged = 0x800;
constexpr MMI::STATE kStateTimeFormatChanged = 0x10;
constexpr MMI::STATE kStateTimeZoneChanged = 0x2000;
constexpr MMI::STATE kStateDecimalChanged = 0x20;

float Unknown() { return MMI::Model::GetUnknownTemp(); }
// The 0.1 tolerance also catches a marker that lost precision on its way through text. NaN
// compares false here, so callers have to test for it separately.
bool NearUnknown(float t) { return std::fabs(t - Unknown()) < 0.1f; }

// Empty entries are kept so that later ones hold their position: "a,,b" gives "a", "" and "b". An
// empty text gives one empty entry.
std::vector<std::wstring> SplitList(const std::wstring& text) {
  std::vector<std::wstring> entries;
  size_t start = 0;
  for (size_t comma; (comma = text.find(L',', start)) != std::wstring::npos; start = comma + 1) {
    entries.push_back(text.substr(start, comma - start));
  }
  entries.push_back(text.substr(start));
  return entries;
}

}  // namespace

// The logic owns the view and deletes it in its destructor.
ReeflineLogic::ReeflineLogic(MMI::IMMIAppNotification* host) : ChannelLogic(host, kChannel) {
  reeflineView = new ReeflineView(this, this);
  LoadForm(reeflineView, 500);
}

ReeflineLogic::~ReeflineLogic() { delete reeflineView; }

void ReeflineLogic::onInitialize() {
  // The unit is set before the channel starts, so the first record is already shown in it.
  reeflineView->setUnits(model->getCelsius());
  startChannel();
}

void ReeflineLogic::onTimerExpired() {
  if (current != nullptr && current->IsReefer()) {
    reeflineView->updateReturnVisibility(outOfBand, current->IsReturnTempValid());
    // The minute work, and with it the report counter, runs while the current trailer is a reefer.
    RunEverySeconds(this, 60, &ReeflineLogic::onMinute);
    const bool locked = computeInputsLocked();
    // Acts on a change alone. Locking and unlocking both lead to the overview, so a config page
    // left open is closed when the vehicle passes the limit.
    if (locked != inputsLocked) {
      inputsLocked = locked;
      selectPage(kOverviewPage);
    }
  }
  const bool unavailable = !HasFlag(static_cast<uint32_t>(model->GetCMuxStatus()), kTrailerAvailable);
  // Redraws on a change of availability, because isStale and with it the look of the values depend
  // on it.
  if (unavailable != channelUnavailable) {
    channelUnavailable = unavailable;
    showDuration();
  }
  if (channelUnavailable) {
    // Losing the channel marks the list as out of date, so it is requested again once the channel
    // is back.
    requestPending = true;
  } else if (requestPending) {
    // The flag is not cleared here: the request is repeated at each tick until an acknowledgement
    // or a trailer record arrives.
    SendCMuxCommand(kChannel, kRequestTrailers);
  }
}

void ReeflineLogic::onMinute() {
  showDuration();
  showTrend();
  // A report sets the counter to 1; the ninth minute brings it to 10 and the tenth to 11, which
  // resets it to 0. At 0 it stands still.
  if (reportCounter > 0 && ++reportCounter > kReportCounterEnd) reportCounter = 0;
}

void ReeflineLogic::onNewState(MMI::STATE bits) {
  // Comes first and returns, so that no page is redrawn after the channel has been stopped.
  if (HasFlag(bits, MMI::STATE_STOP_GUI)) {
    stopChannel();
    return;
  }
  // A new unit redraws the overview and the list, which covers a time change arriving in the same
  // call.
  if (HasFlag(bits, kStateUnitChanged)) {
    reeflineView->setUnits(model->getCelsius());
    refreshOverview();
    refillList();
  } else if (HasFlag(bits, kStateTimeFormatChanged) || HasFlag(bits, kStateTimeZoneChanged)) {
    refreshOverview();
    refillList();
  }
  if (HasFlag(bits, kStateDecimalChanged)) reeflineView->reloadKeyboard();
}

LONG ReeflineLogic::translateView(const MMI::LanguageResourceLoader& resources) {
  texts.modes = SplitList(resources.getText(L"ReeferModes"));
  texts.events = SplitList(resources.getText(L"ReeferEvents"));
  texts.alarms = SplitList(resources.getText(L"ReeferAlarms"));
  texts.dc500Alarms = SplitList(resources.getText(L"ReeferDC500Alarms"));
  texts.dc500Modes = SplitList(resources.getText(L"ReeferDC500Modes"));
  texts.unknownEvent = resources.getText(L"UnknownEvent");
  alarmDetected = resources.getText(L"AlarmDetected");
  setpointNA = resources.getText(L"SetpointNA");
  setpointWarning = resources.getText(L"SetpointWarning");
  reportAgain = resources.getText(L"ReportAgain");
  return 0;
}

// ---- the channel ----

void ReeflineLogic::onChannelOpened() { requestPending = true; }

void ReeflineLogic::onChannelMessage(const TAVRIS::CMuxInfo& info) {
  const auto* data = reinterpret_cast<const uint8_t*>(info.pData);
  switch (info.cmd) {
    case kAcknowledge:
      requestPending = false;
      break;
    case kTrailer:
    case kTrailerToo:
      // A trailer record answers the request as well as an acknowledgement does; an event record
      // does not.
      requestPending = false;
      onTrailerRecord(data, info.length);
      break;
    case kEvent:
    case kEventToo:
      onEventRecord(data, info.length);
      break;
    default:
      break;
  }
}

void ReeflineLogic::onTrailerRecord(const uint8_t* data, int length) {
  TrailerRecord record;
  if (!ReadTrailerRecord(data, length, record)) return;
  const std::wstring id = std::to_wstring(record.id);
  MMI::Trailer* trailer = nullptr;
  const bool held = model->GetTrailerByID(id, &trailer);
  // A trailer the model does not hold is created from status 3 upwards; 0 to 2 are ignored for it.
  if (!held && record.status <= 2) return;
  if (record.status == MMI::TRAILER_STATUS_GONE) {
    removeTrailer(id);
  } else {
    bool isNew = false;
    if (held) {
      // A held plain trailer that now reports a specific type counts as new, so its events and
      // settings are fetched. This has to be worked out before SetType below overwrites the old
      // type.
      isNew = trailer->GetType() == MMI::TRAILER_TYPE_TRAILER && (record.typeByte & 0x0F) != 0;
    } else {
      // Owned here until the model accepts it: a refused trailer is freed on return, an accepted
      // one is released to the model.
      auto made = std::make_unique<MMI::Trailer>();
      made->SetID(id);
      if (!model->AddTrailer(made.get())) return;
      trailer = made.release();
      isNew = true;
    }
    trailer->SetID(id);
    trailer->SetType(static_cast<MMI::TRAILER_TYPE>(TrailerTypeOf(record.typeByte)));
    trailer->SetStatus(static_cast<MMI::TRAILER_STATUS>(record.status));
    if (trailer->IsReefer()) {
      trailer->SetMode(record.mode);
      trailer->SetValidConfig(record.validConfig);
      trailer->SetSupplyTemp(record.supply);
      trailer->SetReturnTemp(record.returnTemp);
      trailer->SetSetpointTemp(record.setpoint);
      trailer->SetMinTemp(record.lowerBand);
      trailer->SetMaxTemp(record.upperBand);
      trailer->SetAlarms(record.alarms);
      trailer->SetLastUpdateTime(record.lastReport);
      if (isNew && !trailer->IsSetpointTempAvailable() && record.setpoint == Unknown()) {
        showMessage(setpointNA, L"msgSetpointNA", kBringToFrontButton, 0);
      }
    } else {
      // Other trailers have no settings to enter; marking them valid keeps the config page from
      // opening for them below.
      trailer->SetValidConfig(true);
    }
    if (isNew) {
      if (current == nullptr) current = trailer;
      // Cleared before the request, so that events sent again by the unit do not appear twice.
      trailer->ClearEvents();
      requestEvents(*trailer);
      const int page = reeflineView->currentPage();
      // Missing settings open the config page from the overview or event page, but do not replace
      // a config page the driver is already filling in.
      if (!trailer->GetValidConfig() && (page == kOverviewPage || page == kEventPage)) {
        current = trailer;
        openConfig();
      } else {
        updateToggle();
      }
    }
  }
  // The page is read again because openConfig may have changed it.
  if (reeflineView->currentPage() == kOverviewPage) refreshOverview();
}

void ReeflineLogic::removeTrailer(const std::wstring& id) {
  // The successor is looked up while the model still holds the old trailer, since the search
  // starts from its id and `current` must not point to a removed object.
  if (current != nullptr && current->GetID() == id) {
    MMI::Trailer* next = nullptr;
    current = model->GetNextTrailer(id, &next) ? next : nullptr;
  }
  model->RemoveTrailer(id);
  showOverviewPage();
}

void ReeflineLogic::onEventRecord(const uint8_t* data, int length) {
  TrailerEventRecord record;
  if (!ReadTrailerEventRecord(data, length, record)) return;
  MMI::Trailer* trailer = nullptr;
  // Events for an unknown trailer, or for one that is not a reefer, are dropped.
  if (!model->GetTrailerByID(std::to_wstring(record.id), &trailer) || !trailer->IsReefer()) return;
  auto event = std::make_unique<MMI::TrailerEvent>();
  event->code = static_cast<int32_t>(record.code);
  const uint64_t epoch = model->getTicks(0, 0, 0, 1, 1, 2002);
  // The time counts seconds from 1 January 2002 and is split to keep the numbers small: 125
  // becomes 5 seconds and 2 minutes.
  event->time = model->addTicks(epoch, static_cast<int>(record.time % 60), static_cast<int>(record.time / 60), 0, 0);
  event->temperature = record.temperature;
  event->text = EventText(texts, record.code, trailer->GetType());
  if (record.code == kTwoTemperatures) event->text += L" " + model->TempToString(record.secondTemperature);
  // An event older than the trailer's last report is listed without a popup, so fetching the
  // history does not announce old alarms again.
  if (record.code <= kLastReeferAlarm && event->time >= trailer->GetLastUpdateTime()) {
    showMessage(alarmDetected + L" " + event->text, L"myAlarmDetected", 0, 10);
  }
  // AddEvent takes the event over, so the rows below are drawn from a copy.
  const MMI::TrailerEvent shown = *event;
  trailer->AddEvent(event.release());
  if (trailer != current) return;
  if (reeflineView->currentPage() == kOverviewPage) {
    reeflineView->addEventRow(L"lbAlarms", kAlarmFilter, shown, kAlarmRows);
    // A door event can change which trend symbol applies.
    if (shown.code == MMI::TrailerEvent::kDoorOpened || shown.code == MMI::TrailerEvent::kDoorClosed) showTrend();
  } else if (reeflineView->currentPage() == kEventPage) {
    reeflineView->addEventRow(L"lbEvents", eventFilter, shown, kEventRows);
  }
}

void ReeflineLogic::requestEvents(const MMI::Trailer& trailer) {
  SendCMuxInt(kChannel, kRequestEvents, static_cast<int>(trailer.GetIDAsUint()));
}

// The caller makes sure that `current` is set. An empty payload means the values cannot be sent,
// and then nothing goes out.
void ReeflineLogic::sendConfig(float setpoint, float lowerBand, float upperBand) {
  const std::vector<uint8_t> payload =
      BuildConfigPayload(current->GetIDAsUint(), lowerBand, upperBand, setpoint, model->getCelsius());
  if (payload.empty()) return;
  SendCMuxBuffer(kChannel, kSetConfig, payload);
}

// Without a host the message is just logged. The button's value is meant for the view's window; a
// countdown of 0 keeps the popup until it is pressed.
void ReeflineLogic::showMessage(const std::wstring& text, const std::wstring& id, DWORD buttonValue, int countdown) {
  model->AddLog(GetAppName(), L"Showing message %s", id.c_str());
  if (host == nullptr) return;
  host->showPopup(MMI::REEFLINEID, MMI::WarningMsgCategory(5), MMI::warningPriority(0), view->getHWND(), kIcon,
                  view->getName(), text, MMI::PostbagButtons(1), buttonValue, 0, 0, countdown, MMI::PostbagUrgent(0));
}

// ---- the overview ----

void ReeflineLogic::refreshOverview() {
  // The count is tested before anything is read through `current`. As this may reset it to null,
  // callers test it again after the call.
  if (current == nullptr || model->GetTrailerCount() == 0) {
    current = nullptr;
    for (const wchar_t* text : {L"txtId", L"txtType", L"txtMode"}) reeflineView->setText(text, L"");
    for (const wchar_t* element : {L"txtReturn", L"txtReturnUnit", L"txtSupply", L"txtSupplyUnit", L"txtDuration",
                                   L"txtDurationUnit", L"pbTrendDoor", L"pbTrendSun", L"pbTrendSnow"}) {
      reeflineView->setVisible(element, false);
    }
    reeflineView->hideButtons();
    return;
  }
  showDuration();
  reeflineView->setText(L"txtId", current->GetID());
  reeflineView->setText(L"txtType", typeName(*current));
  reeflineView->setText(L"txtMode", modeText(*current));
  showTemperatures();
  showTrend();
  // The buttons need a reefer and unlocked inputs.
  const bool actions = current->IsReefer() && !inputsLocked;
  for (const wchar_t* button : {L"pbSend", L"pbMiddle", L"pbRight"}) reeflineView->setVisible(button, actions);
}

std::wstring ReeflineLogic::typeName(const MMI::Trailer& trailer) const {
  const int type = trailer.GetType();
  return type >= 0 && type <= 5 ? typeNames[static_cast<size_t>(type)] : std::wstring();
}

std::wstring ReeflineLogic::modeText(const MMI::Trailer& trailer) const {
  return ModeText(texts, trailer.GetMode(), trailer.GetType());
}

void ReeflineLogic::showTemperatures() {
  // A value that is not valid is still shown as long as it differs from the unknown marker.
  const bool returnShown = current->IsReturnTempValid() || current->GetReturnTemp() != Unknown();
  const bool supplyShown = current->IsSupplyTempValid() || current->GetSupplyTemp() != Unknown();
  reeflineView->setVisible(L"txtReturn", returnShown);
  reeflineView->setVisible(L"txtReturnUnit", returnShown);
  reeflineView->setVisible(L"txtSupply", supplyShown);
  reeflineView->setVisible(L"txtSupplyUnit", supplyShown);
  reeflineView->setVisible(L"pnlTempBar", returnShown && current->IsSetpointValid());
  const float setpoint = current->GetSetpointTemp();
  if (current->IsReefer() && setpoint != Unknown()) {
    const float lower = current->GetMinTemp();
    const float upper = current->GetMaxTemp();
    // The bands are distances from the setpoint: -18 with a lower band of 2 and an upper of 3
    // gives limits of -20 and -15. An unknown band is passed on as unknown, not calculated with.
    const float low = NearUnknown(lower) ? Unknown() : setpoint - lower;
    const float high = NearUnknown(upper) ? Unknown() : setpoint + upper;
    reeflineView->setBarLimits(setpoint, low, high);
    if (returnShown) reeflineView->setBarValue(current->GetReturnTemp());
  }
  if (supplyShown) reeflineView->setText(L"txtSupply", model->TempToString(current->GetSupplyTemp()));
  if (returnShown) reeflineView->setText(L"txtReturn", model->TempToString(current->GetReturnTemp()));
  // Set just for a fresh, valid reading of a connected trailer; the timer hands it to
  // updateReturnVisibility.
  outOfBand = !isStale() && current->IsReturnTempValid() && !current->InBandwidth() && current->IsConnected();
}

void ReeflineLogic::showTrend() {
  if (current == nullptr) return;
  const bool door = current->GetDoor();
  const float trend = current->Trend();
  // An open door hides both trend symbols. Otherwise more than 0.5 shows the sun, less than -0.5
  // the snow, and anything from -0.5 to 0.5 neither.
  reeflineView->setVisible(L"pbTrendDoor", door);
  reeflineView->setVisible(L"pbTrendSun", !door && trend > 0.5f);
  reeflineView->setVisible(L"pbTrendSnow", !door && trend < -0.5f);
}

// Reads through `current`, so the caller must have checked it.
bool ReeflineLogic::isStale() const {
  const int status = current->GetStatus();
  return channelUnavailable || status == 1 || status == 5;
}

void ReeflineLogic::showDuration() {
  if (current == nullptr) return;
  const bool reefer = current->IsReefer();
  reeflineView->setVisible(L"txtDuration", reefer);
  reeflineView->setVisible(L"txtDurationUnit", reefer);
  const int64_t minutes = model->getTimeSpan(current->GetLastUpdateTime(), 0) / 60;
  // The sign is dropped, so a span of -125 seconds, which divides to -2, is shown as 2.
  reeflineView->setText(L"txtDuration", std::to_wstring(minutes < 0 ? -minutes : minutes));
  const bool stale = isStale();
  // Cleared here too, because this also runs from the timer without showTemperatures, which would
  // otherwise update it.
  if (stale) outOfBand = false;
  reeflineView->setStale(*current, stale);
}

// ---- lists, toggle and pages ----

void ReeflineLogic::fillEventList() {
  reeflineView->clearList(L"lbEvents");
  if (current == nullptr) return;
  for (const MMI::TrailerEvent& event : current->GetEvents()) {
    reeflineView->addEventRow(L"lbEvents", eventFilter, event, kEventRows);
  }
}

void ReeflineLogic::fillAlarmList() {
  reeflineView->clearList(L"lbAlarms");
  if (current == nullptr) return;
  for (const MMI::TrailerEvent& event : current->GetEvents()) {
    reeflineView->addEventRow(L"lbAlarms", kAlarmFilter, event, kAlarmRows);
  }
}

// The config page has neither list, so nothing is done there.
void ReeflineLogic::refillList() {
  if (reeflineView->currentPage() == kEventPage) {
    fillEventList();
  } else if (reeflineView->currentPage() == kOverviewPage) {
    fillAlarmList();
  }
}

void ReeflineLogic::updateToggle() {
  reeflineView->setVisible(L"pbToggle",
                           reeflineView->currentPage() != kConfigPage && model->GetTrailerCount() > 1);
}

void ReeflineLogic::selectPage(int page) {
  // While locked, any requested page ends up as the overview.
  if (current != nullptr && inputsLocked) {
    reeflineView->showPage(kOverviewPage);
    refreshOverview();
    if (current != nullptr) reeflineView->setButtons(kOverviewPage, true, current->IsReefer());
  } else if (current != nullptr) {
    reeflineView->showPage(page);
    if (page == kOverviewPage) refreshOverview();
    if (current != nullptr) reeflineView->setButtons(page, false, current->IsReefer());
  } else {
    reeflineView->clearOverview();
    reeflineView->hideButtons();
  }
  updateToggle();
}

void ReeflineLogic::openConfig() {
  if (current == nullptr) return;
  // The bands are open to a connected trailer; the setpoint also requires that the trailer does
  // not make its own available.
  const bool connected = current->IsConnected();
  reeflineView->fillConfig(connected, model->TempToString(current->GetMinTemp()), connected,
                           model->TempToString(current->GetMaxTemp()),
                           connected && !current->IsSetpointTempAvailable(),
                           model->TempToString(current->GetSetpointTemp()), current->GetID());
  if (inputsLocked) {
    selectPage(kOverviewPage);
    return;
  }
  reeflineView->showPage(kConfigPage);
  reeflineView->setButtons(kConfigPage, false, current->IsReefer());
  updateToggle();
}

void ReeflineLogic::showOverviewPage() {
  if (current != nullptr) {
    reeflineView->showPage(kOverviewPage);
    refreshOverview();
    // refreshOverview may have reset `current` when the model was empty, hence the second test.
    if (current != nullptr) reeflineView->setButtons(kOverviewPage, inputsLocked, current->IsReefer());
  } else {
    reeflineView->clearOverview();
    reeflineView->hideButtons();
  }
  updateToggle();
}

bool ReeflineLogic::computeInputsLocked() {
  const int limit = model->GetNoInputs();
  // A limit of 0 or less turns the lock off. With a limit of 10, a speed of 10 is still free and
  // 11 locks.
  return limit > 0 && model->GetSpeed() > limit;
}

// ---- the driver's actions ----

void ReeflineLogic::sendReport() {
  // The first report goes out at once. While the counter runs, another press asks for confirmation
  // instead; confirmReport then sends regardless and starts the count at 1 again.
  if (reportCounter < 1) {
    SendCMuxCommand(kChannel, kReportRequest);
    reportCounter = 1;
    model->Sound(kReportSound);
  } else {
    showMessage(reportAgain, L"msgReportAgain", kConfirmReportButton, 0);
  }
}

void ReeflineLogic::confirmReport() {
  SendCMuxCommand(kChannel, kReportRequest);
  reportCounter = 1;
}

void ReeflineLogic::bringToFront() {
  if (host != nullptr) host->notifyAppChange(MMI::REEFLINEID, 0);
}

void ReeflineLogic::nextTrailer() {
  if (current == nullptr) return;
  MMI::Trailer* next = nullptr;
  // The search may lead back to the same trailer, which does not count as a move.
  const bool moved = model->GetNextTrailer(current->GetID(), &next) && next != current;
  if (moved) current = next;
  // A trailer without valid settings goes to the config page first, whichever page was open.
  if (moved && !current->GetValidConfig()) {
    openConfig();
    return;
  }
  const int page = reeflineView->currentPage();
  selectPage(page);
  if (current == nullptr) return;
  reeflineView->setText(L"lblTrailerID", current->GetID());
  if (page == kEventPage) {
    fillEventList();
  } else if (page == kOverviewPage) {
    fillAlarmList();
  }
}

void ReeflineLogic::showEvents() {
  if (current != nullptr) reeflineView->setText(L"lblTrailerID", current->GetID());
  selectPage(kEventPage);
  reeflineView->setImage(L"pbMiddle", filterImages[static_cast<size_t>(eventFilter)]);
  fillEventList();
}

void ReeflineLogic::nextEventFilter() {
  // Runs 0, 1, 2, 3 and back to 0, so filterImages needs an entry for each of the four.
  eventFilter = (eventFilter + 1) % 4;
  reeflineView->setImage(L"pbMiddle", filterImages[static_cast<size_t>(eventFilter)]);
  fillEventList();
}

void ReeflineLogic::showConfig() { openConfig(); }

void ReeflineLogic::showOverview() { showOverviewPage(); }

void ReeflineLogic::configDone(bool save, float setpoint, float lowerBand, float upperBand) {
  if (save && current != nullptr) {
    // A box that is empty or not a number would send 0 for it: a
    // refrigerated load would be set to 0 degrees. Nothing goes out then.
    const bool unreadable = std::isnan(setpoint) || std::isnan(lowerBand) || std::isnan(upperBand);
    // An unknown setpoint is accepted just when the trailer makes its own available.
    const bool setpointMissing = !unreadable && NearUnknown(setpoint) && !current->IsSetpointTempAvailable();
    // The payload is built here as a trial, so that values it cannot carry are reported to the
    // driver; sendConfig builds it again to send it.
    const bool unsendable =
        !unreadable && BuildConfigPayload(current->GetIDAsUint(), lowerBand, upperBand, setpoint,
                                          model->getCelsius()).empty();
    if (unreadable || setpointMissing || unsendable) {
      showMessage(setpointWarning, L"msgSetpointWarning", 0, 5);
      // Returns without changing the page, so the driver can correct the entry.
      return;
    }
    sendConfig(setpoint, lowerBand, upperBand);
  }
  showOverviewPage();
}
