// The binding to the persistent-storage library: see dps_wrapper.h.
#include "dps_wrapper.h"

#include <platform/modules.h>

#include <array>
#include <cstring>
#include <functional>
#include <initializer_list>

namespace {

// Binds two entry points of a library at run time and turns key names and byte counts into calls
// on them. Load resolves the entries and sets m_loaded; the typed methods add a key and a size and
// go through Read or Write, which refuse to call out until that flag is set. The factory-default
// routines chain typed methods as numbered steps, so a single number names the key that stopped
// them. The boot-code functions need no loaded library and work purely on the value passed in.
constexpr wchar_t kLibraryName[] = L"dps.dll";
constexpr char kReadEntry[] = "DpsReadData";
constexpr char kWriteEntry[] = "DpsWriteData";

constexpr wchar_t kKeyBootReason[] = L"OV/BootReason";
constexpr wchar_t kKeyBootMode[] = L"OV/BootMode";
constexpr wchar_t kKeyFlash[] = L"OV/Flash";
constexpr wchar_t kKeySdMem[] = L"OV/SdMem";
constexpr wchar_t kKeyEolData[] = L"OV/EolData";
constexpr wchar_t kKeyEolResult[] = L"OV/EolResult";
constexpr wchar_t kKeySplashScreen[] = L"OV/SplashScreen";
constexpr wchar_t kKeyEolSplash[] = L"OV/EOLSplash";
constexpr wchar_t kKeyEolTrumo[] = L"OV/EOLTrumo";
constexpr wchar_t kKeyIllumLvl[] = L"OV/IllumLvl";
constexpr wchar_t kKeySpareCfg[] = L"OV/SpareCfg";
constexpr wchar_t kKeyBootSW[] = L"OV/BootSW";
constexpr wchar_t kKeyIdent[] = L"OV/Ident";
constexpr wchar_t kKeySerialNum[] = L"OV/SerialNum";

// Must equal the number of entries in kBootModes: BootModeText checks a mode against this count
// and then indexes the table with it.
constexpr WORD kBootModeCount = 10;
// Applies to reading and writing the serial number; kDpsSerialNumBytes, also 9, just meets it.
constexpr DWORD kSerialNumMinBytes = 9;  // "more than 8 bytes"
constexpr DWORD kBootSwMinBytes = 3;     // "more than 2 bytes"

// Indexed by the low byte of the boot reason, so the order is part of the code's meaning. For
// 0x0302 the low byte 2 gives "Power On Watchdog".
constexpr LPCWSTR kPowerOnReasons[] = {L"Power On Normal", L"Power On Update", L"Power On Watchdog",
                                       L"Power On Modem", L"Power On Alarm"};
constexpr wchar_t kUnknownPowerOnReason[] = L"Unrecognized Power On Value";
// Indexed by the high byte of the boot reason: 0x0302 gives entry 3, "Power Type SW Reset M1".
// Entries 0 and 2 share one text, so only PowerTypeCode tells those two apart.
constexpr LPCWSTR kPowerTypes[] = {L"Power Type Unkown",      L"Power Type Key",         L"Power Type Unkown",
                                   L"Power Type SW Reset M1", L"Power Type SW Reset M2", L"Power Type CD-In",
                                   L"Power Type CD Eject",    L"Power Type CAN",         L"Power Type Download",
                                   L"Power Type ULDR"};
constexpr wchar_t kUnknownPowerType[] = L"Unrecognized Power Type Value";
// Indexed by the whole mode value, from 0 "Boot Mode No DPS" to 9 "Boot Mode Load Development". A
// new entry needs kBootModeCount raised with it, which also widens what WriteBootMode accepts.
constexpr LPCWSTR kBootModes[] = {L"Boot Mode No DPS",          L"Boot Mode Recovery",
                                  L"Boot Mode Load OS",         L"Boot Mode Load OS Clean",
                                  L"Boot Mode Load ULDR",       L"Boot Mode Load EOL",
                                  L"Boot Mode Load Update",     L"Boot Mode Load Update EOL",
                                  L"Boot Mode Load Update OS",  L"Boot Mode Load Development"};
constexpr wchar_t kInvalidBootMode[] = L"Invalid Boot Mode Code";
// Cannot collide with a real code, as the reason table ends at 4 and the power type table at 9.
constexpr BYTE kUnknownCode = 255;

// Runs the steps in order up to the first that fails; its position
// (first + index) or 0 when all succeeded.
DWORD FirstFailure(DWORD first, std::initializer_list<std::function<bool()>> steps) {
  // The first position must be at least 1, because 0 is the answer for success. With first = 10
  // and the third step failing, the answer is 12.
  DWORD position = first;
  for (const auto& step : steps) {
    // Later steps are not run at all, which matters for the write sequences: keys after the
    // failing one keep their contents.
    if (!step()) return position;
    ++position;
  }
  return 0;
}

BYTE LowByte(WORD value) { return static_cast<BYTE>(value & 0xFF); }
// A WORD has 16 bits, so the shift leaves a value that fits a BYTE.
BYTE HighByte(WORD value) { return static_cast<BYTE>(value >> 8); }

// The factory contents of the identity keys.
constexpr std::array<BYTE, kDpsBootSwBytes> kDefaultBootSw = {1, 0, 0};

// Needed where the default is blanks: an empty initializer would give zero bytes. No terminator is
// added.
template <size_t N>
std::array<BYTE, N> Filled(BYTE value) {
  std::array<BYTE, N> bytes;
  bytes.fill(value);
  return bytes;
}

}  // namespace

