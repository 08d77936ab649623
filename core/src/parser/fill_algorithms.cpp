// Settings of the two algorithms and the driving-style information:
// functions 17, 18, 24, 25, 26, 27 and 48.
#include <tqv/parser_module.h>

#include "filler_lists.h"
#include "setting_readings.h"

#include <tqv/ids.h>

using namespace parser_texts;

namespace {

constexpr LONG kTqvInputs = 9502;
// The order is significant: TqvConnectionIndex turns position i into index 1 + i, and
// FillTQVSetting uses that index to pick the matching output connection.
constexpr LONG kTqvOutputs[] = {9510, 9511, 9512, 9513};
constexpr LONG kTqvParameters = 9514;
constexpr LONG kVkrInputs = 9504;
constexpr LONG kVkrOutputs = 9505;

constexpr LONG kPqmTable = 9016;
constexpr LONG kMtmTable = 9017;
constexpr LONG kTauGearRatios = 9001;
constexpr LONG kTauRatioReliability = 9031;
constexpr LONG kTauGearCount = 9032;

// Identifier ranges of a connection parameter's source.
constexpr LONG kLastSignalId = 100;
// Each of these limits is inclusive, and ResolveInput tests them in ascending order. Messages are
// therefore 101 to 150, GPS signals 151 to 200 and auxiliary signals 201 to 299.
constexpr LONG kLastMessageId = 150;
constexpr LONG kLastGpsId = 200;
constexpr LONG kLastAuxId = 299;
// Identifiers from 300 to 9999 lie between the auxiliary and the special range and have no source,
// so ResolveInput rejects them.
constexpr LONG kFirstSpecialId = 10000;
constexpr LONG kLastSpecialId = 10199;
constexpr LONG kDummyBool = 10003;

struct SpecialValue {
  LONG id;
  const wchar_t* name;
  LONG dataType;
};
// The range is wider than this table. For example, 10102 passes IsSpecial but has no entry, so
// FindSpecial returns null and the identifier cannot be resolved.
constexpr SpecialValue kSpecialValues[] = {
    {10000, L"DUMMY_DOUBLE", kDataTypeDouble}, {10001, L"DUMMY_UINT", kDataTypeUint},
    {10002, L"DUMMY_INT", kDataTypeInt},       {kDummyBool, L"DUMMY_BOOL", kDataTypeBool},
    {10100, L"TimeMission", kDataTypeDouble},  {10101, L"TimeTrip", kDataTypeDouble},
    {10103, L"Hours of Day", kDataTypeUint},
};

bool IsSpecial(LONG id) { return id >= kFirstSpecialId && id <= kLastSpecialId; }

const SpecialValue* FindSpecial(LONG id) {
  for (const SpecialValue& value : kSpecialValues) {
    if (value.id == id) return &value;
  }
  return nullptr;
}

// Works on any linked row type with `id` and `next`, which lets the signal table and the vehicle
// parameters share it. The first row with the identifier wins, and an empty list gives null.
template <class Row>
const Row* FindRow(const Row* rows, LONG id) {
  for (; rows != nullptr; rows = rows->next) {
    if (rows->id == id) return rows;
  }
  return nullptr;
}

// A template because signal, GPS and auxiliary rows are different types with the same four scaling
// fields. Length is left to the caller, as auxiliary inputs do not take one.
template <class Row>
void TakeScaling(AlgoInputSlot* slot, const Row& row) {
  slot->offset = row.offset;
  slot->factor = row.factor;
  slot->min = row.min;
  slot->max = row.max;
}

// Resolves one input parameter against the signal table and the special
// values; false when it has no source (it is then skipped).
bool ResolveInput(const InputDataConfigContent& table, const ConnectionParameter& parameter, bool knowsDummyBool,
                  AlgoInputSlot* slot) {
  LONG id = parameter.id;
  *slot = AlgoInputSlot{};
  slot->id = id;
  // The connection's own data type holds for signals, messages, GPS and auxiliary inputs. A
  // special value replaces it further down with the type from kSpecialValues.
  slot->dataType = parameter.dataType;
  if (id <= kLastSignalId) {
    const CanSignalDefinition* row = FindRow(table.signals, id);
    if (row == nullptr) return false;
    slot->length = row->length;
    TakeScaling(slot, *row);
    return true;
  }
  // A message only has to exist. No length or scaling is taken from it, so those slot fields keep
  // their defaults.
  if (id <= kLastMessageId) return FindRow(table.messages, id) != nullptr;
  if (id <= kLastGpsId) {
    const GpsSignalDefinition* row = FindRow(table.gpsSignals, id);
    if (row == nullptr) return false;
    slot->length = row->length;
    TakeScaling(slot, *row);
    return true;
  }
  if (id <= kLastAuxId) {
    const AuxSignalDefinition* row = FindRow(table.auxSignals, id);
    if (row == nullptr) return false;
    TakeScaling(slot, *row);
    return true;
  }
  const SpecialValue* special = IsSpecial(id) ? FindSpecial(id) : nullptr;
  // DUMMY_BOOL depends on the caller: FillTQVSetting passes true and gets a slot for 10003, while
  // FillVKRSetting passes false and has it skipped.
  if (special == nullptr || (!knowsDummyBool && id == kDummyBool)) return false;
  CopyXmlText(slot->name, special->name);
  slot->dataType = special->dataType;
  return true;
}

void TakeName(SettingsConnection* into, const ConnectionItem& connection) {
  CopyXmlText(into->name, connection.idd);
  into->id = connection.id;
}

// Slots follow the order of the connection's parameters, without gaps for the skipped ones. False
// means that no slot could be appended, not that an input was unresolved.
bool FillInputs(const InputDataConfigContent& table, const ConnectionItem& connection, bool knowsDummyBool,
                SettingsConnection* into) {
  TakeName(into, connection);
  ListAppender<AlgoInputSlot> slots(into->firstInput);
  for (const ConnectionParameter* p = connection.parameters; p != nullptr; p = p->next) {
    // Resolving into a local first keeps a parameter without a source from leaving an empty slot
    // in the list.
    AlgoInputSlot resolved;
    if (!ResolveInput(table, *p, knowsDummyBool, &resolved)) continue;
    AlgoInputSlot* slot = slots.Append();
    if (slot == nullptr) return false;
    *slot = resolved;
  }
  return true;
}

// Output nodes; with `special`, a special identifier takes the table's
// name and data type and an unknown one is skipped.
bool FillOutputs(const ConnectionItem& connection, bool special, SettingsConnection* into) {
  TakeName(into, connection);
  ListAppender<AlgoOutputNode> nodes(into->firstOutput);
  for (const ConnectionParameter* p = connection.parameters; p != nullptr; p = p->next) {
    // Null here has two meanings: an ordinary output, which keeps its own name and type, or an
    // unlisted special identifier. The next line sorts out the second case.
    const SpecialValue* value = special && IsSpecial(p->id) ? FindSpecial(p->id) : nullptr;
    if (special && IsSpecial(p->id) && value == nullptr) continue;
    AlgoOutputNode* node = nodes.Append();
    if (node == nullptr) return false;
    node->id = p->id;
    CopyXmlText(node->name, value != nullptr ? value->name : p->itemType);
    node->dataType = value != nullptr ? value->dataType : p->dataType;
  }
  return true;
}

// Joins two lists by identifier: the connection decides which parameters are wanted and in what
// order, and the vehicle list supplies name and value. If nothing matches, the result is still
// true and the first record is not written.
bool FillParameters(const VehicleParameter* vehicle, const ConnectionItem& connection, AlgoParameterNode* first) {
  ChainFiller<AlgoParameterNode> chain(first);
  for (const ConnectionParameter* p = connection.parameters; p != nullptr; p = p->next) {
    const VehicleParameter* parameter = FindRow(vehicle, p->id);
    // The lookup has to come before chain.Next, otherwise a parameter unknown to the vehicle would
    // use up a node.
    if (parameter == nullptr) continue;
    AlgoParameterNode* node = chain.Next();
    if (node == nullptr) return false;
    node->id = p->id;
    CopyXmlText(node->vehicleName, parameter->idd);
    CopyXmlText(node->itemName, p->itemType);
    node->dataType = p->dataType;
    node->value = parameter->value;
  }
  return true;
}

// What the driving-style settings need to be complete.
struct TqvFound {
  bool connections[6] = {};  // 9502, 9510 to 9513, 9514
  bool pqmRows = false;
  bool gearCount = false;
  bool gearRatios = false;
  bool ratioReliability = false;
  bool Complete() const {
    for (bool found : connections) {
      if (!found) return false;
    }
    return pqmRows && gearCount && gearRatios && ratioReliability;
  }
};

// The index of a driving-style connection in TqvFound::connections, or -1.
int TqvConnectionIndex(LONG id) {
  if (id == kTqvInputs) return 0;
  // For example, 9512 is at position 2 and gives index 3, which FillTQVSetting turns back into
  // outputs[2], the connection for 9512.
  for (int i = 0; i < 4; ++i) {
    if (id == kTqvOutputs[i]) return 1 + i;
  }
  return id == kTqvParameters ? 5 : -1;
}

// Fills one slot and records in `found` whether the text could be read. Any other identifier
// leaves the slot as FillTQVSetting reset it.
void FillTau(const TauParameter& parameter, TauSetting* slot, TqvFound* found) {
  LONG id = parameter.id;
  if (id != kTauGearRatios && id != kTauRatioReliability && id != kTauGearCount) return;
  CopyXmlText(slot->name, parameter.idd);
  slot->id = id;
  slot->kind = id;
  // The gear count is a single number and goes to `value`; the other two identifiers carry lists
  // and go to `values` with their `count`.
  if (id == kTauGearCount) {
    slot->valid = ReadTauValue(parameter.text, &slot->value) ? 1 : 0;
    found->gearCount = slot->valid != 0;
    return;
  }
  bool read = ReadTauList(parameter.text, slot->values, &slot->count);
  (id == kTauGearRatios ? found->gearRatios : found->ratioReliability) = read;
}

// One node per item of an information list, the caller's record first;
// 1177 for an empty list.
template <class Node, class Item, class Copy>
DWORD CopyInfoList(const Item* items, Node* first, Copy copy) {
  // A null target and an empty list return different codes, so a caller can tell its own mistake
  // from missing configuration. A node that cannot be had returns the same code as an empty list.
  if (first == nullptr) return TM_ERR_MISSING_ARGUMENT;
  if (items == nullptr) return TM_ERR_GENERIC_ERROR;
  ChainFiller<Node> chain(first);
  for (; items != nullptr; items = items->next) {
    Node* node = chain.Next();
    if (node == nullptr) return TM_ERR_GENERIC_ERROR;
    copy(*node, *items);
  }
  return TM_SUCCESS;
}

}  // namespace

