/*
 * Keeps the list of vehicle faults that DM1 messages report and mirrors it in a text file.
 * ProcessDm1 decodes a message, merges its codes into the records, marks those that have gone as
 * inactive, then sorts and saves if anything changed. Load reads the file back and rebuilds the
 * sequence counter from its records. One mutex guards records, count and counter; the methods
 * ending in Locked expect the caller to hold it, because it can't be taken twice by one thread.
 */
#include <assistance/fault_store.h>

#include <platform/atomic_file.h>
#include <platform/files.h>
#include <platform/format.h>
#include <platform/text.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// A record line is far shorter; a longer one reads as two bad pieces.
constexpr size_t kLineCapacity = 512;

bool SameCode(const FaultRecord& a, const FaultRecord& b) {
  // ECU, SPN and FMI together identify a fault; the other fields may differ between two reports of
  // the same one.
  return a.ecuId == b.ecuId && a.spn == b.spn && a.fmi == b.fmi;
}

// Still-active records first, then the higher sequence number first.
bool SortsBefore(const FaultRecord& a, const FaultRecord& b) {
  // Compared as zero or not zero, since a record read from the file may hold another value than 1.
  if ((a.stillActive != 0) != (b.stillActive != 0)) return a.stillActive != 0;
  return a.sequence > b.sequence;
}

// The DTCs of a DM1: none unless the amber-warning or red-stop lamp
// (bits 2 to 5 of byte 0) is on; then (n - 2) / 4 of them, at most 40.
std::vector<FaultRecord> CodesOfDm1(const BYTE* data, size_t length, const FaultContext& context) {
  std::vector<FaultRecord> codes;
  // A first byte of 0x04 gives 1 after the shift and passes; 0x40 gives 0x10, which the mask
  // removes. The length test must come first, or the subtraction below would wrap around.
  if (length < 2 || ((data[0] >> 2) & 0x0F) == 0) return codes;
  // A length of 10 gives two codes; bytes left over after the last full group of four are ignored.
  const size_t n = std::min<size_t>((length - 2) / 4, kMaxDm1Codes);
  for (size_t i = 0; i < n; ++i) {
    const BYTE* dtc = data + 2 + 4 * i;
    FaultRecord r;
    // The device's reading of a DTC: byte 0 the SPN, byte 1 the ECU.
    r.spn = dtc[0];
    r.ecuId = dtc[1];
    r.fmi = dtc[2] & 0x1F;
    // The last byte holds two values: 0x83 gives an OC of 3 and a CM of 1.
    r.oc = dtc[3] & 0x7F;
    r.cm = dtc[3] >> 7;
    r.stillActive = 1;
    r.lastOccurrence = context.now;
    r.odometer = context.odometer;
    std::copy(std::begin(context.engineValues), std::end(context.engineValues), r.engineValues);
    codes.push_back(r);
  }
  return codes;
}

}  // namespace

