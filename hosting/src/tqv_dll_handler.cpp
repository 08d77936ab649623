// The driving-style library binding and its saved-state file.
#include "tqv_dll_handler.h"

#include "hosting_texts.h"

#include <algo/algo_common.h>
#include <platform/atomic_file.h>
#include <platform/format.h>
#include <platform/win32.h>
#include <tqv/ids.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <string>

using namespace hosting_text;
using hu::algo::GetLe32;
using hu::algo::PutLe32;

namespace hu::tqv {
namespace {

// The default table: g_entryPoints starts at its address, and the test hook goes back to it when
// given null.
const TqvEntryPoints kLinked = TqvLinkedEntryPoints();

std::atomic<const TqvEntryPoints*> g_entryPoints{&kLinked};

}  // namespace

const TqvEntryPoints& LinkedEntryPoints() { return kLinked; }

// Only the pointer is stored, so a test table must outlive its use. Lib() loads the pointer anew
// at each call and the binding lock is not taken here, so swap tables only while no handler method
// is running.
void SetEntryPointsForTesting(const TqvEntryPoints* table) { g_entryPoints = table != nullptr ? table : &kLinked; }

}  // namespace hu::tqv

namespace {

const TqvEntryPoints& Lib() { return *hu::tqv::g_entryPoints.load(); }

// The binding lock: one per process, as the library's model is.
CRITICAL_SECTION& BindingLock() {
  // The initialiser runs once, on first use, even when several threads arrive together. The lock
  // is never deleted, so it stays usable while other static objects are destroyed at process exit.
  static CRITICAL_SECTION* lock = [] {
    auto* made = new CRITICAL_SECTION;
    InitializeCriticalSection(made);
    return made;
  }();
  return *lock;
}

// Holds the binding lock for one scope. The handler methods that start a sequence of library calls
// take it; helpers such as CheckSizes, RestoreState and FetchEndMission take none and rely on
// their caller holding it.
class BindingGuard {
 public:
  BindingGuard() { EnterCriticalSection(&BindingLock()); }
  ~BindingGuard() { LeaveCriticalSection(&BindingLock()); }
  BindingGuard(const BindingGuard&) = delete;
  BindingGuard& operator=(const BindingGuard&) = delete;
};

void LogLine(LPCWSTR text) { OutputDebugStringW((std::wstring(kBindingPrefix) + text + L"\r\n").c_str()); }

// A failure line with the library's own text of its latest call.
void LogLibraryError(LPCWSTR format) {
  // This GetLastError is the library's, not the platform's. It describes the latest library call,
  // so this function has to run before any further call into the library.
  AlgoErrorRecord record{};
  Lib().GetLastError(&record);
  // Ends the text inside its array before it is formatted as a string, even if the library filled
  // it to the last character.
  record.text[sizeof record.text - 1] = '\0';
  OutputDebugStringW((std::wstring(kBindingPrefix) + hu::ms_wformat(format, record.text) + L"\r\n").c_str());
}

// The library takes counts as int. A count of 3000000000 becomes INT_MAX here instead of turning
// negative in the cast.
int Count(const VarXListRef& list) { return list.count > INT_MAX ? INT_MAX : static_cast<int>(list.count); }
int Count(DWORD count) { return count > INT_MAX ? INT_MAX : static_cast<int>(count); }

}  // namespace

TQV_DLLHandler::TQV_DLLHandler(bool parameterDump, bool endMissionDump)
    : m_parameterDump(parameterDump), m_endMissionDump(endMissionDump) {}

// ---- configuration ------------------------------------------------------------------

bool TQV_DLLHandler::Setup(const TqvHostLists& lists) {
  BindingGuard guard;
  // The host's lists and counts are what every later call passes: a list
  // that does not fit is refused by the library, never read past its end.
  m_lists = lists;
  m_buildNumber = Lib().GetBuildNumber();
  m_versionNumber = Lib().GetVersionNumber();
  // Sizes come before types because CheckTypes lets the library write into the host arrays. The
  // lists are kept as pointers and counts, so the host's arrays must stay alive and in place for
  // all later calls.
  if (!CheckSizes()) return false;
  // Only these four lists have their element types compared here; the output lists get a check of
  // their type codes after each Step.
  if (!CheckTypes(Lib().GetListVarX_In, m_lists.inputs)) return false;
  if (!CheckTypes(Lib().GetListVarX_Parameters, m_lists.parameters)) return false;
  if (!CheckTypes(Lib().GetListVarX_Tau_Parameters, m_lists.tauParameters)) return false;
  if (!CheckTypes(Lib().GetVarEndMission_OFF, m_lists.endMissionValues)) return false;
  // A refused engine map is only logged and does not make Setup fail.
  SetEngineMaps(m_lists);
  return true;
}

