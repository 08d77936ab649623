// The head unit's library TruComm3P as this system sees it: the entry
// points every binding (the HMI's head-unit client, the MMI's proxy, the
// roadside-assistance client) loads by name, their signatures, and the two
// records that cross them: the top-bar record GetTopBar fills and the
// 168-byte block ClientArbVideoRegisterItem takes by value.
//
// Our stand-in (libTruComm3P.so) lives in the calling process. It answers
// from <root>/.sim/trucomm3p/state.ini ("key=value" lines, re-read at each
// call): "topbar=none" makes GetTopBar answer 0; else "mute", "call",
// "message", "bluetooth", "signal", "alarm", "navigation" (numbers) and
// "datetime", "temperature" (texts) fill the record, fields without a key
// keep what the caller prepared; "units=<distance>,<temperature>,<contents>";
// "timedate=<time format>,<date format>"; "language=<LANGID>";
// "popup<n>=<value>,<text>" gives ClientArbVideoGetPopUpInfo(n) its value
// and at most 64 characters of text (terminated only when shorter; without
// the line both stay as the caller left them). Local time is
// UTC plus tz_offset_min of system.ini. With auto-grant on (the default) a
// video token request posts 0x5408, its release 0x5409, an audio request
// 0x5406 and its release 0x5407 to the notice window of ClientInitIPC
// (wParam the item, 0 for audio). Every other entry answers 0. Each call is
// journalled to <root>/.sim/trucomm3p/calls.log with its arguments.
// Control target "trucomm3p": "post <msg> <wParam>", "grant on|off",
// "fail <entry> <result>" (the entry answers <result> and does nothing
// else). Bindings never link the library; they include this header for
// the records and the entry types. Every entry may be called from any
// thread.
#pragma once

#include <platform/win32.h>

#include <cstddef>
#include <cstdint>

// ---- records ---------------------------------------------------------------

// The top-bar state (1592 bytes, little-endian, UTF-16 texts). Bindings
// prepare it with their start values before GetTopBar.
struct TopBarInfo {
  char16_t text[260];         // unused by the system
  int32_t mute;               // 1 = muted
  int32_t callStatus;         // 0 none, 1 active, 2 missed
  int32_t messageState;       // 1 = message waiting (others per reader)
  int32_t bluetooth;          // 1 = active
  int32_t signalStrength;     // 0 to 4
  int32_t alarm;              // 1 = alarm
  char16_t dateTime[260];     // zero-terminated
  char16_t temperature[260];  // zero-terminated
  int32_t navigation;         // non-zero: a navigation system is present
  int32_t reserved;
};
typedef TopBarInfo TopBarRecord;

static_assert(sizeof(TopBarInfo) == 1592);
static_assert(offsetof(TopBarInfo, text) == 0);
static_assert(offsetof(TopBarInfo, mute) == 520);
static_assert(offsetof(TopBarInfo, callStatus) == 524);
static_assert(offsetof(TopBarInfo, messageState) == 528);
static_assert(offsetof(TopBarInfo, bluetooth) == 532);
static_assert(offsetof(TopBarInfo, signalStrength) == 536);
static_assert(offsetof(TopBarInfo, alarm) == 540);
static_assert(offsetof(TopBarInfo, dateTime) == 544);
static_assert(offsetof(TopBarInfo, temperature) == 1064);
static_assert(offsetof(TopBarInfo, navigation) == 1584);
static_assert(offsetof(TopBarInfo, reserved) == 1588);

// The registration block of a video item (168 bytes), passed by value
// after the item number and two words.
struct ArbVideoRegistration {
  int32_t words[8];   // e.g. 3, 0, 1, 0, -1, 1, 0, 0
  char16_t name[64];  // the item's name, zero-filled
  int32_t tail[2];    // e.g. 0, 1
};

static_assert(sizeof(ArbVideoRegistration) == 168);
static_assert(offsetof(ArbVideoRegistration, words) == 0);
static_assert(offsetof(ArbVideoRegistration, name) == 32);
static_assert(offsetof(ArbVideoRegistration, tail) == 160);

// ---- notices to the window of ClientInitIPC --------------------------------

