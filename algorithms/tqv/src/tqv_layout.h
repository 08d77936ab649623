// Arrangement of the driving-style model's two saved regions: the state
// block (what the model carries from step to step) and the signal block
// (what it computes within a step). Each block owns a fixed offset
// range; ranges are append-only: a new block takes its record from the
// reserved tail, no range ever moves, and the saved-state version stays 2.
// Both regions are little-endian memory images; every record has explicit
// padding so no byte of a saved state is undefined.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace tqv {

static_assert(std::endian::native == std::endian::little,
              "the saved regions are little-endian memory images");

inline constexpr uint32_t kStateBlockSize = 58808;
inline constexpr uint32_t kSignalBlockSize = 146000;

inline constexpr float NA = -1000.0f;  // the model's "not available"

inline constexpr int kMissionOutputs = 68;
inline constexpr int kTripOutputs = 54;
inline constexpr int kGlobalOutputs = 15;
inline constexpr int kEndMissionValues = 28;
inline constexpr int kGears = 24;
inline constexpr int kEngineMapPoints = 400;  // points of each engine map
inline constexpr int kHoldOffChannels = 7;

// One coast-down run, 400 simulated seconds: the vehicle-usage block keeps
// one in its signals, the stop approach one in its states.
inline constexpr int kCoastDownEntries = 400;
struct CoastDownArrays {
  float force[kCoastDownEntries];     // retarding force, N
  float seconds[kCoastDownEntries];
  float kmh[kCoastDownEntries];       // speed, km/h
  float distance[kCoastDownEntries];  // m
  float speed[kCoastDownEntries];     // m/s
  float roadLoad[kCoastDownEntries];  // N
  float friction[kCoastDownEntries];  // engine friction torque, N m
  float ratio[kCoastDownEntries];     // rad/m
  float efficiency[kCoastDownEntries];
  float deceleration[kCoastDownEntries];  // m/s^2
  float gear[kCoastDownEntries];
  float currentGear;
};
static_assert(sizeof(CoastDownArrays) == 4 * (11 * kCoastDownEntries + 1));

// ---- state block -------------------------------------------------------------

// Event hold-off: mode bit 2 = started, bits 0-1 = phase (1 idle, 2 holding).
struct HoldOffState {
  uint8_t mode;
  uint8_t counter;
};
static_assert(sizeof(HoldOffState) == 2);

// Model frame: instance-active flags and the hold-off state of each instance.
struct FrameStates {
  uint8_t missionActive;
  uint8_t tripActive;
  HoldOffState missionHoldOff;
  HoldOffState tripHoldOff;
  uint8_t pad6[58];
};
static_assert(sizeof(FrameStates) == 64);

// Mission instance top: held registers, indexed like the lists they feed.
struct MissionTopStates {
  float heldMission[kMissionOutputs];      // value, minimum, maximum entries
  float heldGlobal[kGlobalOutputs];        // end-of-mission registers 9 to 13
  float heldEndMission[kEndMissionValues];
  float heldBlendedIndex;
  float heldAuxBrakeMinInput;
  float heldAuxBrakeMaxInput;
  int8_t heldGearCount;
  uint8_t pad[1024 - 4 * (kMissionOutputs + kGlobalOutputs + kEndMissionValues + 3) - 1];
};
static_assert(sizeof(MissionTopStates) == 1024);

// Trip instance top: held registers of the trip list.
struct TripTopStates {
  float heldTrip[kTripOutputs];
  float heldAuxBrakeMinInput;
  float heldAuxBrakeMaxInput;
  uint8_t pad[512 - 4 * (kTripOutputs + 2)];
};
static_assert(sizeof(TripTopStates) == 512);

// Index of an instance in the per-instance arrays below.
inline constexpr int kInstances = 2;
inline constexpr int kMission = 0;
inline constexpr int kTrip = 1;

// Score records an instance publishes (list positions 5g to 5g+4), and with
// the auxiliary-brake score the scores whose running extremes are tracked.
inline constexpr int kScoreRecords = 10;
inline constexpr int kScoreCells = kScoreRecords + 1;
inline constexpr int kAuxBrakeCell = kScoreRecords;

// Running maximum or minimum of one score: output and a started word
// (1 = started; any other value restarts the cell at its next call).
struct ExtremeCell {
  float output;
  uint8_t started;
  uint8_t pad5[3];
};
static_assert(sizeof(ExtremeCell) == 8);

// Instance top: the running extremes of its published scores.
struct TopCellStates {
  ExtremeCell maximum[kScoreCells];
  ExtremeCell minimum[kScoreCells];
  uint8_t pad176[16];
};
static_assert(sizeof(TopCellStates) == 192);

// Gear number block.
struct GearNumberStates {
  float holdCounter;
  int8_t filteredCode;
  int8_t lastGear;
  uint8_t pad6[10];
};
static_assert(sizeof(GearNumberStates) == 16);

// Step duration of an accumulator: previous time and condition, and the
// step taken while the condition fails.
struct StepDurationState {
  float previousTime;
  float heldStep;
  uint8_t previousFlag;
  uint8_t pad9[3];
};
static_assert(sizeof(StepDurationState) == 12);

// Vehicle-usage block: the values stored at the end of the step for the
// next one (the trip instance stores them after its top has published).
struct UsageHeldValues {
  float engineTorque;
  float netEngineTorque;
  float massFilterOutput;
  float massSample;
  float massEstimate;
  float firstPlausibleCandidate;
  float stopCounterSpeed;
  float usableAltitudeSteps;
  float smoothedSpeed;
  float stopDensity;
  int8_t gearCountCandidate;
  int8_t gearCount;
  int8_t previousGear;
  uint8_t pad43;
};
static_assert(sizeof(UsageHeldValues) == 44);

