// The printout presenter and its two CSV loggers.
#include "printout_presenter.h"

#include "varx_slots.h"

#include <platform/debug.h>
#include <platform/files.h>
#include <platform/format.h>
#include <tqv/algo_requests.h>
#include <tqv/ids.h>

#include <cstdio>
#include <vector>

namespace {

constexpr DWORD kRowPeriodMs = 10000;
constexpr DWORD kStopWaitMs = 5000;

constexpr wchar_t kFileNameFormat[] = L"%s_M%d_%d.csv";
constexpr wchar_t kTqvPrefix[] = L"\\tmp\\TQV_OutDll";
constexpr wchar_t kVkrPrefix[] = L"\\tmp\\VKR_OutDll";
constexpr wchar_t kTqvNotStepped[] = L"TQV CALL STEP IS NOT CALLED\r\n";
constexpr wchar_t kVkrNotStepped[] = L"VKR CALL STEP IS NOT CALLED\r\n";
constexpr wchar_t kTqvWaitTimeout[] = L"TQV CSVLOGGER Wait TIMEOUT\r\n";
constexpr wchar_t kVkrWaitTimeout[] = L"VKR CSVLOGGER Wait TIMEOUT\r\n";

// One list a logger reads: its size and copy functions and its header tag
// (none: copied, not written).
struct ListSpec {
  DWORD sizeFunction;
  DWORD copyFunction;
  const char* tag;
};

// What tells one logger from the other.
struct LoggerSpec {
  const wchar_t* prefix;
  std::vector<ListSpec> lists;        // in the order the sizes are asked
  std::vector<size_t> copyOrder;      // indexes into lists
  std::vector<size_t> writeOrder;     // header and row groups
  DWORD stepFunction;                 // 182 or 181
  DWORD stepWordBefore;               // the word's value before the call
  bool (*stepped)(DWORD word);
  const wchar_t* notSteppedLine;
  const wchar_t* waitTimeoutLine;
};

// The driving-style lists, in the order the sizes are asked: inputs,
// global, mission, end-of-mission, parameters, trip. The fifth group of
// header and rows is the parameter list, so both have as many cells.
const LoggerSpec kTqvLogger = {
    kTqvPrefix,
    {{FX_TQV_GET_LISTSIZE_IN, FX_TQV_GET_LIST_IN, "i%02d;"},
     {FX_TQV_GET_LISTSIZE_OUT_GLOBAL, FX_TQV_GET_LIST_OUT_GLOBAL, "g%02d;"},
     {FX_TQV_GET_LISTSIZE_OUT_MISSION, FX_TQV_GET_LIST_OUT_MISSION, "m%02d;"},
     {FX_TQV_GET_LISTSIZE_OUT_ENDMISSION, FX_TQV_GET_LIST_OUT_ENDMISSION, nullptr},
     {FX_TQV_GET_LISTSIZE_PARAMETERS, FX_TQV_GET_LIST_PARAMETERS, "p%02d;"},
     {FX_TQV_GET_LISTSIZE_OUT_TRIP, FX_TQV_GET_LIST_OUT_TRIP, "t%02d;"}},
    {0, 1, 2, 4, 5, 3},
    {0, 2, 5, 1, 4},
    FX_TQV_GET_STEPCALLED,
    0,
    [](DWORD flag) { return flag == 1; },
    kTqvNotStepped,
    kTqvWaitTimeout,
};

// Status 8 (not stepped) and 9 (no status output) write no row.
const LoggerSpec kVkrLogger = {
    kVkrPrefix,
    {{FX_VKR_GET_LISTSIZE_IN, FX_VKR_GET_LIST_IN, "i%02d;"}, {FX_VKR_GET_LISTSIZE_OUT, FX_VKR_GET_LIST_OUT, "o%02d;"}},
    {0, 1},
    {0, 1},
    FX_VKR_GET_STATUS,
    8,
    [](DWORD status) { return status != 8 && status != 9; },
    kVkrNotStepped,
    kVkrWaitTimeout,
};

const LoggerSpec& SpecOf(PrintoutPresenter::LoggerKind kind) {
  return kind == PrintoutPresenter::LOGGER_TQV ? kTqvLogger : kVkrLogger;
}

// A cell by the element's type; other types write nothing.
void WriteCell(FILE* file, const VarX& element) {
  switch (element.typeCode) {
    case TYPE_VAL_UINT8: hu::ms_fprintf(file, "%d;", static_cast<int>(WordAt8BitSlot(element))); break;
    case TYPE_VAL_UINT16: hu::ms_fprintf(file, "%d;", static_cast<int>(WordAt16BitSlot(element))); break;
    case TYPE_VAL_UINT32: hu::ms_fprintf(file, "%u;", element.valU32); break;
    case TYPE_VAL_DOUBLE: hu::ms_fprintf(file, "%f;", element.valDouble); break;
    default: break;
  }
}

void EndLine(FILE* file) {
  std::fputs("\n", file);
  std::fflush(file);
}

// "<prefix>_M<mission>_<minute of the UTC day>.csv"
std::wstring LogFileName(const wchar_t* prefix, DWORD missionId) {
  SYSTEMTIME now;
  GetSystemTime(&now);
  return hu::ms_wformat(kFileNameFormat, prefix, static_cast<int>(missionId), now.wHour * 60 + now.wMinute);
}

}  // namespace

