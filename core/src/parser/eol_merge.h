// The end-of-line merge: the values programmed into the vehicle at the
// factory, kept as big-endian "RLI" files in "\user\diag\", override the
// vehicle parameters and engine maps of the configuration files and decide
// whether the driver-attention function is on. Created once per parse on
// the parser thread, used inside ParseAll only.
#pragma once

#include <platform/types.h>

#include <tqv/config_records.h>

#include <array>

// One scalar value: `bytes` big-endian bytes at `offset` of the file, which
// must hold a whole block of `block` bytes, times `factor` (float32).
struct EolScalarEntry {
  LONG parameterId;
  DWORD rli;
  const wchar_t* file;
  size_t offset;
  size_t block;
  float factor;
  bool valid;
  float value;
};

// One engine map: rows of `rowBytes` big-endian bytes become the map text
// of the table with `tableId`.
struct EolMapEntry {
  LONG tableId;
  DWORD rli;
  const wchar_t* file;
  bool valid;
  wchar_t text[kPqmTextChars];
};

inline constexpr size_t kEolScalarCount = 11;
inline constexpr size_t kEolMapCount = 2;

class EOLMargeModule {
 public:
  // Fills the tables, all entries invalid, enable word 0, and reads
  // whether the merge's lines are wanted ("EolLogEnabled").
  EOLMargeModule();

  // Sets the driver-attention enable word from "RLI_A12C.bin".
  void ReadVkrEnable();
  DWORD VkrEnable() const { return vkrEnable_; }

  // Reads the eleven scalar files and writes each valid value into the
  // first vehicle parameter with its identifier. 1174; 1323 without a list.
  [[nodiscard]] DWORD ApplyScalars(VehicleParameter* head);
  // Reads the two map files and replaces the text of table 9016 or 9017
  // when it is the first or second table. 1174; 1194 without a table.
  [[nodiscard]] DWORD ApplyMaps(PQMTable* first);

  bool LogEnabled() const { return logEnabled_; }
  const std::array<EolScalarEntry, kEolScalarCount>& Scalars() const { return scalars_; }
  const std::array<EolMapEntry, kEolMapCount>& Maps() const { return maps_; }

 private:
  bool Exists(DWORD rli, const wchar_t* file) const;
  void ReadScalar(EolScalarEntry& entry) const;
  void ReadMap(EolMapEntry& entry) const;
  // A debug line written only when the log is enabled.
  void Log(const wchar_t* format, ...) const;

  bool logEnabled_ = false;
  DWORD vkrEnable_ = 0;
  std::array<EolScalarEntry, kEolScalarCount> scalars_;
  std::array<EolMapEntry, kEolMapCount> maps_;
};
