// The head unit's library stand-in: see trucomm3p.h. The head unit's shell
// is simulated inside the calling process: its answers come from
// state.ini, its notices are posted to the window given to ClientInitIPC,
// and tests and people steer it through the control target "trucomm3p".
#include <trucomm3p/trucomm3p.h>

#include <platform/sim.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Answers the exported calls in place of a real shell and journals each one with its arguments and
// result. A typical export renders its arguments as text, asks ForcedAnswer whether a control
// command has fixed its result, otherwise reads state.ini or posts a notice, and returns through
// Answer, which writes the journal line. The notice window, the grant switch and the forced
// answers are shared in one Shell guarded by its mutex; the control verbs post, grant and fail
// work on that same state. Notices go nowhere until ClientInitIPC has stored a window.
constexpr char kStandIn[] = "trucomm3p";
constexpr char kStateFile[] = "state.ini";

// ---- the simulated shell ----------------------------------------------------

constexpr size_t kMaxFailures = 32;
// Includes the terminating zero, so the longest name that can be stored has 47 characters.
constexpr size_t kEntryNameChars = 48;

// The name is a fixed array and not a std::string, because a string member would give Shell a
// destructor that does real work.
struct Failure {
  char entry[kEntryNameChars];
  int result;
};

// Trivially destructible, so callers on other threads can still use it
// while the process exits.
struct Shell {
  // Guards all the other members. The helpers below hold it just long enough to read or change a
  // value, not while posting or journaling.
  std::mutex lock;
  HWND noticeWindow = nullptr;
  bool autoGrant = true;
  Failure failures[kMaxFailures] = {};  // entry -> forced answer
  // Slots from 0 up to this count are in use. It only grows: a forced answer can be replaced but
  // not removed while the library stays loaded.
  size_t failureCount = 0;
};
// Stops the build when a new member, such as a string or a vector, would need destruction at exit.
static_assert(std::is_trivially_destructible_v<Shell>);

// Created on first use, with thread-safe initialisation by the language. Since there is no
// destructor to run, the reference stays usable during process exit.
Shell& TheShell() {
  static Shell shell;
  return shell;
}

// Caller holds the lock.
Failure* FindFailure(Shell& shell, const std::string& entry) {
  // Returns a pointer into the shared array, so it may be used only while the caller still holds
  // the lock.
  for (size_t i = 0; i < shell.failureCount; ++i) {
    if (entry == shell.failures[i].entry) return &shell.failures[i];
  }
  return nullptr;
}

// Copies the result out under the lock. An empty optional means nothing was forced, which differs
// from a forced 0: the latter still cuts the entry's normal work short.
std::optional<int> ForcedAnswer(const char* entry) {
  Shell& shell = TheShell();
  std::lock_guard<std::mutex> hold(shell.lock);
  if (Failure* failure = FindFailure(shell, entry)) return failure->result;
  return std::nullopt;
}

// Returns a copy of the handle, so PostMessage runs after the lock has been released.
HWND NoticeWindow() {
  Shell& shell = TheShell();
  std::lock_guard<std::mutex> hold(shell.lock);
  return shell.noticeWindow;
}

bool AutoGrant() {
  Shell& shell = TheShell();
  std::lock_guard<std::mutex> hold(shell.lock);
  return shell.autoGrant;
}

// Posts a notice when a window was registered; the answer tells the journal.
bool PostNotice(UINT message, WPARAM wParam) {
  // False both when no window is registered and when PostMessage itself fails.
  HWND window = NoticeWindow();
  return window && PostMessage(window, message, wParam, 0);
}

// ---- state.ini ---------------------------------------------------------------

using State = std::map<std::string, std::string>;

// Nothing is cached: each call parses the file afresh, so an edit takes effect at the next entry
// that reads it.
State ReadState() { return hu::ReadIniFile(hu::SimFolder(kStandIn) / kStateFile); }

std::optional<long> Number(const State& state, const std::string& key) {
  auto it = state.find(key);
  // An empty value needs its own check, because strtol would consume nothing and leave end on the
  // terminator, which would pass as a valid 0.
  if (it == state.end() || it->second.empty()) return std::nullopt;
  char* end = nullptr;
  // Base 0 accepts decimal, 0x hex and octal with a leading 0, so "0x407" gives 1031 and "010"
  // gives 8.
  const long value = std::strtol(it->second.c_str(), &end, 0);
  // Text left after the number rejects the whole value: "14:05" stops at the colon and yields
  // nothing, not 14.
  if (*end != '\0') return std::nullopt;
  return value;
}

