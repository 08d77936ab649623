// ShellProbe: one plug-in library that becomes any MMI module by the name it
// is installed under ("\...\Settings.dll" is the module "Settings"). A real
// module in every respect (module object, logic with a one-second timer,
// view with its own page on its own UI thread), it writes what its host
// does to it into <root>/.sim/probe/<Name>.log and takes commands on the
// control target "probe.<Name>", each run on its UI thread. Options come
// from <root>/.sim/probe/<Name>.ini. Every installed copy has its own
// statics, so each copy is a module of its own.
#include <panelcore/application_status.h>
#include <panelcore/base_app.h>
#include <panelcore/base_logic.h>
#include <panelcore/base_view.h>
#include <panelcore/model.h>
#include <panelcore/postbag_data.h>

#include <platform/format.h>
#include <platform/modules.h>
#include <platform/root.h>
#include <platform/sim.h>
#include <platform/testing.h>
#include <platform/text.h>
#include <platform/win32.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using MMI::STATE;

// A message of the view window whose lParam is a std::function<void()>*
// the view runs on its UI thread.
constexpr UINT kRunOnUiThread = WM_APP + 0x40;
// Reaches the base class through LoadForm as the period of the module's timer; onTimerExpired does
// nothing, so the ticks leave no trace in the journal.
constexpr int kProbePeriodMs = 1000;
constexpr UINT kPageId = 101;

// Encodes each wchar_t by itself in one to three bytes, by the size of its code. U+00E9 takes the
// middle branch: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9.
std::string Utf8(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    const auto code = static_cast<uint32_t>(c);
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

std::wstring Wide(const std::string& utf8) {
  // UTF-8 never yields more UTF-16 units than it has bytes, so this size is enough. The extra unit
  // keeps the buffer from being empty, as a size of 0 would make the call only measure.
  std::wstring out(utf8.size() + 1, L'\0');
  const int made = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), out.data(),
                                       static_cast<int>(out.size()));
  // The byte count was passed without a terminator, so made is exactly the text's length. It is 0
  // for empty input and for a failed conversion, and both give an empty string.
  out.resize(made > 0 ? static_cast<size_t>(made) : 0);
  return out;
}

// This copy's file name without folder and extension.
std::wstring OwnModuleName() {
  Dl_info info{};
  // Looks up which loaded library holds this function's own address. The function is local to the
  // library, so the address lies in this copy and the same code finds a different name in each
  // installed copy.
  if (!dladdr(reinterpret_cast<void*>(&OwnModuleName), &info) || !info.dli_fname) return L"ShellProbe";
  return Wide(fs::path(info.dli_fname).stem().string());
}

class Probe;
Probe& TheProbe();

class ProbeLogic;

class ProbeView : public MMI::BaseView {
 public:
  ProbeView(MMI::ModuleID id, const std::wstring& name, MMI::IBaseNotification* logic)
      : BaseView(id, kPageId, name, logic) {}
  LONG init() override { return 0; }
  LONG loadBitmaps() override { return 0; }
  LONG attachDelegates() override { return 0; }
  LONG translateView(const MMI::LanguageResourceLoader&) override { return 0; }
  // Returns 1 for the one message it handles and 0 for all others. The lParam points to a function
  // object on the sender's stack, so this message must be sent and never posted.
  int handleMessage(HWND, UINT message, WPARAM, LPARAM lParam, LRESULT*) override {
    if (message != kRunOnUiThread) return 0;
    (*reinterpret_cast<std::function<void()>*>(lParam))();
    return 1;
  }
};

class ProbeLogic : public MMI::BaseLogic {
 public:
  ProbeLogic(MMI::IMMIAppNotification* host, MMI::ModuleID id, const std::wstring& name, int blockStopMs,
             bool failUiThread);
  // Frees the view made in the constructor; it is gone before the base class's destructor runs.
  ~ProbeLogic() override { delete ownView; }

