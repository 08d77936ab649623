// Stand-in of the Location Framework (LFAPI.dll): handles, report
// registrations and the latest report, fed by the NMEA source of the
// process (HEADUNIT_NMEA) from the first LocationOpen on.
#include <lfapi/lfapi.h>
#include <nmea/nmea.h>

#include <platform/byte_order.h>
#include <platform/clock.h>
#include <platform/injection.h>
#include <platform/win32.h>
#include <platform/sim.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#if defined(HU_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Hands out the latest GPS position as a 400-byte report and signals registered events when a new
// one arrives. The NMEA source's thread calls Source::Publish, which builds the report, stores it
// under the source's lock and then sets the events of the listening sessions. Callers hold a
// handle to a shared Session, so an object in use by one thread outlives a close by another. Each
// entry makes the control target known, takes an injected result if one is waiting, checks its
// arguments and journals its answer. LocationOpen comes first, since it makes the session and
// starts the source.
constexpr char kStandIn[] = "LFAPI";
constexpr char kOpen[] = "LocationOpen";
constexpr char kRegister[] = "LocationRegisterForReport";
constexpr char kGetReport[] = "LocationGetReport";
constexpr char kUnregister[] = "LocationUnRegisterForReport";
constexpr char kClose[] = "LocationClose";

std::string Hex(DWORD value) { return hu::JournalHex(value); }
// Keeps the low 32 bits of the handle, so the journal text has the same form whatever the pointer
// width.
std::string HandleText(HANDLE h) { return Hex(static_cast<DWORD>(reinterpret_cast<uintptr_t>(h))); }

std::string GuidText(const GUID* g) {
  if (g == nullptr) return "null";
  // The text takes 36 characters (32 digits and 4 dashes) plus the terminator, 37 of the 40 bytes.
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g->Data1, g->Data2, g->Data3,
                g->Data4[0], g->Data4[1], g->Data4[2], g->Data4[3], g->Data4[4], g->Data4[5], g->Data4[6], g->Data4[7]);
  return text;
}

// An object kept for the process's life: an entry called after the
// library's detach (by another thread at the process's exit) still finds
// it. Nothing in it calls the library's code once the library is detached.
// The leak checker loses the library's own pointer to it at the unload;
// this one is not a leak.
template <class T>
T* KeptForProcess(T* object) {
#if defined(HU_ADDRESS_SANITIZER)
  __lsan_ignore_object(object);
#endif
  return object;
}

bool IsPositionType(const GUID* type) { return type != nullptr && *type == LOCATION_REPORT_TYPE_POSITION; }

// ---- injected results ------------------------------------------------------------

hu::InjectedResults& Injected() {
  static auto* rules = KeptForProcess(
      new hu::InjectedResults(hu::InjectedResults::NamedEntries({kOpen, kRegister, kGetReport, kUnregister, kClose}),
                              hu::InjectedResults::ParseNumber, "entry", "result"));
  return *rules;
}

// Journals a call and hands its answer back.
DWORD Answer(const char* entry, const std::string& args, DWORD answer, const std::string& outs = {}) {
  // The journal gets the answer as a decimal number with the outputs appended: a report request
  // with too small a buffer reads "122 size=400".
  hu::Journal(kStandIn, entry, args, std::to_string(answer) + outs);
  return answer;
}

// ---- handles ---------------------------------------------------------------------

// One LocationOpen: its registration and an event that ends the waits of
// its report requests when it is closed.
class Session : public hu::HandleObject {
 public:
  // Manual reset, so a single SetEvent at the close releases every thread waiting on this session
  // and also any that begins to wait later.
  Session() : closed_(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}
  // Runs when the last reference goes. A LocationGetReport still waiting holds one, so the event
  // it waits on is not closed under it.
  ~Session() override {
    if (closed_ != nullptr) CloseHandle(closed_);
  }
  HANDLE Closed() const { return closed_; }

  // Guards newReport and registered. closed_ needs no lock because it does not change after
  // construction.
  std::mutex lock;
  // The caller's own event, kept as the bare handle: it is signalled here but never closed.
  HANDLE newReport = nullptr;  // set while the position type is registered
  bool registered = false;

 private:
  HANDLE closed_;
};

std::shared_ptr<Session> SessionOf(HANDLE h) { return h == nullptr ? nullptr : hu::ReferenceHandleAs<Session>(h); }

// ---- the position source -----------------------------------------------------------

// The one source of the process: the latest report and who hears of a new
// one. Lives until the process ends.
class Source {
 public:
  // The first caller makes the source, and the language's rule for static locals makes other
  // threads wait for it. The pointer is also stored in made_, so that Detach can ask whether a
  // source exists without creating one.
  static Source& Get() {
    static Source* source = [] {
      auto* made = KeptForProcess(new Source());
      made_.store(made);
      return made;
    }();
    return *source;
  }
  // The source, when one was made.
  static Source* Existing() { return made_.load(); }