// ---- loading ----------------------------------------------------------------------

bool DpsWrapper::Load() {
  // A repeated call takes no second reference on the library, so a single Unload balances any
  // number of Load calls.
  if (m_loaded) return true;
  HMODULE library = LoadLibraryW(kLibraryName);
  if (!library) return false;
  auto read = reinterpret_cast<PFN_DpsReadData>(GetProcAddressA(library, kReadEntry));
  auto write = reinterpret_cast<PFN_DpsWriteData>(GetProcAddressA(library, kWriteEntry));
  // Members are set only after both entries are found. A failed Load therefore leaves the wrapper
  // as it was, and m_loaded alone vouches for both function pointers.
  if (!read || !write) {
    FreeLibrary(library);
    return false;
  }
  m_hLibrary = library;
  m_pfnRead = read;
  m_pfnWrite = write;
  m_loaded = true;
  return true;
}

bool DpsWrapper::Unload() {
  // When FreeLibrary fails, the handle, pointers and flag all stay, so the wrapper still counts as
  // loaded and Unload can be tried again.
  if (!m_loaded || !FreeLibrary(m_hLibrary)) return false;
  m_hLibrary = nullptr;
  m_pfnRead = nullptr;
  m_pfnWrite = nullptr;
  m_loaded = false;
  return true;
}

BOOL DpsWrapper::Read(LPCWSTR key, void* buffer, DWORD size) {
  if (!m_loaded) return FALSE;
  // Receives the library's fourth argument and is dropped; callers learn nothing but the returned
  // BOOL.
  DWORD word = 0;
  return m_pfnRead(key, buffer, size, &word);
}

BOOL DpsWrapper::Write(LPCWSTR key, const void* buffer, DWORD size) {
  if (!m_loaded) return FALSE;
  DWORD word = 0;
  return m_pfnWrite(key, buffer, size, &word);
}

// ---- typed keys ------------------------------------------------------------------