// Road-gradient classification: filter state, its output record (kept
// while the filter step does not run) and the wrapper's held values.
struct GradientStates {
  float stepCounter;
  float referenceDistance;
  float lastGradient;
  float filteredAltitude;
  float gradient;
  float slightDescentSteps;
  float steepDescentSteps;
  float steepAscentSteps;
  float slightAscentSteps;
  float previousFilteredAltitude;
  float heldFilteredAltitude;
  float heldSteepAscentSum;
  float heldSteepDescentSum;
  float heldSlightAscentSum;
  float heldSlightDescentSum;
  float shares[5];        // mission: in end-of-mission order 16 to 20
  float shareOutputs[5];
  uint8_t steepDescentFlag;
  uint8_t chart;
  uint8_t pad102[2];
};
static_assert(sizeof(GradientStates) == 104);

// Vehicle-usage block: charts, counters, accumulators and the reported
// results, which hold their last value while their condition fails.
struct UsageStates {
  UsageHeldValues held;
  StepDurationState fuelStep;       // total and moving fuel, elapsed duration
  StepDurationState idleFuelStep;
  StepDurationState exclusionStep;  // braking-exclusion share
  StepDurationState shareStep;      // retarder and shift-mode shares
  GradientStates gradient;
  // distance
  float distancePreviousTime;
  float qualifyingSteps;
  float travelledDistance;
  float qualifiedDistance;
  // warm-up, mass
  float warmUpPreviousTime;
  float runningTime;
  float freezeCounter;
  float firstPlausibleReading;
  float reportedFirstPlausible;
  float reportedMassEstimate;
  // stops and route class
  float stopStepCounter;
  float stopCount;
  float reportedStopCount;
  float classSteps[3];
  float reportedClassShares[3];
  // driver-input shares and the in-gear rolling count
  float exclusionSteps;
  float exclusionDuration;
  float reportedExclusionShare;
  float retarderBSteps;
  float retarderASteps;
  float shiftModeSteps;
  float shareDuration;
  float reportedRetarderBShare;
  float reportedRetarderAShare;
  float reportedShiftModeShare;
  float rollingSteps;
  float reportedRollingSteps;
  // time, fuel and speed accumulators
  float movingSteps;
  float allSteps;
  float engineOnSteps;
  float idleSteps;
  float movingDivisor;
  float allStepDivisor;
  float elapsedDuration;
  float heldStepFuel;
  float totalFuel;
  float heldIdleStepFuel;
  float idleFuel;
  float movingFuel;
  float movingSpeedSum;
  float speedSum;
  float lastValidSpeed;
  float lastLocatedSpeed;
  // reported results
  float reportedTotalFuel;
  float meanDrivingSpeed;
  float reportedIdleSteps;
  float reportedMovingFuel;
  float reportedIdleFuel;
  float idleShare;
  float fuelPerKm;
  float averageSpeed;
  float co2PerKm;
  // charts and flags
  uint8_t firstStepChart;
  uint8_t distancePreviousValid;
  uint8_t warmUpChart;
  uint8_t warmUpFlag;
  uint8_t warmUpOutput;  // the warm-up flag W the blocks read
  uint8_t massReadyChart;
  uint8_t readyCandidate;
  uint8_t massReadyFlag;
  int8_t upshiftCount;
  uint8_t massFilterChart;
  uint8_t firstPlausibleChart;
  uint8_t stopChart;
  uint8_t stopPending;
  uint8_t routeChart;
  uint8_t routeClass;
  uint8_t pad[512 - 196 - 4 * 56 - 15];
};
static_assert(sizeof(UsageStates) == 512);
static_assert(offsetof(UsageStates, firstStepChart) == 196 + 4 * 56);

// Gear-ratio learner: the one-shot fit's work area and result, the learned
// ratios with their chart and the reliability counts.
inline constexpr int kFitGroups = 3;
struct GearRatioStates {
  float sortKey[kGears];    // fit work area, rows in sorted order
  float sortRatio[kGears];
  float sortGear[kGears];
  float scaleA;             // fit result: ratio(g) = A * B^g
  float baseB;
  float learned[kGears];
  float reliabilityCount[kGears];
  uint8_t fitDone;
  uint8_t groupCount[kFitGroups];
  uint8_t pointCount;       // n; 0 = no fit
  uint8_t learnedChart;
  uint8_t pad494[18];
};
static_assert(sizeof(GearRatioStates) == 512);
static_assert(offsetof(GearRatioStates, pad494) == 494);

// Auxiliary-brake usage: episode machine, the three speed-band
// accumulators, the neglect counter, the usage counters, the high-speed
// braking latch and the score memory.
inline constexpr int kSpeedBands = 3;
struct AuxBrakeStates {
  float bandTotal[kSpeedBands];
  float bandHits[kSpeedBands];
  float bandRatio[kSpeedBands];
  float serviceBrakeOnlySteps;
  float retarderBOnlySteps;
  float brakingSteps;
  float scoreMemory;
  uint8_t episodeChart;
  uint8_t episodeActive;
  uint8_t episodeEnded;
  uint8_t bandChart[kSpeedBands];
  uint8_t latchChart;
  uint8_t latchSeen;
  int8_t neglectCounter;
  uint8_t pad61[3];
};
static_assert(sizeof(AuxBrakeStates) == 64);
static_assert(offsetof(AuxBrakeStates, episodeChart) == 52);

// Route context: counters and sums of the altitude profile, the altitude
// extremes, temperatures and curve distances, and one memory per value the
// block exports, held while its condition fails.
struct RouteContextStates {
  float stepCount;
  float unusableSteps;
  float previousAltitude;
  float climbSum;
  float descentSum;
  float altitudeSum;
  float altitudeSquares;
  float altitudeCount;
  float minimumAltitude;  // trackers over usable runs
  float maximumAltitude;
  float hilliness;        // hilliness value h, held outside runs
  float temperatureSum;
  float temperatureCount;
  float maximumTemperature;
  float minimumTemperature;
  float previousTime;
  float sharpCurveDistance;
  float curveDistance;
  // memories of the altitude statistics (spread, mean, minimum, maximum)
  float spreadOutput;
  float meanAltitudeOutput;
  float minimumAltitudeOutput;
  float maximumAltitudeOutput;
  // memories of the indices and the temperature statistics
  float indexMemory;
  float speedProfileMemory;
  float hillinessMemory;
  float curveMemory;
  float climateMemory;
  float meanTemperatureOutput;
  float minimumTemperatureOutput;
  float maximumTemperatureOutput;
  uint8_t altitudeRun;     // statistics, extremes and hilliness value
  uint8_t rawIndexStarted;
  uint8_t pad122[6];
};
static_assert(sizeof(RouteContextStates) == 128);
static_assert(offsetof(RouteContextStates, altitudeRun) == 120);