void FormatFaultTime(const SYSTEMTIME& t, char out[15]) {
  // Fourteen digits and the terminator need the full 15 characters. ParseFaultLine reads the same
  // layout back.
  hu::ms_snprintf(out, 15, "%04d%02d%02d%02d%02d%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

bool ParseFaultLine(const char* line, FaultRecord* record) {
  int sequence = 0, ecu = 0, spn = 0, fmi = 0, oc = 0, active = 0, counter = 0;
  char time[15] = {};
  double odometer = 0, values[kEngineValueCount] = {};
  // The nine fixed fields and four engine values must all be read, 13 in total, in the order
  // SaveLocked writes them. On any failure the caller's record stays as it was.
  if (hu::ms_sscanf(line, "%d|%d|%d|%d|%d|%14[^'|']|%Lg|%d|%d|%Lg|%Lg|%Lg|%Lg", &sequence, &ecu, &spn, &fmi, &oc,
                    time, &odometer, &active, &counter, &values[0], &values[1], &values[2], &values[3]) != 13)
    return false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (hu::ms_sscanf(time, "%04d%02d%02d%02d%02d%02d", &year, &month, &day, &hour, &minute, &second) != 6) return false;
  FaultRecord r;
  r.sequence = static_cast<DWORD>(sequence);
  r.ecuId = static_cast<BYTE>(ecu);
  r.spn = static_cast<DWORD>(spn);
  r.fmi = static_cast<BYTE>(fmi);
  r.oc = static_cast<BYTE>(oc);
  r.lastOccurrence.wYear = static_cast<WORD>(year);
  r.lastOccurrence.wMonth = static_cast<WORD>(month);
  r.lastOccurrence.wDay = static_cast<WORD>(day);
  r.lastOccurrence.wHour = static_cast<WORD>(hour);
  r.lastOccurrence.wMinute = static_cast<WORD>(minute);
  r.lastOccurrence.wSecond = static_cast<WORD>(second);
  r.odometer = odometer;
  r.stillActive = static_cast<BYTE>(active);
  r.occurrenceCounter = static_cast<DWORD>(counter);
  std::copy(std::begin(values), std::end(values), r.engineValues);
  *record = r;
  return true;
}

void FaultStore::Load(const char* path) {
  std::lock_guard<std::mutex> hold(lock_);
  // Emptied before the file is opened, so a missing file leaves an empty store and not the former
  // records.
  count_ = 0;
  sequence_ = 0;
  FILE* file = hu::fopen(path, "r");
  if (!file) return;
  char line[kLineCapacity];
  int declared = 0;
  if (std::fgets(line, sizeof line, file) && hu::ms_sscanf(line, "%d", &declared) == 1) {
    // The declared count comes from the file, so it is limited to the size of the array before it
    // bounds the loop.
    declared = std::clamp(declared, 0, kMaxFaultRecords);
    // The count is that of the records actually read: a bad line ends it.
    while (count_ < declared && std::fgets(line, sizeof line, file) && ParseFaultLine(line, &records_[count_])) {
      // The counter continues from the highest number found, so new faults sort before the loaded
      // ones of the same activity.
      sequence_ = std::max(sequence_, records_[count_].sequence);
      ++count_;
    }
  }
  std::fclose(file);
}

bool FaultStore::SaveLocked(const char* path) const {
  hu::AtomicFile file(hu::AcpToWide(path));
  if (!file.IsOpen()) return false;
  FILE* out = file.Stream();
  hu::ms_fprintf(out, "%d\r\n", count_);
  for (int i = 0; i < count_; ++i) {
    const FaultRecord& r = records_[i];
    char time[15];
    FormatFaultTime(r.lastOccurrence, time);
    // Field order and separators must stay in step with ParseFaultLine, which ends the loading at
    // the first line it can't read.
    hu::ms_fprintf(out, "%d|%d|%d|%d|%d|%s|%Lg|%d|%d", static_cast<int>(r.sequence), r.ecuId,
                   static_cast<int>(r.spn), r.fmi, r.oc, time, r.odometer, r.stillActive ? 1 : 0,
                   static_cast<int>(r.occurrenceCounter));
    for (double value : r.engineValues) hu::ms_fprintf(out, "|%Lg", value);
    hu::ms_fprintf(out, "\r\n");
  }
  return file.Commit();
}

bool FaultStore::Save(const char* path) const {
  std::lock_guard<std::mutex> hold(lock_);
  return SaveLocked(path);
}

bool FaultStore::Clear(const char* path) {
  std::lock_guard<std::mutex> hold(lock_);
  // The sequence counter is kept, so numbering goes on after a clear; a later Load of the emptied
  // file starts it from 0 again.
  count_ = 0;
  return SaveLocked(path);
}

void FaultStore::SortLocked() {
  // Insertion sort: records of equal keys keep their order.
  for (int i = 1; i < count_; ++i) {
    // A copy is needed because the shifting below overwrites this slot.
    const FaultRecord r = records_[i];
    int j = i;
    for (; j > 0 && SortsBefore(r, records_[j - 1]); --j) records_[j] = records_[j - 1];
    records_[j] = r;
  }
}

int FaultStore::FindLocked(const FaultRecord& code) const {
  for (int i = 0; i < count_; ++i) {
    if (SameCode(records_[i], code)) return i;
  }
  return -1;
}

bool FaultStore::ProcessDm1(const BYTE* data, size_t length, const FaultContext& context, const char* path) {
  if (!data) return false;
  const std::vector<FaultRecord> codes = CodesOfDm1(data, length, context);
  std::lock_guard<std::mutex> hold(lock_);
  bool changed = false;
  // Taken by value: counter and sequence number are filled in here, on the copy that goes into the
  // store.
  for (FaultRecord code : codes) {
    const int found = FindLocked(code);
    if (found < 0) {
      code.occurrenceCounter = 1;
      code.sequence = ++sequence_;
      if (count_ == kMaxFaultRecords) {
        // The last after sorting: the oldest inactive, else the oldest.
        SortLocked();
        records_[count_ - 1] = code;
      } else {
        records_[count_++] = code;
      }
      changed = true;
    } else if (!records_[found].stillActive) {
      // A fault that comes back replaces its old record with fresh time, odometer and engine
      // values, one more occurrence and a new sequence number. One that is still active falls
      // through both branches and keeps the data of its first report.
      code.occurrenceCounter = records_[found].occurrenceCounter + 1;
      code.sequence = ++sequence_;
      records_[found] = code;
      changed = true;
    }
  }
  // The ECU of the first DTC position clears its codes this DM1 lacks,
  // with or without lamps.
  if (length >= 4) {
    // Byte 3 is the second byte of the first code, after the two leading bytes. It is read even
    // when codes is empty, so a message without lamps makes the records of this ECU inactive.
    const BYTE ecu = data[3];
    for (int i = 0; i < count_; ++i) {
      FaultRecord& stored = records_[i];
      if (stored.ecuId != ecu) continue;
      const bool reported =
          std::any_of(codes.begin(), codes.end(), [&](const FaultRecord& c) { return SameCode(c, stored); });
      if (reported) continue;
      stored.stillActive = 0;
      changed = true;
    }
  }
  if (changed) {
    // Sorted before saving, so the file and Records() show the same order.
    SortLocked();
    SaveLocked(path);
  }
  // Tells whether records changed, not whether the file could be written.
  return changed;
}

std::vector<FaultRecord> FaultStore::Records() const {
  // Returns a copy made under the lock, so the caller can read it while new messages arrive.
  std::lock_guard<std::mutex> hold(lock_);
  return std::vector<FaultRecord>(records_, records_ + count_);
}

DWORD FaultStore::SequenceCounter() const {
  std::lock_guard<std::mutex> hold(lock_);
  return sequence_;
}
