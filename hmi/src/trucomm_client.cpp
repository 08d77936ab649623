/*
 * Loads TruComm3P.dll and gives each of its exports a typed wrapper. The constructor resolves the
 * names into a table of entries and then calls InitLib; after that each wrapper passes its
 * arguments through Call, with the index of its entry and the answer to give if that entry is not
 * bound. A missing library ends the process, while a missing entry is only logged. The variant
 * decides whether the last entry is looked up and whether registering a screen item depends on the
 * message callback entry.
 */
#include <hmi/trucomm_client.h>

#include <platform/format.h>

namespace {

constexpr WCHAR kLibraryName[] = L"TruComm3P.dll";
constexpr WCHAR kLibraryNotLoaded[] = L"TruComm::Library not Loaded!!\r\n";
constexpr WCHAR kEntryNotMatched[] = L"TruComm3P.dll -> ERROR: Function %s not matched!\r\n";

// What a wrapper answers when its entry is not bound.
constexpr int kMissing = 1154;
// The fallback is chosen per wrapper: ClientInitIPC and the wrappers from GetPelmarisLanguage down
// to the end answer 0, the others 1154.
constexpr int kMissingZero = 0;

// Exported names in binding order (TruCommClient::Entry).
constexpr const WCHAR* kEntryNames[TruCommClient::kEntryCount] = {
    L"InitLib",
    L"ClientInitIPC",
    L"ReadyForShutdown",
    L"WaitMeForShutdown",
    L"SetCurrentForegroundWnd",
    L"RegisterOnMessageCallback",
    L"ClientArbVideoRegisterItem",
    L"ClientArbVideoShowAsSoonIsReady",
    L"ClientArbVideoRegisterHarbinet",
    L"ClientArbVideoRegisterDynApp",
    L"ClientArbVideoDeregisterItem",
    L"ClientArbVideoRequestToken",
    L"ClientArbVideoRequestTokenPopUp",
    L"ClientArbVideoRequestTokenWithBlob",
    L"ClientArbVideoGetPopUpInfo",
    L"ClientArbVideoReleaseToken",
    L"ClientArbVideoPopUpSendInfo",
    L"ClientArbVideoPopUpButtonClick",
    L"ClientArbAudioRequest",
    L"ClientArbAudioRelease",
    L"ClientArbOpenNavigation",
    L"GetPelmarisLanguage",
    L"GetTopBar",
    L"GetPelmarisTime",
    L"GetTimeDateFormat",
    L"GetUnits",
    L"SetHarbinetSms",
    L"NotifyOtaAvalaible",
    L"AppIsReady",
    L"SendVRQWakeUp",
    L"SetPendingActivitityStatus",
};

}  // namespace

TruCommClient::TruCommClient(Variant variant) : m_variant(variant) {
  m_hLibrary = LoadLibraryW(kLibraryName);
  if (m_hLibrary == nullptr) {
    // Nothing of the screen can work without the head unit's library.
    OutputDebugStringW(kLibraryNotLoaded);
    // ExitProcess does not return, so the lookups below never run with a null library handle.
    ExitProcess(1);
    return;
  }
  // SetPendingActivitityStatus is the last of the 31 names, so its index 30 serves as the count
  // that leaves out just this one for variants other than Roadside. A name added after it would be
  // left out for them too; one added before it is looked up for every variant.
  const size_t count = variant == Variant::Roadside ? kEntryCount : kSetPendingActivitityStatus;
  for (size_t entry = 0; entry < count; ++entry) {
    // The slot and the name share one index, so the order of Entry and of kEntryNames must stay
    // the same; a swap would call one export through the signature of another. A name that is not
    // found is logged and the loop goes on, so one gap does not cost the entries after it.
    m_entries[entry] = GetProcAddressW(m_hLibrary, kEntryNames[entry]);
    if (m_entries[entry] == nullptr) OutputDebugStringW(hu::ms_wformat(kEntryNotMatched, kEntryNames[entry]).c_str());
  }
  // Has to follow the loop, because Call takes the entry from the table filled there. The result
  // is not looked at.
  Call<PFN_InitLib>(kInitLib, 0);
}

ArbVideoRegistration TruCommClient::PelmarisRegistration() {
  // The braces zero the whole block first, so whatever the lines below do not set stays 0.
  ArbVideoRegistration block{};
  constexpr int32_t kWords[8] = {3, 0, 1, 0, -1, 1, 0, 0};
  for (size_t i = 0; i < 8; ++i) block.words[i] = kWords[i];
  block.tail[0] = 0;
  block.tail[1] = 1;
  return block;
}

