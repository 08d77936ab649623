// Icons and stock objects: see wingdi.h.
#include <platform/modules.h>
#include <platform/wingdi.h>

HICON LoadIcon(HINSTANCE instance, LPCWSTR name) {
  HRSRC resource = FindResource(instance, name, L"ICON");
  return reinterpret_cast<HICON>(resource);
}

HGDIOBJ GetStockObject(int index) {
  // One static object per stock brush, so each has a stable distinct handle.
  static char stockBrushes[NULL_BRUSH + 1];
  if (index < WHITE_BRUSH || index > NULL_BRUSH) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return &stockBrushes[index];
}
