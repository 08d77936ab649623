/*
 * Keeps a registry tree in one text file and serves the Reg* calls from a parsed copy in memory.
 * Each call that touches the store builds a Session, which takes a process mutex and then a file
 * lock, and re-reads the file if its stamp changed. KeyOf then turns the handle into a key of that
 * store, and calls that change something end with Save while both locks are held. Handles hold
 * only a folded path, so they outlive reloads of the store. The mutex is not recursive: no Reg*
 * call may be made while a Session is alive, and the helpers in hu therefore chain complete calls.
 */
#include <platform/atomic_file.h>
#include <platform/debug.h>
#include <platform/registry.h>
#include <platform/root.h>
#include <platform/text.h>

#include "files/file_internal.h"

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kRegistryFolder = "registry";
constexpr const char* kStoreFile = "HKLM.reg";
constexpr const char* kLockFile = ".lock";
// Kept in folded form because Parse compares it with a folded path component.
constexpr const char* kRootPrefix = "hkey_local_machine";
// The literals join into one line starting with ";", which Parse skips. Any further line added
// here needs its own ";".
constexpr const char* kStoreHeader =
    "; HKEY_LOCAL_MACHINE of the device: [key], \"name\"=dword:0000000A, \"name\"=\"text\", "
    "\"name\"=hex:01,02, \"name\"=hex(<type>):.. for other data\n";

// ---- the in-memory store ------------------------------------------------------

struct Value {
  std::string name;  // UTF-8, as first written
  DWORD type = REG_NONE;
  std::vector<uint8_t> data;  // REG_SZ: UTF-16LE bytes as given
};

struct Key {
  std::string path;  // "SOFTWARE\Ostravelt", as created; "" is the root
  std::vector<Value> values;  // in the order they were first set
};

using Store = std::map<std::string, Key>;  // by folded path

// Folds ASCII letters only. Bytes of multi-byte UTF-8 characters lie outside A to Z and pass
// unchanged, so names differing in the case of accented letters are different names.
std::string Fold(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The store's key of a path: components folded, joined by "\".
std::string FoldedPath(const std::vector<std::string>& parts) {
  std::string folded;
  for (const std::string& p : parts) {
    if (!folded.empty()) folded += '\\';
    folded += Fold(p);
  }
  return folded;
}

// Key name components: "\" separates, empty components vanish (a leading
// "\" is ignored).
std::vector<std::string> SplitKeyName(std::string_view name) {
  // For "\A\\B" the empty pieces before A and between A and B are dropped, giving A and B. An
  // empty name gives no components, which means the base key itself.
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= name.size()) {
    size_t end = name.find('\\', i);
    if (end == std::string_view::npos) end = name.size();
    if (end > i) parts.emplace_back(name.substr(i, end - i));
    i = end + 1;
  }
  return parts;
}

// "a\b\c" gives "a\b" and "a" gives "", the root. The root also gives "", so a caller looking for
// children has to exclude it.
std::string ParentOf(const std::string& folded) {
  size_t cut = folded.rfind('\\');
  return cut == std::string::npos ? std::string() : folded.substr(0, cut);
}

// Adds path and its missing ancestors; answers whether path was new.
bool EnsureKey(Store& store, const std::vector<std::string>& parts) {
  // Two spellings are built side by side: the folded one finds keys, the display one is kept for
  // showing. With "SOFTWARE" stored, creating "software\App" records "SOFTWARE\App".
  std::string folded, display;
  bool created = false;
  store.try_emplace("", Key{});
  for (const std::string& part : parts) {
    if (!folded.empty()) {
      folded += '\\';
      display += '\\';
    }
    folded += Fold(part);
    auto it = store.find(folded);
    if (it == store.end()) {
      display += part;
      store.emplace(folded, Key{display, {}});
      created = true;
    } else {
      // Takes over the stored spelling of the whole path so far, so new children follow the case
      // in which their ancestors were first created.
      display = it->second.path;
    }
  }
  return created;
}

// Names compare without ASCII case, and the empty name is the key's default value. The pointer is
// valid only until the value list changes.
Value* FindValue(Key& key, std::string_view name) {
  std::string folded = Fold(name);
  for (Value& v : key.values) {
    if (Fold(v.name) == folded) return &v;
  }
  return nullptr;
}

