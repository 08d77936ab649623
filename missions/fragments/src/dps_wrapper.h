// The program's binding to the head unit's persistent-storage library dps:
// loads "dps.dll" on request, binds DpsReadData and DpsWriteData, and offers
// one typed reader and writer per key, the texts of the boot codes and the
// factory-default routines of the end-of-line keys. Each user creates its
// own wrapper and loads, calls and unloads on its own thread; no lock.
#pragma once

#include <dps/dps.h>
#include <missions/fragment_records.h>

#include <platform/win32.h>

#include <cstddef>

inline constexpr size_t kDpsPathBytes = 260;  // "OV/Flash", "OV/SdMem"
inline constexpr size_t kDpsIllumBytes = 16;
inline constexpr size_t kDpsSpareCfgBytes = 24;
inline constexpr size_t kDpsIdentBytes = 32;
inline constexpr size_t kDpsEolDataBytes = 512;
inline constexpr size_t kDpsEolResultBytes = 256;
inline constexpr size_t kDpsSerialNumBytes = 9;
inline constexpr size_t kDpsBootSwBytes = 3;

class DpsWrapper {
 public:
  DpsWrapper() = default;
  ~DpsWrapper() = default;  // leaves the library loaded: Unload is the user's
  DpsWrapper(const DpsWrapper&) = delete;
  DpsWrapper& operator=(const DpsWrapper&) = delete;

  // Loads the library once; true only with the library and both entries.
  bool Load();
  // True when the library was loaded and freed; the wrapper is then empty.
  bool Unload();
  bool IsLoaded() const { return m_loaded; }

  // Each answers the library's answer (non-zero = done), or 0 without a
  // call when not loaded or a size condition fails.
  [[nodiscard]] BOOL ReadBootReason(WORD* reason);
  [[nodiscard]] BOOL ReadBootMode(WORD* mode);
  [[nodiscard]] BOOL WriteBootMode(WORD mode);  // 0 to 9
  [[nodiscard]] BOOL ReadFlash(BYTE (*path)[kDpsPathBytes]);
  [[nodiscard]] BOOL WriteFlash(const BYTE (*path)[kDpsPathBytes]);
  [[nodiscard]] BOOL ReadSdMem(BYTE (*path)[kDpsPathBytes]);
  [[nodiscard]] BOOL WriteSdMem(const BYTE (*path)[kDpsPathBytes]);
  [[nodiscard]] BOOL ReadEolData(void* buffer, DWORD size);
  [[nodiscard]] BOOL WriteEolData(const void* buffer, DWORD size);
  [[nodiscard]] BOOL ReadEolResult(void* buffer, DWORD size);
  [[nodiscard]] BOOL WriteEolResult(const void* buffer, DWORD size);
  [[nodiscard]] BOOL ReadSplashScreen(BYTE* value);
  [[nodiscard]] BOOL WriteSplashScreen(BYTE value);
  [[nodiscard]] BOOL ReadEolSplash(BYTE* value);
  [[nodiscard]] BOOL WriteEolSplash(const void* buffer, DWORD size);
  [[nodiscard]] BOOL ReadEolTrumo(EolDataRecord* block);
  [[nodiscard]] BOOL WriteEolTrumo(const EolDataRecord* block);
  [[nodiscard]] BOOL ReadIllumLvl(BYTE (*levels)[kDpsIllumBytes]);
  [[nodiscard]] BOOL WriteIllumLvl(const BYTE (*levels)[kDpsIllumBytes]);
  [[nodiscard]] BOOL ReadSpareCfg(BYTE (*config)[kDpsSpareCfgBytes]);
  [[nodiscard]] BOOL WriteSpareCfg(const BYTE (*config)[kDpsSpareCfgBytes]);
  [[nodiscard]] BOOL ReadBootSW(void* buffer, DWORD size);
  [[nodiscard]] BOOL WriteBootSW(const void* buffer, DWORD size);  // more than 2 bytes
  [[nodiscard]] BOOL ReadIdent(BYTE (*ident)[kDpsIdentBytes]);
  [[nodiscard]] BOOL WriteIdent(const BYTE (*ident)[kDpsIdentBytes]);
  [[nodiscard]] BOOL ReadSerialNum(void* buffer, DWORD size);         // more than 8 bytes
  [[nodiscard]] BOOL WriteSerialNum(const void* buffer, DWORD size);  // more than 8 bytes
  // Any key with the caller's buffer and size.
  [[nodiscard]] BOOL ReadKey(LPCWSTR key, void* buffer, DWORD size);

  // 0 when the end-of-line keys hold the factory defaults, else the first
  // failing step: 1 to 9 a key that cannot be read, 10 to 18 a key that
  // differs. 0 also when not loaded.
  [[nodiscard]] DWORD CheckFactoryDefaults();
  // Write the defaults; *code is 0 or the failing write (1 to 4, 5 to 9).
  bool WriteEolFactoryDefaults(DWORD* code);
  bool WriteIdentityFactoryDefaults(DWORD* code);
  // mode 0 end-of-line part, 1 identity part, 2 both (identity only after
  // the end-of-line part succeeded); another mode writes nothing.
  bool WriteFactoryDefaults(DWORD mode, DWORD* code);

 private:
  BOOL Read(LPCWSTR key, void* buffer, DWORD size);
  BOOL Write(LPCWSTR key, const void* buffer, DWORD size);

  HMODULE m_hLibrary = nullptr;
  bool m_loaded = false;
  PFN_DpsReadData m_pfnRead = nullptr;
  PFN_DpsWriteData m_pfnWrite = nullptr;
};

// The boot codes: "OV/BootReason" holds the power-on reason in its low
// byte and the power type in its high byte.
LPCWSTR PowerOnReasonText(WORD bootReason);
BYTE PowerOnReasonCode(WORD bootReason);  // 0 to 4, else 255
bool IsValidPowerOnReason(WORD bootReason);
LPCWSTR PowerTypeText(WORD bootReason);
BYTE PowerTypeCode(WORD bootReason);  // 0 to 9, else 255
LPCWSTR BootModeText(WORD mode);
bool IsValidBootMode(WORD mode);

// The factory default of "OV/EOLTrumo": VIN and NIP blank, every other byte 0.
EolDataRecord DefaultEolDataRecord();
