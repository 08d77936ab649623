// The head unit's persistent-storage library stand-in: see dps.h.
#include <dps/dps.h>

#include <platform/atomic_file.h>
#include <platform/modules.h>
#include <platform/root.h>
#include <platform/sim.h>
#include <platform/text.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>

namespace {

namespace fs = std::filesystem;

// Reads and writes blocks of bytes under string keys, each key being one file below the device
// root. Both exported entries take the same path: they format their arguments, look for an
// injected answer, and only without one map the key to a file and touch the store. Either way the
// result passes through Answer, which journals it. The control target sets and clears the injected
// answers, which all threads share behind one mutex; that mutex does not cover the file access.
constexpr char kStandIn[] = "dps";
constexpr char kStoreFolder[] = "dps";
constexpr wchar_t kKeyPrefix[] = L"OV/";
constexpr char kReadEntry[] = "DpsReadData";
constexpr char kWriteEntry[] = "DpsWriteData";

// ---- injected answers ---------------------------------------------------------

// Trivially destructible, so callers on other threads can still use it
// while the process exits or the library unloads.
struct Forced {
  // Tells an injected 0 from no injection at all; `result` alone could not, since 0 is also an
  // ordinary answer.
  bool set;
  BOOL result;
};
struct Injection {
  std::mutex lock;
  Forced read = {};
  Forced write = {};
};
static_assert(std::is_trivially_destructible_v<Forced>);

Injection& TheInjection() {
  // Built at first use, which C++ makes thread-safe for local statics, so it does not depend on
  // the order in which globals are constructed.
  static Injection injection;
  return injection;
}

// Caller holds the lock; null for an unknown entry.
Forced* ForcedOf(Injection& injection, const std::string& entry) {
  if (entry == kReadEntry) return &injection.read;
  if (entry == kWriteEntry) return &injection.write;
  return nullptr;
}

// An empty result means "go on to the store". The answer is copied out under the lock and is not
// used up: it holds for each later call until "clear".
std::optional<BOOL> ForcedAnswer(const char* entry) {
  Injection& injection = TheInjection();
  std::lock_guard<std::mutex> hold(injection.lock);
  const Forced* forced = ForcedOf(injection, entry);
  if (!forced || !forced->set) return std::nullopt;
  return forced->result;
}

std::string Fail(const std::string& args) {
  const hu::FailArguments parsed = hu::ParseFailArguments(args);
  if (!parsed.error.empty()) return parsed.error;
  Injection& injection = TheInjection();
  std::lock_guard<std::mutex> hold(injection.lock);
  Forced* forced = ForcedOf(injection, parsed.entry);
  if (!forced) return "ERROR unknown entry";
  *forced = {true, static_cast<BOOL>(parsed.result)};
  return "OK";
}

std::string Control(const std::string& verb, const std::string& args) {
  if (verb == "fail") return Fail(args);
  if (verb == "clear") {
    Injection& injection = TheInjection();
    std::lock_guard<std::mutex> hold(injection.lock);
    injection.read = {};
    injection.write = {};
    return "OK";
  }
  return "ERROR unknown verb";
}

// Ties the target to the library's lifetime: registered on load, unregistered on unload, so that
// no pointer to Control outlives its code.
struct ControlRegistration {
  ControlRegistration() { hu::RegisterControlTarget(kStandIn, &Control); }
  ~ControlRegistration() { hu::UnregisterControlTarget(kStandIn); }
};
ControlRegistration g_control;

// ---- the store ----------------------------------------------------------------

bool IsNameCharacter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'_';
}

