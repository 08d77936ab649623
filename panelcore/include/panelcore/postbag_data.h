// The popup record the home screen hands to the popup module, and the two
// exports by which the home screen reaches the popup and warnings modules
// (looked up by name in each module's own library). The record is
// allocated by the caller and owned by the popup module once handed over.
// Plain data: filled on the home screen's thread, read on the popup
// module's.
#pragma once

#include <panelcore/module_ids.h>
#include <panelcore/module_state.h>

#include <platform/win32.h>

#include <string>

namespace MMI {

struct PostbagData {
  std::wstring name;          // the requesting module's display name
  std::wstring text;          // the text the popup shows
  PostbagButtons buttons{};
  DWORD value1 = 0;           // per button: posted back as wParam of MSG_POPUPRESULT
  DWORD value2 = 0;
  DWORD value3 = 0;
  int countdown = 0;          // of a timed popup
  PostbagUrgent urgent{};
  HWND window = nullptr;      // receives MSG_POPUPRESULT
  std::wstring icon;          // "\popup<module name>.png"
};

// Posted to the record's window with the pressed button's value.
constexpr UINT MSG_POPUPRESULT = 1025;

}  // namespace MMI

extern "C" {
// Of the popup module: takes the record (from then on the module's);
// answers the result of handing it to the popup view.
LRESULT AddMessage(MMI::PostbagData* data);
// Of the warnings module: records a warning of `module`; the text is the
// callee's copy.
void AddWarning(MMI::ModuleID module, std::wstring text);
}

typedef LRESULT (*PFN_AddMessage)(MMI::PostbagData* data);
typedef void (*PFN_AddWarning)(MMI::ModuleID module, std::wstring text);