bool TQV_DLLHandler::CheckSizes() const {
  const struct {
    int (*size)();
    const VarXListRef& host;
  } lists[] = {
      {Lib().GetSizeListVarX_In, m_lists.inputs},
      {Lib().GetSizeListVarX_Out_Mission, m_lists.missionOutputs},
      {Lib().GetSizeListVarX_Out_Trip, m_lists.tripOutputs},
      {Lib().GetSizeListVarX_Out_Global, m_lists.globalOutputs},
      {Lib().GetSizeListVarX_Out_EndMission_OFF, m_lists.endMissionValues},
      {Lib().GetSizeListVarX_Parameters, m_lists.parameters},
      {Lib().GetSizeListVarX_Tau_Parameters, m_lists.tauParameters},
  };
  for (const auto& list : lists) {
    const int size = list.size();
    // The sign is tested before the cast: -1 would otherwise become 4294967295 and be compared as
    // a real count.
    if (size < 0 || static_cast<DWORD>(size) != list.host.count) return false;
  }
  return true;
}

// The library writes its type codes and valid flags into the host list;
// each element must then be valid and of the type the host configured.
bool TQV_DLLHandler::CheckTypes(int (*fill)(int, VarX*), const VarXListRef& host) const {
  // The configured type codes are copied first, because the fill overwrites them in the same
  // elements.
  const std::vector<VarX> configured(host.items, host.items + host.count);
  // An error answer is only logged. The verdict comes from the elements below, where one still at
  // valid flag 0 is refused.
  if (fill(Count(host), host.items) != 0) LogLibraryError(kGetListVarXFailed);
  for (DWORD i = 0; i < host.count; ++i) {
    if (host.items[i].valid != 1 || host.items[i].typeCode != configured[i].typeCode) return false;
  }
  return true;
}

void TQV_DLLHandler::SetEngineMaps(const TqvHostLists& lists) const {
  // One count serves all parallel arrays of a map, so speed, torque and consumption must be
  // equally long.
  const int pqm = Count(lists.pqmCount);
  if (Lib().PQM_Set(pqm, lists.pqmSpeed, pqm, lists.pqmTorque, pqm, lists.pqmConsumption) != 0) {
    LogLibraryError(kPqmSetFailed);
  }
  const int ccm = Count(lists.ccmCount);
  if (Lib().CCM_Set(ccm, lists.ccmSpeed, ccm, lists.ccmTorque) != 0) LogLibraryError(kCcmSetFailed);
}

// ---- a run ---------------------------------------------------------------------------

bool TQV_DLLHandler::InitializeRun() {
  BindingGuard guard;
  if (Lib().Initialize() == hu::algo::ALGO_INFO) {
    AlgoErrorRecord record{};
    Lib().GetLastError(&record);  // taken, not printed
  }
  // Parameters follow Initialize, and a refusal is logged without stopping the run. The same holds
  // for the tau parameters.
  if (Lib().SetParameters(Count(m_lists.parameters), m_lists.parameters.items) != 0) {
    LogLibraryError(kSetParametersFailed);
  }
  if (m_parameterDump) Dump(kParameterDumpBanner, kParameterDumpValue, m_lists.parameters);
  if (Lib().SetParameters_Tau(Count(m_lists.tauParameters), m_lists.tauParameters.items) != 0) {
    LogLibraryError(kSetParametersTauFailed);
  }
  // The result tells only whether a saved state was restored. It is false on a first run without a
  // state file, although the library has been initialised and given its parameters.
  return RestoreState();
}

