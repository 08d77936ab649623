// "PAM1:" stand-in: the head unit's power manager device, which switches
// the display on for an application while the unit dozes (a visualization
// request). DeviceIoControl 0x300 (on) answers 7 and 0x400 (off) answers 9
// in a 32-bit output word; other codes fail with 87. Every call is
// journalled in <root>/.sim/pam1/calls.log. Control target "pam1" (from
// the first open): "answer <code> <value>" makes the next answer of a code
// another value, "fail <code> <error>" makes its next call fail.
#include <platform/files.h>
#include <platform/sim.h>

#include <map>
#include <memory>
#include <mutex>

namespace hu {
namespace {

constexpr char kStandIn[] = "pam1";
constexpr wchar_t kName[] = L"PAM1:";
constexpr DWORD kVisualizationOn = 0x300;
constexpr DWORD kVisualizationOff = 0x400;

// The next answer of a code, as the control verbs set it.
struct Scripted {
  bool fails = false;
  DWORD value = 0;  // the output word, or the error when it fails
};

struct Script {
  std::mutex lock;
  std::map<DWORD, Scripted> next;
};

Script& TheScript() {
  static Script* script = new Script;
  return *script;
}

bool TakeScripted(DWORD code, Scripted* out) {
  Script& s = TheScript();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.next.find(code);
  if (it == s.next.end()) return false;
  *out = it->second;
  s.next.erase(it);
  return true;
}

class PowerManagerDevice : public DeviceFile {
 public:
  BOOL IoControl(DWORD code, const void*, DWORD, void* out, DWORD outSize, DWORD* returned) override {
    Scripted answer;
    if (!TakeScripted(code, &answer)) {
      const bool known = code == kVisualizationOn || code == kVisualizationOff;
      answer = known ? Scripted{false, code == kVisualizationOn ? 7u : 9u} : Scripted{true, ERROR_INVALID_PARAMETER};
    }
    if (!answer.fails && (out == nullptr || outSize < sizeof(DWORD))) answer = {true, ERROR_INVALID_PARAMETER};
    if (answer.fails) {
      Journal(kStandIn, "DeviceIoControl", JournalHex(code), "error " + std::to_string(answer.value));
      SetLastError(answer.value);
      return FALSE;
    }
    *static_cast<DWORD*>(out) = answer.value;
    if (returned != nullptr) *returned = sizeof(DWORD);
    Journal(kStandIn, "DeviceIoControl", JournalHex(code), std::to_string(answer.value));
    return TRUE;
  }
};

// "answer 0x300 8", "fail 0x400 31".
std::string ControlAnswer(const std::string& verb, const std::string& args) {
  if (verb != "answer" && verb != "fail") return "ERROR usage: answer <code> <value> | fail <code> <error>";
  const FailArguments parsed = ParseFailArguments(args);
  if (!parsed.error.empty()) return parsed.error;
  char* end = nullptr;
  const unsigned long code = std::strtoul(parsed.entry.c_str(), &end, 0);
  if (end == parsed.entry.c_str() || *end != '\0') return "ERROR bad code";
  Script& s = TheScript();
  std::lock_guard<std::mutex> guard(s.lock);
  s.next[static_cast<DWORD>(code)] = Scripted{verb == "fail", static_cast<DWORD>(parsed.result)};
  return "OK";
}

std::shared_ptr<DeviceFile> OpenDevice(std::wstring_view, DWORD, DWORD, DWORD, DWORD) {
  static std::once_flag control;
  std::call_once(control, [] { RegisterControlTarget(kStandIn, ControlAnswer); });
  Journal(kStandIn, "CreateFile", "PAM1:", "open");
  return std::make_shared<PowerManagerDevice>();
}

[[maybe_unused]] const bool kRegistered = [] {
  RegisterDeviceOpener(kName, OpenDevice);
  return true;
}();

}  // namespace
}  // namespace hu
