// MacroView: draws a macro (a form) line by line, its static texts with
// every field placed on its line at its position and showing its value,
// and reports taps on the fields to its owner. A custom user control of
// the workflow module (its layout is the module's "XAML" 102), placed with
// BaseUI::AddCustomObject and driven through IMacroView on the page's UI
// thread. The values shown are the control's own copies.
#pragma once

#include <workflow/macro_store.h>

#include <panelcore/base_ui.h>
#include <panelcore/user_control.h>

#include <xaml/xr.h>

#include <map>
#include <string>

namespace MMI {

// {30C53761-4019-4E6B-8966-6B639A489114}
inline constexpr IID IID_IMacroView = {0x30C53761, 0x4019, 0x4E6B, {0x89, 0x66, 0x6B, 0x63, 0x9A, 0x48, 0x91, 0x14}};

// A tap on a field: the owner's context and a copy of the field's value.
using MacroTapCallback = LONG (*)(void* context, MacroFieldValue value);

struct IMacroView : IXRCustomUserControl {
  XR_INTERFACE_ID(IID_IMacroView)
  // Rebuilds the form; without a callback taps do nothing.
  virtual HRESULT showMacro(const MacroTextDefinition* texts, const MacroFieldValues* values, void* context,
                            MacroTapCallback callback) = 0;
  // Shows a new value for the shown field with the same id; 0 always.
  virtual HRESULT updateField(MacroFieldValue value) = 0;
};

class MacroView : public UserControl<MacroView, IMacroView>, public BaseUI {
 public:
  static constexpr const IID& kClassId = IID_IMacroView;
  static constexpr wchar_t kClassName[] = L"MacroView";
  static constexpr wchar_t kNamespace[] = L"clr-namespace:MacroViewNamespace";
  static constexpr UINT kLayoutId = 102;

  static HRESULT registerControl(HINSTANCE module) { return RegisterControlClass(module); }

  MacroView();

  HRESULT showMacro(const MacroTextDefinition* texts, const MacroFieldValues* values, void* context,
                    MacroTapCallback callback) override;
  HRESULT updateField(MacroFieldValue value) override;

  HRESULT initControl(IMacroView* control);
  IXRFrameworkElement* GetRoot() override { return root; }

 protected:
  ~MacroView() override;

 private:
  void addTextBlock(int counter, const MacroTextSegment& segment, IXRUIElementCollection* cells);
  HRESULT addField(MacroFieldValue value, const MacroTextDefinition* texts, IXRUIElementCollection* cells);
  HRESULT fieldTapped(IXRDependencyObject* sender, XRMouseButtonEventArgs* args);

  IXRFrameworkElement* root = nullptr;  // the control itself: no reference held
  MacroTapCallback callback = nullptr;
  void* context = nullptr;
  std::map<std::wstring, MacroFieldValue> fieldsByName;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> tapDelegate;
  std::map<std::wstring, bool> checkStates;
};

}  // namespace MMI