// The three arguments go through unchanged; the fallback here is 0, unlike the 1154 of the
// shutdown calls that follow.
int TruCommClient::ClientInitIPC(HWND host, HWND noticeWindow, int mode) {
  return Call<PFN_ClientInitIPC>(kClientInitIPC, kMissingZero, host, noticeWindow, mode);
}
int TruCommClient::ReadyForShutdown() { return Call<PFN_ReadyForShutdown>(kReadyForShutdown, kMissing); }
int TruCommClient::WaitMeForShutdown() { return Call<PFN_WaitMeForShutdown>(kWaitMeForShutdown, kMissing); }
int TruCommClient::SetCurrentForegroundWnd(HWND window) {
  return Call<PFN_SetCurrentForegroundWnd>(kSetCurrentForegroundWnd, kMissing, window);
}
int TruCommClient::RegisterOnMessageCallback(TRUCOMM_MESSAGE_CALLBACK callback) {
  return Call<PFN_RegisterOnMessageCallback>(kRegisterOnMessageCallback, kMissing, callback);
}
int TruCommClient::ClientArbVideoRegisterItem(DWORD item, DWORD first, DWORD second, ArbVideoRegistration block) {
  // The roadside program's screen takes part in the arbitration only
  // together with its message callback.
  if (m_variant == Variant::Roadside && !IsBound(kRegisterOnMessageCallback)) return kMissing;
  return Call<PFN_ClientArbVideoRegisterItem>(kClientArbVideoRegisterItem, kMissing, item, first, second, block);
}
int TruCommClient::ClientArbVideoShowAsSoonIsReady(DWORD item) {
  return Call<PFN_ClientArbVideoShowAsSoonIsReady>(kClientArbVideoShowAsSoonIsReady, kMissing, item);
}
int TruCommClient::ClientArbVideoRegisterHarbinet() {
  return Call<PFN_ClientArbVideoRegisterHarbinet>(kClientArbVideoRegisterHarbinet, kMissing);
}
int TruCommClient::ClientArbVideoRegisterDynApp(DWORD item) {
  return Call<PFN_ClientArbVideoRegisterDynApp>(kClientArbVideoRegisterDynApp, kMissing, item);
}
int TruCommClient::ClientArbVideoDeregisterItem(DWORD item) {
  return Call<PFN_ClientArbVideoDeregisterItem>(kClientArbVideoDeregisterItem, kMissing, item);
}
int TruCommClient::ClientArbVideoRequestToken(DWORD item) {
  return Call<PFN_ClientArbVideoRequestToken>(kClientArbVideoRequestToken, kMissing, item);
}
int TruCommClient::ClientArbVideoRequestTokenPopUp(DWORD item) {
  return Call<PFN_ClientArbVideoRequestTokenPopUp>(kClientArbVideoRequestTokenPopUp, kMissing, item);
}
// Pointer and size go to the library as given, so the caller must keep the size in step with the
// bytes behind the pointer.
int TruCommClient::ClientArbVideoRequestTokenWithBlob(DWORD item, const BYTE* blob, DWORD size) {
  return Call<PFN_ClientArbVideoRequestTokenWithBlob>(kClientArbVideoRequestTokenWithBlob, kMissing, item, blob, size);
}
// No length goes along with the text buffer, so the caller must provide the room the library
// expects.
int TruCommClient::ClientArbVideoGetPopUpInfo(DWORD popup, WCHAR* text64, DWORD* value) {
  return Call<PFN_ClientArbVideoGetPopUpInfo>(kClientArbVideoGetPopUpInfo, kMissing, popup, text64, value);
}
int TruCommClient::ClientArbVideoReleaseToken(DWORD item) {
  return Call<PFN_ClientArbVideoReleaseToken>(kClientArbVideoReleaseToken, kMissing, item);
}
int TruCommClient::ClientArbVideoPopUpSendInfo(DWORD popup, const WCHAR* text) {
  return Call<PFN_ClientArbVideoPopUpSendInfo>(kClientArbVideoPopUpSendInfo, kMissing, popup, text);
}
int TruCommClient::ClientArbVideoPopUpButtonClick(DWORD button, DWORD first, DWORD second) {
  return Call<PFN_ClientArbVideoPopUpButtonClick>(kClientArbVideoPopUpButtonClick, kMissing, button, first, second);
}
int TruCommClient::ClientArbAudioRequest() { return Call<PFN_ClientArbAudioRequest>(kClientArbAudioRequest, kMissing); }
int TruCommClient::ClientArbAudioRelease() { return Call<PFN_ClientArbAudioRelease>(kClientArbAudioRelease, kMissing); }
int TruCommClient::ClientArbOpenNavigation() {
  return Call<PFN_ClientArbOpenNavigation>(kClientArbOpenNavigation, kMissing);
}
// When the entry is not bound nothing writes to the output, and the same holds for the other
// getters below, so callers should give their variables a value before the call.
int TruCommClient::GetPelmarisLanguage(DWORD* language) {
  return Call<PFN_GetPelmarisLanguage>(kGetPelmarisLanguage, kMissingZero, language);
}
int TruCommClient::GetTopBar(TopBarInfo* record) { return Call<PFN_GetTopBar>(kGetTopBar, kMissingZero, record); }
int TruCommClient::GetPelmarisTime(SYSTEMTIME* localTime, LONG* offsetHours, LONG* offsetMinutes) {
  return Call<PFN_GetPelmarisTime>(kGetPelmarisTime, kMissingZero, localTime, offsetHours, offsetMinutes);
}
int TruCommClient::GetTimeDateFormat(DWORD* timeFormat, DWORD* dateFormat) {
  return Call<PFN_GetTimeDateFormat>(kGetTimeDateFormat, kMissingZero, timeFormat, dateFormat);
}
int TruCommClient::GetUnits(DWORD* distance, DWORD* temperature, DWORD* contents) {
  return Call<PFN_GetUnits>(kGetUnits, kMissingZero, distance, temperature, contents);
}
int TruCommClient::SetHarbinetSms(BOOL waiting) {
  return Call<PFN_SetHarbinetSms>(kSetHarbinetSms, kMissingZero, waiting);
}
int TruCommClient::NotifyOtaAvalaible() { return Call<PFN_NotifyOtaAvalaible>(kNotifyOtaAvalaible, kMissingZero); }
int TruCommClient::AppIsReady() { return Call<PFN_AppIsReady>(kAppIsReady, kMissingZero); }
int TruCommClient::SendVRQWakeUp() { return Call<PFN_SendVRQWakeUp>(kSendVRQWakeUp, kMissingZero); }
// Only the Roadside variant looks this entry up; for the others the slot keeps its initial value,
// and the wrapper depends on that counting as not bound.
int TruCommClient::SetPendingActivitityStatus(int status) {
  return Call<PFN_SetPendingActivitityStatus>(kSetPendingActivitityStatus, kMissingZero, status);
}
