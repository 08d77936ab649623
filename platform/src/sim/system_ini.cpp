/*
 * Answers settings lookups from .sim/system.ini under the device root and writes a log of
 * simulated calls. A lookup takes the cache lock, lets Refresh reload the map if the file looks
 * different, and copies the value out. The journal half shares nothing with that cache: Journal
 * appends finished lines to a log file under a lock of its own, and the hex, escape and quote
 * helpers turn values into one-line text.
 */
#include <platform/root.h>
#include <platform/sim.h>
#include <platform/text.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <platform/clock.h>

namespace {

struct IniCache {
  std::mutex lock;
  std::string path;
  timespec mtime{};
  // -1 stands for a file that was absent at the last look.
  off_t size = -1;
  std::map<std::string, std::string> values;
};

IniCache& Cache() {
  // Allocated once and never freed, so lookups made while static objects are destroyed still find
  // a live lock and map.
  static IniCache* c = new IniCache;
  return *c;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Re-reads the file when its path, size or time stamp changed.
void Refresh(IniCache& c) {
  std::string path = (hu::DeviceRoot() / ".sim" / "system.ini").string();
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (path == c.path && exists && st.st_size == c.size && st.st_mtim.tv_sec == c.mtime.tv_sec &&
      st.st_mtim.tv_nsec == c.mtime.tv_nsec)
    return;
  // A missing file is remembered too, so repeated lookups do not try to open it again.
  if (path == c.path && !exists && c.size == -1) return;
  c.path = path;
  // These marks come from the stat made before the read, so a write that lands in between shows up
  // as a change on the next call.
  c.size = exists ? st.st_size : -1;
  c.mtime = exists ? st.st_mtim : timespec{};
  c.values = hu::ReadIniFile(path);
}

}  // namespace

namespace hu {

std::map<std::string, std::string> ReadIniFile(const std::filesystem::path& path) {
  std::map<std::string, std::string> values;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Only the first '=' splits: a = b=c stores b=c under a. Section headers are skipped, so keys
    // of all sections share one map and the last duplicate wins.
    values[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
  }
  return values;
}

std::optional<std::string> SystemIni(const std::string& key) {
  IniCache& c = Cache();
  std::lock_guard<std::mutex> guard(c.lock);
  Refresh(c);
  auto it = c.values.find(key);
  if (it == c.values.end()) return std::nullopt;
  return it->second;
}

int64_t SystemIniInt(const std::string& key, int64_t fallback) {
  std::optional<std::string> v = SystemIni(key);
  if (!v || v->empty()) return fallback;
  char* end = nullptr;
  // Base 0 takes 0x10 as 16 and 010 as 8; anything left after the number, as in 12ab, gives the
  // fallback.
  long long n = std::strtoll(v->c_str(), &end, 0);
  return end && *end == '\0' ? n : fallback;
}

void Journal(const std::string& standIn, const std::string& function, const std::string& args,
             const std::string& result) {
  static std::mutex* lock = new std::mutex;
  SYSTEMTIME st = TicksToSystemTime(Clock::UtcFileTime());
  char stamp[64];
  snprintf(stamp, sizeof stamp, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", st.wYear, st.wMonth, st.wDay,
           st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
  std::string line = std::string(stamp) + ' ' + std::to_string(getpid()) + ' ' +
                     std::to_string(static_cast<long>(syscall(SYS_gettid))) + ' ' + function + ' ' + args +
                     " -> " + result + '\n';
  // The line, stamp included, is built before the lock is taken, so threads may log slightly out
  // of time order.
  std::lock_guard<std::mutex> guard(*lock);
  // One write per line with O_APPEND keeps lines of several processes whole.
  std::string path = (SimFolder(standIn) / "calls.log").string();
  FILE* f = std::fopen(path.c_str(), "ae");
  if (!f) return;
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

FailArguments ParseFailArguments(const std::string& args) {
  FailArguments parsed;
  std::istringstream in(args);
  std::string result;
  // Words after the second are ignored; a non-empty error tells the caller that parsing failed.
  if (!(in >> parsed.entry >> result)) {
    parsed.error = "ERROR usage: fail <entry> <result>";
    return parsed;
  }
  char* end = nullptr;
  parsed.result = std::strtol(result.c_str(), &end, 0);
  if (*end != '\0') parsed.error = "ERROR bad result";
  return parsed;
}

std::string JournalHex(DWORD value) {
  char text[16];
  snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string JournalEscaped(const std::wstring& text) {
  std::string out;
  // Taken as unsigned, bytes of 0x80 and up reach the default branch and are copied; as signed
  // values they would be below 0x20 and get escaped.
  for (unsigned char c : hu::WideToUtf8(text)) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out;
}

// Appended piece by piece: GCC 12 misreads "\"" + text + "\"" as an
// overlapping copy (-Wrestrict) when it optimises.
std::string JournalQuoted(const std::wstring& text) {
  std::string quoted = "\"";
  quoted += JournalEscaped(text);
  quoted += '"';
  return quoted;
}

}  // namespace hu