  // Starts reading HEADUNIT_NMEA once, at the first LocationOpen.
  void StartOnce() { nmea_.StartOnce(); }

  // The set is keyed by the session, so registering the same handle twice leaves one entry and one
  // signal per position.
  void Listen(const std::shared_ptr<Session>& session) {
    std::lock_guard<std::mutex> guard(lock_);
    listeners_.insert(session);
  }
  // Erasing a session that is not listed does nothing, which lets LocationClose call this without
  // checking for a registration.
  void Forget(const std::shared_ptr<Session>& session) {
    std::lock_guard<std::mutex> guard(lock_);
    listeners_.erase(session);
  }

  // At the library's detach: the reader has ended when this answers, and
  // the source holds no session any more.
  void Stop() {
    // Must run before lock_ is taken: it waits for the source's thread, and that thread may itself
    // be waiting for lock_ in Publish or Dropped.
    nmea_.Stop();
    // Declared before the guard and so destroyed after it: sessions whose last reference is here
    // are destroyed once lock_ is free.
    std::set<std::shared_ptr<Session>> gone;
    std::lock_guard<std::mutex> guard(lock_);
    gone.swap(listeners_);
  }

  // Set from the first position on (manual reset).
  HANDLE FirstReport() const { return firstReport_; }

  // Copies under the lock, so a caller gets one whole report and never a mix of two positions.
  // `out` must have room for 400 bytes; it is left untouched when there is no report yet.
  bool Latest(BYTE* out) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!haveReport_) return false;
    std::copy(std::begin(latest_), std::end(latest_), out);
    return true;
  }

 private:
  // The callbacks use members declared after nmea_, such as lock_ and latest_. That works because
  // reading begins only with StartOnce, when the whole object has been constructed.
  Source()
      : firstReport_(CreateEvent(nullptr, TRUE, FALSE, nullptr)),
        nmea_({[this](const hu::nmea::Epoch& epoch) { Publish(epoch); },
               [this](size_t lineNumber, hu::nmea::SentenceCheck why, const std::string& text) {
                 Dropped(lineNumber, why, text);
               },
               [](const std::string& path, const std::string& what) {
                 hu::Journal(kStandIn, "source", path, what);
               }}) {}

  void Publish(const hu::nmea::Epoch& epoch);
  void Dropped(size_t lineNumber, hu::nmea::SentenceCheck why, const std::string& text);

  HANDLE firstReport_;
  hu::nmea::EpochSource nmea_;
  // Guards the report, both counters and the listeners. Where a session's lock is needed too, this
  // one is taken first.
  std::mutex lock_;
  BYTE latest_[LOCATION_REPORT_BYTES] = {};
  bool haveReport_ = false;
  DWORD published_ = 0;
  DWORD dropped_ = 0;
  std::set<std::shared_ptr<Session>> listeners_;
  static inline std::atomic<Source*> made_{nullptr};
};

void Source::Publish(const hu::nmea::Epoch& epoch) {
  BYTE report[LOCATION_REPORT_BYTES] = {};
  hu::le::Put32(report + LOCATION_REPORT_HEADER_SIZE, LOCATION_REPORT_BYTES);
  hu::le::Put32(report + LOCATION_REPORT_HEADER_VERSION, 1);
  hu::le::PutGuid(report + LOCATION_REPORT_HEADER_TYPE, LOCATION_REPORT_TYPE_POSITION);
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // The high half is widened before the shift, or its bits would be lost: high 1 and low 2 give
  // 4294967298.
  const uint64_t layerUtc = static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
  // An epoch without a date, for example one with only a GGA sentence, takes the current system
  // time instead.
  hu::le::Put64(report + LOCATION_REPORT_HEADER_TIME, hu::nmea::EpochFileTime(epoch).value_or(layerUtc));
  BYTE record[GPS_POSITION_BYTES];
  hu::nmea::BuildPositionRecord(epoch, record);
  // The record fills the rest of the report exactly: 56 header bytes and 344 record bytes make
  // 400.
  std::copy(std::begin(record), std::end(record), report + LOCATION_REPORT_HEADER_BYTES);

  // Handles are gathered under the locks and signalled after their release, so a woken thread can
  // fetch the report without first blocking on this one.
  std::vector<HANDLE> events;
  DWORD count = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    std::copy(std::begin(report), std::end(report), latest_);
    haveReport_ = true;
    count = ++published_;
    for (const auto& session : listeners_) {
      // Taken inside lock_. The entries release the session's lock before they call Listen or
      // Forget, so the two are never taken in the opposite order.
      std::lock_guard<std::mutex> sessionGuard(session->lock);
      // A session being closed or unregistered can still be listed for a moment after its flag is
      // cleared; this test passes over it.
      if (session->registered && session->newReport != nullptr) events.push_back(session->newReport);
    }
  }
  hu::Journal(kStandIn, "position", "mask=" + Hex(hu::le::Get32(record + GPS_POS_VALID_MASK)),
              "published " + std::to_string(count));
  // Set only after the report is stored, so a request woken by it finds one. Later calls change
  // nothing, as the event stays set.
  SetEvent(firstReport_);
  for (HANDLE event : events) SetEvent(event);
}

