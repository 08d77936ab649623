// The binding to the head unit's library TruComm3P, through which the
// program takes part in the head unit's screen arbitration, learns its
// settings (units, time and date format, top bar, local time) and follows
// its shut-down. The library is loaded by name and never freed; each entry
// is bound by its exported name, and each wrapper calls its entry only when
// that entry is bound, else answers the entry's failure value (1154 or 0).
//
// One class serves TQV_Pelmaris (the default) and the roadside-assistance
// program (Variant::Roadside, which also binds SetPendingActivitityStatus
// and registers a video item only when RegisterOnMessageCallback is bound
// too). Construction stops the process when the library cannot be loaded.
// No lock: the library's entries may be called from any thread.
#pragma once

#include <platform/win32.h>
#include <trucomm3p/trucomm3p.h>

#include <array>

class TruCommClient {
 public:
  enum class Variant { Pelmaris, Roadside };

  // Loads and binds the library, then calls InitLib; without the library
  // logs "TruComm::Library not Loaded!!" and ends the process with 1.
  explicit TruCommClient(Variant variant = Variant::Pelmaris);
  TruCommClient(const TruCommClient&) = delete;
  TruCommClient& operator=(const TruCommClient&) = delete;

  // The registration block of the program's own screen, video item 81.
  static ArbVideoRegistration PelmarisRegistration();

  int ClientInitIPC(HWND host, HWND noticeWindow, int mode);
  int ReadyForShutdown();
  int WaitMeForShutdown();
  int SetCurrentForegroundWnd(HWND window);
  int RegisterOnMessageCallback(TRUCOMM_MESSAGE_CALLBACK callback);
  int ClientArbVideoRegisterItem(DWORD item, DWORD first, DWORD second, ArbVideoRegistration block);
  int ClientArbVideoShowAsSoonIsReady(DWORD item);
  int ClientArbVideoRegisterHarbinet();
  int ClientArbVideoRegisterDynApp(DWORD item);
  int ClientArbVideoDeregisterItem(DWORD item);
  int ClientArbVideoRequestToken(DWORD item);
  int ClientArbVideoRequestTokenPopUp(DWORD item);
  int ClientArbVideoRequestTokenWithBlob(DWORD item, const BYTE* blob, DWORD size);
  int ClientArbVideoGetPopUpInfo(DWORD popup, WCHAR* text64, DWORD* value);
  int ClientArbVideoReleaseToken(DWORD item);
  int ClientArbVideoPopUpSendInfo(DWORD popup, const WCHAR* text);
  int ClientArbVideoPopUpButtonClick(DWORD button, DWORD first, DWORD second);
  int ClientArbAudioRequest();
  int ClientArbAudioRelease();
  int ClientArbOpenNavigation();
  int GetPelmarisLanguage(DWORD* language);
  int GetTopBar(TopBarInfo* record);
  int GetPelmarisTime(SYSTEMTIME* localTime, LONG* offsetHours, LONG* offsetMinutes);
  int GetTimeDateFormat(DWORD* timeFormat, DWORD* dateFormat);
  int GetUnits(DWORD* distance, DWORD* temperature, DWORD* contents);
  int SetHarbinetSms(BOOL waiting);
  int NotifyOtaAvalaible();
  int AppIsReady();
  int SendVRQWakeUp();
  // Bound in the roadside variant only.
  int SetPendingActivitityStatus(int status);

  // The entries in binding order.
  enum Entry : size_t {
    kInitLib,
    kClientInitIPC,
    kReadyForShutdown,
    kWaitMeForShutdown,
    kSetCurrentForegroundWnd,
    kRegisterOnMessageCallback,
    kClientArbVideoRegisterItem,
    kClientArbVideoShowAsSoonIsReady,
    kClientArbVideoRegisterHarbinet,
    kClientArbVideoRegisterDynApp,
    kClientArbVideoDeregisterItem,
    kClientArbVideoRequestToken,
    kClientArbVideoRequestTokenPopUp,
    kClientArbVideoRequestTokenWithBlob,
    kClientArbVideoGetPopUpInfo,
    kClientArbVideoReleaseToken,
    kClientArbVideoPopUpSendInfo,
    kClientArbVideoPopUpButtonClick,
    kClientArbAudioRequest,
    kClientArbAudioRelease,
    kClientArbOpenNavigation,
    kGetPelmarisLanguage,
    kGetTopBar,
    kGetPelmarisTime,
    kGetTimeDateFormat,
    kGetUnits,
    kSetHarbinetSms,
    kNotifyOtaAvalaible,
    kAppIsReady,
    kSendVRQWakeUp,
    kSetPendingActivitityStatus,  // the roadside variant's 31st
    kEntryCount
  };
  bool IsBound(Entry entry) const { return m_hLibrary != nullptr && m_entries[entry] != nullptr; }

 private:
  template <class Pfn, class... Args>
  int Call(Entry entry, int failure, Args... args) const {
    if (!IsBound(entry)) return failure;
    return reinterpret_cast<Pfn>(m_entries[entry])(args...);
  }

  Variant m_variant;
  HMODULE m_hLibrary = nullptr;
  std::array<FARPROC, kEntryCount> m_entries{};
};