bool TQV_DLLHandler::RestoreState() const {
  // No frame of the bound library is longer than its state plus the outer frame.
  const int stateSize = Lib().GetSizeBuffState();
  // A state size of 0 or less gives a bound of 0, so any frame with a plausible length word is
  // answered as LengthTooLarge and nothing is allocated for it.
  const DWORD bound = stateSize > 0 ? static_cast<DWORD>(stateSize) + kStateFileOverhead : 0;
  std::vector<BYTE> frame;
  switch (ReadStateBuffFromFile(kTqvStateFile, bound, &frame)) {
    case StateFileRead::Failed:
      return false;  // no state yet: the run starts from the library's own
    case StateFileRead::LengthTooSmall:
      LogLine(kInvalidPayloadSize);
      return false;
    case StateFileRead::LengthTooLarge:
      LogLine(kGetPayloadFailed);
      return false;
    case StateFileRead::Read:
      break;
  }
  LogLine(kReadStateSucceeded);
  const LONG expected = GetLenPayloadStateBuff(static_cast<DWORD>(frame.size()));
  // A frame that holds only the overhead yields 0 and is refused here like the -1 of an impossible
  // length.
  if (expected <= 0) {
    LogLine(kInvalidPayloadSize);
    return false;
  }
  std::vector<BYTE> payload;
  // The frame must carry the version number the bound library reports now, so a state saved under
  // another version is not restored.
  const LONG length = GetPayload(frame.data(), static_cast<DWORD>(frame.size()),
                                 static_cast<DWORD>(Lib().GetVersionNumber()), expected, &payload);
  // The payload is a copy of its own, so the frame's memory can be given back before the library
  // restores; clear alone would keep the capacity.
  frame.clear();
  frame.shrink_to_fit();
  if (length <= 0) {
    LogLine(kGetPayloadFailed);
    return false;
  }
  if (Lib().RestoreState(payload.data(), static_cast<int>(length)) == 0) return true;
  LogLibraryError(kRestoreStateFailed);
  return false;
}

bool TQV_DLLHandler::Step() {
  BindingGuard guard;
  const int answer = Lib().Step(Count(m_lists.inputs), m_lists.inputs.items, Count(m_lists.missionOutputs),
                                m_lists.missionOutputs.items, Count(m_lists.tripOutputs), m_lists.tripOutputs.items,
                                Count(m_lists.globalOutputs), m_lists.globalOutputs.items);
  if (answer != 0) {
    LogLibraryError(kStepFailed);
    return false;
  }
  // An answer of 0 is not enough: an output element whose type code is still 0 also makes the step
  // fail. Empty lists pass.
  for (const VarXListRef* list : {&m_lists.missionOutputs, &m_lists.tripOutputs, &m_lists.globalOutputs}) {
    for (DWORD i = 0; i < list->count; ++i) {
      if (list->items[i].typeCode == 0) return false;
    }
  }
  return true;
}

bool TQV_DLLHandler::EndRun() {
  BindingGuard guard;
  // Deinitialised first: the state is taken from a model that no longer steps.
  if (Lib().DeInitialize() != 0) LogLibraryError(kDeInitializeFailed);
  // The size is asked again at the end of the run, and a negative answer is treated as an empty
  // buffer.
  const int size = Lib().GetSizeBuffState();
  std::vector<BYTE> state(size > 0 ? static_cast<size_t>(size) : 0);
  // Without a state the method ends here, so no file is written and the end-of-mission values are
  // not fetched.
  if (Lib().GetState(state.empty() ? nullptr : state.data(), size) != 0) {
    LogLibraryError(kGetStateFailed);
    return false;
  }
  // A failed write is only logged; the end-of-mission values are still fetched, and they alone
  // decide the result.
  if (WriteStateBuffToFile(kTqvStateFile, static_cast<DWORD>(Lib().GetVersionNumber()), state.data(),
                           static_cast<DWORD>(state.size())) != TM_SUCCESS) {
    // Here GetLastError is the platform's, which WriteStateBuffToFile also sets when it refuses
    // its arguments.
    LogLine(hu::ms_wformat(kStateNotWritten, kTqvStateFile, static_cast<int>(GetLastError())).c_str());
  }
  state.clear();
  state.shrink_to_fit();
  return FetchEndMission();
}