void Source::Dropped(size_t lineNumber, hu::nmea::SentenceCheck why, const std::string& text) {
  DWORD count = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    count = ++dropped_;
  }
  const char* reason = why == hu::nmea::SentenceCheck::BadChecksum ? "bad checksum" : "malformed";
  hu::Journal(kStandIn, "sentence", "line=" + std::to_string(lineNumber) + " " + reason + " " + text,
              "dropped " + std::to_string(count));
}

// The handles LocationOpen made and LocationClose has not closed yet.
struct OpenHandles {
  std::mutex lock;
  std::set<HANDLE> handles;
};

OpenHandles& Opened() {
  static auto* opened = KeptForProcess(new OpenHandles());
  return *opened;
}

// The library's unload (or the process's exit): its control target, its
// reader thread and the sessions a program left open end while the
// library's code is still there.
void Detach() {
  hu::UnregisterControlTarget("lfapi");
  // Uses Existing rather than Get: a process that never opened a location should not have a source
  // created during its unload.
  if (Source* source = Source::Existing()) source->Stop();
  std::set<HANDLE> handles;
  {
    std::lock_guard<std::mutex> guard(Opened().lock);
    // The set is emptied in one step, so the loop below works on a private copy without holding
    // the lock.
    handles.swap(Opened().handles);
  }
  for (HANDLE h : handles) {
    // LocationClose removes a handle from the table before it erases it from this set, so a listed
    // handle may already be gone and is then skipped.
    if (std::shared_ptr<Session> session = hu::ReferenceHandleAs<Session>(h)) {
      // The local reference keeps the session alive after the removal, so its event can still be
      // set.
      hu::RemoveHandle(h);
      SetEvent(session->Closed());
    }
  }
}

}  // namespace

// ---- entries -----------------------------------------------------------------------

namespace hu::lfapi {

void EnsureControlTarget() {
  static std::once_flag registered;
  // Every entry comes through here, from any thread; only the first call registers the target.
  std::call_once(registered, [] {
    hu::RegisterControlTarget("lfapi", [](const std::string& verb, const std::string& args) {
      return Injected().Control(verb, args).value_or("ERROR unknown verb (fail, delay, clear)");
    });
  });
}

}  // namespace hu::lfapi

// Called by the loader when the library is loaded by name.
HU_EXPORT BOOL HuDllMain(HINSTANCE, DWORD reason) {
  if (reason == DLL_PROCESS_DETACH) Detach();
  return TRUE;
}

HANDLE LocationOpen(DWORD version, DWORD reserved1, DWORD reserved2) {
  hu::lfapi::EnsureControlTarget();
  const std::string args = "version=" + std::to_string(version) + " " + std::to_string(reserved1) + " " +
                           std::to_string(reserved2);
  if (auto injected = Injected().Take(kOpen)) {
    hu::Journal(kStandIn, kOpen, args, "null injected");
    // Set after the journal call, so that nothing done there can replace the injected error code.
    SetLastError(*injected);
    return nullptr;
  }
  Source::Get().StartOnce();
  HANDLE h = hu::InsertHandle(std::make_shared<Session>());
  {
    std::lock_guard<std::mutex> guard(Opened().lock);
    Opened().handles.insert(h);
  }
  hu::Journal(kStandIn, kOpen, args, HandleText(h));
  return h;
}

DWORD LocationRegisterForReport(HANDLE location, HANDLE newReport, HANDLE secondEvent, const GUID* reportType,
                                DWORD flags) {
  hu::lfapi::EnsureControlTarget();
  const std::string args = "h=" + HandleText(location) + " new=" + HandleText(newReport) +
                           " second=" + HandleText(secondEvent) + " type=" + GuidText(reportType) +
                           " flags=" + Hex(flags);
  // The injected answer comes before the checks, so it is given even for a bad handle, and the
  // session stays as it was.
  if (auto injected = Injected().Take(kRegister)) return Answer(kRegister, args, *injected, " injected");
  std::shared_ptr<Session> session = SessionOf(location);
  if (!session) return Answer(kRegister, args, ERROR_INVALID_HANDLE);
  if (!IsPositionType(reportType) || newReport == nullptr) return Answer(kRegister, args, ERROR_INVALID_PARAMETER);
  {
    std::lock_guard<std::mutex> guard(session->lock);
    // A second registration replaces the event of the first.
    session->newReport = newReport;
    session->registered = true;
  }
  // Listed only once its fields are filled in. Registering does not signal a position that is
  // already there: the event is first set at the next one.
  Source::Get().Listen(session);
  return Answer(kRegister, args, ERROR_SUCCESS);
}

