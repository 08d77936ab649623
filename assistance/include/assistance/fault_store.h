// The fault store: the DTCs the engine's DM1 messages reported, at most
// 100, kept in "/user/PVN/Dm1.db" across restarts. The DM1 thread writes
// it, the request and diagnosis threads read copies; one lock guards it.
#pragma once

#include <assistance/bus_messages.h>

#include <platform/types.h>

#include <mutex>
#include <vector>

inline constexpr char kFaultFile[] = "/user/PVN/Dm1.db";

// One DTC occurrence.
struct FaultRecord {
  BYTE ecuId = 0;
  DWORD spn = 0;
  BYTE fmi = 0;
  BYTE oc = 0;   // occurrence count the ECU reports
  BYTE cm = 0;   // conversion method (not stored in the file)
  SYSTEMTIME lastOccurrence{};  // UTC
  double odometer = -1;         // km at the last occurrence
  BYTE stillActive = 0;
  DWORD occurrenceCounter = 0;  // how often this program saw it become active
  double engineValues[kEngineValueCount] = {};
  DWORD sequence = 0;
};

inline constexpr int kMaxFaultRecords = 100;
// A DM1 is taken with at most this many DTCs.
inline constexpr int kMaxDm1Codes = 40;

// What a DM1 occurrence records besides its codes.
struct FaultContext {
  SYSTEMTIME now{};  // UTC
  double odometer = -1;
  double engineValues[kEngineValueCount] = {};
};

class FaultStore {
 public:
  // Loads `path`: the count line (above 100 read as 100), then record
  // lines until the first bad or missing one. A missing file leaves the
  // store empty. The sequence counter becomes the highest number loaded.
  void Load(const char* path = kFaultFile);
  // Writes the whole file anew (count line, one line per record); false
  // when it could not be written (the old file then stands).
  bool Save(const char* path = kFaultFile) const;
  // Empties the store and saves it.
  bool Clear(const char* path = kFaultFile);

  // Processes one DM1 of `length` bytes; when anything changed, sorts the
  // store and saves it. True when something changed.
  bool ProcessDm1(const BYTE* data, size_t length, const FaultContext& context, const char* path = kFaultFile);

  // A copy of the records in store order.
  std::vector<FaultRecord> Records() const;
  DWORD SequenceCounter() const;

 private:
  void SortLocked();
  bool SaveLocked(const char* path) const;
  int FindLocked(const FaultRecord& code) const;

  mutable std::mutex lock_;
  FaultRecord records_[kMaxFaultRecords];
  int count_ = 0;
  DWORD sequence_ = 0;
};

// The 13 fields of one "Dm1.db" record line; false for a bad line.
bool ParseFaultLine(const char* line, FaultRecord* record);
// "yyyymmddhhmmss" of a SYSTEMTIME.
void FormatFaultTime(const SYSTEMTIME& time, char out[15]);
