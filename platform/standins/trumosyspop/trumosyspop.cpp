// The head unit's system-popup library stand-in: see trumosyspop.h. The
// popup is a small XAML tree made in the calling program's XAML
// application; button presses come from the control target "trumosyspop"
// and reach the callback through a window of the thread that took the
// popup element, so the program sees them on its UI thread.
#include <trumosyspop/trumosyspop.h>

#include <platform/sim.h>
#include <platform/text.h>
#include <xaml/xr.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <type_traits>

namespace {

constexpr char kStandIn[] = "trumosyspop";
constexpr WCHAR kWindowClass[] = L"TrumoSysPopCallbackWindow";
constexpr UINT WM_SYSPOP_BUTTON = WM_APP + 0x51;

// The popup element: collapsed until ShowSystemPopUp.
constexpr WCHAR kPopupXaml[] =
    L"<Grid xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\""
    L" xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\""
    L" x:Name=\"SysPopRoot\" Width=\"800\" Height=\"382\" Visibility=\"Collapsed\" Background=\"#B0000000\">"
    L"<Border Width=\"560\" Height=\"200\" Background=\"#FF20262E\" BorderBrush=\"#FFE0A000\""
    L" BorderThickness=\"3\" CornerRadius=\"8\">"
    L"<TextBlock x:Name=\"SysPopText\" Foreground=\"#FFFFFFFF\" FontSize=\"28\" TextWrapping=\"Wrap\""
    L" TextAlignment=\"Center\" VerticalAlignment=\"Center\" Margin=\"20,0,20,0\"/>"
    L"</Border></Grid>";

// Trivially destructible, so a late caller still finds it while the
// process exits. The element is the library's own reference to the latest
// popup element it handed out.
struct Library {
  std::mutex lock;
  SYSPOP_BUTTON_CALLBACK callback = nullptr;
  HWND callbackWindow = nullptr;  // of the thread that called GetObgect
  IXRUIElement* element = nullptr;
};
static_assert(std::is_trivially_destructible_v<Library>);

Library& TheLibrary() {
  static Library library;
  return library;
}

IXRUIElement* Element() {
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> hold(library.lock);
  return library.element;
}

// ---- the journal -------------------------------------------------------------

std::string In(const void* p) { return p ? "ptr" : "null"; }

int Answer(const char* entry, const std::string& args, int result) {
  hu::Journal(kStandIn, entry, args.empty() ? "-" : args, std::to_string(result));
  return result;
}

// The parameter -1: the popup layer itself, no record.
bool IsNoRecord(const void* parameter) { return reinterpret_cast<intptr_t>(parameter) == -1; }

// The record's text, at most 64 characters.
std::wstring RecordText(const SystemPopupRecord& record) { return hu::FromUtf16LE(record.text, 64); }

std::string Quoted(const std::wstring& text) {
  std::string quoted = "\"";
  quoted += hu::WideToUtf8(text);
  quoted += '"';
  return quoted;
}

// ---- the popup element ------------------------------------------------------------

IXRUIElement* MakeElement() {
  IXRApplication* app = nullptr;
  if (FAILED(GetXRApplicationInstance(&app))) return nullptr;
  XRXamlSource source;
  source.SetString(kPopupXaml);
  IXRDependencyObject* root = nullptr;
  IXRUIElement* element = nullptr;
  if (SUCCEEDED(app->ParseXaml(&source, &root))) {
    root->QueryInterface(IXRUIElement::Iid(), reinterpret_cast<void**>(&element));
    root->Release();
  }
  app->Release();
  return element;
}

void SetPopupText(IXRUIElement* element, const std::wstring& text) {
  IXRTextBlock* block = nullptr;
  if (SUCCEEDED(element->FindName(L"SysPopText", &block))) {
    block->SetText(text.c_str());
    block->Release();
  }
}

// ---- button presses on the UI thread ---------------------------------------------

LRESULT CALLBACK CallbackWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_SYSPOP_BUTTON) return DefWindowProc(hwnd, msg, wParam, lParam);
  SYSPOP_BUTTON_CALLBACK callback = nullptr;
  {
    Library& library = TheLibrary();
    std::lock_guard<std::mutex> hold(library.lock);
    callback = library.callback;
  }
  if (callback) callback(static_cast<DWORD>(wParam));
  return 0;
}

