// Settings of the data acquisition and the mission timing, from the signal
// table: functions 11, 12, 14, 15 and 16.
#include <tqv/parser_module.h>

#include "filler_lists.h"

#include <tqv/ids.h>

using namespace parser_texts;

namespace {

// Ties an exact signal name to a date-time kind. TimeKindOf searches these pairs for FillNode,
// which stores the kind, and for FillTimingSetting, which only asks whether there is one.
struct TimeSignal {
  const wchar_t* name;
  LONG kind;
};
constexpr TimeSignal kTimeSignals[] = {
    {L"TD::seconds", kTimeKindSeconds}, {L"TD::minutes", kTimeKindMinutes}, {L"TD::hours", kTimeKindHours},
    {L"TD::day", kTimeKindDay},         {L"TD::month", kTimeKindMonth},     {L"TD::year", kTimeKindYear},
};

// The date-time kind of a signal name (exact letter case), else none.
LONG TimeKindOf(const wchar_t* name) {
  for (const TimeSignal& signal : kTimeSignals) {
    if (SameName(name, signal.name)) return signal.kind;
  }
  return kTimeKindNone;
}

// The type of the row selects this overload when AppendNodes copies a signal. A signal with an
// ordinary name gets kTimeKindNone, so the node's time kind is written in either case.
void FillNode(CanSettingNode* node, const CanSignalDefinition& signal) {
  node->msgid = signal.msgid;
  node->id = signal.id;
  node->busType = signal.busType;
  node->startbit = signal.startbit;
  node->length = signal.length;
  node->msgLength = signal.msgLength;
  node->factor = signal.factor;
  node->offset = signal.offset;
  node->direction = signal.direction;
  node->timeKind = TimeKindOf(signal.idd);
}

// Only the fields a message row supplies are written here. Start bit, length, scaling and time
// kind stay as the appended node came.
void FillNode(CanSettingNode* node, const CanMessageDefinition& message) {
  node->msgid = message.msgid;
  node->id = message.id;
  node->busType = message.busType;
  node->msgLength = message.msgLength;
  node->direction = message.direction;
}

// Adds one node per row, in row order. An empty list also returns true, so the caller has to test
// for missing rows itself; false means that no node could be had, and the nodes added before that
// stay in the list.
template <class Row>
bool AppendNodes(const Row* rows, CanSettingNode*& head) {
  ListAppender<CanSettingNode> list(head);
  for (const Row* row = rows; row != nullptr; row = row->next) {
    CanSettingNode* node = list.Append();
    if (node == nullptr) return false;
    FillNode(node, *row);
  }
  return true;
}

}  // namespace

// Signals are copied before messages, and a failure with the signals leaves the messages untried.
// A missing node returns the same code as an empty table but writes no error line.
DWORD ParserModule::FillCanManagerSetting(CanManagerSettings* settings) const {
  if (settings == nullptr) return TM_ERR_MISSING_ARGUMENT;
  const InputDataConfigContent& table = records_.signalTable;
  if (!AppendNodes(table.signals, settings->signals) || !AppendNodes(table.messages, settings->messages)) {
    return TM_ERR_CONFIG_INCOMPLETE;
  }
  // One of the two lists is enough: a table with messages but no signals still succeeds.
  if (table.signals == nullptr && table.messages == nullptr) {
    ParserErrorLine(kFillCanManager);
    return TM_ERR_CONFIG_INCOMPLETE;
  }
  return TM_SUCCESS;
}

// Copies the GPS rows in order into a chain that begins with the caller's record. An empty table
// is refused before the chain is built, so that record is then left alone.
DWORD ParserModule::FillGpsSetting(GpsSignalSetting* first) const {
  if (first == nullptr) return TM_ERR_MISSING_ARGUMENT;
  const GpsSignalDefinition* row = records_.signalTable.gpsSignals;
  if (row == nullptr) {
    ParserErrorLine(kFillGps);
    return TM_ERR_CONFIG_INCOMPLETE;
  }
  ChainFiller<GpsSignalSetting> chain(first);
  for (; row != nullptr; row = row->next) {
    GpsSignalSetting* node = chain.Next();
    if (node == nullptr) return TM_ERR_CONFIG_INCOMPLETE;
    node->id = row->id;
    node->gpsKind = row->gpsKind;
    node->min = row->min;
    node->max = row->max;
  }
  return TM_SUCCESS;
}

