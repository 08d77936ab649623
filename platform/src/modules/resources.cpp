// Embedded resources: each module's generated registration objects add
// their entries here while the module loads and withdraw them when it
// unloads; lookups are keyed by the module's HMODULE.
#include <platform/modules.h>
#include <platform/text.h>

#include "module_table.h"

#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A resource type or name: a number, or an upper-cased name.
struct ResKey {
  bool isNumber = false;
  uint32_t number = 0;
  std::string name;
  bool operator==(const ResKey&) const = default;
};

// "#123" becomes number 123, while "#70000" exceeds 0xFFFF and stays a name. The size limit leaves
// at most five digits, so std::stoul cannot overflow. A lone "#" is also a name. Only ASCII
// letters are upper-cased, so names differing in the case of other letters stay distinct.
ResKey KeyOfText(const std::string& text) {
  ResKey k;
  if (text.size() > 1 && text[0] == '#' && text.size() <= 6 &&
      std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    uint32_t n = static_cast<uint32_t>(std::stoul(text.substr(1)));
    if (n <= 0xFFFF) {
      k.isNumber = true;
      k.number = n;
      return k;
    }
  }
  k.name = text;
  for (char& c : k.name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return k;
}

// An integer resource carries its number in the pointer value and must not be dereferenced, so
// that test comes first. The number 10 and the string "#10" give equal keys.
ResKey KeyOfArgument(LPCWSTR arg) {
  if (IS_INTRESOURCE(arg)) {
    ResKey k;
    k.isNumber = true;
    k.number = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
    return k;
  }
  return KeyOfText(hu::WideToUtf8(arg));
}

// The address of this object is what callers hold as an HRSRC. The entry belongs to the
// registering module and is not owned here.
struct Resource {
  const hu::ResourceEntry* entry;
  ResKey type;
  ResKey name;
};

struct Registry {
  std::mutex lock;
  // The unique_ptr keeps each Resource at a fixed address while its vector grows or shrinks, so
  // HRSRC values already handed out stay usable.
  std::map<void*, std::vector<std::unique_ptr<Resource>>> modules;  // by load address
};

Registry& TheRegistry() {
  static Registry* r = new Registry;  // modules unregister during exit
  return *r;
}

// Valid while the lock is held.
Resource* Known(Registry& r, void* base, HRSRC handle) {
  // The handle is only compared with known addresses, never dereferenced, so a stale handle or one
  // from another module yields nullptr instead of a bad read.
  auto it = r.modules.find(base);
  if (it == r.modules.end()) return nullptr;
  for (auto& res : it->second) {
    if (reinterpret_cast<HRSRC>(res.get()) == handle) return res.get();
  }
  return nullptr;
}

void* BaseOf(HMODULE module) { return hu::ModuleBase(module ? module : GetModuleHandleW(nullptr)); }

// Registration runs inside the module's load and unload, so it keys by the
// load address and never touches module handles.
void* BaseOfEntry(const hu::ResourceEntry* entry) {
  Dl_info info{};
  return dladdr(entry, &info) ? info.dli_fbase : nullptr;
}

}  // namespace

namespace hu {

void RegisterResource(const ResourceEntry* entry) {
  auto res = std::make_unique<Resource>(Resource{entry, KeyOfText(entry->type), KeyOfText(entry->name)});
  void* base = BaseOfEntry(entry);
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.modules[base].push_back(std::move(res));
}

// Entries are matched by pointer, not by type and name. Dropping an emptied module makes later
// lookups report missing resource data rather than a missing type.
void UnregisterResource(const ResourceEntry* entry) {
  void* base = BaseOfEntry(entry);
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.modules.find(base);
  if (it == r.modules.end()) return;
  std::erase_if(it->second, [entry](const auto& res) { return res->entry == entry; });
  if (it->second.empty()) r.modules.erase(it);
}

}  // namespace hu

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (!name || !type) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Both keys are built before the lock is taken, which keeps the text conversion out of the
  // locked section.
  ResKey wantedName = KeyOfArgument(name);
  ResKey wantedType = KeyOfArgument(type);
  void* base = BaseOf(module);
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = base ? r.modules.find(base) : r.modules.end();
  if (it == r.modules.end()) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // Remembers whether the type matched at all, which decides between the "name not found" and
  // "type not found" errors. With duplicate entries, the one registered first wins.
  bool typeSeen = false;
  for (auto& res : it->second) {
    if (!(res->type == wantedType)) continue;
    typeSeen = true;
    if (res->name == wantedName) return reinterpret_cast<HRSRC>(res.get());
  }
  SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

BOOL EnumResourceTypesW(HMODULE module, ENUMRESTYPEPROCW proc, LONG_PTR param) {
  if (proc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The distinct types are copied out under the lock and the callback runs after its release. The
  // mutex is not recursive, so a callback that called FindResourceW under the lock would deadlock.
  std::vector<ResKey> types;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    void* base = BaseOf(module);
    auto it = base ? r.modules.find(base) : r.modules.end();
    if (it == r.modules.end()) {
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
      return FALSE;
    }
    for (auto& res : it->second) {
      if (std::find(types.begin(), types.end(), res->type) == types.end()) types.push_back(res->type);
    }
  }
  for (const ResKey& t : types) {
    // This string backs the pointer given to the callback, so a type name is valid only during
    // that one call. A numbered type travels in the pointer value itself.
    std::wstring name = hu::Utf8ToWide(t.name);
    LPWSTR arg = t.isNumber ? MAKEINTRESOURCEW(t.number) : name.data();
    if (!proc(module, arg, param)) break;
  }
  return TRUE;
}

// Hands out the address of the module's own bytes without copying, so the result is usable only
// while the module stays loaded and must not be freed.
HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  Resource* res = Known(r, BaseOf(module), resource);
  if (!res) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<unsigned char*>(res->entry->data);
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  Resource* res = Known(r, BaseOf(module), resource);
  if (!res) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(res->entry->size);
}

// LoadResource already returned the data address, so there is nothing left to lock or convert.
LPVOID LockResource(HGLOBAL data) { return data; }