bool TQV_DLLHandler::FetchEndMission() {
  // The end-of-mission tau values go into the same array that InitializeRun passes as tau
  // parameters. They replace the values there, and the next run starts with them unless the host
  // refills the list.
  const VarXListRef& tau = m_lists.tauParameters;
  const int tauSize = Lib().GetSizeListVarX_Out_EndMission_Tau();
  if (tauSize < 0 || static_cast<DWORD>(tauSize) != tau.count) {
    LogLibraryError(kEndMissionTauSizeFailed);
    return false;
  }
  if (Lib().GetVarEndMission_Tau(Count(tau), tau.items) != 0) {
    LogLibraryError(kEndMissionTauFailed);
    return false;
  }
  if (Lib().GetVarEndMission_OFF(Count(m_lists.endMissionValues), m_lists.endMissionValues.items) != 0) {
    LogLibraryError(kEndMissionOffFailed);
    return false;
  }
  if (m_endMissionDump) Dump(kEndMissionDumpBanner, kEndMissionDumpValue, m_lists.endMissionValues);
  return true;
}

void TQV_DLLHandler::Dump(const wchar_t* banner, const char* valueFormat, const VarXListRef& list) const {
  OutputDebugStringW(banner);
  for (DWORD k = 0; k < list.count; ++k) {
    char value[kDumpValueChars];
    (void)hu::ms_snprintf(value, sizeof value, valueFormat, static_cast<int>(k), list.items[k].valDouble);
    // The value line is formatted as narrow text, then widened by %S and given its line end.
    OutputDebugStringW(hu::ms_wformat(L"%S\r\n", value).c_str());
  }
  OutputDebugStringW(kDumpEnd);
}

bool TQV_DLLHandler::ResetMission() {
  BindingGuard guard;
  // The first argument selects the mission and the second the trip. A failure is logged, but the
  // answer is true either way.
  if (Lib().Reset(1, 0) != 0) LogLine(kResetFailed);
  return true;
}

bool TQV_DLLHandler::ResetTrip() {
  BindingGuard guard;
  (void)Lib().Reset(0, 1);
  return true;
}

// Asks the library rather than the stored lists, so it does not depend on Setup. The library's
// answer is passed on unchanged, and a value outside the enumeration gives 0.
int TQV_DLLHandler::ListSize(TqvList list) {
  BindingGuard guard;
  switch (list) {
    case TqvList::Inputs: return Lib().GetSizeListVarX_In();
    case TqvList::MissionOutputs: return Lib().GetSizeListVarX_Out_Mission();
    case TqvList::TripOutputs: return Lib().GetSizeListVarX_Out_Trip();
    case TqvList::GlobalOutputs: return Lib().GetSizeListVarX_Out_Global();
    case TqvList::EndMissionValues: return Lib().GetSizeListVarX_Out_EndMission_OFF();
    case TqvList::Parameters: return Lib().GetSizeListVarX_Parameters();
    case TqvList::TauParameters: return Lib().GetSizeListVarX_Tau_Parameters();
    case TqvList::EndMissionTau: return Lib().GetSizeListVarX_Out_EndMission_Tau();
  }
  return 0;
}

// ---- the saved-state file ----------------------------------------------------------------

DWORD TQV_DLLHandler::WriteStateBuffToFile(LPCWSTR path, DWORD version, const BYTE* buffer, DWORD length) {
  // The caller's line reports the last error, so a refusal sets one too.
  if (buffer == nullptr || version == 0 || length > UINT32_MAX - kStateFileOverhead) {
    // A null buffer, version 0 and a length whose total would overflow a DWORD are refused before
    // the file is opened.
    SetLastError(ERROR_INVALID_PARAMETER);
    return buffer == nullptr ? TM_ERR_MISSING_ARGUMENT : TM_ERR_GENERIC_ERROR;
  }
  // The file is replaced as a whole: a power cut leaves the old frame or the new one.
  hu::AtomicFile file(path);
  if (!file.IsOpen()) return TM_ERR_GENERIC_ERROR;
  const DWORD total = length + kStateFileOverhead;
  std::vector<BYTE> frame(total, 0);
  PutLe32(frame.data() + kStateFileOffMagic, hu::algo::kFrameMagic);
  // The length word holds the whole frame, header and trailer included, not just the payload. Both
  // reading functions count on that.
  PutLe32(frame.data() + kStateFileOffLength, total);
  PutLe32(frame.data() + kStateFileOffType, hu::algo::kFrameTypeState);
  PutLe32(frame.data() + kStateFileOffVersion, version);
  if (length != 0) std::memcpy(frame.data() + kStateFileOffPayload, buffer, length);
  // The trailer takes the last four bytes, directly after the payload, so GetPayload can tell a
  // frame whose end does not match its length word.
  PutLe32(frame.data() + total - 4, hu::algo::kFrameTrailer);
  if (!file.Write(frame.data(), frame.size())) return TM_ERR_GENERIC_ERROR;
  // Every earlier return leaves without Commit, so the new frame does not take the old one's
  // place.
  return file.Commit() ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
}