// The host file of a key, or nothing for a key outside the rule: "OV/"
// and at least one letter, digit or "_", nothing else.
std::optional<fs::path> KeyFile(LPCWSTR key) {
  if (!key) return std::nullopt;
  const std::wstring text(key);
  const std::wstring prefix(kKeyPrefix);
  // The size test refuses the bare "OV/". "OV/EOLTrumo" has 11 characters, 3 of them prefix, which
  // leaves the name "EOLTrumo". The comparison is case-sensitive, so "ov/" fails.
  if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  for (size_t i = prefix.size(); i < text.size(); ++i) {
    if (!IsNameCharacter(text[i])) return std::nullopt;
  }
  // Only the checked name enters the path. It can hold neither "." nor "/", so it cannot climb out
  // of the folder.
  return hu::DeviceRoot() / kStoreFolder / "OV" / hu::WideToUtf8(text.substr(prefix.size()));
}

BOOL ReadStored(const fs::path& file, void* buffer, DWORD size) {
  std::error_code error;
  const uintmax_t stored = fs::file_size(file, error);
  // A missing file reports an error here. With 440 bytes stored, a request for 441 fails and one
  // for 2 goes on to read the first two.
  if (error || stored < size) return FALSE;
  // Zero bytes need no buffer, but the file must exist, as the check above has established.
  if (size == 0) return TRUE;
  if (!buffer) return FALSE;
  std::ifstream in(file, std::ios::binary);
  // Reads into a buffer of its own first, so a read that fails halfway leaves the caller's bytes
  // as they were.
  std::string bytes(size, '\0');
  if (!in.read(bytes.data(), size)) return FALSE;
  std::memcpy(buffer, bytes.data(), size);
  return TRUE;
}

BOOL WriteStored(const fs::path& file, const void* buffer, DWORD size) {
  // Tested before the folder is created, so a refused write leaves nothing on disk.
  if (size > 0 && !buffer) return FALSE;
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) return FALSE;
  hu::AtomicFile out = hu::AtomicFile::OnHostPath(file);
  if (!out.IsOpen()) return FALSE;
  // A size of 0 skips the write and commits an empty value.
  if (size > 0 && !out.Write(buffer, size)) return FALSE;
  return out.Commit();
}

// ---- the journal --------------------------------------------------------------

std::string Arguments(LPCWSTR key, DWORD size, const void* buffer, const void* word) {
  // Appended piece by piece: GCC's -Wrestrict misreads a literal joined to
  // a temporary string.
  std::string text;
  // Pointers are noted only as "ptr" or "null", so the text is the same from run to run. A read of
  // 440 bytes without a word gives: "OV/EOLTrumo" 440 ptr null.
  if (key) {
    text += '"';
    text += hu::WideToUtf8(key);
    text += '"';
  } else {
    text = "null";
  }
  text += ' ';
  text += std::to_string(size);
  text += buffer ? " ptr" : " null";
  text += word ? " ptr" : " null";
  return text;
}

BOOL Answer(const char* entry, const std::string& args, BOOL result) {
  hu::Journal(kStandIn, entry, args, std::to_string(result));
  return result;
}

}  // namespace

HU_EXPORT BOOL DpsReadData(LPCWSTR key, LPVOID buffer, DWORD size, LPDWORD word) {
  const std::string args = Arguments(key, size, buffer, word);
  // Comes before the key is looked at, so an injected answer also covers keys that would be
  // refused, and leaves buffer and word alone.
  if (std::optional<BOOL> forced = ForcedAnswer(kReadEntry)) return Answer(kReadEntry, args, *forced);
  std::optional<fs::path> file = KeyFile(key);
  const BOOL read = file && ReadStored(*file, buffer, size);
  // The word is set on success only; after a failure it keeps the caller's value.
  if (read && word) *word = size;
  return Answer(kReadEntry, args, read);
}

HU_EXPORT BOOL DpsWriteData(LPCWSTR key, LPCVOID buffer, DWORD size, LPDWORD word) {
  const std::string args = Arguments(key, size, buffer, word);
  if (std::optional<BOOL> forced = ForcedAnswer(kWriteEntry)) return Answer(kWriteEntry, args, *forced);
  std::optional<fs::path> file = KeyFile(key);
  const BOOL written = file && WriteStored(*file, buffer, size);
  if (written && word) *word = size;
  return Answer(kWriteEntry, args, written);
}