// Load index: the memories of the two indices.
struct LoadIndexStates {
  float indexMemory;
  float blendedMemory;
  uint8_t pad8[8];
};
static_assert(sizeof(LoadIndexStates) == 16);

// Driving-score block: the braking-seen latch with the braking flag of the
// step before, and the gear-mode warm-up counter.
struct DrivingScoreFrameStates {
  float gearModeSteps;
  uint8_t brakingSeenChart;
  uint8_t brakingSeen;
  uint8_t previousBraking;
  uint8_t pad7[9];
};
static_assert(sizeof(DrivingScoreFrameStates) == 16);

// Torque steadiness: the last 39 samples of four signals (index 0 the
// current sample, index k the sample k steps old), the steady-gear and
// end-of-run detectors, the three run integrators and the fuel sums.
inline constexpr int kSteadyWindow = 39;
struct RunIntegrator {
  float value;
  uint8_t running;  // 1 while a steady run is being integrated
  uint8_t pad5[3];
};
static_assert(sizeof(RunIntegrator) == 8);
struct TorqueSteadinessStates {
  float engineSpeed[kSteadyWindow];
  float netTorque[kSteadyWindow];
  float engineTorque[kSteadyWindow];
  float vehicleSpeed[kSteadyWindow];
  RunIntegrator runFuel;
  RunIntegrator runMeanEnergy;
  RunIntegrator runSampleEnergy;
  float stepCounter;
  float eventCounter;
  float steadyDistance;
  float sampleFuelSum;
  float finishedRunsFuel;
  float previousFinishedTerm;
  int8_t previousGear;
  uint8_t steadyChart;
  uint8_t steadyFlag;
  uint8_t previousSteadyFlag;
  uint8_t doneFlag;
  uint8_t endOfRunChart;
  uint8_t pad678[2];
};
static_assert(sizeof(TorqueSteadinessStates) == 680);
static_assert(offsetof(TorqueSteadinessStates, previousGear) == 672);

// Braking share: braking and moving steps on roads that are not steep
// downhill, and the share's memory.
struct BrakingShareStates {
  float brakingSteps;
  float movingSteps;
  float shareMemory;
  uint8_t pad12[4];
};
static_assert(sizeof(BrakingShareStates) == 16);

// Anticipation: time, the release machine with its armed flag A, braking
// step count N and release time T0, the values of the step before, the
// sums of the scored brakings and the memory of the mean score.
struct AnticipationStates {
  float previousTime;
  float accumulatedTime;
  float armed;          // A, 1.0 or 0.0
  float brakingCount;   // N
  float releaseTime;    // T0, s
  float previousNetTorque;
  float previousReferenceTorque;
  float lastGap;
  float gapSum;
  float scoredCount;
  float lastScore;
  float scoreSum;
  float meanScoreMemory;
  uint8_t machine;
  uint8_t previousPedal;
  uint8_t previousExclusion;  // c of the step before
  int8_t lastClass;
  uint8_t previousExclusionValid;
  uint8_t pad57[7];
};
static_assert(sizeof(AnticipationStates) == 64);
static_assert(offsetof(AnticipationStates, machine) == 52);

// Gear hunting: time, this block's copies of the last two gears, the two
// shift-pair detectors with their shared occurrence counter and lock-out
// timer, the counting gate's previous values and counted sums, the rates'
// memories.
struct GearHuntingStates {
  float previousTime;
  float accumulatedTime;
  float pendingUpshifts;
  float upshiftTime;
  float pendingDownshifts;
  float downshiftTime;
  float lockOut;
  float occurrences;
  float upDownCount;
  float downUpCount;
  float previousUpDownCount;
  float previousDownUpCount;
  float previousUpDownDistance;
  float previousDownUpDistance;
  float countedUpDown;
  float countedUpDownDistance;
  float countedDownUp;
  float countedDownUpDistance;
  float upDownRateMemory;
  float downUpRateMemory;
  int8_t previousGear;
  int8_t gearBefore;
  uint8_t detectorActive;
  uint8_t upDownEvent;
  uint8_t downUpEvent;
  uint8_t pad85[11];
};
static_assert(sizeof(GearHuntingStates) == 96);
static_assert(offsetof(GearHuntingStates, previousGear) == 80);

// Gear-shift advisory: the saving sums with their distance, the direction
// confirmer (chart, counter, output), the agreement filter's last three
// confirmed directions and its output, and the low-speed marker.
struct GearShiftAdvisoryStates {
  float previousQualifiedDistance;
  float savingSum;
  float distanceSum;
  float rateMemory;
  uint8_t confirmerChart;
  uint8_t confirmerCounter;
  int8_t confirmerOutput;
  int8_t agreement[3];  // [0] the step before, [2] three steps before
  int8_t agreementOutput;
  uint8_t lowSpeedMarker;
  uint8_t pad24[8];
};
static_assert(sizeof(GearShiftAdvisoryStates) == 32);
static_assert(offsetof(GearShiftAdvisoryStates, confirmerChart) == 16);

// Braking energy: the episode machine with its step counter, the energy
// sums and the mass at the episode's start, the usable distance and the
// rate's memory.
struct BrakingEnergyStates {
  float stepCounter;
  float energySum;
  float lastEpisodeEnergy;
  float episodeMass;
  float energyOutput;
  float previousTime;
  float distanceSum;  // km
  float rateMemory;
  uint8_t machine;
  uint8_t pad33[15];
};
static_assert(sizeof(BrakingEnergyStates) == 48);
static_assert(offsetof(BrakingEnergyStates, machine) == 32);

// Exponential smoother: step count, output and the started bit.
struct SmootherState {
  float steps;
  float output;
  uint8_t started;
  uint8_t pad9[3];
};
static_assert(sizeof(SmootherState) == 12);

