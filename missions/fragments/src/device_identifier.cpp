// The device identifier and the end-of-line block of
// MissionFragmentInfoModule: see mission_fragment_info_module.h.
#include "dps_wrapper.h"
#include "eol_identifier.h"
#include "fragment_texts.h"
#include "mission_fragment_info_module.h"

#include <platform/debug.h>
#include <platform/sysinfo.h>

#include <algorithm>
#include <cstring>

// Settles on one device identifier, taken from the VIN or NIP of the end-of-line block or else
// from the Bluetooth address, and hands out both identifier and block. The constructor makes the
// first attempt; while no source has answered, GetDeviceIdentifier tries again. m_deviceLock
// guards the kind, the texts and the block.
MissionFragmentInfoModule::MissionFragmentInfoModule() { ComputeDeviceIdentifier(); }

// Stops only what was started; the results are dropped because a destructor has nobody to report
// them to.
MissionFragmentInfoModule::~MissionFragmentInfoModule() {
  if (m_updatersRunning) (void)StopMissionFragmentModelUpdaterThreads();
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
  // Read into a local first, so a failed read leaves the members as they were.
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
  // Once a kind is set it stays, even Bluetooth, and the block is not read again here.
  if (m_deviceKind != DeviceKind::None) return;
  if (ReadEolBlock()) {
    std::wstring text;
    switch (DeviceIdentifierFromEolBlock(m_eolBlock, &text)) {
      case 1:
        m_vinText = text;
        m_deviceKind = DeviceKind::Vin;
        OutputDebugStringW(kMfimVinSet);
        break;
      case 2:
        m_nipText = text;
        m_deviceKind = DeviceKind::Nip;
        OutputDebugStringW(kMfimNipSet);
        break;
      default: break;
    }
  }
  // Also reached when the block was read but holds neither VIN nor NIP.
  if (m_deviceKind == DeviceKind::None) {
    BT_ADDR address = 0;
    if (BthReadLocalAddr(&address) == ERROR_SUCCESS) {
      m_bluetoothAddress = address;
      const std::string digits = BluetoothAddressToBase36(address);
      m_bluetoothText.assign(digits.begin(), digits.end());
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

// Passes the raw byte on, so any non-zero value can arrive; without a block *flag stays untouched.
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
  // Must come before the lock below, because it takes the same non-recursive mutex itself.
  ComputeDeviceIdentifier();
  std::lock_guard<std::mutex> hold(m_deviceLock);
  const std::wstring* text = nullptr;
  switch (m_deviceKind) {
    case DeviceKind::Vin: text = &m_vinText; break;
    case DeviceKind::Nip: text = &m_nipText; break;
    case DeviceKind::Bluetooth: text = &m_bluetoothText; break;
    // An unknown identifier still counts as success, so callers have to look at deviceValid.
    case DeviceKind::None: return TM_SUCCESS;
  }
  // At most 20 characters are copied, which leaves room for the NUL in the 21.
  const size_t count = std::min(text->size(), kDeviceIdChars - 1);
  std::wmemcpy(record->deviceId, text->data(), count);
  record->deviceId[count] = L'\0';
  record->deviceValid = 1;
  return TM_SUCCESS;
}