// Up to `count` comma-separated numbers of a key; missing ones are 0.
std::vector<DWORD> Numbers(const State& state, const std::string& key, size_t count) {
  // Sized and zeroed up front, so callers may index every position up to count even when the key
  // is absent or its list is short.
  std::vector<DWORD> values(count, 0);
  auto it = state.find(key);
  if (it == state.end()) return values;
  std::istringstream in(it->second);
  std::string piece;
  // For count 3, "1,0,2" gives 1, 0, 2 and "1" gives 1, 0, 0; pieces beyond count are ignored.
  for (size_t i = 0; i < count && std::getline(in, piece, ','); ++i) {
    // More lenient than Number: a piece without leading digits becomes 0, and text after the
    // digits is dropped.
    values[i] = static_cast<DWORD>(std::strtoul(piece.c_str(), nullptr, 0));
  }
  return values;
}

// An absent or malformed key leaves the field as the caller had it, so a record is updated only
// where the file has something to say.
void FillNumber(const State& state, const char* key, int32_t& field) {
  if (std::optional<long> value = Number(state, key)) field = static_cast<int32_t>(*value);
}

// Taking the array by reference lets only a field of exactly 260 units through, which keeps it in
// step with the length passed on below. Without the key the field is not touched.
void FillText(const State& state, const char* key, char16_t (&field)[260]) {
  auto it = state.find(key);
  if (it != state.end()) hu::ToUtf16LE(hu::Utf8ToWide(it->second), field, 260);
}

// ---- the journal -------------------------------------------------------------

std::string Handle(HWND window) { return std::to_string(reinterpret_cast<intptr_t>(window)); }

// A pointer argument: whether the caller passed one ("out" for a result
// the entry fills, "ptr" for data it reads).
std::string Out(const void* p) { return p ? "out" : "null"; }
std::string In(const void* p) { return p ? "ptr" : "null"; }

// A text argument, in double quotes. Appended piece by piece: GCC 12 misreads
// a literal prepended to a temporary string as an overlapping copy.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  quoted += text;
  quoted += '"';
  return quoted;
}

// Joins the pieces with single spaces, as in "7 out out". The pieces have to be std::string, since
// the separator is a plain literal and the sum of two literals would not compile.
template <class... Args>
std::string Arguments(const Args&... args) {
  std::string text;
  ((text += (text.empty() ? "" : " ") + args), ...);
  return text;
}

// Journals "<entry> <args> -> <result>"; an entry without arguments shows "-".
int Answer(const char* entry, const std::string& args, int result) {
  // Both the journal line and the return value come from the same number, so they cannot disagree.
  hu::Journal(kStandIn, entry, args.empty() ? "-" : args, std::to_string(result));
  return result;
}

// Renders the block as three parts: the words joined by commas, the quoted name and the two tail
// numbers, for example 3,0,1,0,-1,1,0,0 "PVN" 0,1.
std::string Registration(const ArbVideoRegistration& block) {
  std::string words;
  for (int32_t word : block.words) {
    if (!words.empty()) words += ',';
    words += std::to_string(word);
  }
  const std::string name = hu::WideToUtf8(hu::FromUtf16LE(block.name, 64));
  return words + " \"" + name + "\" " + std::to_string(block.tail[0]) + "," + std::to_string(block.tail[1]);
}

// An entry with nothing to do but answer (0, or what `fail` set).
int Plain(const char* entry, const std::string& args) { return Answer(entry, args, ForcedAnswer(entry).value_or(0)); }

// A token or audio call: posts its notice when the shell grants at once.
int Arbitration(const char* entry, const std::string& args, UINT notice, WPARAM wParam) {
  // A forced answer comes first and suppresses the notice, even when the forced result is 0.
  if (std::optional<int> forced = ForcedAnswer(entry)) return Answer(entry, args, *forced);
  // The result of posting is not used: with grants off, or with no window registered, the call
  // still answers 0.
  if (AutoGrant()) PostNotice(notice, wParam);
  return Answer(entry, args, 0);
}

