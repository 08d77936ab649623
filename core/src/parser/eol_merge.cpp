// The end-of-line merge: reading the RLI files and overriding the vehicle
// parameters and engine maps with what they hold.
#include "eol_merge.h"

#include "parser_texts.h"

#include <tqv/ids.h>

#include <bit>
#include <cstdarg>
#include <cstring>
#include <string>

namespace {

constexpr wchar_t kEolKey[] = L"SOFTWARE\\Ostravelt\\TRUMO\\TQV";
constexpr wchar_t kEolLogValue[] = L"EolLogEnabled";

constexpr wchar_t kVkrFile[] = L"\\user\\diag\\RLI_A12C.bin";
constexpr DWORD kVkrRli = 0xA12C;

// The factors are float32 constants: 0.001 and 0.0001 as the vehicle's
// software rounds them.
constexpr float kFactorMilli = std::bit_cast<float>(0x3A83126Fu);
constexpr float kFactorTenthMilli = std::bit_cast<float>(0x38D1B717u);

constexpr LONG kRearAxleRatio = 9005;  // the high half of RLI 0xA134
constexpr LONG kTyreRadius = 9006;     // the low half

constexpr LONG kPqmTable = 9016;
constexpr LONG kMtmTable = 9017;
// A PQM row is four bytes of torque, two of engine speed and four of fuel. This constant also
// sizes the row buffer in ReadMap, so it must stay the larger of the two row lengths.
constexpr size_t kPqmRowBytes = 10;
// An MTM row is two bytes of engine speed, then two of torque.
constexpr size_t kMtmRowBytes = 4;

// ---- lines ---------------------------------------------------------------------------------
constexpr wchar_t kRegOpenFailed[] = L"(EOLMargeModule) - FAILED RegOpenKeyEx(): returned error code is %d\r\n";
constexpr wchar_t kRegRead[] =
    L"(EOLMargeModule) INFO - RegKey for Enabling EOL Log to serial read succeeded... EOLLog set to : %d\r\n";
constexpr wchar_t kRegNotRead[] =
    L"(EOLMargeModule) INFO - RegKey for Enabling EOL Log to serial NOT read succeeded... EOLLog set to : %d\r\n";
// Exists picks one of these two lines and passes the same argument to both, so their placeholders
// must stay alike.
constexpr wchar_t kExisting[] = L"(EOLMargeModule) RLI 0x%X EOL  existing\r\n";
constexpr wchar_t kNotExisting[] = L"(EOLMargeModule) RLI 0x%X EOL not existing\r\n";

constexpr wchar_t kFileNotOpen[] = L"(EOLMargeModule) The file %s is not correctly open\r\n";
constexpr wchar_t kFileEmpty[] = L"(EOLMargeModule) The file %s is empty\r\n";
constexpr wchar_t kVkrInvalid[] = L"(EOLMargeModule) The read value is invalid for RLI 0xA12C\r\n";
constexpr wchar_t kVkrDisable[] = L"(EOLMargeModule) Read element whit RLI ID 0xA12C, value @ 0 # VKR DISABLE #\r\n";
constexpr wchar_t kVkrEnable[] = L"(EOLMargeModule) Read element whit RLI ID 0xA12C, value @ 1 # VKR ENABLE #\r\n";

// Prints the RLI in decimal, unlike most lines here: 0xA133 shows as 41267.
constexpr wchar_t kScalarNotPresent[] = L"(EOLMargeModule) The %d EOL parameter is not present\r\n";
constexpr wchar_t kHalvesEmpty[] = L"(EOLMargeModule) The EOL RLI %d is empty\r\n";
// The four lines for the high and low halves are chosen at run time by ReadScalar; within each
// pair the placeholders must keep the same order and types.
constexpr wchar_t kHighInvalid[] =
    L"(EOLMargeModule) Read element whit RLI ID 0x%X(high), Invalid Parameter with ID:%d\r\n";
constexpr wchar_t kLowInvalid[] =
    L"(EOLMargeModule) Read element whit RLI ID 0x%X(low), Invalid Parameter with ID:%d\r\n";
constexpr wchar_t kHighValue[] =
    L"(EOLMargeModule) Read element whit RLI ID 0x%X(high), Parameter ID:%d Value is @ %s\r\n";
constexpr wchar_t kLowValue[] =
    L"(EOLMargeModule) Read element whit RLI ID 0x%X(low), Parameter ID:%d Value is @ %s\r\n";
constexpr wchar_t kScalarEmpty[] = L"(EOLMargeModule) The RLI 0x%X is empty\r\n";
constexpr wchar_t kScalarInvalid[] = L"(EOLMargeModule) The RLI 0x%X read invalid value\r\n";
constexpr wchar_t kScalarValue[] = L"(EOLMargeModule) Read element whit RLI ID 0x%X, Parameter ID:%d Value is @ %s\r\n";
constexpr wchar_t kNoVehicleList[] = L"(EOLMargeModule) The Vehicle parameter struct is NULL\r\n";
constexpr wchar_t kVehicleSet[] =
    L"(EOLMargeModule) - Configuration for Vehicle param id %d , value is set to EOL Data \r\n";

constexpr wchar_t kMapNotPresent[] = L"(EOLMargeModule) The 0x%X EOL RLI Parameter is not present\r\n";
constexpr wchar_t kMapCannotOpen[] = L"(EOLMargeModule) INFO - Cannot open the EOL file under the path %s\r\n";
// The iteration is the number of rows decoded so far, so a failure on the first row prints 0.
constexpr wchar_t kMapReadFailed[] = L"(EOLMargeModule) WARNING - Read file failed on iteration %d. GLE Code is %d\r\n";
constexpr wchar_t kMapEof[] = L"(EOLMargeModule) INFO - EOF reached for EOL file.\r\n";
constexpr wchar_t kMapPartialRow[] =
    L"(EOLMargeModule) WARNING - EOL file contains a number of bytes that is not multiple of the expected block. "
    L"Possible error during RLI flashing.\r\n";
constexpr wchar_t kMapFormatFailed[] =
    L"(EOLMargeModule) ERROR - An error occurred while formatting the PQM row. GLE Code is %d\r\n";
constexpr wchar_t kMapAppendFailed[] =
    L"(EOLMargeModule) ERROR - An error occurred trying to append the PQM row to the PQM Buffer. GLE Code is %d\r\n";
constexpr wchar_t kPqmFirstRow[] = L"(EOLMargeModule) Read element whit RLI ID 0x%X, Parameter ID:%d \r\n";
constexpr wchar_t kMtmFirstRow[] = L"(EOLMargeModule) Read element with RLI ID 0x%X, Parameter ID:%d \r\n";
constexpr wchar_t kPqmRow[] = L"(EOLMargeModule) Row %d have element Torque: %d, RPM: %d, Fuel: %d\r\n";
constexpr wchar_t kMtmRow[] = L"(EOLMargeModule) Row %d have element RPM: %d, Torque: %d\r\n";
constexpr wchar_t kFirstRowInvalid[] =
    L"(EOLMargeModule) WARNING - First row of the EOL file is not valid. EOL File will be discarded.\r\n";
constexpr wchar_t kNoTables[] = L"(EOLMargeModule) The PQM pointer is NULL\r\n";
constexpr wchar_t kPqmSet[] = L"(EOLMargeModule) - Configuration for PQM Parameter is set to EOL Data \r\n";
constexpr wchar_t kMtmSet[] = L"(EOLMargeModule) - Configuration for MTM Parameter is set to EOL Data \r\n";

// The caller keeps ownership of `args` and must end it with va_end.
void WriteLine(const wchar_t* format, va_list args) { OutputDebugStringW(hu::ms_vwformat(format, args).c_str()); }

// A line written whatever EolLogEnabled says.
void Always(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(format, args);
  va_end(args);
}

// Opens an RLI file for reading; others may read it too.
HANDLE OpenRli(const wchar_t* file) {
  // OPEN_EXISTING means a missing file is not created. Failure is INVALID_HANDLE_VALUE, not null,
  // and a good handle is the caller's to close.
  return CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reads up to `size` bytes, as many as the file still has; false on a read
// error (last error set).
bool ReadBlock(HANDLE file, uint8_t* buffer, size_t size, size_t* got) {
  *got = 0;
  // ReadFile may deliver less than was asked, so the loop collects until the block is full or a
  // read yields 0 bytes, the end of the file. Asked for 10 bytes with 4 left, the function returns
  // true with `*got` at 4; callers must therefore check the count as well as the result.
  while (*got < size) {
    DWORD read = 0;
    if (!ReadFile(file, buffer + *got, static_cast<DWORD>(size - *got), &read, nullptr)) return false;
    if (read == 0) break;
    *got += read;
  }
  return true;
}

// Each byte is widened to unsigned 32 bits before its shift, so a top byte of 0x80 or more does
// not run into the sign bit of an int. The bytes 00 00 13 88 give 5000.
uint32_t BigEndian32(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}
uint16_t BigEndian16(const uint8_t* bytes) { return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]); }

