// The MMI's binding of the head unit's library TruComm3P: loaded by name,
// its entry points bound by name into numbered slots, every head-unit call
// of the MMI made through one operation here. A missing library or entry is
// reported on the debug output and the operations concerned answer fixed
// failure values, so the MMI runs on without the head unit.
// ApplicationStatus creates the process's one proxy at the first head-unit
// call and routes every call through it. After construction the proxy is
// only read: its operations may be called from any thread (the home
// screen's, the module UI threads, the audio thread).
#pragma once

#include <panelcore/panelcore_api.h>

#include <platform/win32.h>
#include <trucomm3p/trucomm3p.h>

namespace MMI {

// The library's module handle and 43 entry slots (1 to 43), null until bound.
struct TrumoBinding {
  static constexpr int kSlotCount = 43;

  HMODULE module = nullptr;
  FARPROC slots[kSlotCount + 1] = {};  // index = slot number; 0 unused

  FARPROC slot(int number) const { return number >= 1 && number <= kSlotCount ? slots[number] : nullptr; }
};

class PANELCORE_API TrumoProxy {
 public:
  // Error answer of a call whose entry is missing (ERROR_INVALID_DLL).
  static constexpr int kMissingEntry = 1154;

  // Creates the binding record, loads "TruComm3P.dll", binds the named
  // slots in slot order and calls InitLib once.
  TrumoProxy();
  ~TrumoProxy();  // the library stays loaded
  TrumoProxy(const TrumoProxy&) = delete;
  TrumoProxy& operator=(const TrumoProxy&) = delete;

  // Whether the binding record exists (the library may still be missing).
  bool hasBinding() const { return binding != nullptr; }

  // -1 means failure.
  int ClientInitIPC(HWND window, HWND noticeWindow, int mode);
  int ClientArbVideoRegisterHarbinet();
  int ClientArbVideoRequestToken(DWORD item);
  int ClientArbVideoReleaseToken(DWORD item);
  int SetCurrentForegroundWnd(HWND window);
  int ClientArbAudioRequest();
  int ClientArbAudioRelease();
  // The head unit's navigation screen (video item 80); offered only when
  // the library has its navigation entry.
  int startNavigation();
  // Non-zero: the record was filled.
  int GetTopBar(TopBarRecord* record);
  // Non-zero: both values were set.
  int GetTimeDateFormat(DWORD* timeFormat, DWORD* dateFormat);
  // Non-zero: the three values were set.
  int GetUnits(DWORD* distance, DWORD* temperature, DWORD* contents);
  // The destination entry (slot 29) with the mode and two coordinates in
  // degrees; 0 when it is not bound.
  int setDestination(int mode, float first, float second);
  int SetHarbinetSms(BOOL waiting);
  void NotifyOtaAvalaible();
  void AppIsReady();
  void SendVRQWakeUp();
  void SetPendingActivitityStatus(int value);

 private:
  template <class Entry>
  Entry entry(int slot) const;
  void bind();

  TrumoBinding* binding;
};

}  // namespace MMI
