// The head unit's answers: the input is the head-unit stand-in's state file
// (top-bar values and texts, units, formats), so every field of the
// top-bar record and every unit and format value the head unit may report
// reaches the status and the settings.
#include <panelcore/application_status.h>
#include <panelcore/settings_list.h>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  panelcorefuzz::FuzzRoot();
  panelcorefuzz::WriteDeviceFile(".sim/trucomm3p/state.ini", data, size);
  (void)MMI::ApplicationStatus::updateValues();
  (void)MMI::ApplicationStatus::GetNavAvailability();
  MMI::SettingsList list(true);
  MMI::ApplicationStatus::updateSettings(&list);
  (void)list.getDateFormat();
  (void)list.getTimeFormat();
  return 0;
}
