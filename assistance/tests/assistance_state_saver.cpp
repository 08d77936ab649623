// Saves two position records in turn until it is killed; marks its start
// with "/user/PVN/saver.started".
#include <assistance/state_files.h>

#include <platform/win32.h>

#include <cstring>
#include <fstream>

int main() {
  PositionRecord a;
  SYSTEMTIME t{2024, 3, 0, 9, 7, 5, 4, 0};
  a.SetFixTime(t);
  a.SetLatitude(48.1173);
  a.SetLongitude(-11.516666);
  a.SetAltitude(545.5f);
  a.SetAltitudeEllipsoid(592.25f);
  a.SetFixQuality(2);
  a.odometerAtLastFix = 120000.5;
  a.odometerAtServiceActivation = 99000.25;
  std::strcpy(a.ownerNumber, "+390612345");
  a.currentOdometer = 120001.75;
  PositionRecord b = a;
  b.currentOdometer = 7;
  b.ownerNumber[0] = '\0';
  for (unsigned i = 0;; ++i) {
    SavePositionRecord(i % 2 == 0 ? a : b);
    if (i == 1) std::ofstream(hu::MapDevicePath(std::string_view("/user/PVN/saver.started"))) << "1";
  }
}
