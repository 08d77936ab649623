// The working-hours page: four pages of figures for the driver shown, the
// not-logged-in page and the activity selection, with paging, the driver
// switch, help texts for every figure and four duration bars. The logic
// feeds it through the setters; clicks go to the logic through
// IShiftclockNotification. Everything runs on the module's UI thread.
#pragma once

#include "shiftclock.h"

#include <modules/duration_bar.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace shiftclock {

// The four bars of page 1, in the order the logic addresses them.
enum Bar : int { BAR_DRIVING = 0, BAR_RESTING, BAR_WORKING, BAR_BREAKING, BAR_COUNT };

// Figures of pages 2 to 4, addressed by their tag.
constexpr int kValueCount = 29;

// A change of a record announced on another module's thread, handed to the
// view's own thread (wParam: record index, lParam: change bits).
constexpr UINT kMsgDriverChanged = WM_APP + 0x57;

class ShiftclockView : public MMI::BaseView {
 public:
  ShiftclockView(MMI::IBaseNotification* logic, IShiftclockNotification* actions);

  const std::wstring& getResourcePrefix() const override { return prefix_; }
  LONG init() override;
  LONG loadBitmaps() override;
  LONG attachDelegates() override;
  LONG translateView(const MMI::LanguageResourceLoader& resources) override;
  int handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  // True on the thread that runs the page.
  bool onUiThread() const;

  void showPage(int page);
  void setPagingEnabled(bool enabled);
  void setDriverButton(int driverIndex);
  // The item and icon images of the activity; other values change nothing.
  void setActivity(int activity);
  void setDriverTexts(const std::wstring& name, const std::wstring& notLoggedInText);
  void setSubactivityText(const std::wstring& name);
  void setDuration(int32_t minutes);
  void setValue(int tag, int32_t minutes);
  // A remaining time: red when negative.
  void setRemaining(int tag, int32_t minutes);
  void setBarLimits(Bar bar, int32_t limit, int32_t margin);
  void updateBar(Bar bar, int32_t value);

  // The activity selection.
  void setSelectionMode(bool on);
  void setSelectionActivity(int activity);
  void showSubactivities(int activity, const std::map<int, std::wstring>& list);
  static std::wstring subactivityColumnName(int n);
  int selectedSubactivity() const { return selectedSubactivity_; }
  // The highlighted cell back to its colour, forgotten.
  void resetHighlight();

 private:
  using Handler = HRESULT (ShiftclockView::*)(IXRDependencyObject*, XRMouseButtonEventArgs*);
  void bind(const wchar_t* element, Handler handler);
  void setImage(const wchar_t* element, const wchar_t* file);
  void showPageTitle(int page);
  void highlight(IXRDependencyObject* cell);
  XRPtr<IXRGrid> buildRow(int index, const std::wstring& name);

  HRESULT onPrevPage(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT onNextPage(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT onSwitchDriver(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT onActivity(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT onSubactivityText(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT onValueClicked(IXRDependencyObject* sender, XRMouseButtonEventArgs*);
  HRESULT onSubactivityClicked(IXRDependencyObject* sender, XRMouseButtonEventArgs*);

  IShiftclockNotification* actions_;
  const std::wstring prefix_ = L"Hours";
  DWORD uiThread_ = 0;
  int currentPage_ = -2;  // none shown yet
  bool firstShow_ = true;
  bool pagingEnabled_ = false;
  bool selectionMode_ = false;
  int selectedSubactivity_ = 0;
  std::array<std::wstring, kValueCount> helpTexts_;
  std::vector<std::wstring> pageTitles_;
  std::wstring selectionTitle_;
  XRPtr<IXRPanel> highlightedCell_;
  std::array<DurationBar, BAR_COUNT> bars_;
  std::vector<XRPtr<IXRDelegate<XRMouseButtonEventArgs>>> handlers_;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> rowHandler_;
};

}  // namespace shiftclock