// ---- control -----------------------------------------------------------------

std::string Post(const std::string& args) {
  std::istringstream in(args);
  std::string message, wParam;
  // Both words are required; anything after the second is ignored.
  if (!(in >> message >> wParam)) return "ERROR usage: post <msg> <wParam>";
  // Checked ahead of posting so that a missing window gets its own message, distinct from a failed
  // PostMessage.
  if (!NoticeWindow()) return "ERROR no notice window";
  // Base 0 again, so 0x5415 and 21525 name the same message.
  const UINT msg = static_cast<UINT>(std::strtoul(message.c_str(), nullptr, 0));
  const WPARAM value = static_cast<WPARAM>(std::strtoull(wParam.c_str(), nullptr, 0));
  return PostNotice(msg, value) ? "OK" : "ERROR post failed";
}

std::string Grant(const std::string& args) {
  // The comparison is exact, so other spellings or extra words get the usage text and leave the
  // switch as it was.
  if (args != "on" && args != "off") return "ERROR usage: grant on|off";
  Shell& shell = TheShell();
  std::lock_guard<std::mutex> hold(shell.lock);
  shell.autoGrant = args == "on";
  return "OK";
}

std::string Fail(const std::string& args) {
  const hu::FailArguments parsed = hu::ParseFailArguments(args);
  if (!parsed.error.empty()) return parsed.error;
  const std::string& entry = parsed.entry;
  const long value = parsed.result;
  // A longer name would be cut when copied into the slot and could then never match the full entry
  // name in FindFailure.
  if (entry.size() >= kEntryNameChars) return "ERROR unknown entry";
  Shell& shell = TheShell();
  std::lock_guard<std::mutex> hold(shell.lock);
  Failure* failure = FindFailure(shell, entry);
  // Only a name not seen before takes a slot. Repeating fail for an entry overwrites its result,
  // so the limit of 32 counts distinct names and a full table still accepts changes.
  if (!failure) {
    if (shell.failureCount == kMaxFailures) return "ERROR too many failures";
    // Counting the slot before its name and result are filled in is harmless here, because readers
    // need the lock that is held until return.
    failure = &shell.failures[shell.failureCount++];
    std::snprintf(failure->entry, sizeof failure->entry, "%s", entry.c_str());
  }
  failure->result = static_cast<int>(value);
  return "OK";
}

// The verb picks the handler, which gets the remaining text unparsed. The returned string is the
// reply that the command's sender sees.
std::string Control(const std::string& verb, const std::string& args) {
  if (verb == "post") return Post(args);
  if (verb == "grant") return Grant(args);
  if (verb == "fail") return Fail(args);
  return "ERROR unknown verb";
}

// The control target lives as long as the library is loaded.
struct ControlRegistration {
  // Runs while the library is being loaded. The registered pointer leads into this library's code,
  // so the destructor has to withdraw it before that code is unloaded.
  ControlRegistration() { hu::RegisterControlTarget(kStandIn, &Control); }
  ~ControlRegistration() { hu::UnregisterControlTarget(kStandIn); }
};
ControlRegistration g_control;

}  // namespace

// ---- exports -----------------------------------------------------------------

HU_EXPORT int InitLib() { return Plain("InitLib", ""); }

// Notices go to the second window; host and mode are only journaled. A later call replaces the
// stored window.
HU_EXPORT int ClientInitIPC(HWND host, HWND noticeWindow, int mode) {
  const std::string args = Arguments(Handle(host), Handle(noticeWindow), std::to_string(mode));
  // Returns before the window is stored, so a forced answer, even 0, leaves the previous
  // registration in place.
  if (std::optional<int> forced = ForcedAnswer("ClientInitIPC")) return Answer("ClientInitIPC", args, *forced);
  {
    // The inner block releases the lock before Answer writes to the journal.
    Shell& shell = TheShell();
    std::lock_guard<std::mutex> hold(shell.lock);
    shell.noticeWindow = noticeWindow;
  }
  return Answer("ClientInitIPC", args, 0);
}

HU_EXPORT int ReadyForShutdown() { return Plain("ReadyForShutdown", ""); }

HU_EXPORT int WaitMeForShutdown() { return Plain("WaitMeForShutdown", ""); }

HU_EXPORT int SetCurrentForegroundWnd(HWND window) { return Plain("SetCurrentForegroundWnd", Handle(window)); }

