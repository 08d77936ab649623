// The scripted configuration facade of the shell's tests.
#include "scripted_configuration.h"

#include <configuration/configuration_facade.h>
#include <placeholders.h>

#include <atomic>
#include <new>

namespace hu::placeholder {
namespace {

// Atomic because parser threads and test threads both use them. The first falls again as threads
// end; the second only grows, so a caller compares it with a value taken earlier.
std::atomic<int> g_parserThreads{0};
std::atomic<int> g_parserThreadsStarted{0};

}  // namespace

int ParserThreadsRunning() { return g_parserThreads.load(); }
int ParserThreadsStarted() { return g_parserThreadsStarted.load(); }

}  // namespace hu::placeholder

namespace tqvtest {
namespace {

// What the parser thread needs, copied so it never touches its presenter:
// the presenter may be deleted inside function 8.
struct ParserThreadArgs {
  FxCallback callback;
};

// Owns its argument block: it takes the callback out and frees the block before calling anything.
// Function 88 comes first, then function 8 carries the result.
DWORD WINAPI ParserThreadProc(LPVOID parameter) {
  const FxCallback callback = static_cast<ParserThreadArgs*>(parameter)->callback;
  delete static_cast<ParserThreadArgs*>(parameter);
  DWORD result = TM_ERR_GENERIC_ERROR;
  if (callback != nullptr) {
    DWORD telematicServices = 0;
    const DWORD flag = callback(FX_MISSIONFRAGMENT_GET_TELEMATICSERVICES_FLAG, &telematicServices);
    result = flag == TM_SUCCESS ? TM_SUCCESS : flag;
    callback(FX_INT_CONFIG_PARSED, &result);
  }
  // Lowered only after function 8 has returned, so a count of zero means that no parser thread is
  // still inside the callback.
  --hu::placeholder::g_parserThreads;
  return result;
}

class CScriptedParserPresenter : public CScriptedPresenter {
 public:
  CScriptedParserPresenter() : CScriptedPresenter("XMLParserPresenter") {}

  // The scripted answer is settled first, so a script that makes the start message fail also keeps
  // the thread from starting.
  DWORD HandleMessage(UINT messageId, LPARAM data) override {
    const DWORD answer = ScriptedMessage(messageId, data, TM_SUCCESS);
    if (messageId != TM_INT_STARTMODULE || answer != TM_SUCCESS) return answer;
    auto* args = new (std::nothrow) ParserThreadArgs{m_pfnCallback};
    if (args == nullptr) return TM_ERR_GENERIC_ERROR;
    // Counted before the thread exists; a fast thread could otherwise lower the counter first, and
    // a waiting test would see a wrong value.
    ++hu::placeholder::g_parserThreads;
    ++hu::placeholder::g_parserThreadsStarted;
    HANDLE thread = CreateThread(nullptr, 0, ParserThreadProc, args, 0, nullptr);
    if (thread == nullptr) {
      // No thread took over the count or the argument block, so both are undone here.
      --hu::placeholder::g_parserThreads;
      delete args;
      DebugBreak();
      return TM_ERR_GENERIC_ERROR;
    }
    // Gives up the handle only; the thread runs on and is followed through the counters.
    CloseHandle(thread);
    return TM_SUCCESS;
  }
};

CBasePresenter* NewScriptedParserPresenter() {
  if (hu::placeholder::IsMissingPresenter("XMLParserPresenter")) return nullptr;
  return new (std::nothrow) CScriptedParserPresenter();
}

class CScriptedConfigurationFacade : public CConfigurationModuleFacade {
 public:
  CScriptedConfigurationFacade()
      : CConfigurationModuleFacade(NewScriptedParserPresenter(), NewPlaceholderPresenter("SettingsPresenter")) {}
  ~CScriptedConfigurationFacade() override {
    // Written before the base class destructor runs, so this entry precedes whatever that
    // destructor journals.
    hu::placeholder::AddJournal("CConfigurationModuleFacade", hu::placeholder::Call::FacadeDeleted, 0, 0);
  }
};

}  // namespace

CBaseModuleFacade* NewScriptedConfigurationFacade() { return new (std::nothrow) CScriptedConfigurationFacade(); }

}  // namespace tqvtest