// Works in stages: create the nodes, fill them from the connections, read the two maps, then the
// tau parameters. `found` collects what was met on the way and decides the result at the end.
// Nodes stay attached to the settings on failure too; nothing is freed here.
DWORD ParserModule::FillTQVSetting(TqvModuleSettings* settings) const {
  if (settings == nullptr) return TM_ERR_MISSING_ARGUMENT;
  SettingsConnection** outputs[] = {&settings->outputs9510, &settings->outputs9511, &settings->outputs9512,
                                    &settings->outputs9513};
  settings->inputs = NewSettingsNode<SettingsConnection>();
  settings->parameters = NewSettingsNode<AlgoParameterNode>();
  settings->pqmMap = NewSettingsNode<EngineMapSetting>();
  settings->mtmCurve = NewSettingsNode<EngineMapSetting>();
  bool allocated = settings->inputs && settings->parameters && settings->pqmMap && settings->mtmCurve;
  // A failed node does not end the loop. Every output pointer is assigned and every tau slot reset
  // before the check below returns.
  for (SettingsConnection** output : outputs) {
    *output = NewSettingsNode<SettingsConnection>();
    allocated = allocated && *output != nullptr;
  }
  for (TauSetting& slot : settings->tau) slot = TauSetting{};
  if (!allocated) return TM_ERR_CONFIG_INCOMPLETE;

  TqvFound found;
  int seen = 0;
  // The walk starts behind the head record, which is never compared, so `connections` must not be
  // null. It ends early once all six connections have been found.
  for (const ConnectionItem* c = records_.connections->next; c != nullptr && seen < 6; c = c->next) {
    int index = TqvConnectionIndex(c->id);
    if (index < 0 || found.connections[index]) continue;  // the first of an identifier counts
    found.connections[index] = true;
    ++seen;
    // Index 0 is the inputs, 5 the parameters, and 1 to 4 the outputs shifted by one: 9511 has
    // index 2 and fills outputs[1]. The vehicle list is also read from behind its head, so that
    // head must exist as well.
    bool filled = index == 0   ? FillInputs(records_.signalTable, *c, true, settings->inputs)
                  : index == 5 ? FillParameters(records_.vehicle->next, *c, settings->parameters)
                               : FillOutputs(*c, true, *outputs[index - 1]);
    if (!filled) return TM_ERR_CONFIG_INCOMPLETE;
  }

  bool pqmSeen = false;
  bool mtmSeen = false;
  for (const PQMTable* table = records_.engineMaps; table != nullptr; table = table->next) {
    // Only the first table of each identifier is taken; later ones are passed over even if the
    // first could not be read.
    bool pqm = table->id == kPqmTable && !pqmSeen;
    bool mtm = table->id == kMtmTable && !mtmSeen;
    if (!pqm && !mtm) continue;
    EngineMapSetting* map = pqm ? settings->pqmMap : settings->mtmCurve;
    CopyXmlText(map->name, table->idd);
    map->id = table->id;
    // The two maps are read with different second arguments, 3 for table 9016 and 2 for table
    // 9017.
    bool rows = ReadMapRows(table->text, pqm ? 3 : 2, map->rows);
    (pqm ? pqmSeen : mtmSeen) = true;
    if (pqm) found.pqmRows = rows;  // the curve's reading does not count
  }

  // The n-th tau parameter goes to slot n; the slots hold three.
  size_t slot = 0;
  // Position picks the slot, not the identifier: the order 9032, 9001, 9031 puts the gear count in
  // slot 0. An unrelated parameter uses up its slot as well, and anything behind the last slot is
  // not read.
  for (const TauParameter* tau = records_.tau; tau != nullptr && slot < kTauSlots; tau = tau->next, ++slot) {
    FillTau(*tau, &settings->tau[slot], &found);
  }

  // One line covers every kind of gap, so the log does not tell which connection, map or tau
  // parameter was missing.
  if (found.Complete()) return TM_SUCCESS;
  ParserErrorLine(kFillTqv);
  return TM_ERR_CONFIG_INCOMPLETE;
}