BOOL DpsWrapper::ReadBootReason(WORD* reason) { return Read(kKeyBootReason, reason, sizeof(WORD)); }
// The stored value is passed on without a range check; use IsValidBootMode before relying on it.
BOOL DpsWrapper::ReadBootMode(WORD* mode) { return Read(kKeyBootMode, mode, sizeof(WORD)); }
BOOL DpsWrapper::WriteBootMode(WORD mode) {
  // A mode of 10 or more is refused before the library is called, so the stored mode stays
  // unchanged.
  if (!IsValidBootMode(mode)) return FALSE;
  return Write(kKeyBootMode, &mode, sizeof(WORD));
}
// The pointer-to-array parameter fixes the buffer length at compile time, which is why no size is
// passed. The bytes go through raw; no terminator is added or checked here.
BOOL DpsWrapper::ReadFlash(BYTE (*path)[kDpsPathBytes]) { return Read(kKeyFlash, path, kDpsPathBytes); }
BOOL DpsWrapper::WriteFlash(const BYTE (*path)[kDpsPathBytes]) { return Write(kKeyFlash, path, kDpsPathBytes); }
BOOL DpsWrapper::ReadSdMem(BYTE (*path)[kDpsPathBytes]) { return Read(kKeySdMem, path, kDpsPathBytes); }
BOOL DpsWrapper::WriteSdMem(const BYTE (*path)[kDpsPathBytes]) { return Write(kKeySdMem, path, kDpsPathBytes); }
// The caller chooses the size here; the factory-default routines use kDpsEolDataBytes.
BOOL DpsWrapper::ReadEolData(void* buffer, DWORD size) { return Read(kKeyEolData, buffer, size); }
BOOL DpsWrapper::WriteEolData(const void* buffer, DWORD size) { return Write(kKeyEolData, buffer, size); }
BOOL DpsWrapper::ReadEolResult(void* buffer, DWORD size) { return Read(kKeyEolResult, buffer, size); }
BOOL DpsWrapper::WriteEolResult(const void* buffer, DWORD size) { return Write(kKeyEolResult, buffer, size); }
BOOL DpsWrapper::ReadSplashScreen(BYTE* value) { return Read(kKeySplashScreen, value, 1); }
BOOL DpsWrapper::WriteSplashScreen(BYTE value) { return Write(kKeySplashScreen, &value, 1); }
BOOL DpsWrapper::ReadEolSplash(BYTE* value) { return Read(kKeyEolSplash, value, 1); }
// Unlike the one-byte reader, this takes the caller's buffer and size; the factory default writes
// a single byte.
BOOL DpsWrapper::WriteEolSplash(const void* buffer, DWORD size) { return Write(kKeyEolSplash, buffer, size); }
// The record is transferred as its raw memory image, so a change to the layout of EolDataRecord
// changes what is stored under this key.
BOOL DpsWrapper::ReadEolTrumo(EolDataRecord* block) { return Read(kKeyEolTrumo, block, sizeof(EolDataRecord)); }
BOOL DpsWrapper::WriteEolTrumo(const EolDataRecord* block) {
  return Write(kKeyEolTrumo, block, sizeof(EolDataRecord));
}
BOOL DpsWrapper::ReadIllumLvl(BYTE (*levels)[kDpsIllumBytes]) { return Read(kKeyIllumLvl, levels, kDpsIllumBytes); }
BOOL DpsWrapper::WriteIllumLvl(const BYTE (*levels)[kDpsIllumBytes]) {
  return Write(kKeyIllumLvl, levels, kDpsIllumBytes);
}
BOOL DpsWrapper::ReadSpareCfg(BYTE (*config)[kDpsSpareCfgBytes]) {
  return Read(kKeySpareCfg, config, kDpsSpareCfgBytes);
}
BOOL DpsWrapper::WriteSpareCfg(const BYTE (*config)[kDpsSpareCfgBytes]) {
  return Write(kKeySpareCfg, config, kDpsSpareCfgBytes);
}
BOOL DpsWrapper::ReadBootSW(void* buffer, DWORD size) { return Read(kKeyBootSW, buffer, size); }
BOOL DpsWrapper::WriteBootSW(const void* buffer, DWORD size) {
  // Checked for writing only; ReadBootSW hands the caller's size straight to the library.
  if (size < kBootSwMinBytes) return FALSE;
  return Write(kKeyBootSW, buffer, size);
}
BOOL DpsWrapper::ReadIdent(BYTE (*ident)[kDpsIdentBytes]) { return Read(kKeyIdent, ident, kDpsIdentBytes); }
BOOL DpsWrapper::WriteIdent(const BYTE (*ident)[kDpsIdentBytes]) { return Write(kKeyIdent, ident, kDpsIdentBytes); }
BOOL DpsWrapper::ReadSerialNum(void* buffer, DWORD size) {
  if (size < kSerialNumMinBytes) return FALSE;
  return Read(kKeySerialNum, buffer, size);
}
BOOL DpsWrapper::WriteSerialNum(const void* buffer, DWORD size) {
  if (size < kSerialNumMinBytes) return FALSE;
  return Write(kKeySerialNum, buffer, size);
}
// Goes directly to Read, so the size conditions of the typed methods, such as the 9-byte minimum
// for the serial number, do not apply.
BOOL DpsWrapper::ReadKey(LPCWSTR key, void* buffer, DWORD size) { return Read(key, buffer, size); }