  void notifyNewState(STATE bits) override;
  void onTimerExpired() override {}
  void onNewState(STATE bits) override {
    // Holds the calling thread so that a test can outlast the host's countdown: block_stop_ms=8000
    // sleeps eight seconds. A missing option arrives here as 0 and does not sleep.
    if ((bits & MMI::STATE_STOP_GUI) && blockStop > 0) Sleep(static_cast<DWORD>(blockStop));
  }
  // Option popup_on_init: a popup asked while the module loads.
  void onInitialize() override;
  LONG ReadInfo(const TAVRIS::CMuxInfo& info) override;

  // Runs fn on the UI thread and waits; false without a window.
  bool RunOnUiThread(std::function<void()> fn) {
    const HWND window = ownView->getHWND();
    if (!window) return false;
    // SendMessage returns only after handleMessage has run fn, so the pointer to this parameter
    // stays valid, and so do variables that fn captured by reference, such as the answer in
    // Command.
    SendMessage(window, kRunOnUiThread, 0, reinterpret_cast<LPARAM>(&fn));
    return true;
  }
  MMI::IMMIAppNotification* Host() const { return host; }
  MMI::Model* TheModel() const { return model; }

 private:
  ProbeView* ownView;
  int blockStop;
};

class ProbeApp : public MMI::BaseApp {
 public:
  MMI::BaseLogic* LoadForm(MMI::IMMIAppNotification* host) override;
  bool Visible() override;
};

// The copy's name, options, journal and control target.
class Probe {
 public:
  Probe() : name(OwnModuleName()) {
    const fs::path folder = hu::DeviceRoot() / ".sim" / "probe";
    // A folder that cannot be made is not reported: Journal then fails to open its file and drops
    // the line.
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    journalPath = folder / (Utf8(name) + ".log");
    // The options are read once, here, so a test has to write the ini file before the library's
    // first call to TheProbe.
    options = hu::ReadIniFile(folder / (Utf8(name) + ".ini"));
    target = "probe." + Utf8(name);
    // Must stay last: from here on a command can arrive on the control thread, and it needs the
    // members set above. Until the module is loaded it is answered with "ERROR no logic".
    hu::RegisterControlTarget(target, [this](const std::string& verb, const std::string& args) {
      return Command(verb, args);
    });
  }
  // At unload: the copy's target goes with its code.
  ~Probe() { hu::UnregisterControlTarget(target); }

  // Opens and closes the file for every line, so a test can read the journal while the module runs
  // and lines written so far outlive a sudden end. The lock keeps lines from different threads
  // apart.
  void Journal(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock);
    if (FILE* file = std::fopen(journalPath.c_str(), "a")) {
      std::fprintf(file, "%s\n", line.c_str());
      std::fclose(file);
    }
  }
  // A missing key and an empty value both give an empty string, so callers cannot tell them apart.
  std::string Option(const std::string& key) const {
    auto it = options.find(key);
    return it == options.end() ? std::string() : it->second;
  }
  // The module number follows from the installed name. "Workflow" is mapped by hand, other names
  // are looked up in the model, and a negative answer falls back to MMITESTID.
  MMI::ModuleID Id() {
    if (name == L"Workflow") return MMI::WORKFLOW3ID;
    const int id = MMI::Model::getInstance()->GetModuleID(Utf8(name).c_str());
    return id < 0 ? MMI::MMITESTID : static_cast<MMI::ModuleID>(id);
  }

  const std::wstring name;
  // Made on the host's thread, used by the control thread.
  std::atomic<ProbeApp*> app{nullptr};
  // Null until ProbeApp::LoadForm has finished building the logic; Command tests for this.
  std::atomic<ProbeLogic*> logic{nullptr};

 private:
  std::string Command(const std::string& verb, const std::string& args);
  std::string Model(const std::string& setter, const std::string& value, ProbeLogic* logic);
  std::string Get(const std::string& getter, ProbeLogic* logic);

  // Guards the journal file only. The options and the target no longer change after the
  // constructor, so they are read without it.
  std::mutex lock;
  fs::path journalPath;
  std::map<std::string, std::string> options;
  std::string target;
};

