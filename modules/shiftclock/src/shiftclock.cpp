// The working-hours module; see shiftclock.h.
#include "shiftclock.h"

#include "hours_records.h"
#include "shiftclock_view.h"

#include <modules/module_text.h>
#include <modules/payload_fields.h>
#include <modules/working_hours.h>

#include <panelcore/language_resources.h>
#include <panelcore/model.h>
#include <panelcore/postbag_data.h>

namespace shiftclock {

namespace {

constexpr auto kChannel = TAVRIS::CMUX_CH_HOURS;
constexpr MMI::STATE kStateReloadSubactivities = 0x100;
constexpr MMI::STATE kStateShow = 0x2;
// Both bits must be set, 0x8002 together, for the selection to open.
constexpr MMI::STATE kStateOpenSelection = 0x8000;  // with kStateShow
constexpr int kLoggedIn = 7;  // login status above this: logged in
// Status 0 to 2 shows the "not logged in" text, 3 to 7 the "no values" text, and 8 upward the
// figures.
constexpr int kNotSynchronised = 3;  // from this status on: logged in, hours not there yet
// Counted in calls of onTimerExpired: how long an answer may take before the step is given up.
constexpr int kRequestTicks = 3;
// The pause after an unanswered step before the whole sequence starts again.
constexpr int kResyncTicks = 60;

// Message identifiers of channel 11, first character in the low byte.
constexpr uint16_t kAskDriverRecords = 0x443F;  // "?D"
constexpr uint16_t kAskLimits = 0x463F;         // "?F"
constexpr uint16_t kAskMargins = 0x473F;        // "?G"
constexpr uint16_t kAskCounters = 0x453F;       // "?E"
constexpr uint16_t kActivityChange = 0x4124;    // "$A"
constexpr uint16_t kSubactivityName = 0x483F;   // "?H"
constexpr uint16_t kAcknowledge = 0x4021;       // "!@"
// Both forms of a record are handled alike. In 0x4421 the low byte 0x21 is "!" and the high byte
// 0x44 is "D".
constexpr uint16_t kDriverRecord[] = {0x4421, 0x4424};   // "!D", "$D"
constexpr uint16_t kCounters[] = {0x4521, 0x4524};       // "!E", "$E"
constexpr uint16_t kLimits[] = {0x4621, 0x4624};         // "!F", "$F"
constexpr uint16_t kMargins[] = {0x4721, 0x4724};        // "!G", "$G"
constexpr int kStatusChannelOpen = 0x800;
// What BaseLogic::ShowPopup would build: "\\popup" + module name + ".png".
constexpr wchar_t kPopupIcon[] = L"\\popupShiftclock.png";

bool IsOneOf(uint16_t cmd, const uint16_t (&pair)[2]) { return cmd == pair[0] || cmd == pair[1]; }

// The request each waiting step repeats.
uint16_t RequestOfStep(int step) {
  switch (step) {
    case SYNC_DRIVER_RECORDS: return kAskDriverRecords;
    case SYNC_LIMITS: return kAskLimits;
    case SYNC_MARGINS: return kAskMargins;
    case SYNC_COUNTERS: return kAskCounters;
    // 0 stands for "no record awaited"; onAcknowledge relies on it to tell the record steps from
    // the others.
    default: return 0;
  }
}

}  // namespace

// The logic owns the view and sits between three parties: records from the channel go into the
// model's two driver records, their Update() calls come back through driverInfoChanged, and that
// writes the page. Buttons go the other way, as requests to the unit.
ShiftclockLogic::ShiftclockLogic(MMI::IMMIAppNotification* notification) : ChannelLogic(notification, kChannel) {
  ownView = new ShiftclockView(this, this);
  LoadForm(ownView, 1000);
}

ShiftclockLogic::~ShiftclockLogic() {
  for (unsigned k = 0; k < 2; ++k) {
    // Unsubscribed before the view is deleted, because a late notification would reach
    // driverInfoChanged, which uses ownView.
    if (MMI::DriverInfo* driver = model->getDriverInfo(k)) driver->Unsubscribe(this);
  }
  delete ownView;
}

void ShiftclockLogic::onInitialize() {
  for (unsigned k = 0; k < 2; ++k) {
    // Subscribed before the channel starts, so that no update caused by its first records is
    // missed.
    if (MMI::DriverInfo* driver = model->getDriverInfo(k)) driver->Subscribe(this, MMI::DriverInfo::UPDATED_ALL);
  }
  startChannel();
  model->notifyDriverInfoSubscribers(MMI::DriverInfo::UPDATED_ACTIVITY);
}

void ShiftclockLogic::onNewState(MMI::STATE bits) {
  // Opened before the refresh below: for a logged-in driver the header refresh shows currentPage,
  // which by then is the selection.
  if ((bits & (kStateShow | kStateOpenSelection)) == (kStateShow | kStateOpenSelection)) openSelection();
  if (HasFlag(bits, kStateShow)) driverInfoChanged(0, MMI::DriverInfo::UPDATED_ALL);
  // Stopping takes precedence: a reload bit in the same state is ignored.
  if (HasFlag(bits, MMI::STATE_STOP_GUI)) {
    stopChannel();
  } else if (HasFlag(bits, kStateReloadSubactivities)) {
    subactivities.loadSubactivities();
  }
}

LONG ShiftclockLogic::translateView(const MMI::LanguageResourceLoader& resources) {
  txtNosync = resources.getText(L"txtNosync", L"No values available!");
  txtNologin = resources.getText(L"txtNologin", L"Not logged in!");
  msgNoactivity = resources.getText(L"msgNoactivity", L"Specify current activity?");
  msgWarnDrive = resources.getText(L"msgWarnDrive", L"Warn Drive");
  msgWarnWork = resources.getText(L"msgWarnWork", L"Warn Work");
  msgExceedDrive = resources.getText(L"msgExceedDrive", L"Exceed Drive");
  msgExceedWork = resources.getText(L"msgExceedWork", L"Exceed Work");
  msgExtendDrive = resources.getText(L"msgExtendDrive", L"Extend Drive?");
  // Reloaded before the lookup below, so the activity text is taken from the names as they now
  // stand.
  subactivities.loadSubactivities();
  if (MMI::DriverInfo* driver = model->getDriverInfo(static_cast<unsigned>(currentDriver))) {
    refreshDriverHeader(*driver);
    const std::wstring& name = subactivities.getSubactivityName(driver->subactivity);
    // A subactivity without a name keeps the text the driver record already has.
    if (!name.empty()) driver->activityText = WideToNarrow(name);
    ownView->setSubactivityText(NarrowToWide(driver->activityText));
  }
  // The login bit makes the page rewrite its header, limits and figures, which covers the texts
  // translated above.
  model->notifyDriverInfoSubscribers(MMI::DriverInfo::UPDATED_LOGIN);
  return 0;
}

// ---- the page ----

// The login module announces its changes on its own thread: the page is
// written on the module's UI thread only, so such a change is handed over.
void ShiftclockLogic::driverInfoChanged(int driverIndex, int changed) {
  if (ownView->onUiThread()) {
    onDriverInfoChanged(driverIndex, changed);
  } else {
    ownView->postAMessage(kMsgDriverChanged, static_cast<WPARAM>(driverIndex), static_cast<LPARAM>(changed));
  }
}

void ShiftclockLogic::onDriverInfoChanged(int driverIndex, int changed) {
  // The page shows one driver at a time. Changes to the other can be dropped, because
  // selectionNext repaints everything when it switches.
  if (driverIndex != currentDriver) return;
  const MMI::DriverInfo* driver = model->getDriverInfo(static_cast<unsigned>(driverIndex));
  if (driver == nullptr) return;
  namespace wh = working_hours;
  const MMI::DriverInfo& d = *driver;
  ownView->setActivity(d.activity);
  if (changed & MMI::DriverInfo::UPDATED_LOGIN) refreshDriverHeader(d);
  const bool loggedIn = d.loginStatus > kLoggedIn;
  ownView->setPagingEnabled(loggedIn);
  if (loggedIn) {
    // A login counts as a change of limits and counters too: until then neither was written to the
    // page, though the record may already hold them.
    if (changed & (MMI::DriverInfo::UPDATED_LOGIN | MMI::DriverInfo::UPDATED_LIMITS)) {
      ownView->setBarLimits(BAR_DRIVING, wh::shownDriveLimit(d), wh::shownDriveMargin(d));
      // Resting and breaking have a threshold instead of a margin, so the distance from the limit
      // is worked out here: limit 45 and threshold 15 give 30.
      ownView->setBarLimits(BAR_RESTING, wh::shownRestLimit(d), wh::shownRestLimit(d) - wh::shownRestThreshold(d));
      ownView->setBarLimits(BAR_WORKING, wh::shownWorkLimit(d), wh::shownWorkMargin(d));
      ownView->setBarLimits(BAR_BREAKING, wh::shownBreakLimit(d), wh::shownBreakLimit(d) - wh::shownBreakThreshold(d));
    }
    if (changed & (MMI::DriverInfo::UPDATED_LOGIN | MMI::DriverInfo::UPDATED_COUNTERS)) {
      ownView->setDuration(wh::activityDuration(d));
      showFigures(d);
    }
    // Either kind of change alters what is left. The four remaining times are written here as well
    // as in showFigures, since a change of limits alone does not run that. With limit 270 and 200
    // driven, 70 remain; past the limit the number turns negative.
    if (changed & (MMI::DriverInfo::UPDATED_LOGIN | MMI::DriverInfo::UPDATED_LIMITS |
                   MMI::DriverInfo::UPDATED_COUNTERS)) {
      ownView->updateBar(BAR_BREAKING, wh::shownBreak(d));
      ownView->updateBar(BAR_DRIVING, wh::shownDrive(d));
      ownView->updateBar(BAR_RESTING, wh::shownRest(d));
      ownView->updateBar(BAR_WORKING, wh::shownWork(d));
      ownView->setRemaining(22, wh::shownDriveLimit(d) - wh::shownDrive(d));
      ownView->setRemaining(24, wh::shownWorkLimit(d) - wh::shownWork(d));
      ownView->setRemaining(26, wh::weekWorkLimit(d) - wh::weekWork(d));
      ownView->setRemaining(28, wh::averageWorkLimit(d) - wh::averageWork(d));
    }
  }
  // Outside the login check: activity, text and duration are shown for a driver who is not logged
  // in as well.
  if (changed & MMI::DriverInfo::UPDATED_ACTIVITY) {
    ownView->setActivity(d.activity);
    ownView->setSubactivityText(NarrowToWide(d.activityText));
    ownView->setDuration(wh::activityDuration(d));
  }
}

// The figures of pages 2 to 4 by their tags; the remaining times (22, 24,
// 26, 28) come with the bars.
void ShiftclockLogic::showFigures(const MMI::DriverInfo& d) {
  namespace wh = working_hours;
  const int breakNow = wh::currentBreak(d);
  // At rest or available a break counts from its start; in other activities it must first reach
  // the minimum. With a minimum of 15, a current break of 10 shows as 10 at rest and as 0 at work.
  const bool credited = d.activity == kActivityRest || d.activity == kActivityAvailable ||
                        breakNow >= wh::breakMinimum(d);
  const int creditedBreak = credited ? breakNow : 0;
  // Stricter than the break: the activity must be rest and the daily minimum reached, otherwise 0.
  const int dailyRest = d.activity == kActivityRest && breakNow >= wh::dailyRestMinimum(d) ? breakNow : 0;
  // The position in this array is the tag the view knows the figure by, so inserting or moving an
  // entry shifts the ones after it. Entries 22, 24, 26 and 28 must stay the remaining times, as
  // onDriverInfoChanged writes them by number.
  const int32_t values[kValueCount] = {
      wh::dayDuty(d),        wh::weekDuty(d),        wh::monthDuty(d),
      wh::dayDrive(d),       wh::weekDrive(d),       wh::biweekDrive(d),
      dailyRest,             wh::dailyRestTotal(d),  wh::continuousDrive(d) > 0 ? creditedBreak : 0,
      wh::driveRestTotal(d), wh::tripTime(d),        wh::weekWork(d),
      wh::averageWork(d),    wh::workPart(d),        wh::longWorkTotal(d),
      wh::longWorkTotal(d) > 0 ? creditedBreak : 0,  wh::longRestTotal(d),
      wh::workPart(d),       wh::shortWorkTotal(d),  wh::shortWorkTotal(d) > 0 ? creditedBreak : 0,
      wh::shortRestTotal(d), wh::shownDrive(d),      wh::shownDriveLimit(d) - wh::shownDrive(d),
      wh::shownWork(d),      wh::shownWorkLimit(d) - wh::shownWork(d),
      wh::weekWork(d),       wh::weekWorkLimit(d) - wh::weekWork(d),
      wh::averageWork(d),    wh::averageWorkLimit(d) - wh::averageWork(d),
  };
  for (int tag = 0; tag < kValueCount; ++tag) ownView->setValue(tag, values[tag]);
}

void ShiftclockLogic::refreshDriverHeader(const MMI::DriverInfo& driver) {
  if (driver.loginStatus > kLoggedIn) {
    ownView->setDriverTexts(NarrowToWide(driver.name), L"");
    ownView->showPage(currentPage);
  } else {
    ownView->setDriverTexts(NarrowToWide(driver.name), driver.loginStatus < kNotSynchronised ? txtNologin : txtNosync);
    // currentPage is left alone, so after a login the page last looked at comes back.
    ownView->showPage(PAGE_NOT_LOGGED_IN);
  }
}

void ShiftclockLogic::nextPage() {
  // On the selection page this button confirms. The chosen entry is read after the page has
  // closed, so the view has to keep its selection through closeSelection.
  if (currentPage == PAGE_SELECTION) {
    closeSelection();
    sendSelectedSubactivity();
    return;
  }
  // From the last page of figures it wraps round to PAGE_HOURS.
  currentPage = currentPage >= PAGE_LAST_FIGURES ? PAGE_HOURS : currentPage + 1;
  ownView->showPage(currentPage);
}

void ShiftclockLogic::previousPage() {
  // On the selection page this button cancels: it closes without sending.
  if (currentPage == PAGE_SELECTION) {
    closeSelection();
    return;
  }
  // A page number outside the figures also leads to the last page, so currentPage always returns
  // to the valid range.
  currentPage = currentPage <= PAGE_HOURS || currentPage > PAGE_LAST_FIGURES ? PAGE_LAST_FIGURES : currentPage - 1;
  ownView->showPage(currentPage);
}

void ShiftclockLogic::selectionNext() {
  MMI::DriverInfo* driver = model->getDriverInfo(static_cast<unsigned>(currentDriver));
  if (currentPage == PAGE_SELECTION) {
    if (driver == nullptr) return;
    // Only chooses the list: nothing is sent, nobody is told.
    driver->selectedActivity = driver->selectedActivity >= kActivityWork ? kActivityRest : driver->selectedActivity + 1;
    ownView->showSubactivities(driver->selectedActivity, subactivitiesOf(driver->selectedActivity));
    return;
  }
  // Outside the selection the same button switches between the two drivers. The index changes
  // first, because onDriverInfoChanged ignores any driver but the current one.
  currentDriver = currentDriver == 0 ? 1 : 0;
  onDriverInfoChanged(currentDriver, MMI::DriverInfo::UPDATED_ALL);
  ownView->setDriverButton(currentDriver);
  if (MMI::DriverInfo* shown = model->getDriverInfo(static_cast<unsigned>(currentDriver))) refreshDriverHeader(*shown);
}

std::map<int, std::wstring> ShiftclockLogic::subactivitiesOf(int activity) const {
  // The activity comes from the unit as a plain number; the range is checked before it is cast to
  // the enumeration, and an unknown one gives an empty list.
  if (activity < kActivityDrive || activity > kActivityWork) return {};
  return subactivities.getSubactivitiesFor(static_cast<MMI::DriverInfo::AMain>(activity));
}

bool ShiftclockLogic::inputsBarred() {
  const int noInputs = model->GetNoInputs();
  // The setting is a speed: with 5, input is allowed at 5 and barred from 6. Zero or less turns
  // the bar off.
  return noInputs > 0 && model->GetSpeed() > noInputs;
}

bool ShiftclockLogic::openSelection() {
  const MMI::DriverInfo* driver = model->getDriverInfo(static_cast<unsigned>(currentDriver));
  if (driver == nullptr) return false;
  const int activity = driver->activity;
  // Refused with a sound while driving is the activity or the speed bars input. The page is
  // unchanged then.
  if (activity == kActivityDrive || inputsBarred()) {
    model->Sound(MMI::SOUND_EXCLAMATION);
    return false;
  }
  currentPage = PAGE_SELECTION;
  ownView->showPage(PAGE_SELECTION);
  ownView->setSelectionMode(true);
  ownView->showSubactivities(activity, subactivitiesOf(activity));
  return true;
}

void ShiftclockLogic::closeSelection() {
  ownView->setDriverButton(currentDriver);
  currentPage = PAGE_HOURS;
  ownView->showPage(PAGE_HOURS);
  ownView->setSelectionMode(false);
  const MMI::DriverInfo* driver = model->getDriverInfo(static_cast<unsigned>(currentDriver));
  // Done after the selection mode ends: the selection can be opened without a login, and paging
  // must be off again for such a driver.
  if (driver != nullptr && driver->loginStatus <= kLoggedIn) ownView->setPagingEnabled(false);
}

void ShiftclockLogic::sendSelectedSubactivity() {
  const int selected = ownView->selectedSubactivity();
  // A negative entry means nothing is chosen. The name is kept just when the change went out;
  // onTimerExpired sends it as "?H" after the unit has confirmed the change.
  if (selected >= 0 && sendActivityChange(-1, selected)) {
    pendingSubactivityText = WideToNarrow(subactivities.getSubactivityName(selected));
  }
}

// ---- the channel ----

bool ShiftclockLogic::sendRequest(uint16_t cmd, const std::string& payload) {
  // A negative result is a failure. Callers move syncStep on only after true, so a step never
  // waits for a request that was not sent.
  return SendCMuxString(kChannel, cmd, payload) >= 0;
}

void ShiftclockLogic::onChannelOpened() {
  syncStep = SYNC_IDLE;
  // The next tick counts this down to 0 and the tick after that sends "?D".
  retryCountdown = 1;
}

void ShiftclockLogic::onChannelMessage(const TAVRIS::CMuxInfo& info) {
  std::vector<std::string> fields;
  SplitPayloadFields(info.pData, info.length, fields);
  // The acknowledgement and the four record kinds are told apart by identifier; other messages are
  // ignored. The record handlers end in advanceSync, which drives the request sequence on.
  if (info.cmd == kAcknowledge) {
    onAcknowledge(fields.empty() ? std::string() : fields[0]);
  } else if (IsOneOf(info.cmd, kDriverRecord)) {
    onDriverActivity(fields);
  } else if (IsOneOf(info.cmd, kCounters)) {
    onHoursRecord(fields, &ApplyCounters);
  } else if (IsOneOf(info.cmd, kLimits)) {
    onHoursRecord(fields, &ApplyLimits);
  } else if (IsOneOf(info.cmd, kMargins)) {
    onHoursRecord(fields, &ApplyMargins);
  }
}

void ShiftclockLogic::onTimerExpired() {
  // The vehicle may have sped up since the selection was opened, so the bar is checked again on
  // each tick, before any waiting.
  if (currentPage == PAGE_SELECTION && inputsBarred()) closeSelection();
  // While a countdown runs, nothing new is sent. An answer in time sets it to 0; if it runs out
  // here, the step counts as unanswered.
  if (retryCountdown >= 1) {
    if (--retryCountdown == 0) {
      // Asked before the step is reset below. A missing confirmation is reported because the
      // driver caused the request; a missing record just leads to a new attempt.
      if (syncStep == SYNC_CONFIRMATION) modulePopup(MMI::Model::GLOBAL_TEXT_NO_RESPONSE);
      if (syncStep != SYNC_IDLE) {
        syncStep = SYNC_IDLE;
        // After three ticks without an answer the step falls back to idle and sixty more pass; the
        // tick after those asks for the driver records again.
        retryCountdown = kResyncTicks;
      }
    }
    return;
  }
  if (!HasFlag(static_cast<uint32_t>(model->GetCMuxStatus()), kStatusChannelOpen)) {
    // With the channel closed the sequence starts from the beginning once it is open again.
    syncStep = SYNC_IDLE;
    return;
  }
  if (syncStep == SYNC_IDLE && sendRequest(kAskDriverRecords, "0")) {
    syncStep = SYNC_DRIVER_RECORDS;
    retryCountdown = kRequestTicks;
  }
  // While records are still awaited the subactivity name has to wait, since one step and one
  // countdown serve every request.
  if (syncStep >= SYNC_DRIVER_RECORDS && syncStep <= SYNC_COUNTERS) return;
  // The name is cleared after a successful send, so a failed one is tried again on the next tick.
  if (!pendingSubactivityText.empty() && sendRequest(kSubactivityName, pendingSubactivityText)) {
    pendingSubactivityText.clear();
    retryCountdown = kRequestTicks;
    syncStep = SYNC_CONFIRMATION;
  }
}

void ShiftclockLogic::advanceSync(int index) {
  // While a confirmation is awaited, a record of either driver is accepted as the answer.
  if (syncStep == SYNC_CONFIRMATION) {
    retryCountdown = 0;
    syncStep = SYNC_DONE;
    return;
  }
  // A step ends with the record of driver 2, index 1; that of driver 1 is stored but does not move
  // the sequence.
  if (index != 1 || syncStep < SYNC_DRIVER_RECORDS || syncStep > SYNC_COUNTERS) return;
  retryCountdown = 0;
  if (syncStep == SYNC_COUNTERS) {
    syncStep = SYNC_DONE;
    return;
  }
  // Adding 1 gives the next request, so the steps from SYNC_DRIVER_RECORDS to SYNC_COUNTERS must
  // stay consecutive.
  if (sendRequest(RequestOfStep(syncStep + 1), "0")) {
    ++syncStep;
    retryCountdown = kRequestTicks;
  }
}

void ShiftclockLogic::onAcknowledge(const std::string& field) {
  const int32_t result = StringToInt(field);
  retryCountdown = 0;
  // An acknowledgement in place of an awaited record makes the same request go out again, with a
  // new countdown.
  if (const uint16_t request = RequestOfStep(syncStep)) {
    if (sendRequest(request, "0")) retryCountdown = kRequestTicks;
    return;
  }
  if (syncStep != SYNC_CONFIRMATION) return;
  if (result > 0) {
    static const char* const meanings[] = {"", " Invalid main activity", " Invalid duration", " Not synchronized"};
    // Results above 3 have no text and must not index the array; they are logged by number. Result
    // 2 is logged as "result:2 Invalid duration".
    const char* meaning = result <= 3 ? meanings[result] : "";
    model->AddLog(WideToNarrow(GetAppName()), "result:%d%s", result, meaning);
  }
  // Also reached after an error: the exchange is over, and the next change may be sent.
  syncStep = SYNC_DONE;
}

void ShiftclockLogic::onDriverActivity(const std::vector<std::string>& fields) {
  const int index = RecordIndex(fields);
  if (index < 0) return;
  MMI::DriverInfo* driver = model->getDriverInfo(static_cast<unsigned>(index));
  if (driver == nullptr) return;
  const bool askActivity = ApplyDriverActivity(fields, *driver);
  const std::wstring& name = subactivities.getSubactivityName(driver->subactivity);
  if (!name.empty()) driver->activityText = WideToNarrow(name);
  // The text is set before this call, because subscribers, this page among them, read it from the
  // record.
  driver->Update(MMI::DriverInfo::UPDATED_ACTIVITY);
  if (askActivity) askForActivity(*driver);
  advanceSync(index);
}

void ShiftclockLogic::askForActivity(const MMI::DriverInfo& driver) {
  // No question while the selection is open, where the driver is already choosing, nor before the
  // texts are loaded.
  if (host == nullptr || msgNoactivity.empty() || currentPage == PAGE_SELECTION) return;
  host->showPopup(MMI::SHIFTCLOCKID, MMI::WarningMsgCategory(5), MMI::warningPriority(0), view->getHWND(),
                  kPopupIcon, NarrowToWide(driver.name), msgNoactivity, MMI::PostbagButtons(0),
                  kActivityPopupButton, 0, 0, 10, MMI::PostbagUrgent(0));
}

void ShiftclockLogic::activateFromPopup() {
  if (host != nullptr) host->notifyAppChange(MMI::SHIFTCLOCKID, 1);
}

void ShiftclockLogic::nextActivity() {
  MMI::DriverInfo* driver = model->getDriverInfo(static_cast<unsigned>(currentDriver));
  // Driving cannot be left by hand. The record is not changed here: the new activity appears once
  // the unit reports it.
  if (driver == nullptr || driver->activity == kActivityDrive) return;
  const int next = driver->activity >= kActivityWork ? kActivityRest : driver->activity + 1;
  sendActivityChange(next, -1);
}

void ShiftclockLogic::onHoursRecord(const std::vector<std::string>& fields,
                                    bool (*apply)(const std::vector<std::string>&, MMI::DriverInfo&)) {
  const int index = RecordIndex(fields);
  if (index < 0) return;
  MMI::DriverInfo* driver = model->getDriverInfo(static_cast<unsigned>(index));
  if (driver == nullptr) return;
  // A record with too few fields leaves the derived values alone and raises no warning, but it
  // still counts as an answer for the sequence.
  if (apply(fields, *driver)) deriveDisplayValues(*driver);
  advanceSync(index);
}

bool ShiftclockLogic::sendActivityChange(int activity, int subactivity) {
  // Allowed just when no answer is outstanding, so a confirmation can belong to one change only.
  if (syncStep != SYNC_DONE) {
    modulePopup(MMI::Model::GLOBAL_TEXT_NO_CONNECTION);
    return false;
  }
  MMI::DriverInfo* driver = model->getDriverInfo(static_cast<unsigned>(currentDriver));
  if (driver == nullptr) return false;
  // -1 means "leave as it is", and a value equal to the current one is treated the same. If
  // neither part differs, nothing is sent.
  const bool activityChanged = activity != -1 && activity != driver->activity;
  const bool subactivityChanged = subactivity != -1 && subactivity != driver->subactivity;
  if (!activityChanged && !subactivityChanged) return false;
  // The driver counts from 1 and an unchanged part stays empty: driver 1 with subactivity 12 alone
  // gives "1,,12".
  const std::string payload = IntToString(currentDriver + 1) + "," +
                              (activityChanged ? IntToString(activity) : "") + "," +
                              (subactivityChanged ? IntToString(subactivity) : "");
  if (!sendRequest(kActivityChange, payload)) return false;
  retryCountdown = kRequestTicks;
  syncStep = SYNC_CONFIRMATION;
  return true;
}

// ---- limits and warnings ----

void ShiftclockLogic::deriveDisplayValues(MMI::DriverInfo& driver) {
  // First, because the limit check and the count both read the shown values.
  DeriveShownValues(driver);
  // Reset for everyone, so a driver who is not logged in has no exceeded limits and gets no
  // popups.
  driver.exceededCount = 0;
  if (driver.loginStatus > kLoggedIn) {
    checkLimits(driver);
    driver.exceededCount = CountExceeded(driver);
  }
  // Last, so subscribers find the shown values and the count already matching.
  driver.Update(MMI::DriverInfo::UPDATED_LIMITS | MMI::DriverInfo::UPDATED_COUNTERS);
}

void ShiftclockLogic::checkLimits(MMI::DriverInfo& d) {
  namespace wh = working_hours;
  // Held in 64 bits, so that subtracting a margin from a limit cannot overflow.
  const int64_t drive = wh::shownDrive(d), driveLimit = wh::shownDriveLimit(d);
  const int64_t work = wh::shownWork(d), workLimit = wh::shownWorkLimit(d);
  const int64_t dayDrive = wh::dayDrive(d), dayLimit = wh::dayDriveLimit(d);
  const bool extended = wh::extendedDrive(d);
  const auto warn = MMI::warningPriority(2), exceed = MMI::warningPriority(3);

  // The flag makes each warning appear once per crossing. With limit 270 and margin 15, a value of
  // 255 clears it and 256 warns; later records stay silent until the value is back at 255 or less.
  // A limit of 0, as before any limits arrive, gives no popup.
  if (driveLimit - wh::shownDriveMargin(d) >= drive) {
    wh::driveWarned(d) = false;
  } else if (!wh::driveWarned(d) && driveLimit > 0) {
    // The extension is offered if it is not already in use and daily driving has passed its own
    // warning point. A warning from continuous driving alone, with the day still below that point,
    // comes without the offer.
    driverPopup(d, msgWarnDrive, warn, !(extended || dayLimit - wh::dayDriveMargin(d) >= dayDrive));
    wh::driveWarned(d) = true;
  }
  // The same pattern at the limit itself, with its own flag, so one driver can get first the
  // warning and later the exceeded message.
  if (driveLimit >= drive) {
    wh::driveExceededShown(d) = false;
  } else if (!wh::driveExceededShown(d) && driveLimit > 0) {
    // Here the daily limit itself must be passed, not just its warning point.
    driverPopup(d, msgExceedDrive, exceed, !(extended || dayLimit >= dayDrive));
    wh::driveExceededShown(d) = true;
  }
  if (workLimit - wh::shownWorkMargin(d) >= work) {
    wh::workWarned(d) = false;
  } else if (!wh::workWarned(d) && workLimit > 0) {
    // Work has no extension, so none is offered.
    driverPopup(d, msgWarnWork, warn, false);
    wh::workWarned(d) = true;
  }
  if (workLimit >= work) {
    wh::workExceededShown(d) = false;
  } else if (!wh::workExceededShown(d) && workLimit > 0) {
    driverPopup(d, msgExceedWork, warn, false);
    wh::workExceededShown(d) = true;
  }
}

void ShiftclockLogic::driverPopup(const MMI::DriverInfo& driver, const std::wstring& text,
                                  MMI::warningPriority priority, bool offerExtension) {
  if (host == nullptr) return;
  host->showPopup(MMI::SHIFTCLOCKID, MMI::WarningMsgCategory(5), priority, view->getHWND(), kPopupIcon,
                  NarrowToWide(driver.name), offerExtension ? text + L"\r\n" + msgExtendDrive : text,
                  MMI::PostbagButtons(0), offerExtension ? kExtendDrivePopupButton : 0, 0, 0,
                  offerExtension ? 10 : 5, MMI::PostbagUrgent(0));
}

void ShiftclockLogic::modulePopup(MMI::Model::GlobalStringId text) {
  if (host == nullptr) return;
  // Titled with the view's name instead of a driver's, as these messages concern the connection.
  host->showPopup(MMI::SHIFTCLOCKID, MMI::WarningMsgCategory(0), MMI::warningPriority(0), view->getHWND(),
                  kPopupIcon, view->getName(), model->getGlobalText(text), MMI::PostbagButtons(0), 0, 0,
                  0, 5, MMI::PostbagUrgent(0));
}

void ShiftclockLogic::confirmExtendedDrive() {
  MMI::DriverInfo* driver = model->getDriverInfo(static_cast<unsigned>(currentDriver));
  if (driver == nullptr) return;
  // DeriveShownValues reads this flag with the next hours record and clears it once daily driving
  // is below the normal warning point.
  working_hours::extendedDrive(*driver) = true;
  driver->Update(MMI::DriverInfo::UPDATED_LIMITS);
}

class ShiftclockApp : public PluginModule<ShiftclockApp> {
 public:
  MMI::BaseLogic* LoadForm(MMI::IMMIAppNotification* notification) override {
    // When memory runs out this gives a null pointer instead of an exception.
    return new (std::nothrow) ShiftclockLogic(notification);
  }
};

}  // namespace shiftclock

// Stands outside the namespace, hence the qualified class name.
HU_PLUGIN_MODULE(shiftclock::ShiftclockApp)
