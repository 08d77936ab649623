/*
 * Keeps a process-wide map from gauge id to the addresses of the live outputs behind it. Adding a
 * gauge asks the host callback for those addresses once, and lookups then return a copy of the
 * entry, so readers can follow the pointers without another call. The value getters instead use
 * only the stored score id and ask the host anew each time. The holder supplies the callback,
 * which must be set before gauges are added, while the map itself is shared by all holders.
 */
#include <hmi/gauge_map.h>

#include <platform/debug.h>
#include <platform/format.h>
#include <tqv/algo_requests.h>

#include <map>
#include <mutex>

namespace {

constexpr WCHAR kMaximumNotFound[] = L"(AddGaugeToMap) WARNING - Cannot retrieve Max value for gauge ID %d, score ID %d\r\n";
constexpr DWORD kTypeDouble = 4;
constexpr DWORD kTypeByte = 1;

// Filled during configuration, read afterwards; the mutex only keeps a test
// that rebuilds the map apart from a late reader.
std::map<DWORD, GaugeMapEntry>& Map() {
  static std::map<DWORD, GaugeMapEntry> map;
  return map;
}
std::mutex& MapMutex() {
  static std::mutex mutex;
  return mutex;
}

// Function 173: where the live output lies, or null.
const void* OutputAddress(const GaugeMapHolder* holder, DWORD outputId, DWORD type, DWORD* answer = nullptr) {
  AlgoOutputRequest request{};
  request.outputId = outputId;
  request.dataType = type;
  // Without a callback the request is never sent, and its zeroed address comes back as null.
  const DWORD result = holder->callback != nullptr ? holder->callback(FX_ALGO_GET_OUTPUT_REF, &request) : TM_ERR_GENERIC_ERROR;
  if (answer != nullptr) *answer = result;
  return request.address;
}

// Copies the entry out under the lock, so the caller keeps no reference into the map. The pointers
// in the copy still lead to the live outputs.
bool Find(DWORD gaugeId, GaugeMapEntry* entry) {
  std::lock_guard<std::mutex> guard(MapMutex());
  auto it = Map().find(gaugeId);
  if (it == Map().end()) return false;
  *entry = it->second;
  return true;
}

GaugeMapEntry BuildEntry(const GaugeMapHolder* holder, DWORD scoreId, DWORD secondId, DWORD validityId, DWORD value4,
                         DWORD value5) {
  GaugeMapEntry entry{};
  entry.scoreId = scoreId;
  entry.secondId = secondId;
  entry.value4 = value4;
  entry.value5 = value5;
  entry.validityId = validityId;
  entry.scoreValue = static_cast<const double*>(OutputAddress(holder, scoreId, kTypeDouble));
  // The second output is looked up if either its id or value5 is set; with both 0 its address
  // stays null.
  if (secondId != 0 || value5 != 0) {
    entry.secondValue = static_cast<const double*>(OutputAddress(holder, secondId, kTypeDouble));
  }
  // Without a validity output the entry points at the holder's own field `one`, so readers need no
  // special case. The holder must therefore outlive its entries.
  entry.validity = validityId != 0 ? static_cast<const BYTE*>(OutputAddress(holder, validityId, kTypeByte))
                                   : reinterpret_cast<const BYTE*>(&holder->one);
  return entry;
}

// Adding an id again changes nothing and still reports TM_SUCCESS; GaugeMapClear must run first if
// a gauge is to get new addresses.
DWORD Insert(DWORD gaugeId, const GaugeMapEntry& entry) {
  std::lock_guard<std::mutex> guard(MapMutex());
  Map().emplace(gaugeId, entry);  // the first insertion stays
  return TM_SUCCESS;
}

}  // namespace

DWORD AddGaugeToMap(GaugeMapHolder* holder, DWORD gaugeId, DWORD scoreId, DWORD secondId, DWORD validityId,
                    DWORD value4, DWORD value5, DWORD hasMaximum, DWORD maximumId, DWORD value8) {
  if (holder == nullptr) return TM_ERR_MISSING_ARGUMENT;
  GaugeMapEntry entry = BuildEntry(holder, scoreId, secondId, validityId, value4, value5);
  entry.maximumId = maximumId;
  entry.value8 = value8;
  if (hasMaximum != 0) {
    DWORD answer = 0;
    entry.maximumValue = static_cast<const double*>(OutputAddress(holder, maximumId, kTypeDouble, &answer));
    entry.hasMaximum = 1;
    // A missing maximum does not reject the gauge: it is stored with hasMaximum 0, and an address
    // left behind by a failed call is discarded.
    if (answer != TM_SUCCESS || entry.maximumValue == nullptr) {
      entry.maximumValue = nullptr;
      entry.hasMaximum = 0;
      OutputDebugStringW(hu::ms_wformat(kMaximumNotFound, gaugeId, scoreId).c_str());
    }
  }
  return Insert(gaugeId, entry);
}

DWORD AddGaugeToMap(GaugeMapHolder* holder, DWORD gaugeId, DWORD scoreId, DWORD secondId, DWORD validityId,
                    DWORD value4, DWORD value5) {
  if (holder == nullptr) return TM_ERR_MISSING_ARGUMENT;
  return Insert(gaugeId, BuildEntry(holder, scoreId, secondId, validityId, value4, value5));
}

namespace {

// Reads the gauge's score through `function` into `output`: the value, or 0
// when the host does not answer 1174.
template <class T>
DWORD ReadGaugeValue(GaugeMapHolder* holder, DWORD gaugeId, DWORD function, T* output) {
  GaugeMapEntry entry{};
  // Find has released the mutex by the time the callback runs, so the host is not called under the
  // lock.
  if (holder == nullptr || output == nullptr || !Find(gaugeId, &entry)) return TM_ERR_GENERIC_ERROR;
  T value{};
  AlgoOutputRequest request{};
  request.outputId = entry.scoreId;
  // The host writes through this address, so T must have the type that `function` delivers.
  request.address = &value;
  const DWORD answer = holder->callback != nullptr ? holder->callback(function, &request) : TM_ERR_GENERIC_ERROR;
  *output = answer == TM_SUCCESS ? value : T{};
  return TM_SUCCESS;
}

}  // namespace

DWORD GaugeMapGetValue32(GaugeMapHolder* holder, DWORD gaugeId, DWORD* output) {
  return ReadGaugeValue(holder, gaugeId, FX_VKR_GET_OUTPUT_UINT, output);
}

DWORD GaugeMapGetValue64(GaugeMapHolder* holder, DWORD gaugeId, double* output) {
  return ReadGaugeValue(holder, gaugeId, FX_ALGO_GET_OUTPUT_DOUBLE, output);
}

// On failure *entry is left as it was.
DWORD GaugeMapGetEntry(GaugeMapHolder* holder, DWORD gaugeId, GaugeMapEntry* entry) {
  if (holder == nullptr || entry == nullptr || !Find(gaugeId, entry)) return TM_ERR_GENERIC_ERROR;
  return TM_SUCCESS;
}

// Drops the entries of all holders, as there is only one map.
void GaugeMapClear() {
  std::lock_guard<std::mutex> guard(MapMutex());
  Map().clear();
}
