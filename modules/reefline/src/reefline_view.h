// The trailer-monitoring page: the overview of the current trailer with its
// temperature bar and latest alarms, the configuration of setpoint and
// band, the event list, and the keypad page on which a configuration box is
// edited. The logic decides what is shown; the page turns taps and popup
// buttons into IReeflineNotification calls. On the module's UI thread.
#pragma once

#include "temp_bar.h"

#include <panelcore/base_view.h>
#include <panelcore/keyboard.h>
#include <panelcore/trailer.h>

#include <memory>
#include <string>
#include <vector>

// What the page reports to the trailer logic, on the module's UI thread.
class IReeflineNotification {
 public:
  virtual ~IReeflineNotification() = default;
  virtual void sendReport() = 0;
  virtual void nextTrailer() = 0;
  virtual void showEvents() = 0;
  virtual void showConfig() = 0;
  // A box that does not read as a number comes as NaN.
  virtual void configDone(bool save, float setpoint, float lowerBand, float upperBand) = 0;
  virtual void nextEventFilter() = 0;
  virtual void showOverview() = 0;
  virtual void bringToFront() = 0;
  virtual void confirmReport() = 0;
};

// Button values of the module's popups, handed back as window message 1025.
constexpr DWORD kBringToFrontButton = 0x13000005;
constexpr DWORD kConfirmReportButton = 0x13000006;

enum ReeflinePage { kOverviewPage = 0, kConfigPage = 1, kEventPage = 2, kKeypadPage = 3 };

class ReeflineView : public MMI::BaseView, public MMI::IKeyBoard {
 public:
  ReeflineView(MMI::IBaseNotification* logic, IReeflineNotification* actions);
  ~ReeflineView() override;

  LONG init() override;
  LONG loadBitmaps() override;
  LONG attachDelegates() override;
  LONG translateView(const MMI::LanguageResourceLoader&) override { return 0; }
  int handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  LONG onOK() override;
  LONG onCancel() override;
  LONG onSign() override;
  LONG onEnter() override;

  int currentPage() const { return page; }
  // E_FAIL, the page kept, when a panel is missing.
  LONG showPage(int newPage);
  void setButtons(int forPage, bool locked, bool isReefer);
  void clearOverview();
  void hideButtons();
  void setUnits(bool celsius);
  void fillConfig(bool lowerEditable, const std::wstring& lower, bool upperEditable, const std::wstring& upper,
                  bool setpointEditable, const std::wstring& setpoint, const std::wstring& id);
  void addEventRow(const std::wstring& list, int filter, const MMI::TrailerEvent& event, int maxRows);
  void clearList(const std::wstring& list);
  void setBarLimits(float middle, float low, float high);
  void setBarValue(float t);
  void setStale(const MMI::Trailer& trailer, bool stale);
  void updateReturnVisibility(bool outOfBand, bool returnValid);
  void reloadKeyboard();
  void setText(const std::wstring& element, const std::wstring& text);
  void setVisible(const std::wstring& element, bool visible);
  void setImage(const std::wstring& element, const std::wstring& image);

 private:
  using Handler = HRESULT (ReeflineView::*)(IXRDependencyObject*, XRMouseButtonEventArgs*);
  void bind(const wchar_t* element, Handler handler);
  XRPtr<IXRPanel> findPanel(const std::wstring& name);
  // The box's text as a number; NaN when it is not one.
  float boxValue(const wchar_t* box);
  void startEditing(const wchar_t* box, const wchar_t* caption);
  void finishEditing(bool keep);
  HRESULT onLeft(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT onSend(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT onMiddle(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT onToggle(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT onRight(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT onMin(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT onMax(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT onSetpoint(IXRDependencyObject*, XRMouseButtonEventArgs*);

  IReeflineNotification* actions;
  std::unique_ptr<MMI::KeyBoard> keyboard;
  std::unique_ptr<TempBar> tempBar;
  std::vector<XRPtr<IXRDelegate<XRMouseButtonEventArgs>>> handlers;
  int page = kOverviewPage;
  float barMiddle = 0, barLow = 0, barHigh = 0, barValue = 0;
  std::wstring editing;  // the box edited on the keypad page
  bool editable[3] = {false, false, false};  // "pbMin", "pbMax", "pbSetpoint"
  bool blinkShown = true;
  bool returnGrey = false;
};