// Event-gated hold: the held 64-bit sample and the warm-up flag of the
// step before.
struct GatedHoldState {
  double held;
  uint8_t previousWarmUp;
  uint8_t pad9[7];
};
static_assert(sizeof(GatedHoldState) == 16);

// A braking score's held values: its hold, the selected 64-bit sample,
// the value and the step counter of its confidence.
struct BrakingScoreStates {
  GatedHoldState hold;
  double sample;
  float value;
  float steps;
};
static_assert(sizeof(BrakingScoreStates) == 32);

// A gear score's held values: the value, the grade held while the shift
// mode is 0 (A), the grade held while the engine brake is not fully on (B),
// and the last non-zero confidence.
struct GearScoreStates {
  float value;
  float gradeA;
  float gradeB;
  float confidenceLatch;
};
static_assert(sizeof(GearScoreStates) == 16);

// Driving scores: the held values of every score and group, the score-1
// smoother, the readiness latches (moving in a high gear, stop after
// 20 km/h, steady gear) and the high-engine-speed count.
struct DrivingScoreStates {
  BrakingScoreStates brakingShare;   // score 2
  BrakingScoreStates brakingEnergy;  // score 3
  SmootherState smoother;            // score 1
  float grade;                       // score 1, raw grade u
  float instant;                     // score 1, s1
  float brakingGroup;
  float gearShift;                   // score 6
  GearScoreStates downUp;            // score 7
  GearScoreStates upDown;            // score 8
  GearScoreStates gearHunting;       // score 9
  float driving;                     // score 10
  float gearGroup;                   // score 11
  float gearGroupA;                  // score 11, qa
  float gearGroupLatch;
  float top;                         // score 12
  float stopCounter;                 // stop-after-20 latch
  uint32_t steadySteps;              // steady-gear latch
  float engineSpeedSteps;
  float engineSpeedCount;            // the count output, held
  uint8_t highGearChart;
  uint8_t highGearOutput;
  uint8_t stopChart;
  uint8_t stopOutput;
  uint8_t steadyChart;
  uint8_t steadyOutput;
  uint8_t steadyLatched;
  int8_t previousGear;
  uint8_t pad184[8];
};
static_assert(sizeof(DrivingScoreStates) == 192);
static_assert(offsetof(DrivingScoreStates, highGearChart) == 176);

// Stop approach: the last 82 samples of four signals (index k the sample
// k steps old), the stop detector with its counter c, pulse memory p and
// one-step pulse, the slope-sine hold, the record captured at the last stop
// pulse, the weighted sums of the evaluated stops and the evaluation's held
// count and fuel sum.
inline constexpr int kStopWindow = 82;
struct StopApproachStates {
  float fuelRate[kStopWindow];  // l/h
  float radius[kStopWindow];    // curve radius, m, or 1100 without wheel speeds
  float speed[kStopWindow];     // km/h
  float distance[kStopWindow];  // travelled distance, m
  float previousSpeed;
  float stopCounter;            // c
  float pulseMemory;            // p, 0.0 or 1.0
  float heldSlopeSine;
  float recordCount;            // the stop record
  float recordFuel;
  float recordScore;
  float recordWeight;
  float weightedSum;            // sum of weight x score
  float weightSum;
  float stopDistance;           // km, at the last evaluated stop
  float heldScore;
  float heldCount;              // evaluation: stops evaluated so far
  float heldFuelSum;            // evaluation: litres over those stops
  uint8_t detectorChart;
  uint8_t pulse;
  uint8_t slopeChart;
  int8_t recordClass;
  uint8_t captureStarted;
  uint8_t pad1373[3];
};
static_assert(sizeof(StopApproachStates) == 1376);
static_assert(offsetof(StopApproachStates, detectorChart) == 1368);

// Coast-down profile of the last evaluated stop: the gear ratios it was
// run with, the run (speed profile P in kmh, distance profile L in
// distance, and its work arrays) and the right-aligned speed profile A.
struct StopProfileRecord {
  float ratio[kGears];
  CoastDownArrays run;
  float aligned[kCoastDownEntries];
};
static_assert(sizeof(StopProfileRecord) == 4 * 4825);

inline constexpr uint32_t kStateOffFrame = 0;
inline constexpr uint32_t kStateOffMissionTop = 64;
inline constexpr uint32_t kStateOffTripTop = 1088;
inline constexpr uint32_t kStateOffTopCells = 1600;
inline constexpr uint32_t kStateOffGearNumber = 1984;
inline constexpr uint32_t kStateOffUsage = 2016;
inline constexpr uint32_t kStateOffGearRatios = 3040;
inline constexpr uint32_t kStateOffAuxBrake = 4064;
inline constexpr uint32_t kStateOffRouteContext = 4192;
inline constexpr uint32_t kStateOffLoadIndex = 4448;
inline constexpr uint32_t kStateOffDrivingScoreFrame = 4480;
inline constexpr uint32_t kStateOffTorqueSteadiness = 4512;
inline constexpr uint32_t kStateOffBrakingShare = 5872;
inline constexpr uint32_t kStateOffAnticipation = 5904;
inline constexpr uint32_t kStateOffGearHunting = 6032;
inline constexpr uint32_t kStateOffGearShiftAdvisory = 6224;
inline constexpr uint32_t kStateOffBrakingEnergy = 6288;
inline constexpr uint32_t kStateOffDrivingScore = 6384;
inline constexpr uint32_t kStateOffStopApproach = 6768;
inline constexpr uint32_t kStateOffStopProfile = 9520;
inline constexpr uint32_t kStateUsed = 48120;

