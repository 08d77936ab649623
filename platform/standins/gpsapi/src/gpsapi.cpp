// Stand-in of the GPS intermediate driver (GPSAPI.dll): device handles and
// the latest position, fed by the NMEA source of the process from the
// first GPSOpenDevice on.
#include <gpsapi/gpsapi.h>
#include <nmea/nmea.h>

#include <platform/byte_order.h>
#include <platform/injection.h>
#include <platform/root.h>
#include <platform/sim.h>
#include <platform/win32.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// Hands out device handles, keeps the latest position record and wakes clients when a new one
// arrives. Opening a device files its event with the single Source and starts the NMEA reader. For
// each epoch the reader calls Publish, which builds the record, stores it under the lock and then
// sets the filed events; GPSGetPosition copies the stored record to the caller. Every entry runs
// Prepare first, so that injected results are in place before it looks for one, and journals its
// arguments with the answer.
constexpr char kStandIn[] = "GPSAPI";
constexpr char kOpen[] = "GPSOpenDevice";
constexpr char kGetPosition[] = "GPSGetPosition";
constexpr char kClose[] = "GPSCloseDevice";

std::string Hex(DWORD value) { return hu::JournalHex(value); }
// Keeps the low 32 bits only, which is enough for a journal line but not for identifying a handle.
std::string HandleText(HANDLE h) { return Hex(static_cast<DWORD>(reinterpret_cast<uintptr_t>(h))); }

// ---- injected results ------------------------------------------------------------

hu::InjectedResults& Injected() {
  // Created once and never deleted, so threads still running while the process exits can go on
  // using it.
  static auto* rules = new hu::InjectedResults(hu::InjectedResults::NamedEntries({kOpen, kGetPosition, kClose}),
                                               hu::InjectedResults::ParseNumber, "entry", "result");
  return *rules;
}

// The control target, and the rules of <root>/.sim/GPSAPI/fail once per process.
void Prepare() {
  hu::gpsapi::EnsureControlTarget();
  static std::once_flag read;
  // Threads that arrive during the first call wait until the file has been applied, so none of
  // them misses its rules.
  std::call_once(read, [] { Injected().ApplyFailFile(kStandIn); });
}

// `outs` goes into the journal after the number and does not affect what the caller gets.
DWORD Answer(const char* entry, const std::string& args, DWORD answer, const std::string& outs = {}) {
  hu::Journal(kStandIn, entry, args, std::to_string(answer) + outs);
  return answer;
}

// ---- devices and the position source --------------------------------------------------

class Device : public hu::HandleObject {
 public:
  explicit Device(HANDLE newLocation) : newLocation(newLocation) {}
  const HANDLE newLocation;
};

// The one source of the process: the latest position and the events to set.
class Source {
 public:
  static Source& Get() {
    // Never destroyed, because the reader may still call Publish while the process exits.
    static auto* source = new Source();
    return *source;
  }

  void StartOnce() { nmea_.StartOnce(); }

  void Listen(HANDLE device, HANDLE event) {
    std::lock_guard<std::mutex> guard(lock_);
    // A device opened without an event is not listed; its owner can still ask for the position.
    if (event != nullptr) listeners_.push_back({device, event});
  }
  void Forget(HANDLE device) {
    std::lock_guard<std::mutex> guard(lock_);
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                    [device](const Listener& l) { return l.device == device; }),
                     listeners_.end());
  }

  // The latest record, or a zero one (version and size set) before the first.
  void Latest(BYTE (&out)[GPS_POSITION_BYTES]) {
    std::lock_guard<std::mutex> guard(lock_);
    std::copy(std::begin(latest_), std::end(latest_), out);
  }

 private:
  struct Listener {
    HANDLE device;
    HANDLE event;
  };

  // nmea_ is the first member, so it is built before the lock and the record its callbacks use.
  // The reader must therefore not start here; StartOnce does that once the object is complete.
  Source()
      : nmea_({[this](const hu::nmea::Epoch& epoch) { Publish(epoch); },
               [](size_t lineNumber, hu::nmea::SentenceCheck why, const std::string& text) {
                 const char* reason = why == hu::nmea::SentenceCheck::BadChecksum ? "bad checksum" : "malformed";
                 hu::Journal(kStandIn, "sentence", "line=" + std::to_string(lineNumber) + " " + reason + " " + text,
                             "dropped");
               },
               [](const std::string& path, const std::string& what) {
                 hu::Journal(kStandIn, "source", path, what);
               }}) {
    // GPSGetPosition overwrites the caller's whole record, version and size included. With these
    // two set even before the first position, the caller can pass the same record again and still
    // get through the check.
    hu::le::Put32(latest_ + GPS_POS_VERSION, GPS_POSITION_VERSION);
    hu::le::Put32(latest_ + GPS_POS_SIZE, GPS_POSITION_BYTES);
  }

  void Publish(const hu::nmea::Epoch& epoch) {
    BYTE record[GPS_POSITION_BYTES];
    hu::nmea::BuildPositionRecord(epoch, record);
    // The altitude above the ellipsoid: this driver's own field.
    if (epoch.gga && epoch.quality > 0 && epoch.altitude && epoch.geoidSeparation) {
      // An altitude of 100 with a geoid separation of 47 gives 147. Both values have to be
      // present; otherwise the field and its valid bit stay as BuildPositionRecord left them.
      hu::le::PutF32(record + GPS_POS_ALTITUDE_ELLIPSOID, *epoch.altitude + *epoch.geoidSeparation);
      // Adds the bit to the mask already in the record, so the other fields stay marked valid.
      hu::le::Put32(record + GPS_POS_VALID_MASK,
                    hu::le::Get32(record + GPS_POS_VALID_MASK) | GPS_VALID_ALTITUDE_ELLIPSOID);
    }
    std::vector<HANDLE> events;
    DWORD count = 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      std::copy(std::begin(record), std::end(record), latest_);
      // Taken under the lock, so the journalled number belongs to this record.
      count = ++published_;
      // Copies the events so that they can be set after the lock is released; a woken thread that
      // calls GPSGetPosition at once then does not have to wait for Publish.
      for (const Listener& l : listeners_) events.push_back(l.event);
    }
    hu::Journal(kStandIn, "position", "mask=" + Hex(hu::le::Get32(record + GPS_POS_VALID_MASK)),
                "published " + std::to_string(count));
    // Comes last: the record is stored and its journal line written before any client wakes up.
    for (HANDLE event : events) SetEvent(event);
  }

  hu::nmea::EpochSource nmea_;
  // Guards latest_, published_ and listeners_, which the reader's callback and the callers'
  // threads share.
  std::mutex lock_;
  BYTE latest_[GPS_POSITION_BYTES] = {};
  DWORD published_ = 0;
  std::vector<Listener> listeners_;
};

}  // namespace