// Journals whether a callback was passed and does not keep it; notices travel solely as window
// messages.
HU_EXPORT int RegisterOnMessageCallback(TRUCOMM_MESSAGE_CALLBACK callback) {
  return Plain("RegisterOnMessageCallback", In(reinterpret_cast<const void*>(callback)));
}

HU_EXPORT int ClientArbVideoRegisterItem(DWORD item, DWORD first, DWORD second, ArbVideoRegistration block) {
  return Plain("ClientArbVideoRegisterItem",
               Arguments(std::to_string(item), std::to_string(first), std::to_string(second), Registration(block)));
}

HU_EXPORT int ClientArbVideoShowAsSoonIsReady(DWORD item) {
  return Plain("ClientArbVideoShowAsSoonIsReady", std::to_string(item));
}

HU_EXPORT int ClientArbVideoRegisterHarbinet() { return Plain("ClientArbVideoRegisterHarbinet", ""); }

HU_EXPORT int ClientArbVideoRegisterDynApp(DWORD item) {
  return Plain("ClientArbVideoRegisterDynApp", std::to_string(item));
}

HU_EXPORT int ClientArbVideoDeregisterItem(DWORD item) {
  return Plain("ClientArbVideoDeregisterItem", std::to_string(item));
}

// The item travels as wParam, so the receiver can tell which request was granted.
HU_EXPORT int ClientArbVideoRequestToken(DWORD item) {
  return Arbitration("ClientArbVideoRequestToken", std::to_string(item), TM_WM_EXT_APP_ISFOREGROUND, item);
}

// Unlike ClientArbVideoRequestToken this posts no notice, whatever the grant switch says.
HU_EXPORT int ClientArbVideoRequestTokenPopUp(DWORD item) {
  return Plain("ClientArbVideoRequestTokenPopUp", std::to_string(item));
}

// Records whether a blob was passed and its stated size; the bytes themselves are not read.
HU_EXPORT int ClientArbVideoRequestTokenWithBlob(DWORD item, const BYTE* blob, DWORD size) {
  return Plain("ClientArbVideoRequestTokenWithBlob", Arguments(std::to_string(item), In(blob), std::to_string(size)));
}

// "popup<n>=<value>,<text>": the value, and at most 64 characters of the
// text, terminated only when shorter (as the head unit hands them over).
HU_EXPORT int ClientArbVideoGetPopUpInfo(DWORD popup, WCHAR* text64, DWORD* value) {
  // Built before any early return, so forced and ordinary answers journal the same arguments.
  const std::string args = Arguments(std::to_string(popup), Out(text64), Out(value));
  if (std::optional<int> forced = ForcedAnswer("ClientArbVideoGetPopUpInfo")) {
    return Answer("ClientArbVideoGetPopUpInfo", args, *forced);
  }
  const State state = ReadState();
  auto it = state.find("popup" + std::to_string(popup));
  if (it != state.end()) {
    const size_t comma = it->second.find(',');
    // Without a comma, find gives npos and substr takes the whole value, so "popup7=42" yields 42
    // and an empty text.
    if (value) *value = static_cast<DWORD>(std::strtoul(it->second.substr(0, comma).c_str(), nullptr, 0));
    if (text64) {
      // Splits at the first comma only, so further commas remain part of the text.
      const std::wstring text = hu::Utf8ToWide(comma == std::string::npos ? "" : it->second.substr(comma + 1));
      constexpr size_t kTextChars = 64;
      const size_t count = std::min(text.size(), kTextChars);
      std::copy_n(text.begin(), count, text64);
      // The buffer needs room for 64 characters and no more. A text of 64 or longer fills it
      // without a terminator; "Brake check" gets its zero at index 11.
      if (count < kTextChars) text64[count] = L'\0';
    }
  }
  // Answers 0 whether or not a popup line exists, so the caller can tell the difference only by
  // its buffers, which stay untouched without a line.
  return Answer("ClientArbVideoGetPopUpInfo", args, 0);
}

// Goes through the same grant switch as the request, so after "grant off" a release posts no
// notice either.
HU_EXPORT int ClientArbVideoReleaseToken(DWORD item) {
  return Arbitration("ClientArbVideoReleaseToken", std::to_string(item), TM_WM_EXT_APP_ISBACKGROUND, item);
}

