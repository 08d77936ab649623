// The top bar control: a custom user control drawing a 56-pixel status
// strip (background, application title, two application icons, the
// message, audio, call, SMS, Bluetooth, signal and alarm icons, date/time
// and temperature). It keeps nothing of what it shows: callers push each
// value through ITopbar, on the UI thread of the page that holds it; no
// lock. Any page element of the namespace "clr-namespace:TopbarNamespace"
// named Topbar is one.
#pragma once

#include <panelcore/base_ui.h>
#include <panelcore/panelcore_api.h>
#include <panelcore/user_control.h>

#include <xaml/xr.h>

#include <string>

namespace MMI {

// {0E250FA0-1256-464C-8AE7-FA49673EF2DB}
inline constexpr IID IID_ITopbar = {0x0E250FA0, 0x1256, 0x464C, {0x8A, 0xE7, 0xFA, 0x49, 0x67, 0x3E, 0xF2, 0xDB}};

struct ITopbar : IXRCustomUserControl {
  XR_INTERFACE_ID(IID_ITopbar)
  virtual HRESULT setDateTime(std::wstring text) = 0;
  // "lblApp" and its shadow; answers 0.
  virtual HRESULT setAppName(std::wstring text) = 0;
  // true makes the icon transparent.
  virtual HRESULT setNewMessage(bool hide) = 0;
  // Index 1 or 2 (else E_FAIL): the file into "iconMMI<index>", or, for an
  // empty file, the icon made opaque with its image kept.
  virtual HRESULT setMMIIcon(int index, std::wstring file) = 0;
  // collapse: shown or collapsed; else laid out, opaque or transparent.
  virtual HRESULT setAudio(bool show, bool collapse) = 0;
  virtual HRESULT setCall(bool show) = 0;
  virtual HRESULT setSms(bool show) = 0;
  virtual HRESULT setBluetooth(bool show, bool collapse) = 0;
  virtual HRESULT setAlarm(bool show) = 0;
  // Below 0: antenna and bars collapsed; else bars 1 to 3 full up to the
  // level. Answers 0.
  virtual HRESULT setSignal(int level) = 0;
  virtual HRESULT setTemperature(std::wstring text) = 0;
};

class Topbar : public UserControl<Topbar, ITopbar>, public BaseUI {
 public:
  static constexpr const IID& kClassId = IID_ITopbar;
  static constexpr wchar_t kClassName[] = L"Topbar";
  static constexpr wchar_t kNamespace[] = L"clr-namespace:TopbarNamespace";
  static constexpr UINT kLayoutId = 107;

  PANELCORE_API static HRESULT RegisterUserControl(HINSTANCE module);

  Topbar();

  HRESULT setDateTime(std::wstring text) override;
  HRESULT setAppName(std::wstring text) override;
  HRESULT setNewMessage(bool hide) override;
  HRESULT setMMIIcon(int index, std::wstring file) override;
  HRESULT setAudio(bool show, bool collapse) override;
  HRESULT setCall(bool show) override;
  HRESULT setSms(bool show) override;
  HRESULT setBluetooth(bool show, bool collapse) override;
  HRESULT setAlarm(bool show) override;
  HRESULT setSignal(int level) override;
  HRESULT setTemperature(std::wstring text) override;

  // Takes the application and the root, loads the icon images.
  HRESULT initControl(ITopbar* control);
  IXRFrameworkElement* GetRoot() override;

 protected:
  ~Topbar() override;

 private:
  HRESULT showOrCollapse(const wchar_t* icon, bool show, bool collapse);

  IXRFrameworkElement* root = nullptr;  // the control itself: no reference held
};

}  // namespace MMI