// Both connections are created before the walk, so on success neither pointer is null, even if its
// connection was not listed.
DWORD ParserModule::FillVKRSetting(VkrModuleSettings* settings) const {
  if (settings == nullptr) return TM_ERR_MISSING_ARGUMENT;
  settings->inputs = NewSettingsNode<SettingsConnection>();
  settings->outputs = NewSettingsNode<SettingsConnection>();
  if (settings->inputs == nullptr || settings->outputs == nullptr) return TM_ERR_CONFIG_INCOMPLETE;
  bool inputsSeen = false;
  bool outputsSeen = false;
  bool specialInput = false;
  // Stopping early needs both flags. `specialInput` can only be set while the inputs are handled,
  // so by then both connections have been filled.
  for (const ConnectionItem* c = records_.connections->next; c != nullptr && !(outputsSeen && specialInput);
       c = c->next) {
    if (c->id == kVkrInputs && !inputsSeen) {
      inputsSeen = true;
      if (!FillInputs(records_.signalTable, *c, false, settings->inputs)) return TM_ERR_CONFIG_INCOMPLETE;
      for (const ConnectionParameter* p = c->parameters; p != nullptr; p = p->next) {
        // Judged by the identifier range alone, whether or not FillInputs found a source for the
        // parameter.
        specialInput = specialInput || IsSpecial(p->id);
      }
    } else if (c->id == kVkrOutputs && !outputsSeen) {
      outputsSeen = true;
      // With false, an output in the special range is treated like any other: it keeps its item
      // type as name and its own data type, and is not skipped.
      if (!FillOutputs(*c, false, settings->outputs)) return TM_ERR_CONFIG_INCOMPLETE;
    }
  }
  if (outputsSeen || specialInput) return TM_SUCCESS;
  ParserErrorLine(kFillVkr);
  return TM_ERR_CONFIG_INCOMPLETE;
}