struct StateBlock {
  FrameStates frame;
  MissionTopStates missionTop;
  TripTopStates tripTop;
  TopCellStates topCells[kInstances];
  GearNumberStates gearNumber[kInstances];
  UsageStates usage[kInstances];
  GearRatioStates gearRatios[kInstances];
  AuxBrakeStates auxBrake[kInstances];
  RouteContextStates routeContext[kInstances];
  LoadIndexStates loadIndex[kInstances];
  DrivingScoreFrameStates drivingScoreFrame[kInstances];
  TorqueSteadinessStates torqueSteadiness[kInstances];
  BrakingShareStates brakingShare[kInstances];
  AnticipationStates anticipation[kInstances];
  GearHuntingStates gearHunting[kInstances];
  GearShiftAdvisoryStates gearShiftAdvisory[kInstances];
  BrakingEnergyStates brakingEnergy[kInstances];
  DrivingScoreStates scores[kInstances];
  StopApproachStates stopApproach[kInstances];
  StopProfileRecord stopProfile[kInstances];
  uint8_t reserved[kStateBlockSize - kStateUsed];
};
static_assert(sizeof(StateBlock) == kStateBlockSize);
static_assert(offsetof(StateBlock, frame) == kStateOffFrame);
static_assert(offsetof(StateBlock, missionTop) == kStateOffMissionTop);
static_assert(offsetof(StateBlock, tripTop) == kStateOffTripTop);
static_assert(offsetof(StateBlock, topCells) == kStateOffTopCells);
static_assert(offsetof(StateBlock, gearNumber) == kStateOffGearNumber);
static_assert(offsetof(StateBlock, usage) == kStateOffUsage);
static_assert(offsetof(StateBlock, gearRatios) == kStateOffGearRatios);
static_assert(offsetof(StateBlock, auxBrake) == kStateOffAuxBrake);
static_assert(offsetof(StateBlock, routeContext) == kStateOffRouteContext);
static_assert(offsetof(StateBlock, loadIndex) == kStateOffLoadIndex);
static_assert(offsetof(StateBlock, drivingScoreFrame) == kStateOffDrivingScoreFrame);
static_assert(offsetof(StateBlock, torqueSteadiness) == kStateOffTorqueSteadiness);
static_assert(offsetof(StateBlock, brakingShare) == kStateOffBrakingShare);
static_assert(offsetof(StateBlock, anticipation) == kStateOffAnticipation);
static_assert(offsetof(StateBlock, gearHunting) == kStateOffGearHunting);
static_assert(offsetof(StateBlock, gearShiftAdvisory) == kStateOffGearShiftAdvisory);
static_assert(offsetof(StateBlock, brakingEnergy) == kStateOffBrakingEnergy);
static_assert(offsetof(StateBlock, scores) == kStateOffDrivingScore);
static_assert(offsetof(StateBlock, stopApproach) == kStateOffStopApproach);
static_assert(offsetof(StateBlock, stopProfile) == kStateOffStopProfile);
static_assert(offsetof(StateBlock, reserved) == kStateUsed);
static_assert(kStateUsed <= kStateBlockSize, "the state block holds every block's states");

// ---- signal block ------------------------------------------------------------

// Model frame: the latched inputs 13, 14 and 15 after the clamps.
struct FrameSignals {
  float clampedIn13;
  uint8_t clampedIn14;
  uint8_t clampedIn15;
  uint8_t pad6[58];
};
static_assert(sizeof(FrameSignals) == 64);

// Mission instance top: the registers the latch copy reads, by list index.
struct MissionTopSignals {
  uint8_t missionFlag[kMissionOutputs];
  uint8_t globalByte[kGlobalOutputs];      // signed for global 0, 1, 3, 6
  uint8_t pad83;
  float globalValue[kGlobalOutputs];
  float endMission[kEndMissionValues];
  uint8_t pad[1024 - 84 - 4 * (kGlobalOutputs + kEndMissionValues)];
};
static_assert(sizeof(MissionTopSignals) == 1024);
static_assert(offsetof(MissionTopSignals, globalValue) == 84);

// Trip instance top: the trip flags the latch copy reads, by list index.
struct TripTopSignals {
  uint8_t tripFlag[kTripOutputs];
  uint8_t pad[512 - kTripOutputs];
};
static_assert(sizeof(TripTopSignals) == 512);

// Instance top: the acceptance flags (bytes, 1 = accepted) and limited
// values the blocks read; the letters are the block descriptions' names.
struct AcceptanceSignals {
  float instanceTime;
  float limitedAltitude;
  float limitedMass;
  float lowEngineSpeedLimit;
  float highEngineSpeedLimit;
  int16_t retarderATorque;     // input 8 when valid, else 0
  uint8_t timeAccepted;        // T
  uint8_t gearboxStatusA;      // SA
  uint8_t gearboxStatusB;      // SB
  uint8_t gearInput;           // G
  uint8_t vehicleSpeed;        // V
  uint8_t limitedIn14;
  uint8_t limitedIn15;
  uint8_t shiftMode;           // i21
  uint8_t serviceBrakeValid;   // S2
  uint8_t exclusionValid;      // X
  uint8_t engineSpeed;         // E
  uint8_t torqueInputs;        // Q
  uint8_t pedal;
  uint8_t retarderA;           // RA
  uint8_t retarderB;           // RB
  uint8_t fuelRate;            // F
  uint8_t altitude;            // GP
  uint8_t massInput;           // M
  uint8_t shiftModeAccepted;   // C21
  uint8_t retarderAPlausible;
  uint8_t ambientTemperature;
  uint8_t wheelSpeeds;
  uint8_t stageMask;           // K
  uint8_t pad45[19];
};
static_assert(sizeof(AcceptanceSignals) == 64);
static_assert(offsetof(AcceptanceSignals, pad45) == 45);

// Instance top: what it decided within the step.
struct TopSignals {
  float stepMinimum[kScoreCells];
  float stepMaximum[kScoreCells];
  float blendedIndex;
  uint8_t plausible;
  uint8_t moving;
  uint8_t blendedFlag;
  uint8_t events[kHoldOffChannels];  // hold-off inputs
  uint8_t pad102[10];
};
static_assert(sizeof(TopSignals) == 112);
static_assert(offsetof(TopSignals, pad102) == 102);

// Gear number block.
struct GearNumberSignals {
  int8_t currentGear;
  uint8_t pad1[7];
};
static_assert(sizeof(GearNumberSignals) == 8);

