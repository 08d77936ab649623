// The device identifier and the end-of-line block of
// MissionFragmentInfoModule: see mission_fragment_info_module.h.
#include "dps_wrapper.h"
#include "fragment_texts.h"
#include "mission_fragment_info_module.h"

#include <platform/debug.h>
#include <platform/sysinfo.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr char kBase36Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr size_t kBase36MaxDigits = 13;

// A VIN or NIP field is usable only when every byte is A-Z or 0-9: the
// identifier becomes part of report file names, so a field with any other
// byte (blank, separator, dot) counts as not set.
bool IsUsableIdentifier(const char* field, size_t size) {
  return std::all_of(field, field + size, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

std::string BluetoothAddressToBase36(unsigned long long address) {
  std::string digits;
  do {
    digits.insert(digits.begin(), kBase36Digits[address % 36]);
    address /= 36;
  } while (address != 0 && digits.size() < kBase36MaxDigits);
  return digits;
}

MissionFragmentInfoModule::MissionFragmentInfoModule() { ComputeDeviceIdentifier(); }

MissionFragmentInfoModule::~MissionFragmentInfoModule() {
  if (m_samplerStarted) (void)StopTrackingSamplingThreads();
  if (m_verdimarkStarted) (void)StopVerdimarkBInfoUpdaterThread();
}

bool MissionFragmentInfoModule::IsDeviceIdentifierKnown() const {
  std::lock_guard<std::mutex> hold(m_deviceLock);
  return m_deviceKind != DeviceKind::None;
}

// Caller holds m_deviceLock. The library is loaded only around the read,
// so a block written later is found by the next computation.
bool MissionFragmentInfoModule::ReadEolBlock() {
  DpsWrapper storage;
  EolDataRecord block{};
  bool read = false;
  if (storage.Load()) {
    read = storage.ReadEolTrumo(&block) != FALSE;
    storage.Unload();
  }
  if (!read) return false;
  m_eolBlock = block;
  m_servedBlock = block;
  m_blockLoaded = true;
  return true;
}

void MissionFragmentInfoModule::ComputeDeviceIdentifier() {
  std::lock_guard<std::mutex> hold(m_deviceLock);
  if (m_deviceKind != DeviceKind::None) return;
  if (ReadEolBlock()) {
    if (IsUsableIdentifier(m_eolBlock.vin, kEolVinBytes)) {
      m_vinText = Widen(std::string(m_eolBlock.vin, kEolVinBytes));
      m_deviceKind = DeviceKind::Vin;
      OutputDebugStringW(kMfimVinSet);
    } else if (IsUsableIdentifier(m_eolBlock.nip, kEolNipBytes)) {
      m_nipText = Widen(std::string(m_eolBlock.nip, kEolNipBytes));
      m_deviceKind = DeviceKind::Nip;
      OutputDebugStringW(kMfimNipSet);
    }
  }
  if (m_deviceKind == DeviceKind::None) {
    BT_ADDR address = 0;
    if (BthReadLocalAddr(&address) == ERROR_SUCCESS) {
      m_bluetoothAddress = address;
      m_bluetoothText = Widen(BluetoothAddressToBase36(address));
      m_deviceKind = DeviceKind::Bluetooth;
      OutputDebugStringW(kMfimBtSet);
    }
  }
  if (m_deviceKind == DeviceKind::None) OutputDebugStringW(kMfimNotSet);
}

DWORD MissionFragmentInfoModule::ServedBlock(EolDataRecord* block) {
  std::lock_guard<std::mutex> hold(m_deviceLock);
  if (!m_blockLoaded) return TM_NOT_MINE_2;
  *block = m_servedBlock;
  return TM_SUCCESS;
}

DWORD MissionFragmentInfoModule::GetEolData(EolDataRecord* block) {
  if (!block) return TM_ERR_MISSING_ARGUMENT;
  return ServedBlock(block);
}

DWORD MissionFragmentInfoModule::GetTelematicServicesFlag(DWORD* flag) {
  if (!flag) return TM_ERR_MISSING_ARGUMENT;
  EolDataRecord block{};
  const DWORD answer = ServedBlock(&block);
  if (answer == TM_SUCCESS) *flag = block.TELEMATIC_SERVICES_SW_Enable;
  return answer;
}

DWORD MissionFragmentInfoModule::GetDeviceIdentifier(FragmentInfoRecord* record) {
  if (!record) return TM_ERR_MISSING_ARGUMENT;
  record->deviceValid = 0;
  ComputeDeviceIdentifier();
  std::lock_guard<std::mutex> hold(m_deviceLock);
  const std::wstring* text = nullptr;
  switch (m_deviceKind) {
    case DeviceKind::Vin: text = &m_vinText; break;
    case DeviceKind::Nip: text = &m_nipText; break;
    case DeviceKind::Bluetooth: text = &m_bluetoothText; break;
    case DeviceKind::None: return TM_SUCCESS;
  }
  const size_t count = std::min(text->size(), kDeviceIdChars - 1);
  std::wmemcpy(record->deviceId, text->data(), count);
  record->deviceId[count] = L'\0';
  record->deviceValid = 1;
  return TM_SUCCESS;
}