// ---- factory defaults ---------------------------------------------------------------

EolDataRecord DefaultEolDataRecord() {
  // Zeroes every field first, so only the two text fields need filling. Blanks are outside A-Z and
  // 0-9, so DeviceIdentifierFromEolBlock answers 0 for this default block.
  EolDataRecord block{};
  std::memset(block.vin, ' ', sizeof block.vin);
  std::memset(block.nip, ' ', sizeof block.nip);
  return block;
}

// Works in two passes, first reading all nine keys and then comparing them, so a key that cannot
// be read is reported ahead of any difference.
DWORD DpsWrapper::CheckFactoryDefaults() {
  if (!m_loaded) return 0;
  BYTE splash = 0;
  EolDataRecord block{};
  std::array<BYTE, kDpsIllumBytes> illum{};
  std::array<BYTE, kDpsSpareCfgBytes> spare{};
  std::array<BYTE, kDpsEolDataBytes> eolData{};
  std::array<BYTE, kDpsEolResultBytes> eolResult{};
  std::array<BYTE, kDpsSerialNumBytes> serial{};
  std::array<BYTE, kDpsIdentBytes> ident{};
  std::array<BYTE, kDpsBootSwBytes> bootSw{};
  // Numbers follow the order of the list: 1 is the splash byte, 5 the EolData key, 7 the serial
  // number, 9 the BootSW key. Reordering the steps changes the meaning of the codes.
  const DWORD unread = FirstFailure(
      1, {[&] { return ReadEolSplash(&splash) != FALSE; }, [&] { return ReadEolTrumo(&block) != FALSE; },
          [&] { return ReadIllumLvl(reinterpret_cast<BYTE(*)[kDpsIllumBytes]>(illum.data())) != FALSE; },
          [&] { return ReadSpareCfg(reinterpret_cast<BYTE(*)[kDpsSpareCfgBytes]>(spare.data())) != FALSE; },
          [&] { return ReadEolData(eolData.data(), kDpsEolDataBytes) != FALSE; },
          [&] { return ReadEolResult(eolResult.data(), kDpsEolResultBytes) != FALSE; },
          [&] { return ReadSerialNum(serial.data(), kDpsSerialNumBytes) != FALSE; },
          [&] { return ReadIdent(reinterpret_cast<BYTE(*)[kDpsIdentBytes]>(ident.data())) != FALSE; },
          [&] { return ReadBootSW(bootSw.data(), kDpsBootSwBytes) != FALSE; }});
  if (unread != 0) return unread;
  const EolDataRecord defaultBlock = DefaultEolDataRecord();
  // The comparison order is not the read order. The serial number is step 7 when unreadable but 12
  // when different, and the splash byte moves from 1 to 18.
  return FirstFailure(10, {[&] { return eolData == std::array<BYTE, kDpsEolDataBytes>{}; },
                           [&] { return eolResult == std::array<BYTE, kDpsEolResultBytes>{}; },
                           [&] { return serial == Filled<kDpsSerialNumBytes>(' '); },
                           [&] { return ident == Filled<kDpsIdentBytes>(' '); },
                           [&] { return bootSw == kDefaultBootSw; },
                           [&] { return std::memcmp(&block, &defaultBlock, sizeof block) == 0; },
                           [&] { return illum == std::array<BYTE, kDpsIllumBytes>{}; },
                           [&] { return spare == std::array<BYTE, kDpsSpareCfgBytes>{}; },
                           [&] { return splash == 0; }});
}