// A field whose bytes are all 0xFF was never programmed.
bool Unprogrammed(const uint8_t* bytes, size_t size) {
  // A single byte other than 0xFF makes the field count as programmed: FF FF FF FE is a value.
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0xFF) return false;
  }
  return true;
}

// A float32 value as the lines show it: widened to double, "%f".
std::wstring ValueText(float value) { return hu::ms_wformat(L"%f", static_cast<double>(value)); }

// One decoded map row, or none when a field is unprogrammed.
struct MapRow {
  int engineSpeed;
  int torque;
  int fuel;
};

// Any table other than kPqmTable is decoded with the four-byte MTM layout. `row` is filled only
// when the answer is true.
bool DecodeRow(LONG tableId, const uint8_t* bytes, MapRow* row) {
  if (tableId == kPqmTable) {
    // Each field is tested by itself, so one unprogrammed field rejects the row even when the
    // others hold numbers.
    if (Unprogrammed(bytes, 4) || Unprogrammed(bytes + 4, 2) || Unprogrammed(bytes + 6, 4)) return false;
    // The row text prints the 32-bit fields with "%d", as the engine-map text holds them.
    row->torque = static_cast<int>(BigEndian32(bytes));
    row->engineSpeed = BigEndian16(bytes + 4);
    row->fuel = static_cast<int>(BigEndian32(bytes + 6));
    return true;
  }
  // Here engine speed comes first, the reverse of the PQM row. FF FF counts as unprogrammed, so
  // 65535 cannot occur as a speed or torque in this table.
  if (Unprogrammed(bytes, 2) || Unprogrammed(bytes + 2, 2)) return false;
  row->engineSpeed = BigEndian16(bytes);
  row->torque = BigEndian16(bytes + 2);
  row->fuel = 0;
  return true;
}