// These types are held as UTF-16LE bytes but exchanged with callers as wchar_t elements.
// StoredData, CopyOut and QueryValue must agree on this set.
bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Combines byte pairs low byte first, so 41 00 becomes 0x0041. An odd last byte is dropped, which
// is why CanonicalText rejects odd sizes beforehand.
std::u16string UnitsOf(const std::vector<uint8_t>& data) {
  std::u16string units(data.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return units;
}

// Splits each unit by shifting instead of copying memory, so the stored order is little-endian on
// every host.
std::vector<uint8_t> BytesOf(std::u16string_view units) {
  std::vector<uint8_t> data;
  data.reserve(units.size() * 2);
  for (char16_t u : units) {
    data.push_back(static_cast<uint8_t>(u & 0xFF));
    data.push_back(static_cast<uint8_t>(u >> 8));
  }
  return data;
}

// ---- the text file ---------------------------------------------------------------

std::string Escape(std::string_view text) {
  // The file is read line by line and quotes end a text, so line breaks, quotes and backslashes
  // must not appear raw. ParseQuoted reverses this mapping.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// A REG_SZ that reads back unchanged as "text": one terminator, no other
// zero, well-formed UTF-16. Anything else keeps its exact bytes as hex(1).
std::optional<std::string> CanonicalText(const Value& v) {
  if (v.type != REG_SZ || v.data.size() < 2 || v.data.size() % 2) return std::nullopt;
  std::u16string units = UnitsOf(v.data);
  if (units.back() != 0) return std::nullopt;
  units.pop_back();
  if (units.find(u'\0') != std::u16string::npos) return std::nullopt;
  std::wstring wide = hu::FromUtf16LE(units);
  // Converting there and back exposes units that do not survive, such as an unpaired surrogate.
  // Those values fall through to the hex form.
  if (hu::ToUtf16LE(wide) != units) return std::nullopt;
  return hu::WideToUtf8(wide);
}

std::string HexList(const std::vector<uint8_t>& data) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    if (i) out += ',';
    out += digits[data[i] >> 4];
    out += digits[data[i] & 0xF];
  }
  return out;
}

// Picks the most readable form that loses nothing: quoted text, dword, hex, or hex with an
// explicit type. ParseValueLine accepts each of them.
std::string FormatValue(const Value& v) {
  // Appended piece by piece: GCC's -Wrestrict misreads a literal joined to
  // a temporary string.
  std::string line = "\"";
  line += Escape(v.name);
  line += "\"=";
  if (std::optional<std::string> text = CanonicalText(v)) {
    line += '"';
    line += Escape(*text);
    line += '"';
    return line;
  }
  // A REG_DWORD whose data is not exactly four bytes is written in the typed hex form, which
  // preserves its length.
  if (v.type == REG_DWORD && v.data.size() == 4) {
    char buf[16];
    // Bytes 0A 00 00 00 give dword:0000000a. The last byte is widened before the shift so that a
    // high bit does not land in the sign of an int.
    uint32_t n = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<uint32_t>(v.data[3]) << 24);
    std::snprintf(buf, sizeof buf, "dword:%08x", n);
    return line + buf;
  }
  if (v.type == REG_BINARY) return line + "hex:" + HexList(v.data);
  // The type in hexadecimal, as the reader takes it.
  char type[16];
  std::snprintf(type, sizeof type, "hex(%x):", v.type);
  return line + type + HexList(v.data);
}

std::string Serialize(const Store& store) {
  std::string out = kStoreHeader;
  for (const auto& [folded, key] : store) {
    // An empty root needs no section, since Parse creates it anyway. A root with values is written
    // as "[]", which splits into no components and so reads back as the root.
    if (folded.empty() && key.values.empty()) continue;
    out += "\n[";
    out += key.path;
    out += "]\n";
    for (const Value& v : key.values) out += FormatValue(v) + "\n";
  }
  return out;
}

// Reads a quoted text at s[i] (on the opening quote); i ends after the closing one.
std::optional<std::string> ParseQuoted(std::string_view s, size_t& i) {
  // On success i stands just behind the closing quote, where the caller goes on parsing. A text
  // without a closing quote gives none.
  if (i >= s.size() || s[i] != '"') return std::nullopt;
  std::string out;
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      ++i;
      return out;
    }
    if (c == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      // Only n and r have a special meaning. Another escaped character stands for itself, which
      // covers the escaped quote and backslash.
      out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      out += c;
    }
  }
  return std::nullopt;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A hexadecimal number of the file; none when it is empty, holds another
