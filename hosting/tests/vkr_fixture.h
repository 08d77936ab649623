// Test support of the driver-attention host: a CVKRPresenter configured
// through the recording FxCallback from the shipped set (functions 18, 24
// and 25 served by the real parser), its registry operations received by a
// window of the test thread, the layer's manual clock for every wait of its
// threads, and the real library.
#pragma once

#include "hosting_fixture.h"
#include "vkr_presenter.h"

#include <platform/clock.h>

#include <memory>

namespace hostingtest {

class VkrHost : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Serves the shipped set (edit it with set_.EditConfig before) and
  // configures the presenter.
  DWORD Configure();
  // Configures and starts the module; K15 ON when asked, settled.
  void ConfigureAndStart(bool k15On);
  DWORD Message(UINT message, LPARAM data = 0) { return presenter_->HandleMessage(message, data); }
  DWORD Call(DWORD function, void* parameter) { return presenter_->HandleFunction(function, parameter); }
  VKRModule* Module() const { return presenter_->Module(); }
  // Moves manual time and waits until the module's threads wait again.
  void Advance(DWORD ms);
  void SetRegistryValue(LPCWSTR name, DWORD value);
  // A mission start as the mission presenter publishes it.
  void StartMission(DWORD missionId);

  ShippedSet set_;
  std::unique_ptr<hu::ManualClock> clock_;
  std::unique_ptr<RegistryStandIn> registry_;
  std::unique_ptr<CVKRPresenter> presenter_;
  DWORD missionId_ = 0;
};

}  // namespace hostingtest