// Appends the row text to the map text; false (last error set) when the
// text would not fit.
bool AppendRowText(wchar_t* text, const wchar_t* rowText) {
  size_t used = std::wcslen(text);
  size_t adding = std::wcslen(rowText);
  // Equality is refused too, because the terminator needs a place. If the limit were 100, 90
  // characters plus 9 would fit and 90 plus 10 would not.
  if (used + adding >= kPqmTextChars) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  // The extra character is the terminator, which the next call's wcslen relies on to find the end.
  std::wmemcpy(text + used, rowText, adding + 1);
  return true;
}

// The table a map replaces: only the first two tables are looked at.
PQMTable* TableToReplace(PQMTable* first, LONG tableId) {
  // `first` must not be null; ApplyMaps checks that beforehand. A null answer means the map has no
  // table to go to and is passed over.
  if (first->id == tableId) return first;
  if (first->next != nullptr && first->next->id == tableId) return first->next;
  return nullptr;
}

}  // namespace

// Sets up the fixed lists of what is read from where, then takes the log switch from the registry.
// Two scalars share RLI_A134.bin: both read its whole 8-byte block, and the offset, 0 or 4,
// selects the half. A factor of 1.0 keeps the raw number.
EOLMargeModule::EOLMargeModule()
    : scalars_{{
          {9004, 0xA133, L"\\user\\diag\\RLI_A133.bin", 0, 4, kFactorMilli, false, 0.0f},
          {kRearAxleRatio, 0xA134, L"\\user\\diag\\RLI_A134.bin", 0, 8, 1.0f, false, 0.0f},
          {kTyreRadius, 0xA134, L"\\user\\diag\\RLI_A134.bin", 4, 8, kFactorTenthMilli, false, 0.0f},
          {9007, 0xA135, L"\\user\\diag\\RLI_A135.bin", 0, 4, kFactorMilli, false, 0.0f},
          {9009, 0xA137, L"\\user\\diag\\RLI_A137.bin", 0, 4, 1.0f, false, 0.0f},
          {9010, 0xA138, L"\\user\\diag\\RLI_A138.bin", 0, 4, 1.0f, false, 0.0f},
          {9011, 0xA139, L"\\user\\diag\\RLI_A139.bin", 0, 4, 1.0f, false, 0.0f},
          {9012, 0xA13A, L"\\user\\diag\\RLI_A13A.bin", 0, 4, 1.0f, false, 0.0f},
          {9013, 0xA13B, L"\\user\\diag\\RLI_A13B.bin", 0, 4, 1.0f, false, 0.0f},
          {9015, 0xA142, L"\\user\\diag\\RLI_A142.bin", 0, 4, 1.0f, false, 0.0f},
          {9018, 0xA13E, L"\\user\\diag\\RLI_A13E.bin", 0, 4, 1.0f, false, 0.0f},
      }},
      maps_{{
          {kPqmTable, 0xA13C, L"\\user\\diag\\RLI_A13C.bin", false, {}},
          {kMtmTable, 0xA13D, L"\\user\\diag\\RLI_A13D.bin", false, {}},
      }} {
  HKEY key = nullptr;
  LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEolKey, 0, KEY_READ, &key);
  bool read = false;
  if (opened != ERROR_SUCCESS) {
    Always(kRegOpenFailed, static_cast<int>(opened));
  } else {
    DWORD type = REG_NONE;
    DWORD value = 0;
    DWORD size = sizeof value;
    // A value with this name but another type or size is ignored, and logEnabled_ keeps the
    // setting it had.
    if (RegQueryValueExW(key, kEolLogValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value) {
      read = true;
      logEnabled_ = value != 0;
    }
    RegCloseKey(key);
  }
  // Reports the switch in effect even when the key could not be opened, in which case it follows
  // the failure line.
  Always(read ? kRegRead : kRegNotRead, logEnabled_ ? 1 : 0);
}