// The Probe is built on the first call, which reads the ini file and registers the control target;
// later calls return the same object.
Probe& TheProbe() {
  static Probe probe;
  return probe;
}

ProbeLogic::ProbeLogic(MMI::IMMIAppNotification* notificationHost, MMI::ModuleID id, const std::wstring& name,
                       int blockStopMs, bool failUiThread)
    : BaseLogic(notificationHost), ownView(new ProbeView(id, name, this)), blockStop(blockStopMs) {
  // Has to come directly before LoadForm, so that the thread creation that fails is the one for
  // this module's UI thread and not some other one.
  if (failUiThread) hu::FailNextCreateThread();
  // Called from the body and not earlier, because by now ownView and blockStop are set and the
  // object's overrides are in force.
  LoadForm(ownView, kProbePeriodMs);
}

void ProbeLogic::notifyNewState(STATE bits) {
  char line[96];
  // InSendMessage tells whether the state came by SendMessage or was posted, and the thread id
  // shows where it arrived. A sent 0x1000 reads "STATE 0x1000 sent tid=" and the number. The line
  // is written before the base class acts on the state, so it is there even if that blocks.
  std::snprintf(line, sizeof line, "STATE 0x%X %s tid=%u", bits, InSendMessage() ? "sent" : "posted",
                static_cast<unsigned>(GetCurrentThreadId()));
  TheProbe().Journal(line);
  BaseLogic::notifyNewState(bits);
}

// Records channel, command and length but not the payload, for example "ReadInfo ch=12 cmd=0x0041
// len=4".
LONG ProbeLogic::ReadInfo(const TAVRIS::CMuxInfo& info) {
  char line[96];
  std::snprintf(line, sizeof line, "ReadInfo ch=%d cmd=0x%04X len=%d", info.ch, info.cmd, info.length);
  TheProbe().Journal(line);
  return 0;
}

void ProbeLogic::onInitialize() {
  // The option's whole value becomes the popup's text, whereas the popup command can only take a
  // single word. Without the option no popup is asked for.
  const std::string text = TheProbe().Option("popup_on_init");
  if (text.empty()) return;
  ShowPopup(Wide(text), 0, static_cast<MMI::WarningMsgCategory>(1), static_cast<MMI::warningPriority>(0),
            static_cast<MMI::PostbagButtons>(0), 0, 0, 0, static_cast<MMI::PostbagUrgent>(0));
}

MMI::BaseLogic* ProbeApp::LoadForm(MMI::IMMIAppNotification* host) {
  Probe& probe = TheProbe();
  // Written before the logic is built, so the line appears even when the UI thread is made to
  // fail.
  probe.Journal("Load");
  const int blockStop = std::atoi(probe.Option("block_stop_ms").c_str());
  auto* made = new ProbeLogic(host, probe.Id(), probe.name, blockStop, probe.Option("ui_thread") == "fail");
  // Published only once the constructor has returned, so the control thread never gets a
  // half-built logic.
  probe.logic = made;
  return made;
}

bool ProbeApp::Visible() {
  const std::string visible = TheProbe().Option("visible");
  // Any non-empty value decides: "1" and "true" show the module, everything else hides it. Without
  // the option every module but "Postbag" is visible.
  if (!visible.empty()) return visible == "1" || visible == "true";
  return TheProbe().name != L"Postbag";
}

