#include "vkr_fixture.h"

#include <platform/registry.h>

#include <algorithm>

namespace hostingtest {

void VkrHost::SetUp() {
  hu::DebugCapture::Start();
  clock_ = std::make_unique<hu::ManualClock>();
  registry_ = std::make_unique<RegistryStandIn>();
  presenter_ = std::make_unique<CVKRPresenter>();
  presenter_->SetRegistryWindow(registry_->Window());
  presenter_->Init(nullptr);
  presenter_->SetCallback(FxRecorder::Callback);
}

void VkrHost::TearDown() {
  presenter_.reset();  // stops the threads while manual time still governs their waits
  registry_.reset();
  clock_.reset();
}

DWORD VkrHost::Configure() {
  set_.ServeVkr();
  return presenter_->Configure();
}

void VkrHost::ConfigureAndStart(bool k15On) {
  ASSERT_EQ(Configure(), TM_SUCCESS);
  ASSERT_EQ(Message(TM_INT_STARTMODULE), TM_SUCCESS);
  Advance(0);
  if (k15On) {
    Message(TM_INT_VKR_K15ON);
    Advance(0);
  }
}

// In slices: the settle limit bounds one Advance as a whole, and every
// 40 ms step of the library costs host time.
void VkrHost::Advance(DWORD ms) {
  bool settled = clock_->Advance(0);
  for (DWORD left = ms; left > 0 && settled;) {
    const DWORD slice = std::min<DWORD>(left, 400);
    settled = clock_->Advance(slice);
    left -= slice;
  }
  std::string unsettled;
  if (!settled) {
    for (DWORD id : clock_->Unsettled()) unsettled += std::to_string(id) + " ";
  }
  ASSERT_TRUE(settled) << "still running: " << unsettled;
}

void VkrHost::SetRegistryValue(LPCWSTR name, DWORD value) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTqvKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

void VkrHost::StartMission(DWORD missionId) {
  missionId_ = missionId;
  ASSERT_EQ(Message(TM_INT_ALGO_STARTMISSION, reinterpret_cast<LPARAM>(&missionId_)), TM_SUCCESS);
  Advance(0);
}

}  // namespace hostingtest
