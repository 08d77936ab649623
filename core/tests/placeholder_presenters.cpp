// Placeholder presenters with behaviour beyond the script: the mission-
// fragment presenter answers the telematic-services flag, the resampler
// lists the configured data-logger instances, the head-unit
// interface presenter announces the initialisation and forwards exit and
// show requests, the transmission presenter answers the platform's trip
// functions and keeps the files queued for it, the history presenter hands
// out program counters, and the popup presenter takes every popup (nothing
// is ever on screen).
#include "placeholders.h"

#include <missions/fragment_records.h>
#include <platform/atomic_file.h>
#include <platform/format.h>
#include <platform/text.h>
#include <tqv/config_records.h>
#include <tqv/mission_summary.h>
#include <tqv/record_files.h>

#include <cwchar>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>

namespace {

constexpr LPCWSTR kInitializationCompleted =
    L"(TQV Initialization) - INFO - This is TQV v.5.9.3.9, initialization completed\r\n";

class CPlaceholderInterfacePresenter : public CScriptedPresenter {
 public:
  CPlaceholderInterfacePresenter() : CScriptedPresenter("C_InterfacePresenter") {}

  DWORD HandleFunction(DWORD functionId, void* parameter) override {
    const bool own = functionId == FX_HMI_INIT_COMPLETED || functionId == FX_HMI_EXIT_APPLICATION ||
                     functionId == FX_INT_SHOW_MAINWINDOW;
    if (!own || HasFunctionScript(functionId)) return ScriptedFunction(functionId, parameter, TM_NOT_MINE);
    ScriptedFunction(functionId, parameter, TM_SUCCESS);
    if (functionId == FX_HMI_INIT_COMPLETED) {
      OutputDebugStringW(kInitializationCompleted);
    } else if (m_pfnCallback != nullptr) {
      m_pfnCallback(functionId == FX_HMI_EXIT_APPLICATION ? FX_INT_REQUEST_SHUTDOWN : FX_INT_SHOW_MAINWINDOW,
                    nullptr);
    }
    return TM_SUCCESS;
  }
};

constexpr wchar_t kPidReadFailed[] =
    L"(HistoryHeader) ERROR - PID File de-serialization failed...reported error code is %d\r\n";
constexpr wchar_t kPidWriteFailed[] =
    L"(HistoryHeader) ERROR - PID File serialization failed...reported error code is %d\r\n";

class CPlaceholderHistoryPresenter : public CScriptedPresenter {
 public:
  CPlaceholderHistoryPresenter() : CScriptedPresenter("HistoryPresenter") {}

  DWORD HandleFunction(DWORD functionId, void* parameter) override {
    if (functionId != FX_HISTORY_GET_NEXT_PROGRAMID || HasFunctionScript(functionId)) {
      return ScriptedFunction(functionId, parameter, TM_NOT_MINE);
    }
    ScriptedFunction(functionId, parameter, TM_SUCCESS);
    if (parameter == nullptr) return TM_NOT_MINE;
    std::lock_guard<std::mutex> lock(m_lock);
    return NextProgramId(static_cast<DWORD*>(parameter)) ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
  }

 private:
  // Hands out the stored counter and stores it plus one; an unreadable
  // counter fails this once and the numbers go on from 1.
  static bool NextProgramId(DWORD* programId) {
    const IdentifierTake take = TakeNextIdentifier(IDENTIFIER_TYPE_PROGRAM, 0);
    if (take.readError != RECORD_OK) {
      OutputDebugStringW(hu::ms_wformat(kPidReadFailed, static_cast<int>(take.readError)).c_str());
      return false;
    }
    *programId = take.number;
    if (take.writeError != RECORD_OK) {
      OutputDebugStringW(hu::ms_wformat(kPidWriteFailed, static_cast<int>(take.writeError)).c_str());
      return false;
    }
    return true;
  }

  std::mutex m_lock;
};

std::mutex& QueueLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}
std::vector<QueueElement>& Queue() {
  static auto* queue = new std::vector<QueueElement>();
  return *queue;
}

