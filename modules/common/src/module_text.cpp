// The module text helpers; see <modules/module_text.h>.
#include <modules/module_text.h>

#include <platform/files.h>
#include <platform/format.h>
#include <platform/text.h>

#include <algorithm>
#include <cstdio>

// Converts text between the ANSI code page, UTF-8 and wide characters, reads and prints numbers,
// and reads or edits text boxes. The conversions call the system twice, first for the size and
// then for the text, and give an empty string on failure. The element getters go through
// GetBstrProperty, which releases the element it is given, so each call costs the caller one
// reference.
std::wstring NarrowToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  // The terminating zero takes part, so the result ends at the first zero.
  const int needed = MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()) + 1, nullptr, 0);
  if (needed <= 0) return std::wstring();
  std::vector<wchar_t> wide(static_cast<size_t>(needed));
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()) + 1, wide.data(), needed);
  return std::wstring(wide.data());
}

std::string WideToNarrow(const std::wstring& text) {
  // The terminating zero is counted, so the buffer below is terminated and can be read as a plain
  // C string.
  const int length = static_cast<int>(text.size()) + 1;
  const int needed = WideCharToMultiByte(CP_ACP, 0, text.c_str(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::vector<char> narrow(static_cast<size_t>(needed));
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), length, narrow.data(), needed, nullptr, nullptr);
  return std::string(narrow.data());
}

std::wstring Utf8ToWide(const uint8_t* bytes, int length) {
  if (bytes == nullptr || length <= 0) return std::wstring();
  // The bytes need no terminator: the text ends at the first zero or at length, whichever comes
  // first.
  const auto* end = std::find(bytes, bytes + length, uint8_t{0});
  const int size = static_cast<int>(end - bytes);
  if (size == 0) return std::wstring();
  const char* text = reinterpret_cast<const char*>(bytes);
  // With this flag a malformed sequence fails the whole conversion, so a lone 0xFF gives an empty
  // text.
  const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, size, nullptr, 0);
  if (needed <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, size, wide.data(), needed) != needed) {
    return std::wstring();
  }
  return wide;
}

// Empty pieces are kept, so the count is one more than the number of separators: "a;;b;" gives
// four entries and an empty input gives one.
int SplitToWide(char separator, const uint8_t* bytes, int length, std::vector<std::wstring>& entries) {
  entries.clear();
  const char* text = reinterpret_cast<const char*>(bytes);
  int start = 0;
  for (int i = 0; i < length; ++i) {
    if (text[i] != separator) continue;
    entries.push_back(NarrowToWide(std::string(text + start, text + i)));
    start = i + 1;
  }
  entries.push_back(length > start ? NarrowToWide(std::string(text + start, text + length)) : std::wstring());
  return static_cast<int>(entries.size());
}

std::string IntToString(int32_t value) { return hu::ms_format("%d", value); }

std::wstring IntToWideString(int32_t value) { return NarrowToWide(IntToString(value)); }

double ParseDecimal(std::string text) {
  // A decimal comma is accepted as well: "3,75" reads as 3.75.
  std::replace(text.begin(), text.end(), ',', '.');
  return hu::atof(text.c_str());
}

int32_t HexStringToInt(std::string text) {
  // Read as unsigned and then reinterpreted, so FFFFFFFF gives -1.
  return static_cast<int32_t>(static_cast<uint32_t>(hu::strtoul(text.c_str(), nullptr, 16)));
}

bool FileExists(const std::wstring& path) {
  const std::string narrow = WideToNarrow(path);
  // A folder opens on Linux but not on the device.
  const DWORD attributes = GetFileAttributesA(narrow.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  // Opening the file means that true also tells it can be read.
  FILE* file = hu::fopen(narrow.c_str(), "r");
  if (file == nullptr) return false;
  fclose(file);
  return true;
}

bool HasFlag(uint32_t flags, uint32_t mask) { return (flags & mask) != 0; }

int32_t ElapsedSeconds(int period, uint32_t ticks) {
  // Here the ticks are seconds already, and skipping the product avoids the wrap.
  if (period == 1000) return static_cast<int32_t>(ticks);
  // The device multiplies in 32-bit signed arithmetic: keep its wrap.
  const uint64_t product = static_cast<uint64_t>(static_cast<int64_t>(period)) * ticks;
  // Only the low 32 bits count: 500 x 4294968 is 2147484000, which becomes -2147483296 and ends as
  // -2147483 seconds.
  const auto wrapped = static_cast<int32_t>(static_cast<uint32_t>(product));
  return wrapped / 1000;
}

HRESULT GetTextBoxText(IXRTextBox* textBox, std::wstring& text) {
  // A null box gives an empty text, so old content never remains.
  text = GetBstrProperty(textBox, &IXRTextBox::GetText);
  return S_OK;
}

std::wstring GetElementName(IXRDependencyObject* element) {
  return GetBstrProperty(element, &IXRDependencyObject::GetName);
}

std::wstring GetElementTag(IXRFrameworkElement* element) {
  return GetBstrProperty(element, &IXRFrameworkElement::GetTag);
}

// Uses up the caller's reference. The one added here is spent by the read, which keeps the box
// valid until the Release at the end.
void ToggleTextBoxSign(IXRTextBox* textBox) {
  if (textBox == nullptr) return;
  textBox->AddRef();  // GetTextBoxText releases one reference
  std::wstring text;
  (void)GetTextBoxText(textBox, text);
  if (!text.empty()) {
    if (text[0] == L'-') {
      text.erase(0, 1);
    } else {
      text.insert(0, 1, L'-');
    }
    textBox->SetText(text.c_str());
    // Puts the caret behind the last character of the new text.
    textBox->SetSelectionStart(static_cast<int>(text.size()));
  }
  textBox->Release();
}

// Uses up the caller's reference to root, found or not. The reference that FindName returns is
// released by ToggleTextBoxSign.
void ToggleNamedTextBoxSign(const std::wstring& name, IXRDependencyObject* root) {
  if (root == nullptr) return;
  IXRTextBox* textBox = nullptr;
  if (SUCCEEDED(root->FindName(name.c_str(), &textBox)) && textBox != nullptr) ToggleTextBoxSign(textBox);
  root->Release();
}
