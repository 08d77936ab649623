// The head unit's system-popup library TrumoSysPop as this system sees it:
// the entry points its bindings load by name (the HMI's system-popup
// container; the roadside-assistance program's popup client), their
// signatures, and the system-popup record the HMI hands to
// ShowSystemPopUp and HideSystemPopUp.
//
// Our stand-in (libTrumoSysPop.so) lives in the calling process and uses
// that process's one XAML application. GetObgect creates a collapsed grid
// "SysPopRoot" holding a text block "SysPopText" and hands it out with a
// reference added (each call a new one, which the library then drives); ShowSystemPopUp(41, record) shows the record's text and
// makes the grid visible, HideSystemPopUp(42, record) collapses it (the
// parameter -1 shows or hides the element without a record). The
// other entries only answer 0. Each call is journalled to
// <root>/.sim/trumosyspop/calls.log with its arguments. Control target
// "trumosyspop": "button <code>" runs the callback of SetCallBack with the
// code on the thread that called GetObgect (the program's UI thread).
// Bindings never link the library; they include this header for the
// record and the entry types.
#pragma once

#include <platform/win32.h>

#include <cstddef>
#include <cstdint>

struct IXRUIElement;

// ---- records ---------------------------------------------------------------

// A head-unit popup as the HMI passes it with commands 41 and 42 (136
// bytes): the popup's number, its value and its text (zero-terminated
// when shorter than 64 characters).
struct SystemPopupRecord {
  uint32_t popup;
  uint32_t value;
  char16_t text[64];
};

static_assert(sizeof(SystemPopupRecord) == 136);
static_assert(offsetof(SystemPopupRecord, popup) == 0);
static_assert(offsetof(SystemPopupRecord, value) == 4);
static_assert(offsetof(SystemPopupRecord, text) == 8);

// Command codes of ShowSystemPopUp and HideSystemPopUp.
#define SYSPOP_CMD_SHOW 41
#define SYSPOP_CMD_HIDE 42

// ---- entry points ----------------------------------------------------------
// The type of each entry, PFN_<entry>, for the bindings' casts. Every entry
// answers an int.

// Called with the value of the pressed button; answers 0 to the library.
typedef int (*SYSPOP_BUTTON_CALLBACK)(DWORD value);

// Stores the library's popup element, with a reference added, in *element.
typedef int (*PFN_GetObgect)(IXRUIElement** element);
typedef int (*PFN_SetCallBack)(SYSPOP_BUTTON_CALLBACK callback);
typedef int (*PFN_DoHMIFunc)(DWORD code, void* parameter);
// parameter: a SystemPopupRecord, or -1 for the popup layer itself.
typedef int (*PFN_ShowSystemPopUp)(DWORD code, void* parameter);
typedef int (*PFN_HideSystemPopUp)(DWORD code, void* parameter);
typedef int (*PFN_ShowPopUpManaged)(WPARAM popup);
typedef int (*PFN_HidePopUpManaged)(WPARAM popup);
// client: the binding's head-unit client; item: its video item.
typedef int (*PFN_SetTruCommClient)(void* client, DWORD item);
typedef int (*PFN_AttachPopUpContainer)(IXRUIElement* container);
// opacity: 0 (transparent) to 100 (opaque).
typedef int (*PFN_SetOpacity)(DWORD opacity);
