// Debug output, DebugBreak and MessageBox of the layer. Debug text goes
// unchanged to stderr (UTF-8), to an in-process capture tests read, and is
// appended to <root>/.sim/debug/<program>.log. DebugBreak logs and counts
// (HEADUNIT_DEBUGBREAK=trap raises SIGTRAP); MessageBox never blocks: it
// records the box and answers a queued or configured answer. Called from
// any thread; everything here is thread-safe.
#pragma once

#include <platform/types.h>

#include <string>
#include <vector>

void OutputDebugStringW(LPCWSTR text);
// The text is in the ANSI code page (Windows-1252).
void OutputDebugStringA(LPCSTR text);
inline void OutputDebugString(LPCWSTR text) { OutputDebugStringW(text); }

namespace hu {
// One debug line from a Microsoft format (the system's printf meanings),
// written as one OutputDebugStringW call.
void DebugPrintf(const wchar_t* format, ...);
}  // namespace hu

// Logs "DebugBreak at <caller>" as debug output, counts, and returns.
void DebugBreak();

// ---- MessageBox ------------------------------------------------------------
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONHAND 0x00000010u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Answers, in order: the next queued answer (hu::QueueMessageBoxAnswer,
// control "msgbox answer N"), else HEADUNIT_MSGBOX_ANSWER (1-7), else the
// first button of the box (IDOK, IDYES, IDABORT, IDRETRY). Each box is
// journalled to <root>/.sim/msgbox/calls.log (owner, flags, caption, text
// -> answer). A null caption is "Error", as on Windows.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT flags);
inline int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags) {
  return MessageBoxW(owner, text, caption, flags);
}

namespace hu {

// One OutputDebugString call as captured.
struct DebugLine {
  DWORD threadId;     // Linux thread id of the caller
  std::wstring text;  // the text exactly as given
};

// In-process capture of debug output for tests; off until Start.
class DebugCapture {
 public:
  static void Start();  // starts (or restarts) empty
  static void Stop();
  static void Clear();
  static std::vector<DebugLine> Lines();
  // True when a captured text contains `part`.
  static bool Contains(const std::wstring& part);
};

// How often DebugBreak ran in this process.
unsigned DebugBreakCount();

// One MessageBox call as recorded.
struct MessageBoxRecord {
  HWND owner;
  std::wstring caption;
  std::wstring text;
  UINT flags;
  int answer;
};

// The next MessageBox answers `answer` (queued first in, first out).
void QueueMessageBoxAnswer(int answer);
// The boxes shown so far, oldest first; Clear also drops queued answers.
std::vector<MessageBoxRecord> MessageBoxRecords();
void ClearMessageBoxRecords();
// Serves the control target "msgbox" (verb "answer N") from now on; the
// first MessageBox does it too. A program that wants its first box driven
// from outside calls this at start (or uses HEADUNIT_MSGBOX_ANSWER).
void EnableMessageBoxControl();

}  // namespace hu