// Whether a name is that of a rewrite's temporary copy ("<name>.~new").
bool IsTemporaryName(const wchar_t* name) {
  const std::wstring_view text(name, wcsnlen(name, kQueuePathChars));
  const std::wstring_view suffix(hu::kAtomicFileSuffix);
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The number after the last "_P" of a file name (at most ten characters
// after the "P", read up to the first non-digit); 0 without one.
DWORD ProgramCounterFromName(const wchar_t* name) {
  const size_t length = wcsnlen(name, kQueuePathChars);
  for (size_t at = length; at-- > 1;) {
    if (name[at] != L'P' || name[at - 1] != L'_') continue;
    if (length - at - 1 > 10) return 0;
    DWORD counter = 0;
    for (size_t i = at + 1; i < length && name[i] >= L'0' && name[i] <= L'9'; ++i) {
      counter = counter * 10 + static_cast<DWORD>(name[i] - L'0');
    }
    return counter;
  }
  return 0;
}

// Answers the data logger's functions for its TxRxPresenter while the
// transmission module is not built: the trigger mode of the platform
// (function 127) is accepted, the trip status (function 126) is refused as
// from a transmission module that is not running. The journal holds the
// first word of function 127's record, not its address. Files queued with
// function 131 are kept with their program counter.
class CPlaceholderTxRxPresenter : public CScriptedPresenter {
 public:
  // The report folders exist from the transmission module's construction on.
  CPlaceholderTxRxPresenter() : CScriptedPresenter("TxRxPresenter") {
    CreateDirectoryW(L"\\tmp\\SUMMARY", nullptr);
    CreateDirectoryW(L"\\tmp\\EVENT", nullptr);
  }

  DWORD HandleFunction(DWORD functionId, void* parameter) override {
    const bool own = functionId == FX_TXRX_SET_VRQTRIGGER || functionId == FX_TXRX_GET_TRIPSTATUS ||
                     functionId == FX_TXRX_QUEUE_FILE;
    if (!own || HasFunctionScript(functionId)) return ScriptedFunction(functionId, parameter, TM_NOT_MINE);
    if (functionId == FX_TXRX_QUEUE_FILE) return QueueFile(parameter);
    if (parameter == nullptr) {
      hu::placeholder::AddJournal(Name(), hu::placeholder::Call::Function, functionId, 0);
      return TM_ERR_MISSING_ARGUMENT;
    }
    if (functionId == FX_TXRX_GET_TRIPSTATUS) {
      hu::placeholder::AddJournal(Name(), hu::placeholder::Call::Function, functionId,
                                  reinterpret_cast<LPARAM>(parameter));
      return TM_ERR_TXRX_NOT_RUNNING;
    }
    hu::placeholder::AddJournal(Name(), hu::placeholder::Call::Function, functionId,
                                static_cast<LPARAM>(*static_cast<const DWORD*>(parameter)));
    return TM_SUCCESS;
  }

 private:
  DWORD QueueFile(void* parameter) {
    ScriptedFunction(FX_TXRX_QUEUE_FILE, parameter, TM_SUCCESS);
    if (parameter == nullptr) return TM_ERR_MISSING_ARGUMENT;
    QueueElement element = *static_cast<const QueueElement*>(parameter);
    if (element.filePath[0] == L'\0' || element.fileName[0] == L'\0') return TM_ERR_GENERIC_ERROR;
    // A rewrite's temporary copy is never a report to send.
    if (IsTemporaryName(element.filePath) || IsTemporaryName(element.fileName)) return TM_ERR_GENERIC_ERROR;
    element.programCounter = ProgramCounterFromName(element.fileName);
    std::lock_guard<std::mutex> lock(QueueLock());
    Queue().push_back(element);
    return TM_SUCCESS;
  }
};

// The resampler's one answer the mission fragments need: the configured
// data-logger instances (function 132), numbered in configuration order
// with their names, at most two; 1260 without data-logging configuration.
class CPlaceholderResamplerPresenter : public CScriptedPresenter {
 public:
  CPlaceholderResamplerPresenter() : CScriptedPresenter("ResamplerPresenter") {}

  DWORD HandleFunction(DWORD functionId, void* parameter) override {
    if (functionId != FX_RESAMPLER_GET_CONFIG || HasFunctionScript(functionId)) {
      return ScriptedFunction(functionId, parameter, TM_NOT_MINE);
    }
    ScriptedFunction(functionId, parameter, TM_SUCCESS);
    if (parameter == nullptr) return TM_NOT_MINE;
    if (m_pfnCallback == nullptr) return TM_ERR_GENERIC_ERROR;
    DataLoggingInstance* first = nullptr;
    const DWORD configured = m_pfnCallback(FX_GETCONFIG_DATALOGGER, &first);
    // The copy's link leads into the configuration: only the copy is ours.
    std::unique_ptr<DataLoggingInstance> copy(first);
    if (configured == TM_ERR_DATALOG_EMPTYCONFIG) return configured;
    if (configured != TM_SUCCESS || copy == nullptr) return TM_ERR_GENERIC_ERROR;
    auto* list = static_cast<LoggerInstanceList*>(parameter);
    *list = LoggerInstanceList{};
    for (const DataLoggingInstance* instance = copy.get(); instance != nullptr && list->count < kLoggerInstanceCount;
         instance = instance->next) {
      LoggerInstanceEntry& entry = list->entries[list->count];
      entry.parameter = list->count;
      const std::wstring_view name(instance->instanceName, wcsnlen(instance->instanceName, kXmlTextChars));
      hu::ToUtf16LE(name, entry.name, kLoggerNameChars);
      ++list->count;
    }
    return list->count > 0 ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
  }
};

class CPlaceholderPopupPresenter : public CScriptedPresenter {
 public:
  CPlaceholderPopupPresenter() : CScriptedPresenter("PopupNotificationPresenter") {}

  DWORD HandleFunction(DWORD functionId, void* parameter) override {
    const bool own = functionId == FX_POPUP_SHOW_EVENT || functionId == FX_POPUP_SHOW_EVENT_2 ||
                     functionId == FX_POPUP_IC_CONTEXT_RESTORE;
    if (!own || HasFunctionScript(functionId)) return ScriptedFunction(functionId, parameter, TM_NOT_MINE);
    ScriptedFunction(functionId, parameter, TM_SUCCESS);
    if (functionId == FX_POPUP_IC_CONTEXT_RESTORE) return TM_SUCCESS;
    if (parameter == nullptr) return TM_ERR_MISSING_ARGUMENT;
    // Nothing is ever shown, so every target asked for takes the popup.
    auto* words = static_cast<DWORD*>(parameter);
    const DWORD target = (words[4] != 0 ? 1u : 0u) | (words[7] != 0 ? 2u : 0u);
    if (target == 0) return TM_ERR_POPUP_NO_TARGET;
    words[13] = target;
    return TM_SUCCESS;
  }
};

}  // namespace

namespace hu::placeholder {

std::vector<QueueElement> QueuedFiles() {
  std::lock_guard<std::mutex> lock(QueueLock());
  return Queue();
}

void ClearQueuedFiles() {
  std::lock_guard<std::mutex> lock(QueueLock());
  Queue().clear();
}

}  // namespace hu::placeholder

CPlaceholderFragmentPresenter::CPlaceholderFragmentPresenter() : CScriptedPresenter("MissionFragmentInfoPresenter") {}

DWORD CPlaceholderFragmentPresenter::HandleFunction(DWORD functionId, void* parameter) {
  if (functionId != FX_MISSIONFRAGMENT_GET_TELEMATICSERVICES_FLAG || HasFunctionScript(functionId)) {
    return ScriptedFunction(functionId, parameter, TM_NOT_MINE);
  }
  ScriptedFunction(functionId, parameter, TM_SUCCESS);
  if (parameter == nullptr) return TM_ERR_MISSING_ARGUMENT;
  *static_cast<DWORD*>(parameter) = 1;
  return TM_SUCCESS;
}

CScriptedPresenter* NewPlaceholderPresenter(const std::string& name) {
  if (hu::placeholder::IsMissingPresenter(name)) return nullptr;
  if (name == "MissionFragmentInfoPresenter") return new (std::nothrow) CPlaceholderFragmentPresenter();
  if (name == "ResamplerPresenter") return new (std::nothrow) CPlaceholderResamplerPresenter();
  if (name == "C_InterfacePresenter") return new (std::nothrow) CPlaceholderInterfacePresenter();
  if (name == "TxRxPresenter") return new (std::nothrow) CPlaceholderTxRxPresenter();
  if (name == "HistoryPresenter") return new (std::nothrow) CPlaceholderHistoryPresenter();
  if (name == "PopupNotificationPresenter") return new (std::nothrow) CPlaceholderPopupPresenter();
  return new (std::nothrow) CScriptedPresenter(name);
}