// Vehicle-usage block: the model signals other blocks read and the values
// of this step that the held values take at its end.
struct UsageSignals {
  float initialRatio[kGears];
  float tauRatio[kGears];        // mission: for the end-of-mission tau list
  float tauReliability[kGears];
  float referenceTorque;
  float engineTorque;
  float netEngineTorque;
  float altitudeGain;
  float filteredAltitude;
  float gradient;
  float massSample;
  float filteredMass;
  float vehicleMass;
  float rollingResistance;
  float firstPlausibleCandidate;
  float usableAltitudeSteps;
  float smoothedSpeed;
  float stopDensity;
  float elapsedSeconds;
  uint8_t firstStep;
  uint8_t altitudeUsable;
  uint8_t located;
  uint8_t steepDescent;
  uint8_t brakingFlag;
  int8_t gearCount;
  int8_t gearCountCandidate;
  int8_t gearCountCoastDown;
  uint8_t pad[384 - 4 * (3 * kGears + 15) - 8];
};
static_assert(sizeof(UsageSignals) == 384);

// Outputs of the blocks the instance top publishes; the blocks behind them
// fill every field each step.
struct AuxBrakeOutputs {
  float score;
  uint8_t scoreValid;
  uint8_t neglectEvent;
  uint8_t pad6[2];
};
static_assert(sizeof(AuxBrakeOutputs) == 8);

struct RouteContextOutputs {
  float index;
  float speedProfileIndex;
  float hillinessIndex;
  float curveIndex;
  float climateIndex;
  float endMission[6];  // end-of-mission 10 to 15: temperatures, altitudes
  float curveRadius;
  uint8_t available;
  uint8_t speedProfileAvailable;
  uint8_t hillinessAvailable;
  uint8_t curveAvailable;
  uint8_t climateAvailable;
  uint8_t pad53[11];
};
static_assert(sizeof(RouteContextOutputs) == 64);

struct LoadIndexOutputs {
  float index;
  float blendedIndex;
  uint8_t available;
  uint8_t blendedAvailable;
  uint8_t pad10[6];
};
static_assert(sizeof(LoadIndexOutputs) == 16);

struct ScoreRecord {
  float value;
  float confidence;
  uint8_t flag;
  uint8_t pad9[3];
};
static_assert(sizeof(ScoreRecord) == 12);

// List positions of the score records: record g at outputs 5g to 5g+4.
inline constexpr int kGearShiftScoreRecord = 3;  // its flag is also global 2

struct DrivingScoreOutputs {
  ScoreRecord records[kScoreRecords];
  float engineSpeedStepCount;  // mission: end-of-mission 22
  int8_t suggestedGear;
  int8_t shiftDirection;
  int8_t anticipationClass;
  int8_t stopApproachClass;
  uint8_t upDownEvent;
  uint8_t downUpEvent;
  uint8_t highEngineSpeed;
  uint8_t lowScoreWarning;
  uint8_t pad132[12];
};
static_assert(sizeof(DrivingScoreOutputs) == 144);
static_assert(offsetof(DrivingScoreOutputs, pad132) == 132);

// Gear-ratio learner: what it computes each step.
struct GearRatioSignals {
  float fitted[kGears];   // A * B^gear, 0 without a fit
  float measuredRatio;    // rad/m of the engaged gear
  float sampleEnable;     // 1.0 when this step's sample is learned
  uint8_t pad104[24];
};
static_assert(sizeof(GearRatioSignals) == 128);

// Engine consumption grid: fuel flow at 25 engine speeds x 50 torques,
// element L + 25 * j for speed breakpoint L and torque breakpoint j.
inline constexpr int kGridSpeeds = 25;
inline constexpr int kGridTorques = 50;
inline constexpr int kLevelEntries = kGridSpeeds * kGridTorques;
struct EngineMapGrid {
  float flow[kLevelEntries];
  float speedBreakpoints[kGridSpeeds];
  float torqueBreakpoints[kGridTorques];
};
static_assert(sizeof(EngineMapGrid) == 4 * 1325);

// Engine-map tables of an instance, built on its first step, with the
// work areas of the build kept beside them.
struct EngineMapTables {
  EngineMapGrid grid;
  float ccmSpeed[kEngineMapPoints];   // full-load curve, by speed
  float ccmTorque[kEngineMapPoints];
  float largestSpeed;                  // of the consumption map
  float smallestSpeed;                 // at most 1500
  float pad8508;                       // the reference torque is a usage signal
  float pointSpeed[kEngineMapPoints]; // consumption map points, sorted
  float pointTorque[kEngineMapPoints];
  float pointFlow[kEngineMapPoints];
  float levelSpeed[kLevelEntries];     // 25 levels of 50 entries
  float levelTorque[kLevelEntries];
  float levelFlow[kLevelEntries];
  float scratch[kLevelEntries];        // torques and flows of the last interpolated row
};
static_assert(sizeof(EngineMapTables) == 4 * 8328);
static_assert(offsetof(EngineMapTables, pointSpeed) == 4 * (1325 + 800 + 3));

// Coast-down table: the run's force, speed, distance and time, right-aligned
// when the vehicle stopped.
struct CoastDownTable {
  float force[kCoastDownEntries];
  float kmh[kCoastDownEntries];
  float distance[kCoastDownEntries];
  float seconds[kCoastDownEntries];
  float dropped;
};
static_assert(sizeof(CoastDownTable) == 4 * (4 * kCoastDownEntries + 1));

// Coast-down simulation of an instance with its table and their charts.
struct CoastDownRecord {
  float ratio[kGears];   // the initial gear ratios, copied every step
  CoastDownArrays run;
  float stepIndex;
  float waitCounter;
  CoastDownTable table;
  float tableScanned;
  float tableWait;
  uint8_t chart;
  uint8_t tableChart;
  uint8_t pad24122[2];
};
static_assert(sizeof(CoastDownRecord) == 24124);
static_assert(offsetof(CoastDownRecord, chart) == 24120);