void EOLMargeModule::Log(const wchar_t* format, ...) const {
  // Saves the formatting only; the caller has already evaluated the arguments.
  if (!logEnabled_) return;
  va_list args;
  va_start(args, format);
  WriteLine(format, args);
  va_end(args);
}

// A file found here can still fail to open a moment later, so the callers test the handle as well.
bool EOLMargeModule::Exists(DWORD rli, const wchar_t* file) const {
  bool found = FileFound(file);
  Log(found ? kExisting : kNotExisting, static_cast<unsigned>(rli));
  return found;
}

// The function counts as enabled unless the file says otherwise: a missing, unopenable, unreadable
// or empty file and an unprogrammed byte all give 1. Only the first byte is looked at.
void EOLMargeModule::ReadVkrEnable() {
  if (!Exists(kVkrRli, kVkrFile)) {
    vkrEnable_ = 1;
    return;
  }
  HANDLE file = OpenRli(kVkrFile);
  if (file == INVALID_HANDLE_VALUE) {
    Log(kFileNotOpen, kVkrFile);
    vkrEnable_ = 1;
    return;
  }
  uint8_t value = 0;
  size_t got = 0;
  bool read = ReadBlock(file, &value, 1, &got);
  CloseHandle(file);
  if (!read || got == 0) {
    Log(kFileEmpty, kVkrFile);
    vkrEnable_ = 1;
  } else if (value == 0xFF) {
    Log(kVkrInvalid);
    vkrEnable_ = 1;
  } else if (value == 0) {
    vkrEnable_ = 0;
    Log(kVkrDisable);
  } else if (value == 1) {
    vkrEnable_ = 1;
    Log(kVkrEnable);
  }
  // Any other byte leaves the function off, without a line.
}

