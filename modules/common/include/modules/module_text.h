// Text helpers every plug-in module carries in its own library (hidden, so
// two modules never bind to one copy): narrow and wide text conversions,
// number texts, a file test, the reading of string properties of XAML
// elements, the sign toggle of numeric text boxes, a flag test and the
// periodic handler of the module logics. They keep no state and may be
// called from any thread; the element functions belong on the UI thread
// that owns the page.
//
// Narrow texts are Windows-1252 bytes (the layer's CP_ACP); nothing here
// depends on the process locale. Every element reference handed to a
// function below is a counted reference that the function releases.
#pragma once

#include <panelcore/base_logic.h>
#include <platform/com.h>
#include <xaml/xr.h>

#include <cstdint>
#include <string>
#include <vector>

std::wstring NarrowToWide(const std::string& text);
std::string WideToNarrow(const std::wstring& text);
// The first `length` bytes up to the first zero, as UTF-8; empty when they
// do not convert.
std::wstring Utf8ToWide(const uint8_t* bytes, int length);
// Cuts the bytes at every separator (n separators, n + 1 entries, empty ones
// kept); answers the number of entries.
int SplitToWide(char separator, const uint8_t* bytes, int length, std::vector<std::wstring>& entries);

std::string IntToString(int32_t value);
std::wstring IntToWideString(int32_t value);
// "," and "." both mark decimals; 0.0 without a number.
double ParseDecimal(std::string text);
// Base 16, optional sign and "0x"; saturates at 0xFFFFFFFF, which answers -1.
int32_t HexStringToInt(std::string text);

// True for a file that opens for reading; false for a folder.
bool FileExists(const std::wstring& path);
bool HasFlag(uint32_t flags, uint32_t mask);

// Seconds elapsed after `ticks` ticks of `period` ms, with the device's
// 32-bit signed wrap of period × ticks.
int32_t ElapsedSeconds(int period, uint32_t ticks);

namespace module_text_detail {
// Reads the period and tick count that BaseLogic keeps for its module.
struct LogicClock : MMI::BaseLogic {
  static int Period(const MMI::BaseLogic& logic) { return logic.*(&LogicClock::period); }
  static uint32_t Ticks(const MMI::BaseLogic& logic) { return (logic.*(&LogicClock::tickCount)).load(); }
};
}  // namespace module_text_detail

// Calls the handler whenever a whole multiple of `seconds` has elapsed since
// the logic started counting ticks; meant for a logic's onTimerExpired.
template <class Logic>
void RunEverySeconds(Logic* logic, int32_t seconds, void (Logic::*handler)()) {
  const MMI::BaseLogic& base = *logic;
  const int32_t elapsed =
      ElapsedSeconds(module_text_detail::LogicClock::Period(base), module_text_detail::LogicClock::Ticks(base));
  if (seconds > 0 && elapsed % seconds == 0) (logic->*handler)();
}

// The full text of a string property (embedded zeros kept); empty when the
// element is null, the getter fails or yields no string. Releases the element.
template <class Element>
std::wstring GetBstrProperty(Element* element, HRESULT (Element::*getter)(BSTR*)) {
  std::wstring text;
  if (element == nullptr) return text;
  BSTR value = nullptr;
  if (SUCCEEDED((element->*getter)(&value)) && value != nullptr) {
    text.assign(value, SysStringLen(value));
    SysFreeString(value);
  }
  element->Release();
  return text;
}

// Always 0; the text stays empty when it cannot be read.
HRESULT GetTextBoxText(IXRTextBox* textBox, std::wstring& text);
std::wstring GetElementName(IXRDependencyObject* element);
// The element's Tag, where entry numbers and codes are kept.
std::wstring GetElementTag(IXRFrameworkElement* element);
// "12" <-> "-12", the caret put at the end; an empty text stays.
void ToggleTextBoxSign(IXRTextBox* textBox);
void ToggleNamedTextBoxSign(const std::wstring& name, IXRDependencyObject* root);
