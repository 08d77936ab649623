/*
 * Keeps the last known state of one trailer: temperatures, flags, a temperature trend and the
 * events it owns. Single values are atomics and are read without the lock, while the ID, the trend
 * history and the event list are guarded by it. A temperature setter given the model's unknown
 * value clears the validity flag but leaves the last reading in place. Clock, formats and units
 * come from the Model singleton.
 */
#include <panelcore/trailer.h>

#include <panelcore/model.h>
#include <panelcore/time_manager.h>

#include <platform/win32.h>

namespace MMI {

namespace {

constexpr int kTrendWindowMinutes = 300;
constexpr size_t kTrendReadings = 5;
constexpr float kBandWithoutLimits = 0.2f;

float Unknown() { return Model::GetUnknownTemp(); }
bool IsValue(float t) { return t != Unknown(); }

uint64_t TrendWindowEnd(uint64_t since) {
  return Model::getInstance()->addTicks(since, 0, kTrendWindowMinutes, 0, 0);
}

}  // namespace

std::wstring TrailerEvent::ToString() const {
  Model* model = Model::getInstance();
  const std::wstring format = model->getDateFormat(true) + L" " + model->getTimeFormat(true);
  std::wstring line = model->getLocalTimeString(time, format) + L"\t" + text + L"\t";
  // An unknown temperature leaves the last column empty, but the tab before it stays.
  if (IsValue(temperature)) line += model->TempToString(temperature) + (model->getCelsius() ? L"\u00B0C" : L"\u00B0F");
  return line;
}

Trailer::Trailer()
    : setpoint(Unknown()), returnTemp(Unknown()), supplyTemp(Unknown()), bandBelow(Unknown()), bandAbove(Unknown()) {}

Trailer::~Trailer() { ClearEvents(); }

Trailer::Trailer(const Trailer& other) { CopyFrom(other); }

Trailer& Trailer::operator=(const Trailer& other) {
  // Self-assignment would delete the events before copying them, and CopyFrom would lock the same
  // mutex twice.
  if (this != &other) {
    ClearEvents();
    CopyFrom(other);
  }
  return *this;
}

void Trailer::CopyFrom(const Trailer& other) {
  status = other.status.load();
  type = other.type.load();
  mode = other.mode.load();
  setpoint = other.setpoint.load();
  returnTemp = other.returnTemp.load();
  supplyTemp = other.supplyTemp.load();
  bandBelow = other.bandBelow.load();
  bandAbove = other.bandAbove.load();
  lastUpdate = other.lastUpdate.load();
  door = other.door.load();
  validConfig = other.validConfig.load();
  returnValid = other.returnValid.load();
  supplyValid = other.supplyValid.load();
  setpointValid = other.setpointValid.load();
  alarms = other.alarms.load();
  trend = other.trend.load();
  // Takes both locks together without deadlock, even if two trailers are being assigned to each
  // other. The atomics above are copied one by one outside it, so they are no common snapshot.
  std::scoped_lock hold(lock, other.lock);
  id = other.id;
  trendHistory = other.trendHistory;
  // Frees nothing; operator= has deleted the old events through ClearEvents beforehand.
  events.clear();
  // Deep copies, because each trailer deletes its own events.
  for (const TrailerEvent* e : other.events) events.push_back(new TrailerEvent(*e));
}

std::wstring Trailer::GetID() const {
  std::lock_guard<std::mutex> hold(lock);
  return id;
}

void Trailer::SetID(std::wstring value) {
  std::lock_guard<std::mutex> hold(lock);
  id = std::move(value);
}

void Trailer::SetSetpointTemp(float t) {
  setpointValid = IsValue(t);
  if (IsValue(t)) setpoint = t;
}

void Trailer::SetSupplyTemp(float t) {
  supplyValid = IsValue(t);
  if (IsValue(t)) supplyTemp = t;
}

void Trailer::SetReturnTemp(float t) {
  returnValid = IsValue(t);
  if (!IsValue(t)) return;
  returnTemp = t;
  AddTrendValue(t);
}

void Trailer::SetLastUpdateTime(uint64_t secondsSince2002) {
  // Moves the count from its 2002 start to the origin of the ticks, so it can be compared with
  // getUtcNow.
  lastUpdate = (secondsSince2002 + kSecondsTo2002) * kTicksPerSecond;
}

void Trailer::AddTrendValue(float t) {
  const uint64_t now = Model::getInstance()->getUtcNow();
  std::lock_guard<std::mutex> hold(lock);
  // Readings older than 300 minutes leave from the front, but the new one always stays.
  trendHistory.emplace_back(now, t);
  while (trendHistory.size() > 1 && TrendWindowEnd(trendHistory.front().first) < now) trendHistory.pop_front();
  // Up to five readings give no trend. The sixth is compared with the oldest and the oldest then
  // goes: 1, 2, 3, 4, 5, 6 gives 5 and leaves five readings for the next call.
  if (trendHistory.size() <= kTrendReadings) {
    trend = 0;
    return;
  }
  trend = t - trendHistory.front().second;
  trendHistory.pop_front();
}

float Trailer::Trend() const {
  // The stored trend counts only while the last update is less than 300 minutes old; after that
  // the answer is 0, though the value itself is kept.
  return Model::getInstance()->getUtcNow() < TrendWindowEnd(lastUpdate.load()) ? trend.load() : 0.0f;
}

void Trailer::ClearTrends() {
  std::lock_guard<std::mutex> hold(lock);
  trendHistory.clear();
}

// Takes ownership of e, which must come from new, as ClearEvents deletes it. Door events also set
// the door flag; other codes leave it as it is.
void Trailer::AddEvent(TrailerEvent* e) {
  if (!e) return;
  if (e->code == TrailerEvent::kDoorOpened) door = true;
  if (e->code == TrailerEvent::kDoorClosed) door = false;
  std::lock_guard<std::mutex> hold(lock);
  events.push_back(e);
}

void Trailer::ClearEvents() {
  std::vector<TrailerEvent*> gone;
  {
    std::lock_guard<std::mutex> hold(lock);
    // The list is emptied under the lock and the events are deleted after it, so other threads do
    // not wait for the deletes.
    gone.swap(events);
  }
  for (TrailerEvent* e : gone) delete e;
}

// Hands out copies, so the caller's list stays valid when ClearEvents runs meanwhile.
std::vector<TrailerEvent> Trailer::GetEvents() const {
  std::lock_guard<std::mutex> hold(lock);
  std::vector<TrailerEvent> copies;
  copies.reserve(events.size());
  for (const TrailerEvent* e : events) copies.push_back(*e);
  return copies;
}

void Trailer::Clear() {
  status = TRAILER_STATUS_GONE;
  // SetID, ClearEvents and ClearTrends each take the lock, which is not recursive, so Clear must
  // not hold it itself.
  SetID(L"");
  type = TRAILER_TYPE_NONE;
  mode = 0;
  for (std::atomic<float>* t : {&setpoint, &returnTemp, &supplyTemp, &bandBelow, &bandAbove}) *t = Unknown();
  lastUpdate = 0;
  for (std::atomic<bool>* flag : {&door, &validConfig, &returnValid, &supplyValid, &setpointValid}) *flag = false;
  alarms = 0;
  trend = 0;
  ClearEvents();
  ClearTrends();
}

bool Trailer::IsReefer() const {
  const TRAILER_TYPE t = type.load();
  // A range test: it depends on the order of the values in TRAILER_TYPE.
  return t >= TRAILER_TYPE_THERMOKING && t <= TRAILER_TYPE_SENSORS;
}

bool Trailer::IsConnected() const {
  const int32_t s = status.load();
  return s == 3 || s == 4;
}

bool Trailer::IsSetpointTempAvailable() const {
  return type.load() == TRAILER_TYPE_DATACOLD500 && (mode.load() & 0x20) == 0;
}

bool Trailer::InBandwidth() const {
  // Single precision throughout, as the unit reports the values.
  const float t = returnTemp.load();
  const float s = setpoint.load();
  const float below = bandBelow.load();
  const float above = bandAbove.load();
  // Without limits the band is 0.2 to each side, ends included. With limits the ends are excluded,
  // and an unknown side is open: setpoint 5 with 2 below and nothing above accepts whatever is
  // over 3.
  if (!IsValue(below) && !IsValue(above)) return s - kBandWithoutLimits <= t && t <= s + kBandWithoutLimits;
  if (!IsValue(above)) return t > s - below;
  if (!IsValue(below)) return t < s + above;
  return s - below < t && t < s + above;
}

uint32_t Trailer::GetIDAsUint() const { return hu::wcstoul(GetID().c_str(), nullptr, 10); }

}  // namespace MMI