// A hidden window of the calling thread: the one of the latest thread
// that took the element serves the presses.
HWND CallbackWindow() {
  Library& library = TheLibrary();
  {
    std::lock_guard<std::mutex> hold(library.lock);
    HWND window = library.callbackWindow;
    if (window && GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) return window;
  }
  WNDCLASS wc{};
  wc.lpfnWndProc = CallbackWindowProc;
  wc.lpszClassName = kWindowClass;
  (void)RegisterClass(&wc);  // registered already: answers 0 and the class stands
  HWND window = CreateWindow(kWindowClass, L"TrumoSysPop", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  std::lock_guard<std::mutex> hold(library.lock);
  library.callbackWindow = window;
  return window;
}

// ---- control -----------------------------------------------------------------

std::string Button(const std::string& args) {
  char* end = nullptr;
  const unsigned long code = std::strtoul(args.c_str(), &end, 0);
  if (args.empty() || *end != '\0') return "ERROR usage: button <code>";
  HWND window = nullptr;
  {
    Library& library = TheLibrary();
    std::lock_guard<std::mutex> hold(library.lock);
    if (!library.callback) return "ERROR no callback";
    window = library.callbackWindow;
  }
  if (!window) return "ERROR no popup element";
  return PostMessage(window, WM_SYSPOP_BUTTON, static_cast<WPARAM>(code), 0) ? "OK" : "ERROR post failed";
}

std::string Control(const std::string& verb, const std::string& args) {
  if (verb == "button") return Button(args);
  return "ERROR unknown verb";
}

struct ControlRegistration {
  ControlRegistration() { hu::RegisterControlTarget(kStandIn, &Control); }
  ~ControlRegistration() { hu::UnregisterControlTarget(kStandIn); }
};
ControlRegistration g_control;

}  // namespace

// ---- exports -----------------------------------------------------------------

// Each call makes a new element, which the library drives from then on
// (a program takes one; a second page of a test takes its own).
HU_EXPORT int GetObgect(IXRUIElement** element) {
  if (!element) return Answer("GetObgect", "null", -1);
  *element = nullptr;
  CallbackWindow();
  IXRUIElement* made = MakeElement();
  if (!made) return Answer("GetObgect", "out", -1);
  made->AddRef();
  IXRUIElement* previous = nullptr;
  {
    Library& library = TheLibrary();
    std::lock_guard<std::mutex> hold(library.lock);
    previous = library.element;
    library.element = made;
  }
  if (previous) previous->Release();
  *element = made;
  return Answer("GetObgect", "out", 0);
}

HU_EXPORT int SetCallBack(SYSPOP_BUTTON_CALLBACK callback) {
  {
    Library& library = TheLibrary();
    std::lock_guard<std::mutex> hold(library.lock);
    library.callback = callback;
  }
  return Answer("SetCallBack", In(reinterpret_cast<const void*>(callback)), 0);
}

HU_EXPORT int DoHMIFunc(DWORD code, void* parameter) {
  return Answer("DoHMIFunc", std::to_string(code) + " " + In(parameter), 0);
}

// The HMI first opens and closes the popup layer with the parameter -1, then
// sends the record: -1 shows or hides the element as it stands.
HU_EXPORT int ShowSystemPopUp(DWORD code, void* parameter) {
  std::string args = std::to_string(code) + " ";
  if (!parameter) return Answer("ShowSystemPopUp", args + "null", -1);
  const bool record = !IsNoRecord(parameter);
  std::wstring text;
  if (record) {
    const auto* popup = static_cast<const SystemPopupRecord*>(parameter);
    text = RecordText(*popup);
    args += std::to_string(popup->popup) + " " + Quoted(text);
  } else {
    args += "-1";
  }
  IXRUIElement* element = Element();
  if (!element) return Answer("ShowSystemPopUp", args, -1);
  if (record) SetPopupText(element, text);
  element->SetVisibility(XRVisibility_Visible);
  return Answer("ShowSystemPopUp", args, 0);
}

HU_EXPORT int HideSystemPopUp(DWORD code, void* parameter) {
  std::string args = std::to_string(code) + " ";
  if (!parameter) {
    args += "null";
  } else if (IsNoRecord(parameter)) {
    args += "-1";
  } else {
    args += std::to_string(static_cast<const SystemPopupRecord*>(parameter)->popup);
  }
  IXRUIElement* element = Element();
  if (!element) return Answer("HideSystemPopUp", args, -1);
  element->SetVisibility(XRVisibility_Collapsed);
  return Answer("HideSystemPopUp", args, 0);
}

HU_EXPORT int ShowPopUpManaged(WPARAM popup) { return Answer("ShowPopUpManaged", std::to_string(popup), 0); }

HU_EXPORT int HidePopUpManaged(WPARAM popup) { return Answer("HidePopUpManaged", std::to_string(popup), 0); }

HU_EXPORT int SetTruCommClient(void* client, DWORD item) {
  return Answer("SetTruCommClient", In(client) + " " + std::to_string(item), 0);
}

HU_EXPORT int AttachPopUpContainer(IXRUIElement* container) {
  return Answer("AttachPopUpContainer", In(container), 0);
}

HU_EXPORT int SetOpacity(DWORD opacity) { return Answer("SetOpacity", std::to_string(opacity), 0); }

// Every export has the type its bindings cast it to.
#define HU_SAME_TYPE(name) static_assert(std::is_same_v<decltype(&name), PFN_##name>)
HU_SAME_TYPE(GetObgect);
HU_SAME_TYPE(SetCallBack);
HU_SAME_TYPE(DoHMIFunc);
HU_SAME_TYPE(ShowSystemPopUp);
HU_SAME_TYPE(HideSystemPopUp);
HU_SAME_TYPE(ShowPopUpManaged);
HU_SAME_TYPE(HidePopUpManaged);
HU_SAME_TYPE(SetTruCommClient);
HU_SAME_TYPE(AttachPopUpContainer);
HU_SAME_TYPE(SetOpacity);
#undef HU_SAME_TYPE