// character or does not fit 32 bits (such a line is unreadable, not cut).
std::optional<uint32_t> HexNumber(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  uint32_t n = 0;
  for (char c : digits) {
    const int d = HexDigit(c);
    // The range test comes before the shift: after "12345678" a ninth digit would push out the top
    // four bits, so the number is refused. Leading zeros do no harm.
    if (d < 0 || n > 0x0FFFFFFFu) return std::nullopt;
    n = n << 4 | static_cast<uint32_t>(d);
  }
  return n;
}

// "01,ab, 7f": bytes of at most two digits each.
std::optional<std::vector<uint8_t>> ParseHex(std::string_view s) {
  // Separators may repeat, so "01,,02" gives two bytes, and an empty list gives an empty value.
  // One bad item rejects the entire list.
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ',' || s[i] == ' ' || s[i] == '\t') {
      ++i;
      continue;
    }
    size_t end = s.find_first_of(", \t", i);
    if (end == std::string_view::npos) end = s.size();
    std::optional<uint32_t> byte = HexNumber(s.substr(i, end - i));
    // The length is tested as well as the value, so "001" is refused although it would fit a byte.
    if (!byte || end - i > 2) return std::nullopt;
    out.push_back(static_cast<uint8_t>(*byte));
    i = end;
  }
  return out;
}

// The line must not be empty, as its first character is read unchecked; Parse passes only lines
// starting with a quote or "@". The "@" form means the default value, whose name stays empty.
std::optional<Value> ParseValueLine(std::string_view line) {
  Value v;
  size_t i = 0;
  if (line[0] == '@') {
    i = 1;
  } else {
    std::optional<std::string> name = ParseQuoted(line, i);
    if (!name) return std::nullopt;
    v.name = *name;
  }
  if (i >= line.size() || line[i] != '=') return std::nullopt;
  std::string_view rest = line.substr(i + 1);
  if (!rest.empty() && rest[0] == '"') {
    size_t j = 0;
    std::optional<std::string> text = ParseQuoted(rest, j);
    if (!text) return std::nullopt;
    std::u16string units = hu::ToUtf16LE(hu::Utf8ToWide(*text));
    // Restores the terminator that CanonicalText removed, so the stored bytes equal those that
    // were saved.
    units.push_back(u'\0');
    v.type = REG_SZ;
    v.data = BytesOf(units);
    return v;
  }
  if (rest.rfind("dword:", 0) == 0) {
    std::optional<uint32_t> number = HexNumber(rest.substr(6));
    if (!number) return std::nullopt;
    const uint32_t n = *number;
    v.type = REG_DWORD;
    v.data = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
              static_cast<uint8_t>(n >> 24)};
    return v;
  }
  std::optional<std::vector<uint8_t>> bytes;
  if (rest.rfind("hex:", 0) == 0) {
    v.type = REG_BINARY;
    bytes = ParseHex(rest.substr(4));
  } else if (rest.rfind("hex(", 0) == 0) {
    // For "hex(7):41,00" close is 5, so the type is read from "7" and the bytes from "41,00".
    size_t close = rest.find("):");
    if (close == std::string_view::npos) return std::nullopt;
    std::optional<uint32_t> type = HexNumber(rest.substr(4, close - 4));
    if (!type) return std::nullopt;
    v.type = *type;
    bytes = ParseHex(rest.substr(close + 2));
  }
  // Still empty when the bytes were malformed or when no known prefix matched, so an unknown form
  // is rejected here too.
  if (!bytes) return std::nullopt;
  v.data = std::move(*bytes);
  return v;
}

// Names in the file are UTF-8 text: an ill-formed sequence reads as U+FFFD,
// as the API will later show it, so the name found is the name asked for.
std::string AsText(std::string_view utf8) { return hu::WideToUtf8(hu::Utf8ToWide(utf8)); }

// Lines that cannot be read are skipped (a hand edit gone wrong must not
// make the whole registry unreadable).
Store Parse(const std::string& text) {
  Store store;
  store.emplace("", Key{});
  // Values ahead of the first section go to the root. The pointer survives later insertions
  // because std::map does not move its nodes.
  Key* current = &store[""];
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find('\n', i);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + i, end - i);
    i = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[' && line.back() == ']') {
      std::vector<std::string> parts = SplitKeyName(AsText(line.substr(1, line.size() - 2)));
      // The root's name in front of a path is optional, so "[HKEY_LOCAL_MACHINE\Software]" and
      // "[Software]" name the same key.
      if (!parts.empty() && Fold(parts[0]) == kRootPrefix) parts.erase(parts.begin());
      EnsureKey(store, parts);
      current = &store[FoldedPath(parts)];
      continue;
    }
    if (line[0] != '"' && line[0] != '@') continue;
    std::optional<Value> v = ParseValueLine(line);
    if (!v) continue;
    v->name = AsText(v->name);
    // When a name occurs twice in a section, the later line wins but keeps the earlier position,
    // so enumeration order does not shift.
    if (Value* old = FindValue(*current, v->name)) {
      *old = std::move(*v);
    } else {
      current->values.push_back(std::move(*v));
    }
  }
  return store;
}

