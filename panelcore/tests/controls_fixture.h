// The controls' tests work on the test module's page: the module is
// loaded and shown, control calls run on its UI thread, and the page is
// read and pressed through the XAML runtime's test driver.
#pragma once

#include "module_fixture.h"

#include <cmath>

namespace panelcoretest {

class ControlTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    if (HasFatalFailure()) return;
    module_ = &Start(L"TestMod");
  }

  void OnUi(std::function<void()> fn) { OnUiThread(*module_, std::move(fn)); }

  testmodule::View* view() const { return module_->view(); }

  // An element of the page below the view's root.
  template <class T>
  XRPtr<T> Find(const wchar_t* name) const {
    XRPtr<T> found;
    if (FAILED(view()->GetRoot()->FindName(name, &found))) found.Release();
    return found;
  }

  // "OK" answers of the driver.
  static bool Ok(const std::string& answer) { return answer.rfind("OK", 0) == 0; }

  // The laid-out box of an element: x, y, width, height.
  static std::vector<double> Box(const std::string& path) {
    const std::string answer = Driver("find " + path);
    const size_t at = answer.find("box=");
    std::vector<double> box;
    if (at == std::string::npos) return box;
    std::istringstream in(answer.substr(at + 4));
    for (std::string part; std::getline(in, part, ',');) box.push_back(std::atof(part.c_str()));
    return box;
  }

  // A press and release at a point of an element, as window messages.
  void PressAt(const std::string& path, bool release = true) {
    const std::vector<double> box = Box(path);
    ASSERT_EQ(box.size(), 4u) << path;
    const LPARAM at = MAKELPARAM(static_cast<int>(box[0] + box[2] / 2), static_cast<int>(box[1] + box[3] / 2));
    SendMessage(module_->window(), WM_LBUTTONDOWN, 1, at);
    if (release) SendMessage(module_->window(), WM_LBUTTONUP, 0, at);
  }

  static std::wstring Take(BSTR text) {
    std::wstring copy = text ? std::wstring(text, SysStringLen(text)) : L"";
    SysFreeString(text);
    return copy;
  }

  std::wstring Images() const { return model_->GetImageFolderPath(); }

  // A control the view places into a grid of its page, named for the
  // driver, through its interface.
  template <class I>
  void Place(const wchar_t* panel, const IID& id, const wchar_t* name, XRPtr<I>& control) {
    OnUi([&] {
      XRPtr<IXRUIElement> element;
      ASSERT_EQ(view()->AddCustomObject(panel, id, &element), S_OK);
      element->SetName(name);
      ASSERT_EQ(element->QueryInterface(id, reinterpret_cast<void**>(&control)), S_OK);
    });
  }
  // Controls are released on the page's thread.
  template <class I>
  void Drop(XRPtr<I>& control) {
    if (control) OnUi([&] { control.Release(); });
  }

  Module* module_ = nullptr;
};

}  // namespace panelcoretest
