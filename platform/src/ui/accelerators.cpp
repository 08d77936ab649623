// Accelerator tables, key injection and the command bar no-ops. Keys come
// only from injection (simctl <program> key ctrl+q, or hu::InjectKey): the
// press is posted as key messages to the keyboard window, and the queue
// tracks the key state as they are read, so GetKeyState inside
// TranslateAccelerator sees the modifiers of that press.
#include "winuser_internal.h"

#include <platform/sim.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

namespace hu::win {
namespace {

constexpr BYTE kLastEntry = 0x80;
constexpr size_t kEntrySize = 8;
constexpr LPCWSTR kAccelType = L"ACCEL";
constexpr WORD kNumberedAccelType = 9;

struct AcceleratorTable : HandleObject {
  std::vector<ACCEL> entries;
};

WORD Le16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

bool Parse(const BYTE* data, size_t size, std::vector<ACCEL>* out) {
  if (size < kEntrySize) return false;
  for (size_t at = 0; at + kEntrySize <= size; at += kEntrySize) {
    WORD flags = Le16(data + at);
    out->push_back(ACCEL{static_cast<BYTE>(flags & ~kLastEntry), Le16(data + at + 2), Le16(data + at + 4)});
    if (flags & kLastEntry) break;
  }
  return true;
}

HACCEL Insert(std::vector<ACCEL> entries) {
  auto table = std::make_shared<AcceleratorTable>();
  table->entries = std::move(entries);
  return reinterpret_cast<HACCEL>(InsertHandle(table));
}

bool Down(int key) { return (GetKeyState(key) & 0x8000) != 0; }

bool Matches(const ACCEL& a, const MSG& m) {
  if (a.fVirt & FVIRTKEY) {
    if (m.message != WM_KEYDOWN && m.message != WM_SYSKEYDOWN) return false;
    if (m.wParam != a.key) return false;
    return Down(VK_CONTROL) == ((a.fVirt & FCONTROL) != 0) && Down(VK_SHIFT) == ((a.fVirt & FSHIFT) != 0) &&
           Down(VK_MENU) == ((a.fVirt & FALT) != 0);
  }
  return m.message == WM_CHAR && m.wParam == a.key;
}

// "ctrl", "a", "f1", "enter" ... onto virtual keys; 0 when unknown.
WORD VirtualKey(const std::string& name) {
  static const std::map<std::string, WORD> named{
      {"ctrl", VK_CONTROL}, {"control", VK_CONTROL}, {"shift", VK_SHIFT}, {"alt", VK_MENU},
      {"enter", VK_RETURN}, {"return", VK_RETURN},   {"esc", VK_ESCAPE},  {"escape", VK_ESCAPE},
      {"tab", VK_TAB},      {"space", VK_SPACE},     {"back", VK_BACK},   {"backspace", VK_BACK},
      {"del", VK_DELETE},   {"delete", VK_DELETE},   {"left", VK_LEFT},   {"right", VK_RIGHT},
      {"up", VK_UP},        {"down", VK_DOWN}};
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
    return static_cast<WORD>(std::toupper(static_cast<unsigned char>(name[0])));
  }
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int n = std::atoi(name.c_str() + 1);
    if (n >= 1 && n <= 12) return static_cast<WORD>(VK_F1 + n - 1);
  }
  auto it = named.find(name);
  return it == named.end() ? 0 : it->second;
}

void RegisterKeyTarget() {
  static std::once_flag once;
  std::call_once(once, [] {
    hu::RegisterControlTarget("key", [](const std::string& verb, const std::string& args) -> std::string {
      std::string keys;
      for (char c : verb + args) {
        if (!std::isspace(static_cast<unsigned char>(c))) keys.push_back(c);
      }
      return hu::InjectKey(keys) ? "OK" : "ERROR no such key or no window";
    });
  });
}

}  // namespace
}  // namespace hu::win

using namespace hu::win;