// ---- the shared file and its lock -------------------------------------------------

// The whole store file; ERROR_SUCCESS, or the error that kept it from being
// read (a folder in its place, no access).
DWORD ReadStoreFile(const fs::path& file, std::string& text) {
  text.clear();
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return hu::detail::ErrorFromErrno(errno, file);
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      // The error is derived from errno before close, which could overwrite it. A read interrupted
      // by a signal takes neither branch and is repeated.
      const DWORD error = n == 0 ? ERROR_SUCCESS : hu::detail::ErrorFromErrno(errno, file);
      ::close(fd);
      // Drops what was read before the failure, so that a partial file is never parsed as if it
      // were complete.
      if (error != ERROR_SUCCESS) text.clear();
      return error;
    }
  }
}

void ReportUnreadable(const fs::path& file, DWORD error) {
  std::string line = "Registry: ";
  line += file.string();
  line += " cannot be read (error ";
  line += std::to_string(error);
  line += "): the registry reads as empty and is not written\r\n";
  OutputDebugStringW(hu::Utf8ToWide(line).c_str());
}

// The one copy of the store in this process, together with what is needed to tell whether it still
// matches the file. All members are guarded by the lock.
struct Cache {
  std::mutex lock;
  fs::path file;
  bool known = false;  // stamp below is valid
  bool present = false;
  DWORD unreadable = ERROR_SUCCESS;  // why the present file could not be read
  struct stat stamp {};
  Store store;
};

Cache& TheCache() {
  // Deliberately not destroyed, so registry calls made during process exit still find a valid
  // cache.
  static Cache* c = new Cache;
  return *c;
}

