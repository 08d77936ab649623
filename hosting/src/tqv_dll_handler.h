// TQV_DLLHandler: the program's binding of the driving-style library
// TQV_Pelmaris_DLL (linked at load time). It checks at configuration that
// the host's lists fit the library, hands it parameters, gearbox
// description and engine maps, restores the saved state from
// "\tmp\TQVStateBuff.dat" when a run starts, steps it, and at the end of a
// run saves the state back and fetches the end-of-mission lists.
//
// The library keeps one static model and is not reentrant, so every call
// into it, from whichever thread (configuration, sampler, the callers of
// the size queries, resets and extra steps), runs under one process-wide
// binding lock. That lock is taken by the binding alone and never while a
// caller holds the module lock. The library is reached through one table
// of entry points, which a test may replace.
#pragma once

#include <TQV_Pelmaris_DLL.h>
#include <tqv_entry_points.h>
#include <platform/types.h>

#include <cstdint>
#include <vector>


namespace hu::tqv {
// The entry points of the linked library.
const TqvEntryPoints& LinkedEntryPoints();
// Tests: the table the binding calls from now on (null: the linked library).
// Set it while no call into the library runs.
void SetEntryPointsForTesting(const TqvEntryPoints* table);
}  // namespace hu::tqv

// The lists of the library, in the order of its size queries.
enum class TqvList {
  Inputs,
  MissionOutputs,
  TripOutputs,
  GlobalOutputs,
  EndMissionValues,
  Parameters,
  TauParameters,
  EndMissionTau,  // the end-of-mission tau values (size query only)
};

// A host list: its elements and how many the host allocated.
struct VarXListRef {
  VarX* items = nullptr;
  DWORD count = 0;
};

// What Setup binds: the seven host lists and the two engine maps.
struct TqvHostLists {
  VarXListRef inputs;
  VarXListRef missionOutputs;
  VarXListRef tripOutputs;
  VarXListRef globalOutputs;
  VarXListRef endMissionValues;
  VarXListRef parameters;
  VarXListRef tauParameters;  // also receives the end-of-mission tau values
  DWORD pqmCount = 0;
  const double* pqmSpeed = nullptr;
  const double* pqmTorque = nullptr;
  const double* pqmConsumption = nullptr;
  DWORD ccmCount = 0;
  const double* ccmSpeed = nullptr;
  const double* ccmTorque = nullptr;
};

// The saved-state file and its outer frame.
inline constexpr wchar_t kTqvStateFile[] = L"\\tmp\\TQVStateBuff.dat";
inline constexpr DWORD kStateFileHeader = 16;   // magic, total length, type, version
inline constexpr DWORD kStateFileOverhead = 20;  // header and trailer
inline constexpr DWORD kStateFileOffMagic = 0;
inline constexpr DWORD kStateFileOffLength = 4;
inline constexpr DWORD kStateFileOffType = 8;
inline constexpr DWORD kStateFileOffVersion = 12;
inline constexpr DWORD kStateFileOffPayload = 16;

// How a read of the saved-state file ended.
enum class StateFileRead {
  Read,            // the whole frame is in the buffer
  Failed,          // missing, unreadable, or shorter than its length word says
  LengthTooSmall,  // the length word is below 20: nothing was allocated
  LengthTooLarge,  // the length word is beyond the bound: nothing was allocated
};

class TQV_DLLHandler {
 public:
  // The two dump switches: the parameter dump at every run start, the
  // end-of-mission dump at every run end.
  TQV_DLLHandler(bool parameterDump, bool endMissionDump);
  TQV_DLLHandler(const TQV_DLLHandler&) = delete;
  TQV_DLLHandler& operator=(const TQV_DLLHandler&) = delete;

  // Binds the host lists (kept from the first step on, with the host's
  // counts, whatever the outcome) and checks them against the library:
  // sizes, then the type layouts of inputs, parameters, tau parameters and
  // end-of-mission values; then hands over the engine maps. False when a
  // size or a type does not fit.
  [[nodiscard]] bool Setup(const TqvHostLists& lists);
  // At the start of a run: initialise, parameters (and their dump), tau
  // parameters, then restore the saved state; true when it was restored.
  bool InitializeRun();
  // One library step on the bound lists; true when it succeeded and every
  // mission, trip and global output has a type code.
  bool Step();
  // At the end of a run: deinitialise, save the state, fetch the
  // end-of-mission tau values and values (and their dump); true when fetched.
  bool EndRun();
  bool ResetMission();
  bool ResetTrip();

  // Read at setup (0 before it).
  LONG BuildNumber() const { return m_buildNumber; }
  LONG VersionNumber() const { return m_versionNumber; }

  // A list size as the library reports it.
  static int ListSize(TqvList list);

  // ---- the saved-state file ----------------------------------------------
  // Writes the frame {magic, T = length + 20, 0x1001, version, buffer,
  // trailer} as the file's whole new content. 1174 when written; 1177 for
  // version 0 or a failed write; 1194 without buffer.
  [[nodiscard]] static DWORD WriteStateBuffToFile(LPCWSTR path, DWORD version, const BYTE* buffer, DWORD length);
  // Reads the frame: its 8-byte head first, then (only when 20 <= T <=
  // maxLength) a buffer of T bytes with the rest of it.
  [[nodiscard]] static StateFileRead ReadStateBuffFromFile(LPCWSTR path, DWORD maxLength, std::vector<BYTE>* frame);
  // The payload length a total length announces: T - 20, or -1 below 20.
  [[nodiscard]] static LONG GetLenPayloadStateBuff(DWORD totalLength);
  // The inner state buffer of a frame, checked against its own length
  // word, magic, version, trailer and the expected payload length; its
  // length, or -1 (payload untouched) when a check fails.
  [[nodiscard]] static LONG GetPayload(const BYTE* frame, DWORD totalLength, DWORD version, LONG expectedLength,
                                       std::vector<BYTE>* payload);

 private:
  // Callers hold the binding lock.
  bool CheckSizes() const;
  bool CheckTypes(int (*fill)(int, VarX*), const VarXListRef& host) const;
  void SetEngineMaps(const TqvHostLists& lists) const;
  bool RestoreState() const;
  bool FetchEndMission();
  void Dump(const wchar_t* banner, const char* valueFormat, const VarXListRef& list) const;

  bool m_parameterDump;
  bool m_endMissionDump;
  TqvHostLists m_lists{};
  LONG m_buildNumber = 0;
  LONG m_versionNumber = 0;
};
