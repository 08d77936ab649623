// Torque steadiness of an instance. Over stretches driven in an unchanged
// gear it compares the fuel the engine consumption grid gives for 39-step
// means of torque and engine speed with the fuel it gives for the single
// samples; the difference per kilometre says how unevenly the engine was
// loaded. The run fuel is corrected by the energy the means miss, and
// finished runs are carried in a sum.
#include "first_half.h"
#include "tqv_blocks.h"
#include "vehicle_usage.h"

#include <algorithm>
#include <cstring>

namespace tqv::torque_steadiness {

namespace {

constexpr float kMovingSpeed = 5.0f;           // km/h
constexpr float kWindowMean = 0.025641026f;    // 1/39
constexpr int kCentreSample = 19;  // the sample a window mean is centred on
constexpr int kSampleBefore = 18;
constexpr float kFuelPerStep = 0.0011976048f;
constexpr float kRadPerSecond = 0.10471976f;   // per rpm
constexpr float kPullingTorque = -1.0f;        // N m; below it no fuel counts
constexpr float kEventsFromStep = 38.0f;
constexpr float kSteadyEvents = 3.0f;

enum : uint8_t { kWaiting = 1, kCounting = 2 };  // steady-gear detector
enum : uint8_t { kWatching = 1, kEmitted = 2 };  // end-of-run detector

void Push(float (&window)[kSteadyWindow], float sample) {
  std::memmove(window + 1, window, sizeof(float) * (kSteadyWindow - 1));
  window[0] = sample;
}

float Mean(const float (&window)[kSteadyWindow]) {
  float sum = 0.0f;
  for (float v : window) sum += v;
  return sum * kWindowMean;
}

void SteadyGearDetector(TorqueSteadinessStates& s, bool steady) {
  switch (s.steadyChart) {
    case kWaiting:
      if (steady) {
        s.stepCounter = 1.0f;
        s.steadyChart = kCounting;
      }
      break;
    case kCounting:
      if (steady) {
        s.stepCounter += 1.0f;
        if (s.stepCounter >= kEventsFromStep && s.doneFlag == 0) {
          s.eventCounter += 1.0f;
          if (s.eventCounter >= kSteadyEvents) {
            s.steadyFlag = 1;
            s.doneFlag = 1;
            s.eventCounter = kSteadyEvents;
          }
        }
      } else {
        // The event counter keeps its value: later stretches rise sooner.
        s.steadyChart = kWaiting;
        s.stepCounter = 0.0f;
        s.steadyFlag = 0;
        s.doneFlag = 0;
      }
      break;
    default:
      s.steadyChart = kWaiting;
      s.stepCounter = 0.0f;
      s.eventCounter = 0.0f;
      s.steadyFlag = 0;
      s.doneFlag = 0;
      break;
  }
}

uint8_t EndOfRun(TorqueSteadinessStates& s) {
  switch (s.endOfRunChart) {
    case kWatching:
      if (s.steadyFlag == 0 && s.previousSteadyFlag == 1) {
        s.endOfRunChart = kEmitted;
        return 1;
      }
      return 0;
    case kEmitted:
      s.endOfRunChart = kWatching;
      return 0;
    default:
      s.endOfRunChart = kWatching;
      return 0;
  }
}

// Restarts from 0 on the first steady step of a run, adds on every steady
// step, holds outside runs.
float Integrate(RunIntegrator& r, bool steady, float input) {
  if (!steady) {
    r.running = 0;
    return r.value;
  }
  if (r.running != 1) r.value = 0.0f;
  r.running = 1;
  r.value += input;
  return r.value;
}

// Grid fuel at a point; none while the engine is dragged.
float PullingFuel(float netTorque, float fuel) {
  return netTorque < kPullingTorque ? 0.0f : std::max(fuel, 0.0f);
}

}  // namespace

void Init(Model& m, int inst) {
  TorqueSteadinessStates& s = m.state.torqueSteadiness[inst];
  std::memset(&s, 0, sizeof s);
  TorqueSteadinessOutputs& o = m.signal.torqueSteadiness[inst];
  std::memset(&o, 0, sizeof o);
}

void ClearIntegrators(Model& m, int inst) {
  TorqueSteadinessStates& s = m.state.torqueSteadiness[inst];
  for (RunIntegrator* r : {&s.runFuel, &s.runMeanEnergy, &s.runSampleEnergy}) *r = {};
}

void SwitchOff(Model& m, int inst) {
  TorqueSteadinessStates& s = m.state.torqueSteadiness[inst];
  for (RunIntegrator* r : {&s.runFuel, &s.runMeanEnergy, &s.runSampleEnergy}) r->running = 0;
}

void Run(Model& m, int inst) {
  TorqueSteadinessStates& s = m.state.torqueSteadiness[inst];
  TorqueSteadinessOutputs& o = m.signal.torqueSteadiness[inst];
  const UsageSignals& usage = m.signal.usage[inst];
  const EngineMapGrid& grid = m.signal.engineMaps[inst].grid;
  const float v = m.input.in12;
  const int8_t gear = m.signal.gearNumber[inst].currentGear;

  Push(s.engineSpeed, m.input.in4);
  Push(s.netTorque, usage.netEngineTorque);
  Push(s.engineTorque, usage.engineTorque);
  Push(s.vehicleSpeed, v);

  SteadyGearDetector(s, gear == s.previousGear && v > kMovingSpeed);
  const bool steady = s.steadyFlag != 0;
  const uint8_t endOfRun = EndOfRun(s);
  if (steady) s.steadyDistance += s.vehicleSpeed[kCentreSample] / 3600.0f;

  const float meanNetTorque = Mean(s.netTorque);
  const float meanSpeed = Mean(s.engineSpeed);
  const float meanTorque = Mean(s.engineTorque);
  const float meanPointFuel =
      PullingFuel(meanNetTorque, EngineMapLookup(meanNetTorque, meanSpeed, grid));
  const float runFuel = Integrate(s.runFuel, steady, meanPointFuel * kFuelPerStep);
  const float meanEnergy =
      Integrate(s.runMeanEnergy, steady, meanTorque * meanSpeed * kRadPerSecond);
  const float sampleEnergy = Integrate(
      s.runSampleEnergy, steady,
      s.engineTorque[kCentreSample] * s.engineSpeed[kSampleBefore] * kRadPerSecond);

  const float sampleNetTorque = s.netTorque[kSampleBefore];
  const float sampleFuel = PullingFuel(
      sampleNetTorque, EngineMapLookup(sampleNetTorque, s.engineSpeed[kSampleBefore], grid));
  if (steady) s.sampleFuelSum += sampleFuel;

  const float corrected =
      runFuel + (sampleEnergy - meanEnergy) * runFuel / std::max(meanEnergy, 0.000001f);
  const float finished = steady ? s.finishedRunsFuel : s.previousFinishedTerm;

  o.fuelUnevenness = (s.sampleFuelSum * kFuelPerStep - (corrected + finished)) /
                     std::max(s.steadyDistance, 0.0000001f);
  o.steadyShare =
      s.steadyDistance / (std::max(m.state.usage[inst].travelledDistance, 1.0f) * 0.001f) *
      100.0f;
  o.meanPointFuel = meanPointFuel;
  o.sampleFuel = sampleFuel;
  o.correctedRunFuel = corrected;
  o.finishedRunsTerm = finished;
  o.steadyFlag = s.steadyFlag;
  o.endOfRun = endOfRun;

  s.previousGear = gear;
  s.previousSteadyFlag = s.steadyFlag;
  if (endOfRun == 1) s.finishedRunsFuel += corrected;
  s.previousFinishedTerm = finished;
}

}  // namespace tqv::torque_steadiness