// First half of the driving-score block: what its measurement blocks
// publish each step for the scores.
struct TorqueSteadinessOutputs {
  float fuelUnevenness;     // per km
  float steadyShare;        // steady-gear distance, percent
  float meanPointFuel;      // f-bar of the step
  float sampleFuel;         // f of the sample 18 steps old
  float correctedRunFuel;   // C
  float finishedRunsTerm;   // P
  uint8_t steadyFlag;
  uint8_t endOfRun;
  uint8_t pad26[6];
};
static_assert(sizeof(TorqueSteadinessOutputs) == 32);

struct BrakingShareOutputs {
  float share;  // percent, or its memory
  uint8_t pad4[4];
};
static_assert(sizeof(BrakingShareOutputs) == 8);

struct AnticipationOutputs {
  float meanScore;
  float densityIndex;
  float seconds;           // ts of the step
  uint8_t available;
  int8_t classEvent;       // -1 bad, +1 good, 0 none
  uint8_t pad14[2];
};
static_assert(sizeof(AnticipationOutputs) == 16);

struct GearHuntingOutputs {
  float upDownRate;  // per 100 km
  float downUpRate;
  uint8_t upDownEvent;
  uint8_t downUpEvent;
  uint8_t pad10[6];
};
static_assert(sizeof(GearHuntingOutputs) == 16);

// Driving-score block: the mean driving speed vm of the step and the
// gear-mode warm-up flag.
struct DrivingScoreFrameSignals {
  float meanDrivingSpeed;
  uint8_t gearModeWarmUp;
  uint8_t pad5[11];
};
static_assert(sizeof(DrivingScoreFrameSignals) == 16);

// Gear-shift advisory: the operating points one gear up and down at equal
// wheel power, their fuel flows, full-load torques and powers, the
// proposal, the confirmed, filtered and published advice, and the fuel
// saving per km.
struct GearShiftAdvisorySignals {
  float flowCurrent;    // Fc
  float flowUp;         // Fu
  float flowDown;       // Fd
  float torqueUp;       // Tu, N m
  float speedUp;        // nu, rpm
  float torqueDown;     // Td
  float speedDown;      // nd
  float fullLoad;       // Tmax at n
  float fullLoadUp;
  float fullLoadDown;
  float powerUp;        // kW
  float powerDown;
  float powerMaxUp;
  float powerMaxDown;
  float savingFactor;   // f: 1 - required saving
  float saving;         // s of the proposal
  float stepSaving;
  float savingPerKm;    // the block's output
  int8_t gearUp;
  int8_t gearDown;
  int8_t proposedGear;
  uint8_t rule;         // 1 to 4: which proposal rule matched (0: no forward gear)
  uint8_t shiftAllowed;
  uint8_t enable;
  int8_t confirmedDirection;
  int8_t confirmedGear;
  int8_t filteredDirection;
  uint8_t lowSpeedFlag;
  uint8_t highSpeedFlag;
  int8_t shiftDirection;
  int8_t suggestedGear;
  uint8_t pad85[11];
};
static_assert(sizeof(GearShiftAdvisorySignals) == 96);
static_assert(offsetof(GearShiftAdvisorySignals, pad85) == 85);

struct BrakingEnergyOutputs {
  float perKm;  // kJ/km
  uint8_t enable;
  uint8_t pad5[11];
};
static_assert(sizeof(BrakingEnergyOutputs) == 16);

// Stop approach: score 4 and the stop class event.
struct StopApproachOutputs {
  ScoreRecord score;
  int8_t classEvent;
  uint8_t pad13[3];
};
static_assert(sizeof(StopApproachOutputs) == 16);

// Driving scores of the step by score number (0 the braking group), with
// what they were formed from: the 64-bit samples of scores 2 and 3, the
// weights of the groups, the held grades, the raw confidences, the
// readiness flags and, in the mission instance, the pass-through values.
inline constexpr int kScoreNumbers = 13;
inline constexpr int kBrakingGroup = 0;
struct DrivingScoreSignals {
  double brakingShareHold;      // h2
  double brakingShareSample;    // z2
  double brakingEnergyHold;     // h3
  double brakingEnergySample;   // z3
  ScoreRecord score[kScoreNumbers];
  float meanDrivingSpeed;       // pass-through, mission
  float averageSpeed;
  float fuelPerKm;
  float totalFuel;
  float grade;                  // score 1: u
  float instant;                // score 1: s1
  float smoothed;               // score 1: y
  float brakingWeights[4];      // raw, scores 2, 5, 3, 4
  float brakingNormalised[4];
  float gearHuntingWeights[2];  // scores 8, 7
  float gearGroupWeights[3];    // none, scores 6, 9
  float topWeights[2];          // groups 10, 11
  float gradeA[3];              // scores 7, 8, 9
  float gradeB[3];
  float gearGroupA;             // qa
  float rawConfidence[4];       // scores 7, 8, 9, 11 before the latch
  uint8_t gearboxConsistent;
  uint8_t gearScoringReady;
  uint8_t movingHighGear;
  uint8_t stopAfter20;
  uint8_t steadyGear;
  uint8_t pad325[3];
};
static_assert(sizeof(DrivingScoreSignals) == 328);
static_assert(offsetof(DrivingScoreSignals, gearboxConsistent) == 320);

// Stop evaluation: what one evaluated stop was formed from (the coast
// distance of every speed sample, the approach, deceleration and
// straight-road searches, the approach chosen and its reference) and its
// results, which keep their values until the next evaluated stop; also the
// slope sine and the evaluation condition of the step.
struct StopEvaluationSignals {
  float coastDistance[kStopWindow];  // C[k], m
  float rollingResistance;           // N
  float gearCount;                   // start gear of the profile, 1 to 100
  float engineInertia;               // kg m^2
  float count;                       // evaluated stops
  float score;                       // not limited
  float weight;
  float fuelSum;                     // litres over the evaluated stops
  float approachCount;               // within coasting reach
  float approachFuel;
  float approachSpeed;
  float approachDistance;
  float decelerationCount;
  float decelerationSpeed;
  float startSpeed;                  // vs0, km/h
  float samples;                     // N, speed-dependent length
  float windowFuel;                  // over the N samples
  float straightCount;
  float straightFuel;
  float straightDistance;
  float distanceLimit;               // m
  float duration;                    // of the chosen approach, steps
  float fuel;                        // its sum of fuel-rate samples
  float litres;                      // E
  float reference;                   // r, litres
  float slopeSine;
  int8_t stopClass;
  uint8_t wholeWindow;
  uint8_t evaluationCondition;
  uint8_t pad431[17];
};
static_assert(sizeof(StopEvaluationSignals) == 448);
static_assert(offsetof(StopEvaluationSignals, stopClass) == 428);

