// A custom user control of the tests: "Gauge" of "clr-namespace:Test.Controls",
// its XAML the resource XAML 110 of the test program. Counts creations,
// load hooks and destructions, and keeps the widths given to its
// overridden width setter.
#pragma once

#include "xaml_test_support.h"

namespace xr_test {

inline constexpr IID kGaugeClass = {0x5A1D2C3B, 0x1111, 0x4A2B, {0x8C, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};

class Gauge final : public XRCustomUserControlImpl<Gauge> {
 public:
  static inline std::atomic<int> created{0};
  static inline std::atomic<int> hooked{0};
  static inline std::atomic<int> destroyed{0};
  static inline std::vector<float> widths;

  Gauge() { ++created; }
  ~Gauge() override { ++destroyed; }

  static HRESULT GetXamlSource(XRXamlSource* source) {
    source->SetResource(GetModuleHandle(static_cast<LPCWSTR>(nullptr)), L"XAML", 110);
    return S_OK;
  }
  HRESULT OnXamlLoaded() override {
    ++hooked;
    return S_OK;
  }
  HRESULT SetWidth(float width) override {
    widths.push_back(width);
    return S_OK;
  }
  static HRESULT Register() { return XRCustomUserControlImpl<Gauge>::Register(kGaugeClass, L"Gauge", L"clr-namespace:Test.Controls"); }
  static void Reset() {
    created = hooked = destroyed = 0;
    widths.clear();
  }
};

}  // namespace xr_test