HU_EXPORT int ClientArbVideoPopUpSendInfo(DWORD popup, const WCHAR* text) {
  // A null text is journaled as the bare word null, while a text that reads null appears in
  // quotes.
  return Plain("ClientArbVideoPopUpSendInfo",
               Arguments(std::to_string(popup), text ? Quoted(hu::WideToUtf8(text)) : "null"));
}

HU_EXPORT int ClientArbVideoPopUpButtonClick(DWORD button, DWORD first, DWORD second) {
  return Plain("ClientArbVideoPopUpButtonClick",
               Arguments(std::to_string(button), std::to_string(first), std::to_string(second)));
}

HU_EXPORT int ClientArbAudioRequest() {
  return Arbitration("ClientArbAudioRequest", "", TM_WM_EXT_APP_AUDIO_ALLOWED, 0);
}

HU_EXPORT int ClientArbAudioRelease() {
  return Arbitration("ClientArbAudioRelease", "", TM_WM_EXT_APP_AUDIO_RELEASED, 0);
}

HU_EXPORT int ClientArbOpenNavigation() { return Plain("ClientArbOpenNavigation", ""); }

HU_EXPORT int GetPelmarisLanguage(DWORD* language) {
  if (std::optional<int> forced = ForcedAnswer("GetPelmarisLanguage")) {
    return Answer("GetPelmarisLanguage", Out(language), *forced);
  }
  const std::optional<long> value = Number(ReadState(), "language");
  // Writes only when there is both a pointer and a valid number, the same condition that turns the
  // answer into 1.
  if (language && value) *language = static_cast<DWORD>(*value);
  return Answer("GetPelmarisLanguage", Out(language), language && value ? 1 : 0);
}

HU_EXPORT int GetTopBar(TopBarInfo* record) {
  if (std::optional<int> forced = ForcedAnswer("GetTopBar")) return Answer("GetTopBar", Out(record), *forced);
  const State state = ReadState();
  auto topbar = state.find("topbar");
  // A null record or "topbar=none" answers 0 before the first field is written, so the caller's
  // record stays whole.
  if (!record || (topbar != state.end() && topbar->second == "none")) return Answer("GetTopBar", Out(record), 0);
  // From here the answer is 1 even if the file supplies none of the keys; such fields keep what
  // the caller put in them.
  FillNumber(state, "mute", record->mute);
  FillNumber(state, "call", record->callStatus);
  FillNumber(state, "message", record->messageState);
  FillNumber(state, "bluetooth", record->bluetooth);
  FillNumber(state, "signal", record->signalStrength);
  FillNumber(state, "alarm", record->alarm);
  FillNumber(state, "navigation", record->navigation);
  FillText(state, "datetime", record->dateTime);
  FillText(state, "temperature", record->temperature);
  return Answer("GetTopBar", Out(record), 1);
}

HU_EXPORT int GetPelmarisTime(SYSTEMTIME* localTime, LONG* offsetHours, LONG* offsetMinutes) {
  const std::string args = Arguments(Out(localTime), Out(offsetHours), Out(offsetMinutes));
  if (std::optional<int> forced = ForcedAnswer("GetPelmarisTime")) return Answer("GetPelmarisTime", args, *forced);
  // The time record is required, while each offset pointer may be null and is then skipped.
  if (!localTime) return Answer("GetPelmarisTime", args, 0);
  const int64_t offset = hu::SystemIniInt("tz_offset_min", 0);
  GetLocalTime(localTime);
  // Division truncates toward zero and the remainder keeps the sign: -90 gives -1 and -30, and 330
  // gives 5 and 30. Hours times 60 plus minutes thus restores the offset.
  if (offsetHours) *offsetHours = static_cast<LONG>(offset / 60);
  if (offsetMinutes) *offsetMinutes = static_cast<LONG>(offset % 60);
  return Answer("GetPelmarisTime", args, 1);
}