inline constexpr uint32_t kSignalOffFrame = 0;
inline constexpr uint32_t kSignalOffMissionTop = 64;
inline constexpr uint32_t kSignalOffTripTop = 1088;
inline constexpr uint32_t kSignalOffAcceptance = 1600;
inline constexpr uint32_t kSignalOffTop = 1728;
inline constexpr uint32_t kSignalOffGearNumber = 1952;
inline constexpr uint32_t kSignalOffUsage = 1968;
inline constexpr uint32_t kSignalOffAuxBrake = 2736;
inline constexpr uint32_t kSignalOffRouteContext = 2752;
inline constexpr uint32_t kSignalOffLoadIndex = 2880;
inline constexpr uint32_t kSignalOffDrivingScore = 2912;
inline constexpr uint32_t kSignalOffGearRatios = 3200;
inline constexpr uint32_t kSignalOffEngineMaps = 3456;
inline constexpr uint32_t kSignalOffCoastDown = 70080;
inline constexpr uint32_t kSignalOffTorqueSteadiness = 118328;
inline constexpr uint32_t kSignalOffBrakingShare = 118392;
inline constexpr uint32_t kSignalOffAnticipation = 118408;
inline constexpr uint32_t kSignalOffGearHunting = 118440;
inline constexpr uint32_t kSignalOffDrivingScoreFrame = 118472;
inline constexpr uint32_t kSignalOffGearShiftAdvisory = 118504;
inline constexpr uint32_t kSignalOffBrakingEnergy = 118696;
inline constexpr uint32_t kSignalOffStopApproach = 118728;
inline constexpr uint32_t kSignalOffDrivingScoreSignals = 118760;
inline constexpr uint32_t kSignalOffStopEvaluation = 119416;
inline constexpr uint32_t kSignalUsed = 120312;
static_assert(kSignalUsed <= kSignalBlockSize, "the signal block holds every block's signals");

struct SignalBlock {
  FrameSignals frame;
  MissionTopSignals missionTop;
  TripTopSignals tripTop;
  AcceptanceSignals acceptance[kInstances];
  TopSignals top[kInstances];
  GearNumberSignals gearNumber[kInstances];
  UsageSignals usage[kInstances];
  AuxBrakeOutputs auxBrake[kInstances];
  RouteContextOutputs routeContext[kInstances];
  LoadIndexOutputs loadIndex[kInstances];
  DrivingScoreOutputs drivingScore[kInstances];
  GearRatioSignals gearRatios[kInstances];
  EngineMapTables engineMaps[kInstances];
  CoastDownRecord coastDown[kInstances];
  TorqueSteadinessOutputs torqueSteadiness[kInstances];
  BrakingShareOutputs brakingShare[kInstances];
  AnticipationOutputs anticipation[kInstances];
  GearHuntingOutputs gearHunting[kInstances];
  DrivingScoreFrameSignals drivingScoreFrame[kInstances];
  GearShiftAdvisorySignals gearShiftAdvisory[kInstances];
  BrakingEnergyOutputs brakingEnergy[kInstances];
  StopApproachOutputs stopApproach[kInstances];
  DrivingScoreSignals scores[kInstances];
  StopEvaluationSignals stopEvaluation[kInstances];
  uint8_t reserved[kSignalBlockSize - kSignalUsed];
};
static_assert(sizeof(SignalBlock) == kSignalBlockSize);
static_assert(offsetof(SignalBlock, frame) == kSignalOffFrame);
static_assert(offsetof(SignalBlock, missionTop) == kSignalOffMissionTop);
static_assert(offsetof(SignalBlock, tripTop) == kSignalOffTripTop);
static_assert(offsetof(SignalBlock, acceptance) == kSignalOffAcceptance);
static_assert(offsetof(SignalBlock, top) == kSignalOffTop);
static_assert(offsetof(SignalBlock, gearNumber) == kSignalOffGearNumber);
static_assert(offsetof(SignalBlock, usage) == kSignalOffUsage);
static_assert(offsetof(SignalBlock, auxBrake) == kSignalOffAuxBrake);
static_assert(offsetof(SignalBlock, routeContext) == kSignalOffRouteContext);
static_assert(offsetof(SignalBlock, loadIndex) == kSignalOffLoadIndex);
static_assert(offsetof(SignalBlock, drivingScore) == kSignalOffDrivingScore);
static_assert(offsetof(SignalBlock, gearRatios) == kSignalOffGearRatios);
static_assert(offsetof(SignalBlock, engineMaps) == kSignalOffEngineMaps);
static_assert(offsetof(SignalBlock, coastDown) == kSignalOffCoastDown);
static_assert(offsetof(SignalBlock, torqueSteadiness) == kSignalOffTorqueSteadiness);
static_assert(offsetof(SignalBlock, brakingShare) == kSignalOffBrakingShare);
static_assert(offsetof(SignalBlock, anticipation) == kSignalOffAnticipation);
static_assert(offsetof(SignalBlock, gearHunting) == kSignalOffGearHunting);
static_assert(offsetof(SignalBlock, drivingScoreFrame) == kSignalOffDrivingScoreFrame);
static_assert(offsetof(SignalBlock, gearShiftAdvisory) == kSignalOffGearShiftAdvisory);
static_assert(offsetof(SignalBlock, brakingEnergy) == kSignalOffBrakingEnergy);
static_assert(offsetof(SignalBlock, stopApproach) == kSignalOffStopApproach);
static_assert(offsetof(SignalBlock, scores) == kSignalOffDrivingScoreSignals);
static_assert(offsetof(SignalBlock, stopEvaluation) == kSignalOffStopEvaluation);
static_assert(offsetof(SignalBlock, reserved) == kSignalUsed);

}  // namespace tqv
