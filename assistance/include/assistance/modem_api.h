// The head unit's modem interface library "HNIFDLL.DLL" as the call-centre
// exchange uses it: eight entries bound by name, in binding order.
#pragma once

#include <hnifdll/hnifdll.h>
#include <platform/win32.h>

struct ModemApi {
  HMODULE library = nullptr;
  PFN_ModemAPI_ReadSMS ReadSMS = nullptr;
  PFN_ModemAPI_GetStatus GetStatus = nullptr;
  PFN_ModemAPI_GetChannelStatus GetChannelStatus = nullptr;
  PFN_ModemAPI_SendRequest SendRequest = nullptr;
  PFN_ModemAPI_GetResponseSize GetResponseSize = nullptr;
  PFN_ModemAPI_GetResponse GetResponse = nullptr;
  PFN_ModemAPI_ParseHeader ParseHeader = nullptr;
  PFN_ModemAPI_ConnStatus ConnStatus = nullptr;  // bound, never called
};

// Loads the library and binds the eight entries; true only when all are
// found. Then asks the modem's status once (the answer is not used).
bool BindModemApi(ModemApi& api);