HACCEL CreateAcceleratorTable(const ACCEL* entries, int count) {
  if (!entries || count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  RegisterKeyTarget();
  return Insert(std::vector<ACCEL>(entries, entries + count));
}

HACCEL LoadAccelerators(HINSTANCE instance, LPCWSTR tableName) {
  HRSRC found = FindResourceW(instance, tableName, kAccelType);
  if (!found) found = FindResourceW(instance, tableName, MAKEINTRESOURCE(kNumberedAccelType));
  if (!found) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  HGLOBAL loaded = LoadResource(instance, found);
  const auto* data = static_cast<const BYTE*>(LockResource(loaded));
  std::vector<ACCEL> entries;
  if (!data || !Parse(data, SizeofResource(instance, found), &entries)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  RegisterKeyTarget();
  return Insert(std::move(entries));
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  return hu::RemoveHandle(reinterpret_cast<HANDLE>(table)) ? TRUE : FALSE;
}

int TranslateAccelerator(HWND hwnd, HACCEL table, LPMSG msg) {
  if (!hwnd || !msg) return 0;
  auto accel = hu::ReferenceHandleAs<AcceleratorTable>(reinterpret_cast<HANDLE>(table));
  if (!accel) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  for (const ACCEL& a : accel->entries) {
    if (Matches(a, *msg)) {
      SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
      return 1;
    }
  }
  return 0;
}

bool hu::InjectKey(const std::string& keys) {
  std::vector<WORD> modifiers;
  WORD key = 0;
  std::stringstream in(keys);
  std::string part;
  while (std::getline(in, part, '+')) {
    for (auto& c : part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    WORD vk = VirtualKey(part);
    if (!vk || key) return false;  // unknown, or a key after the key
    if (vk == VK_CONTROL || vk == VK_SHIFT || vk == VK_MENU) {
      modifiers.push_back(vk);
    } else {
      key = vk;
    }
  }
  if (!key) return false;
  HWND target = KeyboardTarget();
  if (!target) return false;
  bool alt = std::find(modifiers.begin(), modifiers.end(), VK_MENU) != modifiers.end();
  const UINT down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
  const UINT up = alt ? WM_SYSKEYUP : WM_KEYUP;
  constexpr LPARAM kPress = 1;                  // repeat count 1
  constexpr LPARAM kRelease = 0xC0000001;       // previous state down, released
  bool pressed = true;
  for (WORD m : modifiers) pressed = pressed && PostMessage(target, down, m, kPress);
  pressed = pressed && PostMessage(target, down, key, kPress);
  // The press may end the program (Ctrl+Q) before the releases are posted;
  // they are best effort.
  PostMessage(target, up, key, kRelease);
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) PostMessage(target, up, *it, kRelease);
  return pressed;
}

// ---- command bar: nothing to draw, so every call succeeds --------------------
namespace {
constexpr int kCommandBarHeight = 26;
}

HWND CommandBar_Create(HINSTANCE instance, HWND parent, int id) {
  if (!IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND bar = CreateWindowEx(0, L"STATIC", L"", WS_CHILD, 0, 0, GetSystemMetrics(SM_CXSCREEN), kCommandBarHeight,
                            parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  return bar;
}

BOOL CommandBar_InsertMenubar(HWND bar, HINSTANCE, WORD, WORD) { return IsWindow(bar); }
BOOL CommandBar_AddAdornments(HWND bar, DWORD, DWORD) { return IsWindow(bar); }
void CommandBar_Destroy(HWND bar) {
  if (IsWindow(bar)) DestroyWindow(bar);
}
BOOL CommandBar_Show(HWND bar, BOOL show) {
  if (!IsWindow(bar)) return FALSE;
  ShowWindow(bar, show ? SW_SHOW : SW_HIDE);
  return TRUE;
}
int CommandBar_Height(HWND bar) { return IsWindow(bar) ? kCommandBarHeight : 0; }