// Splits at white space and treats a run of blanks as one, so empty words never count towards the
// numbers Command checks.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Works in two steps: the control thread picks the verb and builds an action, then RunOnUiThread
// runs it and waits. A known verb with the wrong number of words ends in the usage text, while
// exit, update and skx ignore their arguments.
std::string Probe::Command(const std::string& verb, const std::string& args) {
  // Read once into a local, so the null test and the actions below use the same pointer.
  ProbeLogic* logic = this->logic;
  if (!logic) return "ERROR no logic";
  std::string answer = "OK";
  const std::vector<std::string> words = Words(args);
  std::function<void()> action;
  if (verb == "exit") {
    action = [logic] { logic->Host()->exit(); };
  } else if (verb == "update") {
    action = [logic] { logic->Host()->startMMIUpdate(); };
  } else if (verb == "skx") {
    action = [logic] { logic->Host()->startSKXUpdate(); };
  } else if (verb == "switch" && words.size() == 2) {
    const auto target = static_cast<MMI::ModuleID>(std::stoi(words[0]));
    const int flag = std::stoi(words[1]);
    action = [logic, target, flag] { logic->Host()->notifyAppChange(target, flag); };
  } else if (verb == "notify" && words.size() == 1) {
    // Base 0 accepts both notations: "0x200" and "512" give the same bits.
    const auto bits = static_cast<STATE>(std::stoul(words[0], nullptr, 0));
    action = [logic, bits] { logic->Host()->notifyNewState(bits); };
  } else if (verb == "popup" && words.size() == 9) {
    // text countdown category priority buttons value1 value2 value3 urgent
    const std::wstring text = Wide(words[0]);
    std::vector<long> n;
    // Shifts the index by one because words[0] is the text: words[1], the countdown, becomes n[0],
    // and words[8], urgent, becomes n[7].
    for (size_t i = 1; i < 9; ++i) n.push_back(std::stol(words[i], nullptr, 0));
    action = [logic, text, n] {
      logic->ShowPopup(text, static_cast<int>(n[0]), static_cast<MMI::WarningMsgCategory>(n[1]),
                       static_cast<MMI::warningPriority>(n[2]), static_cast<MMI::PostbagButtons>(n[3]),
                       static_cast<DWORD>(n[4]), static_cast<DWORD>(n[5]), static_cast<DWORD>(n[6]),
                       static_cast<MMI::PostbagUrgent>(n[7]));
    };
  } else if (verb == "model" && words.size() == 2) {
    action = [this, &answer, logic, words] { answer = Model(words[0], words[1], logic); };
  } else if (verb == "sound" && words.size() == 1) {
    const auto category = static_cast<MMI::WarningMsgCategory>(std::stoi(words[0]));
    action = [logic, category] { logic->TheModel()->Sound(category); };
  } else if (verb == "get" && words.size() == 1) {
    action = [this, &answer, logic, words] { answer = Get(words[0], logic); };
  } else {
    return "ERROR usage: exit | update | skx | switch <target> <flag> | notify <bits> | popup <9 values> | model <setter> <value> | "
           "sound <category> | get <getter>";
  }
  if (!logic->RunOnUiThread(action)) return "ERROR no window";
  return answer;
}

std::string Probe::Model(const std::string& setter, const std::string& value, ProbeLogic* logic) {
  MMI::Model* model = logic->TheModel();
  // Applications are read as hexadecimal, to match how Get prints them, and the rest as decimal:
  // "10" means 16 for applications but 10 for speed.
  const long number = std::stol(value, nullptr, setter == "applications" ? 16 : 10);
  if (setter == "speed") {
    model->SetSpeed(static_cast<int>(number));
  } else if (setter == "noinputs") {
    model->SetNoInputs(static_cast<int>(number));
  } else if (setter == "applications") {
    model->SetApplications(static_cast<unsigned int>(number));
  } else if (setter == "active") {
    model->SetActiveModuleID(static_cast<MMI::ModuleID>(number));
  } else if (setter == "warnings") {
    model->setNumberOfUnreadWarnings(static_cast<int>(number));
  } else if (setter == "messages") {
    model->setUnreadMsg(static_cast<int>(number));
  } else if (setter == "jobs") {
    model->setUnreadJob(static_cast<int>(number));
  } else if (setter == "sending") {
    model->setSendingMsg(static_cast<int>(number));
  } else {
    return "ERROR unknown setter";
  }
  return "OK";
}