// Copies only identifier and name, since InfoItemRef is a different type from the summary item;
// the three functions below copy whole records.
DWORD ParserModule::FillConnectionItems(InfoItemRef* first) const {
  return CopyInfoList(records_.information.summaryItems, first, [](InfoItemRef& into, const InfoSummaryItem& from) {
    into.id = from.id;
    CopyXmlText(into.name, from.idd);
  });
}

DWORD ParserModule::FillInfoItems(InfoParameterItem* first) const {
  return CopyInfoList(records_.information.parameterItems, first,
                      [](InfoParameterItem& into, const InfoParameterItem& from) { CopyRecord(into, from); });
}

DWORD ParserModule::FillValueItems(InfoValueItem* first) const {
  return CopyInfoList(records_.information.valueItems, first,
                      [](InfoValueItem& into, const InfoValueItem& from) { CopyRecord(into, from); });
}

// Uses the same record type as FillValueItems but reads the separate branch list.
DWORD ParserModule::FillBranchItems(InfoValueItem* first) const {
  return CopyInfoList(records_.information.branchItems, first,
                      [](InfoValueItem& into, const InfoValueItem& from) { CopyRecord(into, from); });
}

// The time is taken from the first summary item alone. On failure the caller's value stays
// unchanged.
DWORD ParserModule::FillReportTime(DWORD* seconds) const {
  if (seconds == nullptr) return TM_ERR_MISSING_ARGUMENT;
  const InfoSummaryItem* first = records_.information.summaryItems;
  if (first == nullptr) return TM_ERR_GENERIC_ERROR;
  *seconds = static_cast<DWORD>(first->onScreenReportTime);
  return TM_SUCCESS;
}
