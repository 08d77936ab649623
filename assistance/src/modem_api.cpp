/*
 * Loads HNIFDLL.DLL and looks up the eight modem functions the program calls through a ModemApi.
 * BindModemApi succeeds only if every one is found, so the entries may be used only after it has
 * returned true.
 */
#include <assistance/modem_api.h>

namespace {

template <class Pfn>
bool Bind(HMODULE library, const wchar_t* name, Pfn& entry) {
  entry = reinterpret_cast<Pfn>(GetProcAddress(library, name));
  return entry != nullptr;
}

}  // namespace

bool BindModemApi(ModemApi& api) {
  api.library = LoadLibrary(L"HNIFDLL.DLL");
  if (api.library == nullptr) return false;
  // The chain stops at the first missing name, leaving the later entries as they were.
  const bool bound = Bind(api.library, L"ModemAPI_ReadSMS", api.ReadSMS) &&
                     Bind(api.library, L"ModemAPI_GetStatus", api.GetStatus) &&
                     Bind(api.library, L"ModemAPI_GetChannelStatus", api.GetChannelStatus) &&
                     Bind(api.library, L"ModemAPI_SendRequest", api.SendRequest) &&
                     Bind(api.library, L"ModemAPI_GetResponseSize", api.GetResponseSize) &&
                     Bind(api.library, L"ModemAPI_GetResponse", api.GetResponse) &&
                     Bind(api.library, L"ModemAPI_ParseHeader", api.ParseHeader) &&
                     Bind(api.library, L"ModemAPI_ConnStatus", api.ConnStatus);
  if (!bound) return false;
  api.GetStatus();
  return true;
}