HU_EXPORT int GetTimeDateFormat(DWORD* timeFormat, DWORD* dateFormat) {
  const std::string args = Arguments(Out(timeFormat), Out(dateFormat));
  if (std::optional<int> forced = ForcedAnswer("GetTimeDateFormat")) {
    return Answer("GetTimeDateFormat", args, *forced);
  }
  // All or nothing: one null pointer answers 0 and leaves the other output unwritten.
  if (!timeFormat || !dateFormat) return Answer("GetTimeDateFormat", args, 0);
  // A missing key counts as 0,0 and still answers 1, unlike the language entry, which answers 0
  // without its key.
  const std::vector<DWORD> values = Numbers(ReadState(), "timedate", 2);
  *timeFormat = values[0];
  *dateFormat = values[1];
  return Answer("GetTimeDateFormat", args, 1);
}

HU_EXPORT int GetUnits(DWORD* distance, DWORD* temperature, DWORD* contents) {
  const std::string args = Arguments(Out(distance), Out(temperature), Out(contents));
  if (std::optional<int> forced = ForcedAnswer("GetUnits")) return Answer("GetUnits", args, *forced);
  if (!distance || !temperature || !contents) return Answer("GetUnits", args, 0);
  // The file lists the values in parameter order: "units=1,0,2" means distance 1, temperature 0,
  // contents 2.
  const std::vector<DWORD> values = Numbers(ReadState(), "units", 3);
  *distance = values[0];
  *temperature = values[1];
  *contents = values[2];
  return Answer("GetUnits", args, 1);
}

HU_EXPORT int SetHarbinetSms(BOOL waiting) { return Plain("SetHarbinetSms", std::to_string(waiting)); }

HU_EXPORT int NotifyOtaAvalaible() { return Plain("NotifyOtaAvalaible", ""); }

HU_EXPORT int AppIsReady() { return Plain("AppIsReady", ""); }

HU_EXPORT int SendVRQWakeUp() { return Plain("SendVRQWakeUp", ""); }

// The status is journaled but not stored, so it has no effect on later calls.
HU_EXPORT int SetPendingActivitityStatus(int status) {
  return Plain("SetPendingActivitityStatus", std::to_string(status));
}

// Every export has the type its bindings cast it to.
#define HU_SAME_TYPE(name) static_assert(std::is_same_v<decltype(&name), PFN_##name>)
// Clients reach the exports through a cast pointer, where the compiler cannot check the signature.
// These assertions turn a mismatch with the header's PFN_ type into a build error; a new export
// needs its own line here.
HU_SAME_TYPE(InitLib);
HU_SAME_TYPE(ClientInitIPC);
HU_SAME_TYPE(ReadyForShutdown);
HU_SAME_TYPE(WaitMeForShutdown);
HU_SAME_TYPE(SetCurrentForegroundWnd);
HU_SAME_TYPE(RegisterOnMessageCallback);
HU_SAME_TYPE(ClientArbVideoRegisterItem);
HU_SAME_TYPE(ClientArbVideoShowAsSoonIsReady);
HU_SAME_TYPE(ClientArbVideoRegisterHarbinet);
HU_SAME_TYPE(ClientArbVideoRegisterDynApp);
HU_SAME_TYPE(ClientArbVideoDeregisterItem);
HU_SAME_TYPE(ClientArbVideoRequestToken);
HU_SAME_TYPE(ClientArbVideoRequestTokenPopUp);
HU_SAME_TYPE(ClientArbVideoRequestTokenWithBlob);
HU_SAME_TYPE(ClientArbVideoGetPopUpInfo);
HU_SAME_TYPE(ClientArbVideoReleaseToken);
HU_SAME_TYPE(ClientArbVideoPopUpSendInfo);
HU_SAME_TYPE(ClientArbVideoPopUpButtonClick);
HU_SAME_TYPE(ClientArbAudioRequest);
HU_SAME_TYPE(ClientArbAudioRelease);
HU_SAME_TYPE(ClientArbOpenNavigation);
HU_SAME_TYPE(GetPelmarisLanguage);
HU_SAME_TYPE(GetTopBar);
HU_SAME_TYPE(GetPelmarisTime);
HU_SAME_TYPE(GetTimeDateFormat);
HU_SAME_TYPE(GetUnits);
HU_SAME_TYPE(SetHarbinetSms);
HU_SAME_TYPE(NotifyOtaAvalaible);
HU_SAME_TYPE(AppIsReady);
HU_SAME_TYPE(SendVRQWakeUp);
HU_SAME_TYPE(SetPendingActivitityStatus);
#undef HU_SAME_TYPE