void EOLMargeModule::ReadScalar(EolScalarEntry& entry) const {
  // Cleared first, so a value from an earlier call is not applied again when this read fails. Each
  // early return below leaves the entry invalid.
  entry.valid = false;
  if (!Exists(entry.rli, entry.file)) return;
  HANDLE file = OpenRli(entry.file);
  if (file == INVALID_HANDLE_VALUE) {
    Log(kScalarNotPresent, static_cast<int>(entry.rli));
    return;
  }
  // Must hold the largest block in scalars_, which is 8 bytes.
  uint8_t block[8] = {};
  size_t got = 0;
  bool read = ReadBlock(file, block, entry.block, &got);
  CloseHandle(file);
  bool halves = entry.block == 8;
  // The whole block is required, also for the entry that uses only its first half: an RLI_A134.bin
  // of 4 bytes yields neither parameter. Bytes beyond the block are not read.
  if (!read || got < entry.block) {
    if (halves) {
      Log(kHalvesEmpty, static_cast<int>(entry.rli));
    } else {
      Log(kScalarEmpty, static_cast<unsigned>(entry.rli));
    }
    return;
  }
  const uint8_t* field = block + entry.offset;
  bool high = entry.offset == 0;
  // The halves are judged separately. With FF FF FF FF 00 00 13 88 the rear axle ratio is
  // rejected, while the tyre radius becomes 5000 times 0.0001, about 0.5.
  if (Unprogrammed(field, 4)) {
    if (halves) {
      Log(high ? kHighInvalid : kLowInvalid, static_cast<unsigned>(entry.rli), static_cast<int>(entry.parameterId));
    } else {
      Log(kScalarInvalid, static_cast<unsigned>(entry.rli));
    }
    return;
  }
  // float32 throughout: the raw number converted, times the float factor.
  entry.value = static_cast<float>(BigEndian32(field)) * entry.factor;
  entry.valid = true;
  const wchar_t* format = halves ? (high ? kHighValue : kLowValue) : kScalarValue;
  // The string from ValueText lives until this call ends, so its pointer stays valid while the
  // line is formatted.
  Log(format, static_cast<unsigned>(entry.rli), static_cast<int>(entry.parameterId), ValueText(entry.value).c_str());
}

DWORD EOLMargeModule::ApplyScalars(VehicleParameter* head) {
  // All files are read and logged before the list is checked, so the entries are refreshed even
  // when there is no list to change.
  for (EolScalarEntry& entry : scalars_) ReadScalar(entry);
  if (head == nullptr) {
    Log(kNoVehicleList);
    return TM_ERR_NO_VEHICLE_LIST;
  }
  for (const EolScalarEntry& entry : scalars_) {
    if (!entry.valid) continue;
    // The search begins after the head, whose own id is not compared. Only the first node with the
    // id is changed, and an id not in the list is skipped without a line. Nodes are overwritten in
    // place, not added.
    for (VehicleParameter* parameter = head->next; parameter != nullptr; parameter = parameter->next) {
      if (parameter->id != entry.parameterId) continue;
      parameter->value = entry.value;
      Log(kVehicleSet, static_cast<int>(entry.parameterId));
      break;
    }
  }
  return TM_SUCCESS;
}

