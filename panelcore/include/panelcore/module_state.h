// What the MMI's host and its modules tell each other besides the module
// ids: the STATE bits a module receives, the STATUS of a module's logic,
// the window messages of a module's view and the popup request's types.
// Shared by the shell, the plug-in modules and the core library; plain
// values, usable from any thread.
#pragma once

#include <platform/win32.h>

#include <cstdint>

namespace MMI {

// A set of bits delivered to a module as window message MMI_MSG_NEW_STATE.
typedef uint32_t STATE;

// The bits the module framework applies itself; every other bit is the
// modules' own (settings changes and the like) and reaches onNewState only.
constexpr STATE STATE_HIDE = 0x1;
constexpr STATE STATE_SHOW = 0x2;
constexpr STATE STATE_CLOSE_GUI = 0x8;
constexpr STATE STATE_TRANSLATE = 0x1000;
constexpr STATE STATE_REFRESH_TOPBAR = 0x80000;
constexpr STATE STATE_START_GUI = 0x100000;
constexpr STATE STATE_STOP_GUI = 0x200000;

// The state of a module's logic.
enum STATUS : int32_t {
  STATUS_INITIALIZED = 0,       // the page has loaded and initialize has run
  STATUS_CONSTRUCTED = 1,       // page not yet loaded
  STATUS_STOPPING = 2,          // while STATE_STOP_GUI is applied
  STATUS_STOPPED = 3,
  STATUS_CLOSING = 4,           // STATE_CLOSE_GUI received
  STATUS_WINDOW_CLOSED = 5,     // the view's window loop has ended
  STATUS_NO_UI_THREAD = 6,      // the UI thread could not be created
  STATUS_NO_LOGIC = 7,          // answered by BaseApp without a logic
};

// Window messages of a module's view window.
constexpr UINT MMI_TIMER_VIEW = 1125;      // WM_TIMER with this id: the view timer
constexpr UINT MMI_MSG_NEW_STATE = 1126;   // wParam: STATE bits
constexpr UINT MMI_MSG_READ_INFO = 1127;   // wParam: const TAVRIS::CMuxInfo*, valid for the call
constexpr UINT MMI_MSG_CLICK = 1128;       // posted on every left button press

// The types of a popup request; their values belong to the modules that
// raise popups and to the popup module.
enum WarningMsgCategory : int32_t {};  // 0 to 6 index the sounds and mutes
enum warningPriority : int32_t {};     // 0: a plain popup; else also a warning
enum PostbagButtons : int32_t {};
enum PostbagUrgent : int32_t {};

}  // namespace MMI