std::string Probe::Get(const std::string& getter, ProbeLogic* logic) {
  MMI::Model* model = logic->TheModel();
  // Accepts exactly "global0" to "global3" and turns the last digit into the string's id, so
  // "global2" asks for id 2. "global4" falls through to the unknown getter answer.
  if (getter.size() == 7 && getter.compare(0, 6, "global") == 0 && getter[6] >= '0' && getter[6] <= '3') {
    return hu::JournalEscaped(model->getGlobalText(static_cast<MMI::Model::GlobalStringId>(getter[6] - '0')));
  }
  if (getter == "home") return hu::JournalEscaped(logic->Host()->getTranslatedAppName(MMI::LANDINGID));
  if (getter == "appname") return hu::JournalEscaped(logic->Host()->getAppName(MMI::LANDINGID));
  if (getter == "active") return std::to_string(model->GetActiveModuleID());
  if (getter == "progress") return std::to_string(model->GetMMIUpdateProgress());
  if (getter == "cmuxstatus") return hu::ms_format("0x%X", model->GetCMuxStatus());
  if (getter == "applications") return hu::ms_format("%X", model->GetApplications());
  if (getter == "speed") return std::to_string(model->GetSpeed());
  if (getter == "focus") return MMI::ApplicationStatus::hasFocus() ? "1" : "0";
  if (getter == "debug") return model->useDebugMode() ? "1" : "0";
  if (getter == "cmuxlog") return model->cmuxLogEnabled() ? "1" : "0";
  if (getter == "exititem") return model->exitMenuItemEnabled() ? "1" : "0";
  if (getter == "bypass") return model->bypassLauncherEnabled() ? "1" : "0";
  if (getter == "customer") return hu::JournalEscaped(model->GetCustomerFilePath());
  if (getter == "utc") return std::to_string(model->getUtcNow());
  if (getter == "enabled") return logic->Host()->IsAppEnabled(logic->GetModuleID()) ? "1" : "0";
  return "ERROR unknown getter";
}

}  // namespace

HU_EXPORT MMI::BaseApp* GetInstance() {
  Probe& probe = TheProbe();
  // Journalled before the refusal below, so a test sees that the host asked even when it gets no
  // module.
  probe.Journal("GetInstance");
  if (probe.Option("no_instance") == "1" || probe.Option("no_instance") == "true") return nullptr;
  // Made on the first call only; repeated calls return the same object.
  if (!probe.app) probe.app = new ProbeApp();
  return probe.app.load();
}

// Takes ownership of data: it is journalled first, since the line reads its fields, and then
// deleted. The caller must have made it with new and must not use it afterwards. Null is ignored
// without a journal line.
HU_EXPORT LRESULT AddMessage(MMI::PostbagData* data) {
  if (!data) return 0;
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, " buttons=%d values=%u,%u,%u countdown=%d urgent=%d window=%llu",
                static_cast<int>(data->buttons), static_cast<unsigned>(data->value1),
                static_cast<unsigned>(data->value2), static_cast<unsigned>(data->value3), data->countdown,
                static_cast<int>(data->urgent),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(data->window)));
  TheProbe().Journal("AddMessage name=\"" + hu::JournalEscaped(data->name) + "\" text=\"" + hu::JournalEscaped(data->text) + "\"" +
                     numbers + " icon=\"" + hu::JournalEscaped(data->icon) + "\"");
  delete data;
  return 0;
}

HU_EXPORT void AddWarning(MMI::ModuleID module, std::wstring text) {
  TheProbe().Journal("AddWarning module=" + std::to_string(module) + " text=\"" + hu::JournalEscaped(text) + "\"");
}
