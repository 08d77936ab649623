/*
 * Forwards calls to a library that is loaded at run time, so the program also starts where that
 * library is absent. The constructor loads it, looks up the entries by name into numbered slots
 * and runs InitLib; each method then fetches its slot through entry and calls it if it is there.
 * Methods distinguish two failures: no binding object at all, and an entry that cannot be had,
 * with a fallback answer for each. The fallbacks differ from method to method, so callers cannot
 * use one common test.
 */
#include <panelcore/trumo_proxy.h>

#include <new>

#include "panelcore_texts.h"
#include "thread_utils.h"

namespace MMI {

namespace {

struct SlotName {
  int slot;
  const wchar_t* name;
};

// The slots bound by name, in binding order. Slots 27 to 38 have no name;
// slot 29 is the destination entry.
constexpr SlotName kNamedSlots[] = {
    {1, L"InitLib"},
    {2, L"ClientInitIPC"},
    {3, L"ReadyForShutdown"},
    {4, L"WaitMeForShutdown"},
    {5, L"SetCurrentForegroundWnd"},
    {6, L"RegisterOnMessageCallback"},
    {7, L"ClientArbVideoRegisterItem"},
    {8, L"ClientArbVideoShowAsSoonIsReady"},
    {9, L"ClientArbVideoRegisterHarbinet"},
    {10, L"ClientArbVideoRegisterDynApp"},
    {11, L"ClientArbVideoDeregisterItem"},
    {12, L"ClientArbVideoRequestToken"},
    {13, L"ClientArbVideoRequestTokenPopUp"},
    {14, L"ClientArbVideoRequestTokenWithBlob"},
    {15, L"ClientArbVideoGetPopUpInfo"},
    {16, L"ClientArbVideoReleaseToken"},
    {17, L"ClientArbVideoPopUpSendInfo"},
    {18, L"ClientArbVideoPopUpButtonClick"},
    {19, L"ClientArbAudioRequest"},
    {20, L"ClientArbAudioRelease"},
    {21, L"ClientArbOpenNavigation"},
    {22, L"GetPelmarisLanguage"},
    {23, L"GetTopBar"},
    {24, L"GetPelmarisTime"},
    {25, L"GetTimeDateFormat"},
    {26, L"GetUnits"},
    {39, L"SetHarbinetSms"},
    {40, L"NotifyOtaAvalaible"},
    {41, L"AppIsReady"},
    {42, L"SendVRQWakeUp"},
    {43, L"SetPendingActivitityStatus"},
};

// Names only the slots that this class calls; the others are bound but have no method here.
enum Slot : int {
  kInitLib = 1,
  kClientInitIPC = 2,
  kSetCurrentForegroundWnd = 5,
  kClientArbVideoRegisterHarbinet = 9,
  kClientArbVideoRequestToken = 12,
  kClientArbVideoReleaseToken = 16,
  kClientArbAudioRequest = 19,
  kClientArbAudioRelease = 20,
  kClientArbOpenNavigation = 21,
  kGetTopBar = 23,
  kGetTimeDateFormat = 25,
  kGetUnits = 26,
  kDestination = 29,
  kSetHarbinetSms = 39,
  kNotifyOtaAvalaible = 40,
  kAppIsReady = 41,
  kSendVRQWakeUp = 42,
  kSetPendingActivitityStatus = 43,
};

// The unnamed destination entry: mode, then two coordinates in degrees.
typedef int (*PFN_Destination)(int mode, float first, float second);

constexpr DWORD kNavigationItem = TRUCOMM_ITEM_NAVIGATION;

}  // namespace

// The nothrow form gives a null binding when memory runs out, which is why the methods test for
// it, directly or through entry.
TrumoProxy::TrumoProxy() : binding(new (std::nothrow) TrumoBinding) {
  if (binding) bind();
}

TrumoProxy::~TrumoProxy() { delete binding; }

void TrumoProxy::bind() {
  binding->module = LoadLibraryW(texts::kTrumoLibrary);
  // The binding object stays, with a null module: from then on entry answers null, and the methods
  // give their answer for a missing entry, not the one for a missing binding.
  if (!binding->module) {
    OutputDebugStringW(texts::kTrumoLibraryNotLoaded);
    return;
  }
  for (const SlotName& named : kNamedSlots) {
    binding->slots[named.slot] = GetProcAddressW(binding->module, named.name);
    // A missing name is only reported; its slot stays null and the other entries remain usable.
    if (!binding->slots[named.slot]) OutputDebugStringW(formatWide(texts::kTrumoEntryNotMatched, named.name).c_str());
  }
  // Runs after the loop because InitLib is itself reached through its slot.
  if (auto initLib = entry<PFN_InitLib>(kInitLib)) initLib();
}

template <class Entry>
Entry TrumoProxy::entry(int slot) const {
  if (!binding || !binding->module) return nullptr;
  return reinterpret_cast<Entry>(binding->slot(slot));
}

int TrumoProxy::ClientInitIPC(HWND window, HWND noticeWindow, int mode) {
  // Here both failures answer -1; the log line is written only when there is a binding.
  if (!binding) return -1;
  vlog(L"TrumoProxy::ClientInitIPC");
  auto call = entry<PFN_ClientInitIPC>(kClientInitIPC);
  return call ? call(window, noticeWindow, mode) : -1;
}

int TrumoProxy::ClientArbVideoRegisterHarbinet() {
  if (!binding) return 0;
  vlog(L"TrumoProxy::ClientArbVideoRegisterHarbinet");
  // The result of the entry is dropped, so the caller gets 0 whether or not the call took place.
  if (auto call = entry<PFN_ClientArbVideoRegisterHarbinet>(kClientArbVideoRegisterHarbinet)) call();
  return 0;
}

int TrumoProxy::ClientArbVideoRequestToken(DWORD item) {
  if (!binding) return 0;
  vlog(L"TrumoProxy::ClientArbVideoRequestToken");
  auto call = entry<PFN_ClientArbVideoRequestToken>(kClientArbVideoRequestToken);
  // kMissingEntry tells the caller that nothing was asked, apart from the results of the library
  // itself.
  return call ? call(item) : kMissingEntry;
}

int TrumoProxy::ClientArbVideoReleaseToken(DWORD item) {
  if (!binding) return 0;
  vlog(L"TrumoProxy::ClientArbVideoReleaseToken");
  auto call = entry<PFN_ClientArbVideoReleaseToken>(kClientArbVideoReleaseToken);
  return call ? call(item) : kMissingEntry;
}

int TrumoProxy::SetCurrentForegroundWnd(HWND window) {
  // Answers 1 without a binding but 0 without the entry, the reverse of what a common error code
  // would suggest; GetTimeDateFormat and GetUnits do the same.
  if (!binding) return 1;
  auto call = entry<PFN_SetCurrentForegroundWnd>(kSetCurrentForegroundWnd);
  return call ? call(window) : 0;
}

int TrumoProxy::ClientArbAudioRequest() {
  if (!binding) return 0;
  auto call = entry<PFN_ClientArbAudioRequest>(kClientArbAudioRequest);
  return call ? call() : kMissingEntry;
}

int TrumoProxy::ClientArbAudioRelease() {
  if (!binding) return 0;
  auto call = entry<PFN_ClientArbAudioRelease>(kClientArbAudioRelease);
  return call ? call() : kMissingEntry;
}

int TrumoProxy::startNavigation() {
  if (!binding) return 0;
  auto requestToken = entry<PFN_ClientArbVideoRequestToken>(kClientArbVideoRequestToken);
  // The open-navigation entry is only tested for presence and not called; navigation is requested
  // through the video token for its item.
  if (!entry<PFN_ClientArbOpenNavigation>(kClientArbOpenNavigation) || !requestToken) return kMissingEntry;
  return requestToken(kNavigationItem);
}

int TrumoProxy::GetTopBar(TopBarRecord* record) {
  if (!binding) return 0;
  auto call = entry<PFN_GetTopBar>(kGetTopBar);
  // With a missing entry the record is not touched, so the caller should fill it with defaults
  // before the call.
  return call ? call(record) : 0;
}

int TrumoProxy::GetTimeDateFormat(DWORD* timeFormat, DWORD* dateFormat) {
  if (!binding) return 1;
  auto call = entry<PFN_GetTimeDateFormat>(kGetTimeDateFormat);
  // Both outputs keep their old values when the entry is missing.
  return call ? call(timeFormat, dateFormat) : 0;
}

int TrumoProxy::GetUnits(DWORD* distance, DWORD* temperature, DWORD* contents) {
  if (!binding) return 1;
  auto call = entry<PFN_GetUnits>(kGetUnits);
  return call ? call(distance, temperature, contents) : 0;
}

int TrumoProxy::setDestination(int mode, float first, float second) {
  if (!binding) return 0;
  auto call = entry<PFN_Destination>(kDestination);
  return call ? call(mode, first, second) : 0;
}

int TrumoProxy::SetHarbinetSms(BOOL waiting) {
  if (!binding) return 0;
  auto call = entry<PFN_SetHarbinetSms>(kSetHarbinetSms);
  return call ? call(waiting) : 0;
}

void TrumoProxy::NotifyOtaAvalaible() {
  // The void forwarders need no test of their own, since entry also answers null without a
  // binding; the call is then silently left out.
  if (auto call = entry<PFN_NotifyOtaAvalaible>(kNotifyOtaAvalaible)) call();
}

void TrumoProxy::AppIsReady() {
  if (auto call = entry<PFN_AppIsReady>(kAppIsReady)) call();
}

void TrumoProxy::SendVRQWakeUp() {
  if (auto call = entry<PFN_SendVRQWakeUp>(kSendVRQWakeUp)) call();
}

void TrumoProxy::SetPendingActivitityStatus(int value) {
  if (auto call = entry<PFN_SetPendingActivitityStatus>(kSetPendingActivitityStatus)) call(value);
}

}  // namespace MMI