// Inode and device are compared besides size and time, so a file put in place of the old one is
// noticed even when its size and time are equal.
bool SameStamp(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// One registry call: holds the process lock and the file lock, with the
// store fresh from the file.
class Session {
 public:
  // The mutex is taken first, in the member initializer, and the file lock second. A failure is
  // only recorded in error_, so callers must check Error() before relying on the store; KeyOf does
  // this for them.
  Session() : guard_(TheCache().lock), cache_(TheCache()) {
    fs::path folder = hu::DeviceRoot() / kRegistryFolder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The lock sits on a file of its own, because saving replaces the store file and a lock on the
    // replaced one would no longer keep others out. A folder that could not be created shows up as
    // a failure of this open.
    lockFd_ = ::open((folder / kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lockFd_ < 0) {
      error_ = hu::detail::ErrorFromErrno(errno, folder / kLockFile);
      return;
    }
    while (::flock(lockFd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = hu::detail::ErrorFromErrno(errno);
        return;
      }
    }
    Refresh(folder / kStoreFile);
  }

  ~Session() {
    // This body runs before the members are destroyed, so the file lock is released first and the
    // mutex last.
    if (lockFd_ >= 0) ::close(lockFd_);  // releases the flock
  }

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // 0 when the store could be loaded and locked.
  LONG Error() const { return static_cast<LONG>(error_); }
  // The reference, and key pointers taken from it, may be used only while this Session lives, as
  // the next one may replace the contents.
  Store& store() { return cache_.store; }

  // Writes the store back atomically.
  LONG Save() {
    // Writing would replace a store that may only be out of reach for now.
    if (cache_.unreadable != ERROR_SUCCESS) return static_cast<LONG>(cache_.unreadable);
    hu::AtomicFile out = hu::AtomicFile::OnHostPath(cache_.file);
    std::string text = Serialize(cache_.store);
    if (!out.Write(text.data(), text.size()) || !out.Commit()) {
      cache_.known = false;  // re-read next time: memory may be ahead of the file
      return static_cast<LONG>(GetLastError());
    }
    // Takes the stamp of the file just written, still under the file lock, so the next Session
    // does not parse this process's own change again.
    cache_.present = ::stat(cache_.file.c_str(), &cache_.stamp) == 0;
    cache_.known = cache_.present;
    return ERROR_SUCCESS;
  }

 private:
  void Refresh(const fs::path& file) {
    struct stat st {};
    const bool present = ::stat(file.c_str(), &st) == 0;
    // A store that is there but cannot be reached (a loop of links, a
    // folder above it that may not be searched) is unreadable, not missing.
    const DWORD unreached =
        present || errno == ENOENT || errno == ENOTDIR ? ERROR_SUCCESS : hu::detail::ErrorFromErrno(errno, file);
    // Reuses the parsed store when the same file is unchanged. For a file that cannot be reached,
    // the same error as before counts as unchanged.
    if (cache_.known && file == cache_.file && present == cache_.present &&
        (present ? SameStamp(st, cache_.stamp) : unreached == cache_.unreadable))
      return;
    std::string text;
    DWORD unreadable = present ? ReadStoreFile(file, text) : unreached;
    if (unreadable == ERROR_FILE_NOT_FOUND) unreadable = ERROR_SUCCESS;  // removed since the stat
    // Reports only when the trouble is new, that is on first load, for another file, or after a
    // readable state. Otherwise repeated attempts would repeat the message.
    if (unreadable != ERROR_SUCCESS && (!cache_.known || file != cache_.file || cache_.unreadable == ERROR_SUCCESS)) {
      ReportUnreadable(file, unreadable);
    }
    cache_.unreadable = unreadable;
    cache_.file = file;
    cache_.store = Parse(text);
    cache_.present = present;
    // This stamp was taken before the file was read. If an editor that ignores the lock writes in
    // between, the next comparison differs and the file is read again.
    cache_.stamp = st;
    cache_.known = true;
  }

  std::lock_guard<std::mutex> guard_;
  Cache& cache_;
  int lockFd_ = -1;
  DWORD error_ = 0;
};

// ---- handles ---------------------------------------------------------------------

class KeyObject : public hu::HandleObject {
 public:
  // Holds the path and no Key pointer, since the store may be rebuilt between two calls.
  explicit KeyObject(std::string folded) : folded(std::move(folded)) {}
  const std::string folded;
};

// The folded path of a key handle; 6 for anything else.
LONG BasePath(HKEY key, std::string& folded) {
  // The predefined root is a constant rather than an entry in the handle table, so it is
  // recognised before any lookup.
  if (key == HKEY_LOCAL_MACHINE) {
    folded.clear();
    return ERROR_SUCCESS;
  }
  auto object = hu::ReferenceHandleAs<KeyObject>(reinterpret_cast<HANDLE>(key));
  if (!object) return ERROR_INVALID_HANDLE;
  folded = object->folded;
  return ERROR_SUCCESS;
}

// The key of a handle in the store: 6 for a bad handle, 1018 when deleted.
LONG KeyOf(Session& s, HKEY handle, Key*& key) {
  // A bad handle is reported ahead of a store error. As handles carry only a path, a key deleted
  // and created again under that path serves the old handle too. The pointer set here lasts no
  // longer than the Session.
  std::string folded;
  if (LONG rc = BasePath(handle, folded)) return rc;
  if (s.Error()) return s.Error();
  Store& store = s.store();
  if (folded.empty()) store.try_emplace("", Key{});
  auto it = store.find(folded);
  if (it == store.end()) return ERROR_KEY_DELETED;
  key = &it->second;
  return ERROR_SUCCESS;
}

// Components of base's display path followed by subKey's.
std::vector<std::string> ChildParts(const Key& base, LPCWSTR subKey) {
  // Starts from the display spelling, which EnsureKey needs for new keys; callers that only look
  // up fold the result. A null subKey yields the base key.
  std::vector<std::string> parts = SplitKeyName(base.path);
  if (subKey) {
    for (std::string& p : SplitKeyName(hu::WideToUtf8(subKey))) parts.push_back(std::move(p));
  }
  return parts;
}


HKEY NewKeyHandle(const std::string& folded) {
  return reinterpret_cast<HKEY>(hu::InsertHandle(std::make_shared<KeyObject>(folded)));
}

std::string NameOf(LPCWSTR name) { return name ? hu::WideToUtf8(name) : std::string(); }

// Caller's data as stored: text types from wchar_t elements (cbData counts
// UTF-16 bytes), other types as bytes.
std::vector<uint8_t> StoredData(DWORD type, const BYTE* data, DWORD cbData) {
  if (!IsText(type)) return std::vector<uint8_t>(data, data + cbData);
  // cbData counts two bytes per character, but the buffer holds wchar_t elements. With a 4-byte
  // wchar_t, a cbData of 6 means three elements, so 12 bytes are read from data.
  std::wstring wide(cbData / 2, L'\0');
  if (!wide.empty()) std::memcpy(wide.data(), data, wide.size() * sizeof(wchar_t));
  return BytesOf(hu::ToUtf16LE(wide));
}

// Copies a value out as the query functions do: data NULL asks the size;
// too small answers 234 with the size.
LONG CopyOut(const Value& v, LPDWORD type, LPBYTE data, LPDWORD cbData) {
  if (type) *type = v.type;
  // For text this is the size in UTF-16 bytes, not the number of bytes written to the buffer. "Hi"
  // with its terminator reports 6.
  auto size = static_cast<DWORD>(v.data.size());
  if (!data) {
    if (cbData) *cbData = size;
    return ERROR_SUCCESS;
  }
  // cbData is dereferenced without a test here, so callers must refuse data without cbData
  // beforehand.
  if (*cbData < size) {
    *cbData = size;
    return ERROR_MORE_DATA;
  }
  if (IsText(v.type)) {
    std::wstring wide = hu::FromUtf16LE(UnitsOf(v.data));
    // Writes whole wchar_t elements. With a 4-byte wchar_t a reported size of 6 fills 12 bytes, so
    // the caller must provide room for size/2 elements.
    std::memcpy(data, wide.data(), wide.size() * sizeof(wchar_t));
  } else if (size) {
    std::memcpy(data, v.data.data(), size);
  }
  *cbData = size;
  return ERROR_SUCCESS;
}

// On entry nameChars is the capacity including the terminator, on success the length without it:
// "Run" needs 4 and returns 3. If the buffer is too small, the count is left unchanged.
LONG CopyName(const std::string& utf8, LPWSTR name, LPDWORD nameChars) {
  std::wstring wide = hu::Utf8ToWide(utf8);
  if (wide.size() + 1 > *nameChars) return ERROR_MORE_DATA;
  std::wmemcpy(name, wide.data(), wide.size());
  name[wide.size()] = L'\0';
  *nameChars = static_cast<DWORD>(wide.size());
  return ERROR_SUCCESS;
}

}  // namespace

// A null or empty subKey gives a second handle to the same key. The options and access arguments
// are ignored.
LONG RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  Session s;
  Key* base = nullptr;
  if (LONG rc = KeyOf(s, root, base)) return rc;
  std::string folded = FoldedPath(ChildParts(*base, subKey));
  if (!s.store().count(folded)) return ERROR_FILE_NOT_FOUND;
  *result = NewKeyHandle(folded);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY root, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY result,
                     LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  Session s;
  Key* base = nullptr;
  if (LONG rc = KeyOf(s, root, base)) return rc;
  std::vector<std::string> parts = ChildParts(*base, subKey);
  bool created = EnsureKey(s.store(), parts);
  // Opening an existing key changes nothing and skips the write. A failed save returns before a
  // handle is made or an output is set.
  if (created) {
    if (LONG rc = s.Save()) return rc;
  }
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewKeyHandle(FoldedPath(parts));
  return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY handle, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD cbData) {
  if (data && !cbData) return ERROR_INVALID_PARAMETER;
  Session s;
  Key* key = nullptr;
  if (LONG rc = KeyOf(s, handle, key)) return rc;
  const Value* v = FindValue(*key, NameOf(name));
  if (!v) return ERROR_FILE_NOT_FOUND;
  return CopyOut(*v, type, data, cbData);
}