// Reads one frame in two steps, head then rest. The vector is non-empty only when the outcome is
// Read.
StateFileRead TQV_DLLHandler::ReadStateBuffFromFile(LPCWSTR path, DWORD maxLength, std::vector<BYTE>* frame) {
  frame->clear();
  HANDLE file = CreateFile(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == nullptr || file == INVALID_HANDLE_VALUE) return StateFileRead::Failed;
  BYTE head[8];
  DWORD read = 0;
  StateFileRead outcome = StateFileRead::Failed;
  // A file shorter than the head counts as Failed, the same outcome as a file that cannot be
  // opened.
  if (ReadFile(file, head, sizeof head, &read, nullptr) && read == sizeof head) {
    // The length word decides the allocation, so it is judged first.
    const DWORD total = GetLe32(head + kStateFileOffLength);
    if (total < kStateFileOverhead) {
      outcome = StateFileRead::LengthTooSmall;
    } else if (total > maxLength) {
      outcome = StateFileRead::LengthTooLarge;
    } else {
      frame->assign(total, 0);
      std::memcpy(frame->data(), head, sizeof head);
      // Only as many bytes as the length word announces are read. A file that ends earlier is
      // Failed, and the partly filled frame is cleared.
      const DWORD rest = total - sizeof head;
      if (ReadFile(file, frame->data() + sizeof head, rest, &read, nullptr) && read == rest) {
        outcome = StateFileRead::Read;
      } else {
        frame->clear();
      }
    }
  }
  CloseHandle(file);
  return outcome;
}

LONG TQV_DLLHandler::GetLenPayloadStateBuff(DWORD totalLength) {
  // The lower limit is tested first because the subtraction is unsigned: one byte too few would
  // wrap to 4294967295. The upper limit keeps the result within LONG, leaving -1 free as the error
  // answer.
  if (totalLength < kStateFileOverhead || totalLength - kStateFileOverhead > static_cast<DWORD>(LONG_MAX)) return -1;
  return static_cast<LONG>(totalLength - kStateFileOverhead);
}

LONG TQV_DLLHandler::GetPayload(const BYTE* frame, DWORD totalLength, DWORD version, LONG expectedLength,
                                std::vector<BYTE>* payload) {
  // This length test must stay first: it keeps the reads of the header words and of the trailer at
  // totalLength - 4 inside the frame. On any refusal the answer is -1 and the payload vector is
  // left untouched.
  if (frame == nullptr || totalLength < kStateFileOverhead) return -1;
  if (GetLe32(frame + kStateFileOffMagic) != hu::algo::kFrameMagic) return -1;
  if (GetLe32(frame + kStateFileOffLength) != totalLength) return -1;
  if (GetLe32(frame + kStateFileOffVersion) != version) return -1;  // the type word is not looked at
  if (GetLe32(frame + totalLength - 4) != hu::algo::kFrameTrailer) return -1;
  // A negative expected length is turned away before the cast, so the -1 of GetLenPayloadStateBuff
  // cannot pass as a large count.
  if (expectedLength < 0 || totalLength - kStateFileOverhead != static_cast<DWORD>(expectedLength)) return -1;
  payload->assign(frame + kStateFileOffPayload, frame + kStateFileOffPayload + expectedLength);
  return expectedLength;
}
