// sockclient: a user of the socket library for the tests. It loads
// TQV_CMUX_API by name and runs one call per line of standard input,
// printing one line per call: the command's word, the result and the
// out-values (bytes as hexadecimal).
//   init                      first call of the library (no request)
//   open <s> <type> <src> <dst> <name>
//   send <s> <hex>            sendn <s> <count> (bytes 0, 1, 2 ...)
//   recv <s> <size>           status <s>     close <s>
//   sms <numberSize> <textSize>              gprs <operatorSize> <msisdnSize>
//   cmux   trip   pset
//   par <line> | <line> ...   each line on a thread of its own, then "par done"
//   hold <event>              keeps the named event open (manual reset)
//   wait <event> <ms>         waits for a held event: "wait <result>"
//   unload                    frees the library
#include <platform/win32.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex g_print;
HMODULE g_library = nullptr;
std::map<std::string, HANDLE> g_held;

void Print(const std::string& line) {
  std::lock_guard<std::mutex> guard(g_print);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string Hex(const unsigned char* bytes, int count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out.empty() ? "-" : out;
}

std::vector<unsigned char> Unhex(const std::string& text) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

std::mutex g_libraryLock;

template <class Proc>
Proc Entry(const char* name) {
  std::lock_guard<std::mutex> guard(g_libraryLock);
  if (!g_library) g_library = LoadLibraryW(L"TQV_CMUX_API.dll");
  if (!g_library) return nullptr;
  return reinterpret_cast<Proc>(GetProcAddressA(g_library, name));
}

std::string Run(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  const std::string word = verb + " ";
  if (verb == "init") {
    int state = 0;
    auto trip = Entry<int (*)(int*)>("GetStatusTrip");
    return trip ? word + std::to_string(trip(&state)) : "init no-library";
  }
  if (verb == "open") {
    int s, type, src, dst;
    std::string name;
    in >> s >> type >> src >> dst >> name;
    return word + std::to_string(Entry<int (*)(int, int, int, int, const char*)>("OpenSocket")(s, type, src, dst, name.c_str()));
  }
  if (verb == "send" || verb == "sendn") {
    int s;
    std::string data;
    in >> s >> data;
    std::vector<unsigned char> bytes;
    if (verb == "send") {
      bytes = Unhex(data);
    } else {
      for (int i = 0; i < std::stoi(data); ++i) bytes.push_back(static_cast<unsigned char>(i));
    }
    auto send = Entry<int (*)(int, int, const unsigned char*)>("SendSocket");
    return word + std::to_string(send(s, static_cast<int>(bytes.size()), bytes.data()));
  }
  if (verb == "recv") {
    int s, size;
    in >> s >> size;
    std::vector<unsigned char> buffer(static_cast<size_t>(std::max(size, 1)));
    const int r = Entry<int (*)(int, int*, unsigned char*)>("ReceiveSocket")(s, &size, buffer.data());
    return word + std::to_string(r) + " " + std::to_string(size) + " " + Hex(buffer.data(), r == 0 ? size : 0);
  }
  if (verb == "status" || verb == "close") {
    int s;
    in >> s;
    auto call = Entry<int (*)(int)>(verb == "status" ? "GetStatusSocket" : "CloseSocket");
    return word + std::to_string(call(s));
  }
  if (verb == "sms" || verb == "gprs") {
    int first, second;
    in >> first >> second;
    std::vector<char> a(static_cast<size_t>(first) + 1), b(static_cast<size_t>(second) + 1);
    auto call = Entry<int (*)(int*, char*, int*, char*)>(verb == "sms" ? "ReceiveSMS" : "GetStatusGPRSConnection");
    const int r = verb == "sms" ? call(&first, a.data(), &second, b.data()) : call(&first, a.data(), &second, b.data());
    const bool copied = r >= 0 || verb == "gprs";
    return word + std::to_string(r) + " " + std::to_string(first) + " " +
           Hex(reinterpret_cast<unsigned char*>(a.data()), copied && r != -1 ? first : 0) + " " + std::to_string(second) +
           " " + Hex(reinterpret_cast<unsigned char*>(b.data()), copied && r != -1 ? second : 0);
  }
  if (verb == "cmux") return word + std::to_string(Entry<int (*)()>("GetStatusCMUX")());
  if (verb == "trip") {
    int state = -99;
    const int r = Entry<int (*)(int*)>("GetStatusTrip")(&state);
    return word + std::to_string(r) + " " + std::to_string(state);
  }
  if (verb == "pset") {
    unsigned char flags[76] = {};
    const int r = Entry<int (*)(unsigned char*)>("GetPset")(flags);
    return word + std::to_string(r) + " " + Hex(flags, 76);
  }
  if (verb == "hold") {
    std::string name;
    in >> name;
    g_held[name] = CreateEvent(nullptr, TRUE, FALSE, std::wstring(name.begin(), name.end()).c_str());
    return word + (g_held[name] ? "0" : "-1");
  }
  if (verb == "wait") {
    std::string name;
    DWORD ms = 0;
    in >> name >> ms;
    HANDLE h = g_held.count(name) ? g_held[name] : CreateEvent(nullptr, FALSE, FALSE, std::wstring(name.begin(), name.end()).c_str());
    return word + std::to_string(WaitForSingleObject(h, ms));
  }
  if (verb == "unload") {
    std::lock_guard<std::mutex> guard(g_libraryLock);
    const BOOL ok = g_library ? FreeLibrary(g_library) : FALSE;
    g_library = nullptr;
    return word + (ok ? "0" : "-1");
  }
  return "unknown " + verb;
}

}  // namespace

int main() {
  std::string line;
  Print("ready");
  while (std::getline(std::cin, line)) {
    if (line.rfind("par ", 0) == 0) {
      std::vector<std::thread> threads;
      std::istringstream parts(line.substr(4));
      for (std::string part; std::getline(parts, part, '|');) {
        threads.emplace_back([part] { Print(Run(part)); });
      }
      for (std::thread& t : threads) t.join();
      Print("par done");
      continue;
    }
    if (!line.empty()) Print(Run(line));
  }
  return 0;
}