PrintoutPresenter::PrintoutPresenter() {
  for (int kind = 0; kind < LOGGER_COUNT; ++kind) {
    m_loggers[kind].stopEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_starts[kind] = {this, static_cast<LoggerKind>(kind)};
  }
}

PrintoutPresenter::~PrintoutPresenter() {
  for (int kind = 0; kind < LOGGER_COUNT; ++kind) {
    StopLogger(static_cast<LoggerKind>(kind));
    // A logger that ended on its own (no file) leaves its handle.
    if (m_loggers[kind].thread != nullptr) {
      WaitForSingleObject(m_loggers[kind].thread, kStopWaitMs);
      CloseHandle(m_loggers[kind].thread);
    }
    if (m_loggers[kind].stopEvent != nullptr) CloseHandle(m_loggers[kind].stopEvent);
  }
}

DWORD PrintoutPresenter::Init(HWND facadeWindow) {
  m_hFacadeWindow = facadeWindow;
  return TM_SUCCESS;
}

DWORD PrintoutPresenter::HandleMessage(UINT messageId, LPARAM) {
  switch (messageId) {
    case TM_INT_CONFIGUREMODULE:
    case TM_INT_STARTMODULE:
    case TM_INT_STOPMODULE:
      return TM_SUCCESS;
    default:
      return TM_ERR_GENERIC_ERROR;
  }
}

DWORD PrintoutPresenter::HandleFunction(DWORD functionId, void* parameter) {
  switch (functionId) {
    case FX_INT_STOPPRESENTER:
      (void)HandleMessage(TM_INT_STOPMODULE, 0);
      return TM_NOT_MINE;
    case FX_PRINTOUT_NOTHING:
      return TM_SUCCESS;
    case FX_PRINTOUT_TQV_STEP:
      StartLogger(LOGGER_TQV, parameter);
      return TM_SUCCESS;
    case FX_PRINTOUT_TQV_STOP:
      StopLogger(LOGGER_TQV);
      return TM_SUCCESS;
    case FX_PRINTOUT_VKR_STEP:
      StartLogger(LOGGER_VKR, parameter);
      return TM_SUCCESS;
    case FX_PRINTOUT_VKR_STOP:
      StopLogger(LOGGER_VKR);
      return TM_SUCCESS;
    default:
      return TM_NOT_MINE;
  }
}