DWORD LocationGetReport(HANDLE location, const GUID* reportType, DWORD timeoutMs, BYTE* report, DWORD* size,
                        DWORD flags) {
  hu::lfapi::EnsureControlTarget();
  const std::string args = "h=" + HandleText(location) + " type=" + GuidText(reportType) +
                           " ms=" + std::to_string(timeoutMs) +
                           " size=" + (size != nullptr ? std::to_string(*size) : std::string("null")) +
                           " flags=" + Hex(flags);
  if (auto injected = Injected().Take(kGetReport)) return Answer(kGetReport, args, *injected, " injected");
  std::shared_ptr<Session> session = SessionOf(location);
  if (!session) return Answer(kGetReport, args, ERROR_INVALID_HANDLE);
  if (!IsPositionType(reportType) || size == nullptr) return Answer(kGetReport, args, ERROR_INVALID_PARAMETER);
  // Checked before the buffer pointer, so a caller can ask for the size with a null report: *size
  // 0 gives 122 and *size becomes 400.
  if (*size < LOCATION_REPORT_BYTES) {
    *size = LOCATION_REPORT_BYTES;
    return Answer(kGetReport, args, ERROR_INSUFFICIENT_BUFFER, " size=" + std::to_string(LOCATION_REPORT_BYTES));
  }
  if (report == nullptr) return Answer(kGetReport, args, ERROR_INVALID_PARAMETER);
  Source& source = Source::Get();
  // Any position already published is returned at once, even an old one, so the timeout matters
  // only before the first.
  if (!source.Latest(report)) {
    const HANDLE waits[] = {source.FirstReport(), session->Closed()};
    // When both events are set the lower index wins, so a report that arrives together with the
    // close is still delivered.
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, timeoutMs);
    if (woke == WAIT_OBJECT_0 + 1) return Answer(kGetReport, args, ERROR_INVALID_HANDLE);
    if (woke != WAIT_OBJECT_0 || !source.Latest(report)) return Answer(kGetReport, args, ERROR_TIMEOUT);
  }
  *size = LOCATION_REPORT_BYTES;
  // The mask is read back from the caller's buffer at offset 64: 56 header bytes plus 8 within the
  // record.
  return Answer(kGetReport, args, ERROR_SUCCESS,
                " size=400 mask=" + Hex(hu::le::Get32(report + LOCATION_REPORT_HEADER_BYTES + GPS_POS_VALID_MASK)));
}

DWORD LocationUnRegisterForReport(HANDLE location, const GUID* reportType, DWORD flags) {
  hu::lfapi::EnsureControlTarget();
  const std::string args = "h=" + HandleText(location) + " type=" + GuidText(reportType) + " flags=" + Hex(flags);
  if (auto injected = Injected().Take(kUnregister)) return Answer(kUnregister, args, *injected, " injected");
  std::shared_ptr<Session> session = SessionOf(location);
  if (!session) return Answer(kUnregister, args, ERROR_INVALID_HANDLE);
  {
    std::lock_guard<std::mutex> guard(session->lock);
    // A second unregistration finds the flag cleared and answers 87, as a wrong report type does.
    if (!IsPositionType(reportType) || !session->registered) return Answer(kUnregister, args, ERROR_INVALID_PARAMETER);
    session->registered = false;
    session->newReport = nullptr;
  }
  Source::Get().Forget(session);
  return Answer(kUnregister, args, ERROR_SUCCESS);
}

DWORD LocationClose(HANDLE location) {
  hu::lfapi::EnsureControlTarget();
  const std::string args = "h=" + HandleText(location);
  if (auto injected = Injected().Take(kClose)) return Answer(kClose, args, *injected, " injected");
  std::shared_ptr<Session> session = location == nullptr ? nullptr : hu::ReferenceHandleAs<Session>(location);
  if (!session) return Answer(kClose, args, ERROR_INVALID_HANDLE);
  // Removed first, so later calls with this handle find no session and answer 6. The local
  // reference keeps the object for the steps below.
  hu::RemoveHandle(location);
  {
    std::lock_guard<std::mutex> guard(Opened().lock);
    Opened().handles.erase(location);
  }
  {
    std::lock_guard<std::mutex> guard(session->lock);
    session->registered = false;
    session->newReport = nullptr;
  }
  Source::Get().Forget(session);
  // Wakes a LocationGetReport still waiting for the first position on this handle; it then answers
  // 6.
  SetEvent(session->Closed());
  return Answer(kClose, args, ERROR_SUCCESS);
}
