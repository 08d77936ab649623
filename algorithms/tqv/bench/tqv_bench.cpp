// Step time of the whole driving-style model on one core, against the 1 s
// period at which the host steps it. Loads TQV_Pelmaris_DLL by name, sets
// the base parameters and the test map M1, initialises it and drives one
// hour of steps: the stop drive at 50 km/h with a stop every 300 steps
// (twelve stops, each evaluated on its pulse step, 12 steps after the stop
// starts), a gear change every 60 steps and an implausible engine speed
// every 100 steps. Every TQV_Step is timed with the monotonic clock, and
// one TQV_GetState at the end.
// Usage: tqv_bench
// Prints the step count, the median, 99th percentile and largest step time
// (also as fractions of 1 s), the mean over pulse steps and over the
// others, and the TQV_GetState time. Exits non-zero only when an export
// answers other than expected; it judges no time.
#include "drive_script.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSteps = 3600;     // one hour
constexpr int kFirstStop = 250;  // the first stop starts after this step
constexpr int kStopEvery = 300;
constexpr int kPulseAfterStart = 12;  // standing for four counted steps
constexpr int kGearEvery = 60;
constexpr int kImplausibleEvery = 100;
constexpr double kPeriodUs = 1e6;  // the host steps the model once a second

// Pins the process to the first CPU it may run on; answers that CPU.
int PinToOneCore() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0 ? cpu : -1;
  }
  return -1;
}

// Start of the stop that step k belongs to (the last one started before it).
int StopStart(int k) {
  if (k <= kFirstStop) return kFirstStop;
  return kFirstStop + (k - kFirstStop - 1) / kStopEvery * kStopEvery;
}

bool IsPulseStep(int k) {
  return k >= kFirstStop && (k - kFirstStop) % kStopEvery == kPulseAfterStart;
}

tqv::drive::Inputs Drive(int k) {
  tqv::drive::Inputs in = tqv::drive::BaseInputs(k);
  in.Set(12, tqv::drive::kStopDriveSpeed);
  in.Set(11, tqv::drive::kStopDriveFuel);
  tqv::drive::StopAfter(StopStart(k), k, in);
  in.Set(10, (k / kGearEvery) % 2 == 0 ? 12 : 11);
  if (k % kImplausibleEvery == 0) in.Set(4, 3400.0);  // above 3300 rpm
  return in;
}

double Microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

void PrintTime(const std::string& what, double us) {
  std::printf("%s %.1f us = %.1e of 1 s\n", what.c_str(), us, us / kPeriodUs);
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "tqv_bench: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main() {
  const int cpu = PinToOneCore();
  tqv::drive::LoadedLibrary library;
  std::string error;
  if (!library.Load(error)) return Fail(error);
  const tqv::drive::Exports& fn = library.exports();
  tqv::drive::DriveScript script(fn);
  script.pqm = tqv::drive::TestMapM1();
  if (!script.Start()) return Fail(script.error());

  std::vector<VarX> mission(tqv::drive::kMissionOutputs), trip(tqv::drive::kTripOutputs),
      global(tqv::drive::kGlobalOutputs);
  std::vector<double> times;
  times.reserve(kSteps);
  double pulseSum = 0.0, otherSum = 0.0;
  int pulses = 0;
  for (int k = 1; k <= kSteps; ++k) {
    const tqv::drive::Inputs in = Drive(k);
    const Clock::time_point start = Clock::now();
    const int rc =
        fn.Step(tqv::drive::kInputs, in.data(), tqv::drive::kMissionOutputs, mission.data(),
                tqv::drive::kTripOutputs, trip.data(), tqv::drive::kGlobalOutputs, global.data());
    const double us = Microseconds(Clock::now() - start);
    if (rc != 0)
      return Fail("TQV_Step answered " + std::to_string(rc) + " at step " + std::to_string(k));
    times.push_back(us);
    if (IsPulseStep(k)) {
      pulseSum += us;
      ++pulses;
    } else {
      otherSum += us;
    }
  }
  std::vector<unsigned char> state(static_cast<size_t>(fn.GetSizeBuffState()));
  const Clock::time_point start = Clock::now();
  const int rc = fn.GetState(state.data(), static_cast<int>(state.size()));
  const double stateUs = Microseconds(Clock::now() - start);
  if (rc != 0) return Fail("TQV_GetState answered " + std::to_string(rc));

  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  const size_t n = sorted.size();
  const size_t p99 = static_cast<size_t>(std::ceil(0.99 * static_cast<double>(n))) - 1;
  if (cpu >= 0)
    std::printf("%zu steps of TQV_Step on CPU %d\n", n, cpu);
  else
    std::printf("%zu steps of TQV_Step (not pinned to one CPU)\n", n);
  PrintTime("median", sorted[n / 2]);
  PrintTime("99th percentile", sorted[p99]);
  PrintTime("maximum", sorted[n - 1]);
  const size_t others = n - static_cast<size_t>(pulses);
  PrintTime("mean over the " + std::to_string(pulses) + " stop-pulse steps", pulseSum / pulses);
  PrintTime("mean over the other " + std::to_string(others) + " steps",
            otherSum / static_cast<double>(others));
  PrintTime("TQV_GetState", stateUs);
  return 0;
}
