// The position record the state-file tests and their saver child write.
#pragma once

#include <assistance/state_files.h>

#include <cstring>

inline PositionRecord SamplePosition() {
  PositionRecord r;
  SYSTEMTIME t{2024, 3, 0, 9, 7, 5, 4, 0};
  r.SetFixTime(t);
  r.SetLatitude(48.1173);
  r.SetLongitude(-11.516666);
  r.SetAltitude(545.5f);
  r.SetAltitudeEllipsoid(592.25f);
  r.SetFixQuality(2);
  r.odometerAtLastFix = 120000.5;
  r.odometerAtServiceActivation = 99000.25;
  std::strcpy(r.ownerNumber, "+390612345");
  r.currentOdometer = 120001.75;
  return r;
}

// The same with another odometer and no owner number.
inline PositionRecord OtherSamplePosition() {
  PositionRecord r = SamplePosition();
  r.currentOdometer = 7;
  r.ownerNumber[0] = '\0';
  return r;
}