LONG RegSetValueExW(HKEY handle, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD cbData) {
  if (!data && cbData) return ERROR_INVALID_PARAMETER;
  Session s;
  Key* key = nullptr;
  if (LONG rc = KeyOf(s, handle, key)) return rc;
  Value v{NameOf(name), type, StoredData(type, data, cbData)};
  // An existing value keeps its position and the spelling of its name; only type and data change.
  // Null data with a zero size stores an empty value.
  if (Value* old = FindValue(*key, v.name)) {
    old->type = v.type;
    old->data = std::move(v.data);
  } else {
    key->values.push_back(std::move(v));
  }
  return s.Save();
}

LONG RegEnumValueW(HKEY handle, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD, LPDWORD type, LPBYTE data,
                   LPDWORD cbData) {
  if (!name || !nameChars || (data && !cbData)) return ERROR_INVALID_PARAMETER;
  Session s;
  Key* key = nullptr;
  if (LONG rc = KeyOf(s, handle, key)) return rc;
  if (index >= key->values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& v = key->values[index];
  // The name is copied first, so a name buffer that is too small fails before type or data are
  // touched. Indexes follow the stored order, and deleting a value shifts those behind it.
  if (LONG rc = CopyName(v.name, name, nameChars)) return rc;
  return CopyOut(v, type, data, cbData);
}

LONG RegEnumKeyExW(HKEY handle, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD, LPWSTR keyClass,
                   LPDWORD classChars, PFILETIME lastWrite) {
  if (!name || !nameChars) return ERROR_INVALID_PARAMETER;
  Session s;
  Key* key = nullptr;
  if (LONG rc = KeyOf(s, handle, key)) return rc;
  std::string folded = Fold(key->path);
  std::vector<std::pair<std::string, std::string>> children;  // folded name, display name
  for (const auto& [path, child] : s.store()) {
    // The scan covers the whole store and keeps direct children only. The root must be skipped
    // because ParentOf gives "" for it as well, which would make it its own child.
    if (path.empty() || ParentOf(path) != folded) continue;
    size_t cut = child.path.rfind('\\');
    std::string display = cut == std::string::npos ? child.path : child.path.substr(cut + 1);
    // The folded name leads the pair, so the order ignores ASCII case and an index means the same
    // key from call to call while the children do not change.
    children.emplace_back(Fold(display), display);
  }
  std::sort(children.begin(), children.end());
  if (index >= children.size()) return ERROR_NO_MORE_ITEMS;
  if (LONG rc = CopyName(children[index].second, name, nameChars)) return rc;
  // Classes and write times are not stored, so the class comes back empty and the time zero.
  if (keyClass && classChars && *classChars) keyClass[0] = L'\0';
  if (classChars) *classChars = 0;
  if (lastWrite) *lastWrite = FILETIME{};
  return ERROR_SUCCESS;
}

LONG RegDeleteValueW(HKEY handle, LPCWSTR name) {
  Session s;
  Key* key = nullptr;
  if (LONG rc = KeyOf(s, handle, key)) return rc;
  std::string folded = Fold(NameOf(name));
  // Searches by hand because erase needs an iterator, where FindValue gives a pointer. A null name
  // addresses the default value.
  auto it = std::find_if(key->values.begin(), key->values.end(), [&](const Value& v) { return Fold(v.name) == folded; });
  if (it == key->values.end()) return ERROR_FILE_NOT_FOUND;
  key->values.erase(it);
  return s.Save();
}

LONG RegDeleteKeyW(HKEY handle, LPCWSTR subKey) {
  if (!subKey || !*subKey) return ERROR_INVALID_PARAMETER;
  Session s;
  Key* base = nullptr;
  if (LONG rc = KeyOf(s, handle, base)) return rc;
  std::string folded = FoldedPath(ChildParts(*base, subKey));
  if (folded.empty()) return ERROR_ACCESS_DENIED;  // the root stays
  Store& store = s.store();
  auto it = store.find(folded);
  if (it == store.end()) return ERROR_FILE_NOT_FOUND;
  // The trailing separator limits the match to real descendants: deleting "software\app" must not
  // take "software\apple" with it.
  std::string below = folded + "\\";
  for (it = store.begin(); it != store.end();) {
    if (it->first == folded || it->first.rfind(below, 0) == 0) {
      // Erasing invalidates the iterator, so the loop goes on from the one returned. Removing the
      // whole subtree keeps the rule that a stored key's ancestors are stored too.
      it = store.erase(it);
    } else {
      ++it;
    }
  }
  return s.Save();
}

// Changes are written before the call that made them returns, so only the handle and the store's
// state are checked here.
LONG RegFlushKey(HKEY handle) {
  Session s;
  Key* key = nullptr;
  return KeyOf(s, handle, key);
}

LONG RegCloseKey(HKEY handle) {
  if (handle == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  HANDLE h = reinterpret_cast<HANDLE>(handle);
  // The type check keeps a handle of another kind from being closed through this function.
  if (!hu::ReferenceHandleAs<KeyObject>(h)) return ERROR_INVALID_HANDLE;
  // Registry functions report through their return value, so the thread's last error is put back
  // after CloseHandle.
  DWORD saved = GetLastError();
  CloseHandle(h);
  SetLastError(saved);
  return ERROR_SUCCESS;
}

// ---- helpers ------------------------------------------------------------------------

namespace hu {

namespace {

// Asks for the size, then reads, and repeats with the new size if the value grew in between, as
// each call is a Session of its own. The handle is closed on success and failure alike.
LONG QueryValue(HKEY root, std::wstring_view key, std::wstring_view value, DWORD& type, std::vector<BYTE>& bytes) {
  HKEY k = nullptr;
  std::wstring keyName(key), valueName(value);
  if (LONG rc = RegOpenKeyExW(root, keyName.c_str(), 0, KEY_READ, &k)) return rc;
  DWORD size = 0;
  LONG rc = RegQueryValueExW(k, valueName.c_str(), nullptr, &type, nullptr, &size);
  // Text arrives as wchar_t elements: room for size/2 of them.
  while (rc == ERROR_SUCCESS) {
    // Leaves room for text written as wchar_t as well as for plain bytes, whichever type arrives.
    // With a 4-byte wchar_t, a size of 6 gives 22 bytes, of which text uses 12.
    bytes.assign(static_cast<size_t>(size / 2 + 1) * sizeof(wchar_t) + size, 0);
    DWORD got = size;
    rc = RegQueryValueExW(k, valueName.c_str(), nullptr, &type, bytes.data(), &got);
    if (rc != ERROR_MORE_DATA) {
      size = got;
      break;
    }
    size = got;
    rc = ERROR_SUCCESS;  // grew meanwhile: again
  }
  RegCloseKey(k);
  // Trims to what was really written: a text size of 6 becomes three wchar_t elements, other types
  // keep their byte count.
  if (rc == ERROR_SUCCESS) bytes.resize(IsText(type) ? size / 2 * sizeof(wchar_t) : size);
  return rc;
}

}  // namespace

LONG RegReadString(HKEY root, std::wstring_view key, std::wstring_view value, std::wstring& text) {
  DWORD type = 0;
  std::vector<BYTE> bytes;
  if (LONG rc = QueryValue(root, key, value, type, bytes)) return rc;
  if (type != REG_SZ) return ERROR_INVALID_DATA;
  std::wstring wide(bytes.size() / sizeof(wchar_t), L'\0');
  if (!wide.empty()) std::memcpy(wide.data(), bytes.data(), wide.size() * sizeof(wchar_t));
  // Cuts at the first zero, and also accepts text stored without a terminator. The caller's text
  // is assigned only on success.
  size_t end = wide.find(L'\0');
  if (end != std::wstring::npos) wide.resize(end);
  text = std::move(wide);
  return ERROR_SUCCESS;
}

LONG RegWriteString(HKEY root, std::wstring_view key, std::wstring_view value, std::wstring_view text,
                    bool withTerminator) {
  HKEY k = nullptr;
  std::wstring keyName(key), valueName(value), data(text);
  if (LONG rc = RegCreateKeyExW(root, keyName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr)) return rc;
  // Counts two bytes per character, as RegSetValueExW expects for text, not sizeof(wchar_t): "Hi"
  // with terminator gives 6. The copy in data guarantees that a terminator exists to be read.
  auto cb = static_cast<DWORD>((data.size() + (withTerminator ? 1 : 0)) * 2);
  LONG rc = RegSetValueExW(k, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), cb);
  RegCloseKey(k);
  return rc;
}

LONG RegReadDword(HKEY root, std::wstring_view key, std::wstring_view value, DWORD& number) {
  DWORD type = 0;
  std::vector<BYTE> bytes;
  if (LONG rc = QueryValue(root, key, value, type, bytes)) return rc;
  // The size is checked along with the type, because a REG_DWORD of another length can be stored
  // and four bytes are read below.
  if (type != REG_DWORD || bytes.size() != 4) return ERROR_INVALID_DATA;
  number = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<DWORD>(bytes[3]) << 24);
  return ERROR_SUCCESS;
}

LONG RegWriteDword(HKEY root, std::wstring_view key, std::wstring_view value, DWORD number) {
  HKEY k = nullptr;
  std::wstring keyName(key), valueName(value);
  if (LONG rc = RegCreateKeyExW(root, keyName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr)) return rc;
  // Passes the number's own memory, so this relies on a little-endian host to match the byte order
  // RegReadDword assembles.
  LONG rc = RegSetValueExW(k, valueName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
  RegCloseKey(k);
  return rc;
}

}  // namespace hu