// Writes the splash byte, the EolTrumo block, the illumination levels and the spare configuration
// as steps 1 to 4. Nothing is rolled back: after code 3 the first two keys already hold their
// defaults. Without a loaded library the code is 1.
bool DpsWrapper::WriteEolFactoryDefaults(DWORD* code) {
  const BYTE splash = 0;
  const EolDataRecord block = DefaultEolDataRecord();
  const std::array<BYTE, kDpsIllumBytes> illum{};
  const std::array<BYTE, kDpsSpareCfgBytes> spare{};
  *code = FirstFailure(
      1, {[&] { return WriteEolSplash(&splash, 1) != FALSE; }, [&] { return WriteEolTrumo(&block) != FALSE; },
          [&] { return WriteIllumLvl(reinterpret_cast<const BYTE(*)[kDpsIllumBytes]>(illum.data())) != FALSE; },
          [&] {
            return WriteSpareCfg(reinterpret_cast<const BYTE(*)[kDpsSpareCfgBytes]>(spare.data())) != FALSE;
          }});
  return *code == 0;
}

// Numbering starts at 5 to continue after the end-of-line part, so a code stays unambiguous when
// both parts run. Here 7 is the Ident key and 8 the serial number, the reverse of the read steps
// in CheckFactoryDefaults.
bool DpsWrapper::WriteIdentityFactoryDefaults(DWORD* code) {
  const std::array<BYTE, kDpsEolDataBytes> eolData{};
  const std::array<BYTE, kDpsEolResultBytes> eolResult{};
  const auto ident = Filled<kDpsIdentBytes>(' ');
  const auto serial = Filled<kDpsSerialNumBytes>(' ');
  *code = FirstFailure(
      5, {[&] { return WriteEolData(eolData.data(), kDpsEolDataBytes) != FALSE; },
          [&] { return WriteEolResult(eolResult.data(), kDpsEolResultBytes) != FALSE; },
          [&] { return WriteIdent(reinterpret_cast<const BYTE(*)[kDpsIdentBytes]>(ident.data())) != FALSE; },
          [&] { return WriteSerialNum(serial.data(), kDpsSerialNumBytes) != FALSE; },
          [&] { return WriteBootSW(kDefaultBootSw.data(), kDpsBootSwBytes) != FALSE; }});
  return *code == 0;
}

bool DpsWrapper::WriteFactoryDefaults(DWORD mode, DWORD* code) {
  *code = 0;
  // An unknown mode returns false with *code still 0, which sets it apart from a failed write,
  // whose code is at least 1. In mode 2 the second part overwrites the 0 left by the first.
  switch (mode) {
    case 0: return WriteEolFactoryDefaults(code);
    case 1: return WriteIdentityFactoryDefaults(code);
    case 2: return WriteEolFactoryDefaults(code) && WriteIdentityFactoryDefaults(code);
    default: return false;
  }
}

// ---- boot codes --------------------------------------------------------------------

LPCWSTR PowerOnReasonText(WORD bootReason) {
  const BYTE reason = LowByte(bootReason);
  return reason < std::size(kPowerOnReasons) ? kPowerOnReasons[reason] : kUnknownPowerOnReason;
}
// Uses the same bound as PowerOnReasonText, so 255 goes together with the unrecognized text.
BYTE PowerOnReasonCode(WORD bootReason) {
  const BYTE reason = LowByte(bootReason);
  return reason < std::size(kPowerOnReasons) ? reason : kUnknownCode;
}
bool IsValidPowerOnReason(WORD bootReason) { return LowByte(bootReason) < std::size(kPowerOnReasons); }
LPCWSTR PowerTypeText(WORD bootReason) {
  const BYTE type = HighByte(bootReason);
  return type < std::size(kPowerTypes) ? kPowerTypes[type] : kUnknownPowerType;
}
// The high byte is judged alone: 0x0A00 gives 255 here, although its low byte 0 is a valid
// power-on reason.
BYTE PowerTypeCode(WORD bootReason) {
  const BYTE type = HighByte(bootReason);
  return type < std::size(kPowerTypes) ? type : kUnknownCode;
}
LPCWSTR BootModeText(WORD mode) { return mode < kBootModeCount ? kBootModes[mode] : kInvalidBootMode; }
bool IsValidBootMode(WORD mode) { return mode < kBootModeCount; }