#define TM_WM_EXT_APP_ARB_ALLOWED 0x5401
#define TM_WM_EXT_APP_ARB_RELEASED 0x5402
#define TM_WM_EXT_APP_AUDIO_ALLOWED 0x5406
#define TM_WM_EXT_APP_AUDIO_RELEASED 0x5407
#define TM_WM_EXT_APP_ISFOREGROUND 0x5408
#define TM_WM_EXT_APP_ISBACKGROUND 0x5409
#define TM_WM_EXT_APP_SYSPOPUP_SHOW 0x540A
#define TM_WM_EXT_APP_SYSPOPUP_HIDE 0x540C
#define TM_WM_EXT_APP_SYSTEM_SHUTDOWN 0x540D
#define TM_WM_EXT_APP_TOPBAR_CHANGED 0x5414
#define TM_WM_EXT_APP_UNITS_CHANGED 0x5415
#define TM_WM_EXT_APP_TIMEFORMAT_CHANGED 0x5416
#define TM_WM_EXT_APP_LOCALTIME_CHANGED 0x5418

// Video items of the head unit's screen arbitration.
#define TRUCOMM_ITEM_NAVIGATION 80
#define TRUCOMM_ITEM_TQV 81
#define TRUCOMM_ITEM_HARBINET 82
#define TRUCOMM_ITEM_ASSISTANCE 83

// ---- entry points ----------------------------------------------------------
// The type of each entry, PFN_<entry>, for the bindings' casts. Every entry
// answers an int.

typedef void (*TRUCOMM_MESSAGE_CALLBACK)(UINT message, WPARAM wParam, LPARAM lParam);

typedef int (*PFN_InitLib)();
typedef int (*PFN_ClientInitIPC)(HWND host, HWND noticeWindow, int mode);
typedef int (*PFN_ReadyForShutdown)();
typedef int (*PFN_WaitMeForShutdown)();
typedef int (*PFN_SetCurrentForegroundWnd)(HWND window);
typedef int (*PFN_RegisterOnMessageCallback)(TRUCOMM_MESSAGE_CALLBACK callback);
typedef int (*PFN_ClientArbVideoRegisterItem)(DWORD item, DWORD first, DWORD second, ArbVideoRegistration block);
typedef int (*PFN_ClientArbVideoShowAsSoonIsReady)(DWORD item);
typedef int (*PFN_ClientArbVideoRegisterHarbinet)();
typedef int (*PFN_ClientArbVideoRegisterDynApp)(DWORD item);
typedef int (*PFN_ClientArbVideoDeregisterItem)(DWORD item);
typedef int (*PFN_ClientArbVideoRequestToken)(DWORD item);
typedef int (*PFN_ClientArbVideoRequestTokenPopUp)(DWORD item);
typedef int (*PFN_ClientArbVideoRequestTokenWithBlob)(DWORD item, const BYTE* blob, DWORD size);
// text64: a buffer of 64 characters for the popup's text.
typedef int (*PFN_ClientArbVideoGetPopUpInfo)(DWORD popup, WCHAR* text64, DWORD* value);
typedef int (*PFN_ClientArbVideoReleaseToken)(DWORD item);
typedef int (*PFN_ClientArbVideoPopUpSendInfo)(DWORD popup, const WCHAR* text);
typedef int (*PFN_ClientArbVideoPopUpButtonClick)(DWORD button, DWORD first, DWORD second);
typedef int (*PFN_ClientArbAudioRequest)();
typedef int (*PFN_ClientArbAudioRelease)();
typedef int (*PFN_ClientArbOpenNavigation)();
typedef int (*PFN_GetPelmarisLanguage)(DWORD* language);
typedef int (*PFN_GetTopBar)(TopBarInfo* record);
typedef int (*PFN_GetPelmarisTime)(SYSTEMTIME* localTime, LONG* offsetHours, LONG* offsetMinutes);
typedef int (*PFN_GetTimeDateFormat)(DWORD* timeFormat, DWORD* dateFormat);
typedef int (*PFN_GetUnits)(DWORD* distance, DWORD* temperature, DWORD* contents);
typedef int (*PFN_SetHarbinetSms)(BOOL waiting);
typedef int (*PFN_NotifyOtaAvalaible)();
typedef int (*PFN_AppIsReady)();
typedef int (*PFN_SendVRQWakeUp)();
typedef int (*PFN_SetPendingActivitityStatus)(int status);
