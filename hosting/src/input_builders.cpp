// The algorithm input builders and the fetch of acquired signal values.
#include "input_builders.h"

#include <algo/algo_common.h>
#include <platform/clock.h>
#include <tqv/ids.h>

#include <cstddef>
#include <cstring>
#include <new>

using hu::algo::SaturatingCast;

namespace {

// The widest raw value each slot takes: 4 bytes for the integer slots, 8
// for the double.
constexpr LONG kMaxIntegerBits = 32;
constexpr LONG kMaxDoubleBits = 64;

// The offset is the one MapDataType took with offsetof, so the same code can reach a slot of any
// type. The result points into the element itself and lasts as long as the element stays in place.
BYTE* Slot(VarX* element, size_t offset) { return reinterpret_cast<BYTE*>(element) + offset; }

// Puts the lowest byte first: 34 12 (hex) with a count of 2 gives 0x1234. Stopping at four bytes
// keeps the shift below the 32 bits of the word, whatever count is passed.
uint32_t ReadLe(const BYTE* bytes, DWORD count) {
  uint32_t value = 0;
  for (DWORD i = 0; i < count && i < 4; ++i) value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return value;
}

uint64_t ReadLe64(const BYTE* bytes, DWORD count) {
  uint64_t value = 0;
  for (DWORD i = 0; i < count && i < 8; ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return value;
}

// Integer values are stored as a whole 32-bit word from the slot on, so the
// bytes behind a 16-bit slot hold the high half.
void WriteWord(BYTE* slot, uint32_t word) {
  // Shifting fixes the byte order independently of the processor. Four bytes are written even for
  // a smaller slot, so -2 becomes FE FF FF FF and a 16-bit slot reads 0xFFFE.
  for (int i = 0; i < 4; ++i) slot[i] = static_cast<BYTE>(word >> (8 * i));
}

// Copies bytes because the slot is a plain byte pointer; reading or writing it through a double
// pointer would need alignment and type guarantees that it does not give.
void WriteDouble(BYTE* slot, double value) { std::memcpy(slot, &value, sizeof value); }
double ReadDouble(const BYTE* slot) {
  double value;
  std::memcpy(&value, slot, sizeof value);
  return value;
}

// Starts an element: cleared, identifier, type code, valid flag 0.
bool StartElement(VarX* element, LONG id, LONG dataType, DataTypeMapping* mapping) {
  *element = VarX{};
  // The element is already cleared here, so an unknown type leaves it all zero rather than with
  // old contents.
  if (!MapDataType(dataType, mapping)) return false;
  element->signalId = static_cast<uint32_t>(id);
  element->typeCode = mapping->typeCode;
  return true;
}

// Zero bits are allowed and mean that GetSigValue does no scaling. A length of 33 passes for a
// double and is refused for the integer types.
bool BitLengthFits(LONG bits, DWORD typeCode) {
  return bits >= 0 && bits <= (typeCode == TYPE_VAL_DOUBLE ? kMaxDoubleBits : kMaxIntegerBits);
}

}  // namespace

// The last number is the size requested from acquisition, which is 4 bytes even for the 8-bit and
// 16-bit types. An unknown type leaves the mapping untouched, and the list builders then fail as a
// whole.
bool MapDataType(LONG dataType, DataTypeMapping* mapping) {
  switch (dataType) {
    case kDataTypeBool: *mapping = {TYPE_VAL_UINT8, offsetof(VarX, valU8), 4}; return true;
    case kDataTypeInt: *mapping = {TYPE_VAL_UINT16, offsetof(VarX, valU16), 4}; return true;
    case kDataTypeUint: *mapping = {TYPE_VAL_UINT32, offsetof(VarX, valU32), 4}; return true;
    case kDataTypeDouble: *mapping = {TYPE_VAL_DOUBLE, offsetof(VarX, valDouble), 8}; return true;
    default: return false;
  }
}

// ---- counting and allocating -----------------------------------------------------------------

DWORD CountInputItems(const AlgoInputSlot* first) {
  DWORD count = 0;
  for (; first != nullptr; first = first->next) ++count;
  return count;
}

DWORD CountOutputItems(const AlgoOutputNode* first) {
  DWORD count = 0;
  for (; first != nullptr; first = first->next) ++count;
  return count;
}

DWORD CountParameterItems(const AlgoParameterNode* first) {
  // An identifier of 0 in the first node marks an empty list. The test covers the head alone; a
  // later node with identifier 0 is counted.
  if (first == nullptr || first->id == 0) return 0;
  DWORD count = 0;
  for (; first != nullptr; first = first->next) ++count;
  return count;
}

DWORD CountTauValues(const TauSetting (&items)[kTauSlots]) {
  DWORD count = 0;
  for (const TauSetting& item : items) {
    if (item.kind == kTauGearboxRatios || item.kind == kTauRatioReliability) count += item.count;
    // A gear count takes one element and only when valid. With two tables of 24 values the total
    // is 49.
    if (item.kind == kTauGearCount && item.valid != 0) count += 1;
  }
  return count;
}

DWORD CountMapRows(const EngineMapSetting* map) { return map != nullptr ? static_cast<DWORD>(map->rows.size()) : 0; }

// Sizes a list before a builder fills it. The builders never resize it, which keeps pointers into
// it usable; a failed allocation leaves it empty, and they refuse an empty list.
bool AllocateVarXList(DWORD count, std::vector<VarX>* list) {
  try {
    list->assign(count, VarX{});
    return true;
  } catch (const std::bad_alloc&) {
    list->clear();
    return false;
  }
}

// ---- builders --------------------------------------------------------------------------------

bool BuildInputList(const AlgoInputSlot* first, std::vector<VarX>* list, std::vector<AlgoSignalRequest>* requests) {
  if (first == nullptr || list == nullptr || list->empty() || requests == nullptr) return false;
  requests->clear();
  try {
    // Each item adds at most one request, so this room is enough and push_back below cannot
    // allocate outside the try block.
    requests->reserve(list->size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  size_t index = 0;
  for (const AlgoInputSlot* item = first; item != nullptr && index < list->size(); item = item->next, ++index) {
    VarX* element = &(*list)[index];
    DataTypeMapping mapping;
    if (!StartElement(element, item->id, item->dataType, &mapping)) return false;
    // The index still moves on, so the dummy keeps its place in the list with identifier and type
    // set.
    if (item->id >= kFirstDummyId && item->id <= kLastDummyId) continue;  // value 0, never requested
    if (!BitLengthFits(item->length, mapping.typeCode)) return false;
    AlgoSignalRequest request{};
    request.request.id = SIGNAL_ID_BASE + static_cast<DWORD>(item->id);
    // Points into the list, so the list must not be resized or destroyed while the requests are in
    // use.
    request.request.buffer = Slot(element, mapping.slotOffset);
    request.request.third = 0;
    request.request.size = mapping.requestSize;
    request.varX = element;
    request.bitLength = static_cast<DWORD>(item->length);
    request.offset = item->offset;
    request.factor = item->factor;
    request.minimum = item->min;
    request.maximum = item->max;
    request.typeCode = mapping.typeCode;
    requests->push_back(request);
  }
  return true;
}

bool BuildOutputList(const AlgoOutputNode* first, std::vector<VarX>* list) {
  if (list == nullptr || list->empty()) return false;
  size_t index = 0;
  for (const AlgoOutputNode* item = first; item != nullptr && index < list->size(); item = item->next, ++index) {
    DataTypeMapping mapping;
    if (!StartElement(&(*list)[index], item->id, item->dataType, &mapping)) return false;
  }
  return true;
}

bool BuildParameterList(const AlgoParameterNode* first, std::vector<VarX>* list) {
  if (list == nullptr || list->empty()) return false;
  size_t index = 0;
  for (const AlgoParameterNode* item = first; item != nullptr && index < list->size(); item = item->next, ++index) {
    VarX* element = &(*list)[index];
    DataTypeMapping mapping;
    if (!StartElement(element, item->id, item->dataType, &mapping)) return false;
    const double value = item->value;
    switch (mapping.typeCode) {
      case TYPE_VAL_UINT8: WriteWord(Slot(element, mapping.slotOffset), item->value != 0.0f ? 1 : 0); break;
      case TYPE_VAL_UINT16:
        // The signed step keeps negative values: -1 is stored as 0xFFFFFFFF.
        WriteWord(Slot(element, mapping.slotOffset), static_cast<uint32_t>(SaturatingCast<int32_t>(value)));
        break;
      case TYPE_VAL_UINT32: WriteWord(Slot(element, mapping.slotOffset), SaturatingCast<uint32_t>(value)); break;
      default: element->valDouble = value; break;
    }
  }
  return true;
}

bool BuildTauList(const TauSetting (&items)[kTauSlots], std::vector<VarX>* list) {
  if (list == nullptr || list->empty()) return false;
  // The tables are filled with exactly 24 values each: any other count is
  // refused before anything is written.
  for (const TauSetting& item : items) {
    const bool table = item.kind == kTauGearboxRatios || item.kind == kTauRatioReliability;
    if (table && item.count != kTauTableValues) return false;
    // Matches CountTauValues, which reserves no element for an invalid gear count.
    if (item.kind == kTauGearCount && item.valid == 0) return false;
  }
  for (const TauSetting& item : items) {
    size_t first = 0;
    DWORD values = 0;
    if (item.kind == kTauGearCount) {
      // Positions are fixed whatever the order of the items: gear count at 0, ratios at 1 to 24,
      // reliability at 25 to 48.
      first = 0;
      values = 1;
    } else if (item.kind == kTauGearboxRatios) {
      first = 1;
      values = kTauTableValues;
    } else if (item.kind == kTauRatioReliability) {
      first = 1 + kTauTableValues;
      values = kTauTableValues;
    } else {
      continue;  // another group
    }
    if (first + values > list->size()) return false;
    for (DWORD i = 0; i < values; ++i) {
      VarX& element = (*list)[first + i];
      element = VarX{};
      // All values of a table share one identifier, so their position alone tells them apart.
      element.signalId = static_cast<uint32_t>(item.id);
      element.typeCode = TYPE_VAL_DOUBLE;
      element.valDouble = item.kind == kTauGearCount ? item.value : item.values[i];
    }
  }
  return true;
}

bool BuildEngineMap(const EngineMapSetting* map, size_t columns, EngineMapArrays* arrays) {
  const DWORD count = CountMapRows(map);
  if (count == 0 || arrays == nullptr) return false;
  try {
    arrays->speed.assign(count, 0.0);
    arrays->torque.assign(count, 0.0);
    // With any column count other than 3 the consumption array stays empty, and the third value of
    // a row is not read.
    arrays->consumption.assign(columns == 3 ? count : 0, 0.0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (DWORD i = 0; i < count; ++i) {
    const EngineMapRow& row = map->rows[i];
    arrays->speed[i] = static_cast<double>(static_cast<uint32_t>(row[0]));
    arrays->torque[i] = static_cast<double>(static_cast<uint32_t>(row[1]));
    if (columns == 3) arrays->consumption[i] = static_cast<double>(static_cast<uint32_t>(row[2]));
  }
  // Set last, so a failed build leaves the former count.
  arrays->count = count;
  return true;
}

// ---- fetching -------------------------------------------------------------------------------

DWORD GetSigValue(AlgoSignalRequest* request, DWORD* noData, FxCallback callback) {
  if (request == nullptr || callback == nullptr || request->request.buffer == nullptr) return 0;
  const DWORD answer = callback(FX_DACQ_GET_SIGNALVALUE, &request->request);
  // The flag is set here but never cleared, so the caller must zero it before a round of fetches.
  if (answer == TM_ERR_NO_DATA) {
    if (noData != nullptr) *noData = 1;
    return 0;
  }
  if (answer != TM_SUCCESS) return 0;

  const DWORD type = request->typeCode;
  if (type != TYPE_VAL_UINT8 && type != TYPE_VAL_UINT16 && type != TYPE_VAL_UINT32 && type != TYPE_VAL_DOUBLE) {
    return 0;
  }
  if (request->bitLength == 0) return 1;  // the bytes stay as acquisition delivered them

  auto* slot = static_cast<BYTE*>(request->request.buffer);
  // Rounds up to whole bytes: 12 bits read 2 bytes.
  const DWORD bytes = (request->bitLength + 7) / 8;
  const LONG signal = static_cast<LONG>(request->request.id - SIGNAL_ID_BASE);
  switch (type) {
    case TYPE_VAL_UINT8:
      // Keeps the first byte and clears the three behind it; factor and offset are not applied to
      // this type.
      WriteWord(slot, slot[0]);
      break;
    case TYPE_VAL_UINT16: {
      // Zero-extended into a signed raw value.
      const auto raw = static_cast<int32_t>(ReadLe(slot, bytes));
      // A raw value of 100 with factor 0.5 and offset -10 gives 40, which replaces the raw bytes
      // in the same slot.
      const double value = static_cast<double>(raw) * 1.0 * request->factor + request->offset;
      WriteWord(slot, static_cast<uint32_t>(SaturatingCast<int32_t>(value)));
      break;
    }
    case TYPE_VAL_UINT32: {
      const uint32_t raw = ReadLe(slot, bytes);
      const double value = static_cast<double>(raw) * 1.0 * request->factor + request->offset;
      WriteWord(slot, SaturatingCast<uint32_t>(value));
      break;
    }
    default:
      // Signals in this range arrive as a double already; the others arrive as a raw integer of up
      // to 8 bytes and are converted first.
      if (signal >= kFirstDoubleSignal && signal <= kLastDoubleSignal) {
        WriteDouble(slot, ReadDouble(slot) * request->factor + request->offset);
      } else {
        const uint64_t raw = ReadLe64(slot, bytes);
        WriteDouble(slot, static_cast<double>(raw) * 1.0 * request->factor + request->offset);
      }
      break;
  }
  return 1;
}

void RefillInputs(std::vector<AlgoSignalRequest>& requests, FxCallback callback, DWORD hourLimit,
                  HourOfDayClock* clock, DWORD* noData) {
  for (const AlgoSignalRequest& request : requests) {
    // The callback gets a pointer to the request and could change it; the copy keeps the stored
    // request intact for the next round. Its buffer still points into the list, so the value lands
    // there.
    AlgoSignalRequest copy = request;
    VarX* element = request.varX;
    if (GetSigValue(&copy, noData, callback) == 1) {
      element->valid = 1;
      continue;
    }
    const LONG id = static_cast<LONG>(request.request.id - SIGNAL_ID_BASE);
    // Host values are a fallback, reached when acquisition gave nothing for the signal.
    if (id < kFirstHostValueId || id > kLastHostValueId) {
      element->valid = 0;  // the slot keeps what it held
    } else if (id == kTimeMissionId) {
      // Milliseconds since system start; the 32-bit counter wraps to 0 after about 49.7 days.
      element->valDouble = static_cast<double>(GetTickCount());
      element->valid = 1;
    } else if (id == kHoursOfDayId) {
      // The hour is cached between clock reads. With a limit of 3 the first pass reads it, the
      // next three count up to 3, and the fifth reads again; a limit of 0 reads it on each pass.
      if (!clock->read || clock->counter == hourLimit) {
        SYSTEMTIME now;
        // Gives UTC, not local time.
        GetSystemTime(&now);
        clock->hour = now.wHour;
        clock->read = true;
        clock->counter = 0;
      } else {
        ++clock->counter;
      }
      WriteWord(reinterpret_cast<BYTE*>(&element->valU32), clock->hour);
      element->valid = 1;
    }
  }
}