// Turns one file into the map text. `valid` decides whether ApplyMaps may use it: reaching the end
// of the file, or an unprogrammed row after at least one good row, accepts the text, while a read
// error or an unprogrammed first row discards it.
void EOLMargeModule::ReadMap(EolMapEntry& entry) const {
  entry.valid = false;
  if (!Exists(entry.rli, entry.file)) {
    Log(kMapNotPresent, static_cast<unsigned>(entry.rli));
    return;
  }
  HANDLE file = OpenRli(entry.file);
  if (file == INVALID_HANDLE_VALUE) {
    Log(kMapCannotOpen, entry.file);
    return;
  }
  // AppendRowText adds behind whatever is already there, so without this a second call would
  // append to the old rows.
  std::wmemset(entry.text, 0, kPqmTextChars);
  bool pqm = entry.tableId == kPqmTable;
  size_t rowBytes = pqm ? kPqmRowBytes : kMtmRowBytes;
  int rows = 0;
  for (;;) {
    uint8_t bytes[kPqmRowBytes] = {};
    size_t got = 0;
    // The entry stays invalid here, so rows already gathered are not used.
    if (!ReadBlock(file, bytes, rowBytes, &got)) {
      Log(kMapReadFailed, rows, static_cast<int>(GetLastError()));
      break;
    }
    // A partial row at the end is dropped and the rows before it are kept: a PQM file of 25 bytes
    // gives two rows and 5 ignored bytes.
    if (got < rowBytes) {
      Log(got == 0 ? kMapEof : kMapPartialRow);
      entry.valid = true;
      break;
    }
    MapRow row{};
    // An unprogrammed row ends the map; whatever follows it in the file is not read.
    if (!DecodeRow(entry.tableId, bytes, &row)) {
      if (rows == 0) {
        Log(kFirstRowInvalid);
      } else {
        entry.valid = true;  // the rows before it are the map
      }
      break;
    }
    ++rows;
    // The text puts engine speed first, although the PQM file starts with torque. The bytes 00 00
    // 00 64 04 B0 00 00 00 0A become "1200,100,10;".
    std::wstring rowText = pqm ? hu::ms_wformat(L"%d,%d,%d;", row.engineSpeed, row.torque, row.fuel)
                               : hu::ms_wformat(L"%d,%d;", row.engineSpeed, row.torque);
    if (rowText.empty()) {
      Always(kMapFormatFailed, static_cast<int>(GetLastError()));
    } else if (!AppendRowText(entry.text, rowText.c_str())) {
      Always(kMapAppendFailed, static_cast<int>(GetLastError()));
    }
    if (rows == 1) Log(pqm ? kPqmFirstRow : kMtmFirstRow, static_cast<unsigned>(entry.rli), entry.tableId);
    if (pqm) {
      Log(kPqmRow, rows, row.torque, row.engineSpeed, row.fuel);
    } else {
      Log(kMtmRow, rows, row.engineSpeed, row.torque);
    }
  }
  CloseHandle(file);
}

DWORD EOLMargeModule::ApplyMaps(PQMTable* first) {
  // As with the scalars, both files are read before the table pointer is checked.
  for (EolMapEntry& entry : maps_) ReadMap(entry);
  if (first == nullptr) {
    Log(kNoTables);
    return TM_ERR_MISSING_ARGUMENT;
  }
  for (const EolMapEntry& entry : maps_) {
    if (!entry.valid) continue;
    PQMTable* table = TableToReplace(first, entry.tableId);
    if (table == nullptr) continue;
    // Clearing the whole text removes the tail of a longer old map and supplies the terminator,
    // which the copy below leaves out. AppendRowText keeps the new text shorter than
    // kPqmTextChars, so at least one zero remains.
    std::wmemset(table->text, 0, kPqmTextChars);
    std::wmemcpy(table->text, entry.text, std::wcslen(entry.text));
    Log(entry.tableId == kPqmTable ? kPqmSet : kMtmSet);
  }
  // Success means the tables could be looked at, not that a map was replaced.
  return TM_SUCCESS;
}
