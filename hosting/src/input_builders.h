// The algorithm input builders: the VarX lists of the two algorithm
// libraries built from the configuration items (function 17 / 18) when a
// module is configured, the requests through which each input is fetched,
// and the fetch-and-convert of acquired signal values before every step.
// Used by the driving-style module and the driver-attention module; the
// builders run on the configuring thread, GetSigValue and RefillInputs on
// the sampler's thread (no allocation there).
#pragma once

#include <algo/algo_types.h>
#include <platform/types.h>
#include <tqv/config_records.h>
#include <tqv/framework.h>
#include <tqv/shared_types.h>

#include <cstdint>
#include <vector>

// One requested input: a SignalValueRequest for function 0 whose buffer is
// the value slot of the input's VarX, and how to turn the raw value that
// acquisition writes there into the input's value.
struct AlgoSignalRequest {
  SignalValueRequest request;  // id 1200 + configuration id, the slot, 0, the slot's size (4 or 8)
  VarX* varX;                  // the input's element
  DWORD bitLength;
  double offset;
  double factor;
  double minimum;  // carried, not used
  double maximum;  // carried, not used
  DWORD typeCode;  // TYPE_VAL_*
};

// Configuration identifiers the host fills itself.
inline constexpr LONG kFirstDummyId = 10000;   // 10000 to 10099: never requested, value 0
inline constexpr LONG kLastDummyId = 10099;
inline constexpr LONG kFirstHostValueId = 10100;  // 10100 to 10199: requested like others
inline constexpr LONG kLastHostValueId = 10199;
inline constexpr LONG kTimeMissionId = 10100;  // else the millisecond tick
inline constexpr LONG kTimeTripId = 10101;     // else left as it is
inline constexpr LONG kHoursOfDayId = 10103;   // else the hour of the UTC clock

// Signal indexes whose value acquisition delivers as a double already.
inline constexpr LONG kFirstDoubleSignal = 151;
inline constexpr LONG kLastDoubleSignal = 200;

// The groups of the three tau items and their place in the tau list.
inline constexpr LONG kTauGearCount = 9032;        // element 0
inline constexpr LONG kTauGearboxRatios = 9001;    // elements 1 to 24
inline constexpr LONG kTauRatioReliability = 9031;  // elements 25 to 48
inline constexpr DWORD kTauTableValues = 24;

// Where a configured data type (kDataTypeBool ... kDataTypeDouble) puts its value.
struct DataTypeMapping {
  DWORD typeCode;     // TYPE_VAL_*
  size_t slotOffset;  // of the value slot within the VarX
  DWORD requestSize;  // bytes function 0 may write there
};
[[nodiscard]] bool MapDataType(LONG dataType, DataTypeMapping* mapping);

// ---- counting and allocating, per item kind -------------------------------------------------
[[nodiscard]] DWORD CountInputItems(const AlgoInputSlot* first);
[[nodiscard]] DWORD CountOutputItems(const AlgoOutputNode* first);
// The filler's first node counts only when it was filled (identifier not 0).
[[nodiscard]] DWORD CountParameterItems(const AlgoParameterNode* first);
// The values of the ratio and reliability tables, and 1 for a read gear count.
[[nodiscard]] DWORD CountTauValues(const TauSetting (&items)[kTauSlots]);
[[nodiscard]] DWORD CountMapRows(const EngineMapSetting* map);

// A zeroed list of count elements (none for 0); false when out of memory.
[[nodiscard]] bool AllocateVarXList(DWORD count, std::vector<VarX>* list);

// ---- builders: false on a missing list or configuration, or an item they refuse ----------------
// Inputs in item order, valid flag 0; a request per input outside the dummy
// identifiers. Refuses an unknown data type and a bit length the raw value
// cannot hold (above 32 for BOOL, INT and UINT, above 64 for DOUBLE).
[[nodiscard]] bool BuildInputList(const AlgoInputSlot* first, std::vector<VarX>* list,
                                  std::vector<AlgoSignalRequest>* requests);
[[nodiscard]] bool BuildOutputList(const AlgoOutputNode* first, std::vector<VarX>* list);
// Values converted from the item's float: BOOL 1 unless 0.0, INT and UINT
// truncated toward zero (saturated, NaN 0), DOUBLE widened.
[[nodiscard]] bool BuildParameterList(const AlgoParameterNode* first, std::vector<VarX>* list);
// The gear count, 24 ratios and 24 reliabilities, type DOUBLE; refuses a
// table whose value count is not 24 and an item without its value.
[[nodiscard]] bool BuildTauList(const TauSetting (&items)[kTauSlots], std::vector<VarX>* list);

// An engine map as parallel arrays of doubles (engine speed, torque and,
// for the consumption map, consumption), from rows of 32-bit unsigned values.
struct EngineMapArrays {
  std::vector<double> speed;
  std::vector<double> torque;
  std::vector<double> consumption;
  DWORD count = 0;
};
// columns 3 (consumption map) or 2 (torque curve); false for an empty map.
[[nodiscard]] bool BuildEngineMap(const EngineMapSetting* map, size_t columns, EngineMapArrays* arrays);

// ---- fetching -----------------------------------------------------------------------------------
// Fetches one input by function 0 and converts it in place: 1 when the
// value is in the element's slot, 0 otherwise (1175 raises *noData when given).
[[nodiscard]] DWORD GetSigValue(AlgoSignalRequest* request, DWORD* noData, FxCallback callback);

// The clock of "Hours of Day" for one sampler run: read at the first sample
// and whenever the counter reaches the sampler's limit.
struct HourOfDayClock {
  bool read = false;
  DWORD counter = 0;
  DWORD hour = 0;
};

// How many samples a sampler delivers the kept hour before it reads the
// clock again: the driving-style sampler steps once a second, the
// driver-attention sampler every 40 ms.
inline constexpr DWORD kTqvHourOfDayLimit = 60;
inline constexpr DWORD kVkrHourOfDayLimit = 1500;

// Refills every requested input before a step, in list order; inputs not
// answered become invalid, except the host's own values.
void RefillInputs(std::vector<AlgoSignalRequest>& requests, FxCallback callback, DWORD hourLimit,
                  HourOfDayClock* clock, DWORD* noData);