// Needs one signal and two messages, looked up by name in separate lists. Records found before a
// failure remain copied in the settings.
DWORD ParserModule::FillDriverSetting(DriverModuleSettings* settings) const {
  if (settings == nullptr) return TM_ERR_MISSING_ARGUMENT;
  bool status = false;
  // The first signal named DriverStatus wins, because the walk stops there.
  for (const CanSignalDefinition* signal = records_.signalTable.signals; signal != nullptr; signal = signal->next) {
    if (SameName(signal->idd, L"DriverStatus")) {
      CopyRecord(settings->driverStatus, *signal);
      status = true;
      break;
    }
  }
  // The walk ends after two matches, so a name listed twice fills the count alone.
  bool request = false;
  bool idDriver = false;
  int matches = 0;
  for (const CanMessageDefinition* message = records_.signalTable.messages; message != nullptr && matches < 2;
       message = message->next) {
    if (SameName(message->idd, L"DriverRequest")) {
      CopyRecord(settings->driverRequest, *message);
      request = true;
      ++matches;
    } else if (SameName(message->idd, L"IDDriver")) {
      CopyRecord(settings->idDriver, *message);
      idDriver = true;
      ++matches;
    }
  }
  // Each missing record gets its own line, so one run shows every gap.
  if (status && request && idDriver) return TM_SUCCESS;
  if (!status) ParserErrorLine(kFillDriverStatus);
  if (!request) ParserErrorLine(kFillDriverRequest);
  if (!idDriver) ParserErrorLine(kFillDriverId);
  return TM_ERR_CONFIG_INCOMPLETE;
}

// The settings are reset once the argument is known to be valid, so values from an earlier call do
// not survive, even when this call fails.
DWORD ParserModule::FillMissionSetting(MissionModuleSettings* settings) const {
  if (settings == nullptr) {
    OutputDebugStringW(kFillMissionNoArgument);
    return TM_ERR_MISSING_ARGUMENT;
  }
  *settings = MissionModuleSettings{};
  const CanSignalDefinition* signals = records_.signalTable.signals;
  if (signals == nullptr) {
    ParserErrorLine(kFillMissionNoSignals);
    return TM_ERR_CONFIG_INCOMPLETE;
  }
  // Keeps a wanted name together with its destination, its error line and whether it was found, so
  // that one loop can serve all four signals.
  struct Wanted {
    const wchar_t* name;
    CanSignalDefinition* field;
    const wchar_t* missingLine;
    bool copied;
  };
  Wanted wanted[] = {
      {L"KeyOnOff", &settings->keyOnOff, kFillMissionKey, false},
      {L"Odometer", &settings->odometer, kFillMissionOdometer, false},
      {L"Fuel", &settings->fuel, kFillMissionFuel, false},
      {L"VehicleSpeed", &settings->vehicleSpeed, kFillMissionSpeed, false},
  };
  // A later signal of the same name overwrites the earlier copy and counts again.
  int matches = 0;
  for (const CanSignalDefinition* signal = signals; signal != nullptr && matches < 4; signal = signal->next) {
    for (Wanted& w : wanted) {
      if (!SameName(signal->idd, w.name)) continue;
      CopyRecord(*w.field, *signal);
      w.copied = true;
      ++matches;
    }
  }
  // Stops at the first gap in table order: with Odometer and Fuel both absent, only the Odometer
  // line is written.
  for (const Wanted& w : wanted) {
    if (!w.copied) {
      ParserErrorLine(w.missingLine);
      return TM_ERR_CONFIG_INCOMPLETE;
    }
  }
  return TM_SUCCESS;
}

// Takes the identifier of the first signal that has any date-time name. With Fuel, TD::hours and
// TD::seconds in that order, the result is the identifier of TD::hours. On failure the caller's
// value is not touched.
DWORD ParserModule::FillTimingSetting(DWORD* signalId) const {
  if (signalId == nullptr) return TM_ERR_MISSING_ARGUMENT;
  for (const CanSignalDefinition* signal = records_.signalTable.signals; signal != nullptr; signal = signal->next) {
    if (TimeKindOf(signal->idd) != kTimeKindNone) {
      *signalId = static_cast<DWORD>(signal->id);
      return TM_SUCCESS;
    }
  }
  ParserErrorLine(kFillTiming);
  return TM_ERR_CONFIG_INCOMPLETE;
}
