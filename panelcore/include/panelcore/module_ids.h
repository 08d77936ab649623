// The identifiers of the MMI's modules, shared by the shell, the plug-in
// modules and the core library (the module table of the shared model is
// indexed by them).
#pragma once

#include <cstdint>

namespace MMI {

enum ModuleID : int32_t {
  LANDINGID = 0,     // home screen
  SHIFTCLOCKID = 1,  // driver working hours
  LOGINID = 2,       // driver login
  DIAGNOSEID = 3,    // diagnostics
  MESSAGESID = 4,    // messages
  WARNINGSID = 5,    // warnings
  REEFLINEID = 6,    // trailer monitoring
  WAYLINEID = 7,     // tracking
  SETTINGSID = 8,    // settings
  DASHBOARDID = 9,   // dashboard
  WORKFLOWID = 10,   // workflow (10 to 12)
  WORKFLOW2ID = 11,
  WORKFLOW3ID = 12,
  POSTBAGID = 13,    // popup messages
  MMITESTID = 14,    // test module
  // 15 to 17 and 19 are requests only the home screen's module switch
  // understands.
  NOMODULEID = 18,   // no logic loaded
  NAVIGATIONID = 20, // the head unit's navigation
};

// Ids the module table holds: LANDINGID to MMITESTID.
constexpr int kModuleTableSize = 15;

}  // namespace MMI