namespace hu::gpsapi {

void EnsureControlTarget() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    hu::RegisterControlTarget("gpsapi", [](const std::string& verb, const std::string& args) {
      // Control gives no value for a verb it does not know, which becomes the error text.
      return Injected().Control(verb, args).value_or("ERROR unknown verb (fail, delay, clear)");
    });
  });
}

}  // namespace hu::gpsapi

HANDLE GPSOpenDevice(HANDLE newLocationEvent, HANDLE deviceStateChange, const WCHAR* deviceName, DWORD flags) {
  Prepare();
  const std::string args = "new=" + HandleText(newLocationEvent) + " state=" + HandleText(deviceStateChange) +
                           " name=" + (deviceName != nullptr ? "set" : std::string("null")) + " flags=" + Hex(flags);
  if (auto injected = Injected().Take(kOpen)) {
    hu::Journal(kStandIn, kOpen, args, "null injected");
    // A null handle cannot carry the injected number, so it is passed on as the last error.
    SetLastError(*injected);
    return nullptr;
  }
  HANDLE device = hu::InsertHandle(std::make_shared<Device>(newLocationEvent));
  Source& source = Source::Get();
  // Filed before the reader starts, so the first position already sets this device's event.
  source.Listen(device, newLocationEvent);
  source.StartOnce();
  hu::Journal(kStandIn, kOpen, args, HandleText(device));
  return device;
}

DWORD GPSGetPosition(HANDLE device, void* position, DWORD maximumAgeMs, DWORD flags) {
  Prepare();
  BYTE* out = static_cast<BYTE*>(position);
  // Version and size are inputs the caller fills in beforehand. A missing record counts as 0 for
  // both, so the call can still be journalled before it is refused below.
  const DWORD version = out != nullptr ? hu::le::Get32(out + GPS_POS_VERSION) : 0;
  const DWORD size = out != nullptr ? hu::le::Get32(out + GPS_POS_SIZE) : 0;
  const std::string args = "h=" + HandleText(device) + " version=" + std::to_string(version) +
                           " size=" + std::to_string(size) + " age=" + std::to_string(maximumAgeMs) +
                           " flags=" + Hex(flags);
  if (auto injected = Injected().Take(kGetPosition)) return Answer(kGetPosition, args, *injected, " injected");
  // The handle is checked before the record, so a call with both wrong answers
  // ERROR_INVALID_HANDLE.
  if (device == nullptr || !hu::ReferenceHandleAs<Device>(device)) return Answer(kGetPosition, args, ERROR_INVALID_HANDLE);
  if (out == nullptr || version != GPS_POSITION_VERSION || size != GPS_POSITION_BYTES) {
    return Answer(kGetPosition, args, ERROR_INVALID_PARAMETER);
  }
  // A copy of its own keeps the journalled mask and quality equal to what the caller received,
  // even if a new position is published meanwhile.
  BYTE record[GPS_POSITION_BYTES];
  Source::Get().Latest(record);
  std::memcpy(out, record, sizeof record);
  return Answer(kGetPosition, args, ERROR_SUCCESS,
                " mask=" + Hex(hu::le::Get32(record + GPS_POS_VALID_MASK)) +
                    " quality=" + std::to_string(hu::le::Get32(record + GPS_POS_FIX_QUALITY)));
}

DWORD GPSCloseDevice(HANDLE device) {
  Prepare();
  const std::string args = "h=" + HandleText(device);
  // An injected result ends the call here, so the device stays open and its event is still set.
  if (auto injected = Injected().Take(kClose)) return Answer(kClose, args, *injected, " injected");
  if (device == nullptr || !hu::ReferenceHandleAs<Device>(device)) return Answer(kClose, args, ERROR_INVALID_HANDLE);
  // Taken off the list before the handle goes, so no listener is left under a handle that no
  // longer exists.
  Source::Get().Forget(device);
  hu::RemoveHandle(device);
  return Answer(kClose, args, ERROR_SUCCESS);
}