// Each start request opens a new file: a logger that still runs is stopped first.
void PrintoutPresenter::StartLogger(LoggerKind kind, const void* missionId) {
  if (missionId != nullptr) m_missionId = *static_cast<const DWORD*>(missionId);
  StopLogger(kind);
  Logger& logger = m_loggers[kind];
  if (logger.thread != nullptr) {  // ended on its own
    WaitForSingleObject(logger.thread, kStopWaitMs);
    CloseHandle(logger.thread);
    logger.thread = nullptr;
  }
  ResetEvent(logger.stopEvent);
  logger.thread = CreateThread(nullptr, 0, LoggerThreadProc, &m_starts[kind], CREATE_SUSPENDED, nullptr);
  if (logger.thread == nullptr) return;
  // Running before the thread runs, so a stop request right after this one finds it.
  logger.running = true;
  ResumeThread(logger.thread);
}

void PrintoutPresenter::StopLogger(LoggerKind kind) {
  Logger& logger = m_loggers[kind];
  if (!logger.running) return;
  SetEvent(logger.stopEvent);
  if (WaitForSingleObject(logger.thread, kStopWaitMs) == WAIT_TIMEOUT) OutputDebugStringW(SpecOf(kind).waitTimeoutLine);
  CloseHandle(logger.thread);
  logger.thread = nullptr;
  logger.running = false;
}

DWORD WINAPI PrintoutPresenter::LoggerThreadProc(LPVOID parameter) {
  const auto* start = static_cast<const LoggerStart*>(parameter);
  return start->presenter->RunLogger(start->kind);
}

// The file belongs to the thread, which closes it when it ends, so a stop
// that timed out never closes a file the thread still writes.
DWORD PrintoutPresenter::RunLogger(LoggerKind kind) {
  const LoggerSpec& spec = SpecOf(kind);
  Logger& logger = m_loggers[kind];
  std::vector<std::vector<VarX>> buffers(spec.lists.size());
  for (size_t i = 0; i < spec.lists.size(); ++i) {
    DWORD count = 0;
    if (m_pfnCallback != nullptr) (void)m_pfnCallback(spec.lists[i].sizeFunction, &count);
    buffers[i].resize(count);
  }

  const std::wstring name = LogFileName(spec.prefix, m_missionId);
  FILE* file = _wfopen(name.c_str(), L"w");
  if (file == nullptr) {
    logger.running = false;  // a later stop request has nothing to stop
    return TM_ERR_GENERIC_ERROR;
  }
  for (size_t list : spec.writeOrder) {
    for (size_t i = 0; i < buffers[list].size(); ++i) hu::ms_fprintf(file, spec.lists[list].tag, static_cast<int>(i));
  }
  EndLine(file);

  DWORD answer = TM_SUCCESS;
  for (bool loop = true; loop;) {
    switch (WaitForSingleObject(logger.stopEvent, kRowPeriodMs)) {
      case WAIT_TIMEOUT: {
        DWORD word = spec.stepWordBefore;
        AlgoListRequest step{0, &word, 0, sizeof word};
        (void)m_pfnCallback(spec.stepFunction, &step);
        if (!spec.stepped(word)) {
          OutputDebugStringW(spec.notSteppedLine);
          break;
        }
        for (size_t list : spec.copyOrder) {
          if (buffers[list].empty()) continue;
          AlgoListRequest copy{0, buffers[list].data(), 0, static_cast<DWORD>(buffers[list].size())};
          (void)m_pfnCallback(spec.lists[list].copyFunction, &copy);
        }
        for (size_t list : spec.writeOrder) {
          for (const VarX& element : buffers[list]) WriteCell(file, element);
        }
        EndLine(file);
        break;
      }
      case WAIT_OBJECT_0:
        loop = false;
        break;
      default:
        answer = TM_ERR_THREAD_WAIT_FAILED;
        loop = false;
        break;
    }
  }
  std::fclose(file);
  return answer;
}
