// MacroField: the editor of one field of a reply form. It shows the
// field's caption and an entry box placed like the field on the form, with
// the on-screen keyboard below (numbers, texts, dates and times) or the
// list of the field's choices; OK and Cancel end the edit through the
// caller's callback. Check fields are answered at once. A custom user
// control of the workflow module (its layout is the module's "XAML" 103),
// driven through IMacroField on the page's UI thread; it never hides
// itself.
#pragma once

#include <workflow/macro_store.h>

#include <panelcore/base_ui.h>
#include <panelcore/keyboard.h>
#include <panelcore/user_control.h>

#include <xaml/xr.h>

#include <memory>
#include <string>
#include <vector>

namespace MMI {

// {CBEB7754-4567-4017-AB02-5B793B4AAB7C}
inline constexpr IID IID_IMacroField = {0xCBEB7754, 0x4567, 0x4017, {0xAB, 0x02, 0x5B, 0x79, 0x3B, 0x4A, 0xAB, 0x7C}};

// The end of an edit: accepted 1 after OK, 0 after Cancel.
using MacroEditCallback = LONG (*)(void* context, int32_t accepted, MacroFieldValue value);

struct IMacroField : IXRCustomUserControl {
  XR_INTERFACE_ID(IID_IMacroField)
  // 0 when the editor now shows the field; 0x80004005 for the types it
  // does not edit (a check field is answered through the callback first);
  // a runtime failure when an element is missing. The texts are held for
  // the edit, the values written when OK accepts (an id they hold only).
  virtual HRESULT editField(std::shared_ptr<const MacroTextDefinition> texts, MacroFieldValue value,
                            std::shared_ptr<MacroFieldValues> values, void* context, MacroEditCallback callback) = 0;
};

class MacroField : public UserControl<MacroField, IMacroField>, public BaseUI, public IKeyBoard {
 public:
  static constexpr const IID& kClassId = IID_IMacroField;
  static constexpr wchar_t kClassName[] = L"MacroField";
  static constexpr wchar_t kNamespace[] = L"clr-namespace:MacroFieldNamespace";
  static constexpr UINT kLayoutId = 103;

  static HRESULT registerControl(HINSTANCE module) { return RegisterControlClass(module); }

  MacroField();

  HRESULT editField(std::shared_ptr<const MacroTextDefinition> texts, MacroFieldValue value,
                    std::shared_ptr<MacroFieldValues> values, void* context, MacroEditCallback callback) override;

  // ---- IKeyBoard ----
  LONG onOK() override { return finishOk(); }
  LONG onCancel() override { return finishCancel(); }
  LONG onSign() override;
  LONG onEnter() override { return 0; }

  HRESULT initControl(IMacroField* control);
  IXRFrameworkElement* GetRoot() override { return root; }

 protected:
  ~MacroField() override;

 private:
  HRESULT buildChoices(MacroFieldValue& value);
  HRESULT addEntry(const std::wstring& text, int32_t code, const MacroFieldValue& value);
  void selectEntry(int position);
  void colourEntry(int position, XRColor colour);
  void store(const MacroFieldValue& value);
  LONG finishOk();
  LONG finishCancel();
  HRESULT okClicked(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT cancelClicked(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT entryClicked(IXRDependencyObject* sender, XRMouseButtonEventArgs*);

  IXRFrameworkElement* root = nullptr;  // the control itself: no reference held
  std::unique_ptr<KeyBoard> keyboard;
  MacroFieldValue editedValue;
  std::shared_ptr<const MacroTextDefinition> texts;
  MacroEditCallback callback = nullptr;
  void* context = nullptr;
  std::shared_ptr<MacroFieldValues> values;
  int32_t selectedEntry = -1;
  XRPtr<IXRUIElementCollection> entries;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> entryDelegate;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> okDelegate;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> cancelDelegate;
  std::vector<std::wstring> dateMasks;
  std::vector<std::wstring> timeMasks;
  std::vector<std::wstring> dateTimeMasks;
  XRPtr<IXRStackPanel> selection;
};

}  // namespace MMI
