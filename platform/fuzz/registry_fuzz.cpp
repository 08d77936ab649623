// The registry file: any bytes as <root>/registry/HKLM.reg, then what
// programs do with it: open keys, query and enumerate values. Beyond not
// crashing: a size asked for is the size then copied, one byte less is
// refused with 234, and whatever was read survives a rewrite of the file
// unchanged (the text form reads back as it was written).
#include <platform/registry.h>
#include <platform/testing.h>
#include <platform/win32.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <vector>

namespace {

constexpr DWORD kMaxKeys = 64;
constexpr DWORD kMaxValues = 64;
constexpr DWORD kNameChars = 16384;

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// name, type, data (text as wchar_t elements, else bytes)
using Values = std::vector<std::tuple<std::wstring, DWORD, std::vector<uint8_t>>>;
using Snapshot = std::map<std::wstring, Values>;  // by key path

void Check(bool ok) {
  if (!ok) std::abort();
}

// One value's data, read as the convention asks: text into wchar_t elements
// counted as UTF-16 bytes (HU_REG_CB), other types into bytes.
std::vector<uint8_t> ReadData(HKEY key, DWORD index, const std::wstring& name, DWORD type, DWORD size) {
  const size_t elements = IsText(type) ? size / 2 + 1 : 0;
  std::vector<wchar_t> wide(elements);
  std::vector<uint8_t> bytes(IsText(type) ? 0 : size + 1);
  BYTE* at = IsText(type) ? reinterpret_cast<BYTE*>(wide.data()) : bytes.data();
  if (size > 0) {
    DWORD shortBy1 = size - 1;
    Check(RegQueryValueExW(key, name.c_str(), nullptr, nullptr, at, &shortBy1) == ERROR_MORE_DATA);
    Check(shortBy1 == size);
  }
  DWORD got = size;
  DWORD gotType = 0;
  std::vector<wchar_t> nameBuf(kNameChars);
  DWORD chars = kNameChars;
  Check(RegEnumValueW(key, index, nameBuf.data(), &chars, nullptr, &gotType, at, &got) == ERROR_SUCCESS);
  Check(got == size && gotType == type);
  if (!IsText(type)) return std::vector<uint8_t>(bytes.begin(), bytes.begin() + size);
  const auto* raw = reinterpret_cast<const uint8_t*>(wide.data());
  return std::vector<uint8_t>(raw, raw + (size / 2) * sizeof(wchar_t));
}

void Walk(HKEY key, const std::wstring& path, Snapshot& out, DWORD& keysLeft) {
  Values& values = out[path];
  std::vector<wchar_t> name(kNameChars);
  for (DWORD i = 0; i < kMaxValues; ++i) {
    DWORD chars = kNameChars, type = 0, size = 0;
    const LONG rc = RegEnumValueW(key, i, name.data(), &chars, nullptr, &type, nullptr, &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    Check(rc == ERROR_SUCCESS);
    const std::wstring valueName(name.data(), chars);
    // A name holding a NUL cannot be asked for by name.
    if (valueName.find(L'\0') != std::wstring::npos) continue;
    DWORD queried = 0, queriedType = 0;
    Check(RegQueryValueExW(key, valueName.c_str(), nullptr, &queriedType, nullptr, &queried) == ERROR_SUCCESS);
    Check(queriedType == type && queried == size);
    values.emplace_back(valueName, type, ReadData(key, i, valueName, type, size));
  }
  for (DWORD i = 0; keysLeft > 0; ++i) {
    DWORD chars = kNameChars;
    const LONG rc = RegEnumKeyExW(key, i, name.data(), &chars, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    Check(rc == ERROR_SUCCESS);
    --keysLeft;
    const std::wstring child(name.data(), chars);
    if (child.find(L'\0') != std::wstring::npos) continue;  // cannot be opened by name
    HKEY sub = nullptr;
    Check(RegOpenKeyExW(key, child.c_str(), 0, KEY_READ, &sub) == ERROR_SUCCESS);
    Walk(sub, path + L"\\" + child, out, keysLeft);
    RegCloseKey(sub);
  }
}

// The registry as the API shows it, up to kMaxKeys keys; keysLeft tells
// how many more the walk would have taken.
Snapshot Read(DWORD& keysLeft) {
  Snapshot s;
  keysLeft = kMaxKeys;
  Walk(HKEY_LOCAL_MACHINE, L"", s, keysLeft);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static hu::TempDeviceRoot root;
  static long stamp = 0;
  const std::filesystem::path file = root / "registry/HKLM.reg";
  std::filesystem::create_directories(file.parent_path());
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // A new time stamp per input: the layer re-reads a file whose stamp changed.
  const timespec times[2] = {{++stamp, 0}, {stamp, 0}};
  utimensat(AT_FDCWD, file.c_str(), times, 0);

  DWORD keysLeft = 0;
  const Snapshot before = Read(keysLeft);
  if (keysLeft < 2) return 0;  // too many keys to compare whole (the rewrite adds one)
  // Any change rewrites the whole file; then everything reads back the same.
  // The change goes to a key of its own (an input that has it is left out).
  constexpr wchar_t kStampKey[] = L"HeadunitFuzzStamp";
  for (const auto& [path, values] : before) {
    if (_wcsnicmp(path.c_str(), L"\\HeadunitFuzzStamp", 18) == 0) return 0;
  }
  Check(hu::RegWriteDword(HKEY_LOCAL_MACHINE, kStampKey, L"Stamp", static_cast<DWORD>(stamp)) == ERROR_SUCCESS);
  Snapshot after = Read(keysLeft);
  Check(keysLeft > 0);
  const Values& added = after[std::wstring(L"\\") + kStampKey];
  Check(added.size() == 1 && std::get<0>(added[0]) == L"Stamp");
  after.erase(std::wstring(L"\\") + kStampKey);
  Check(before == after);
  return 0;
}
