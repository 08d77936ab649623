// Hours-and-minutes texts and the duration bars of the working-hours page
// and the dashboard: one row of a page made of an hours text, a remaining
// text and a bar panel holding a green and a red rectangle, measured
// against a limit and a warning margin. All durations are whole minutes.
// A bar belongs to the page's UI thread.
#pragma once

#include <xaml/xr.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Colours of the bars (ARGB).
inline constexpr XRColor kBarGreen = 0xFF00FF00;
inline constexpr XRColor kBarYellow = 0xFFFFFF00;
inline constexpr XRColor kBarRed = 0xFFFF0000;

// "hh:mm" of a signed number of minutes ("-hh:mm" below 0, more hour
// digits from 100 hours on), cut to fit `capacity` characters with the
// terminator. Answers 0.
int DurationText(int32_t minutes, wchar_t* buffer, size_t capacity);
std::wstring DurationText(int32_t minutes);

// The element's laid-out width, rounded; 0 and the width untouched for a
// missing element.
HRESULT GetElementWidth(IXRVisualHost* host, const std::wstring& name, int& width);
// Nothing for a missing rectangle.
void SetRectangleWidth(IXRVisualHost* host, const std::wstring& name, int width);
void SetRectangleFill(const std::wstring& name, IXRVisualHost* host, IXRApplication* application, XRColor colour);
// Nothing for a missing text block.
void setTextBlockForeground(const std::wstring& name, IXRVisualHost* host, IXRApplication* application,
                            XRColor colour);

// A panel's (a cell's or row's) background; nothing for a null panel.
void SetPanelBackground(IXRPanel* panel, IXRApplication* application, XRColor colour);

class DurationBar {
 public:
  DurationBar() = default;
  DurationBar(const DurationBar&) = delete;
  DurationBar& operator=(const DurationBar&) = delete;

  void bind(IXRApplication* application, IXRVisualHost* host, const wchar_t* hoursText, const wchar_t* remainingText,
            const wchar_t* barPanel, const wchar_t* greenRectangle, const wchar_t* redRectangle);
  // Mode 0 shows a time that must stay below the limit (or, reversed, a
  // rest that must reach it); mode 1 counts down to the limit.
  void update(int32_t value, int mode);

  bool reversed = false;
  int32_t margin = 0;
  int32_t limit = 0;
  int32_t value = 0;

 private:
  // x * W / divisor, rounded down (W when the divisor is not positive).
  static int Share(int64_t x, int width, int32_t divisor);
  void Widths(int green, int red);

  XRPtr<IXRVisualHost> host_;
  XRPtr<IXRApplication> application_;
  std::wstring hoursText_, remainingText_, barPanel_, redRectangle_, greenRectangle_;
};
