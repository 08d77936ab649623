/*
 * Gives shared objects the Win32 module calls: load, free, symbol lookup by name or ordinal, and
 * file names in device form. A load turns the name into a lower-case key, searches folders for a
 * file, opens it with dlopen, records it in one process-wide list and then calls its HuDllMain.
 * Modules are identified by load address, and a second table maps those addresses to the handles
 * callers see. Symbol and file name lookups hold a temporary dlopen reference through a view. The
 * list's mutex is released before HuDllMain runs, since that code may call back in here.
 */
#include <platform/modules.h>

#include "module_table.h"

#include "kernel/kernel_internal.h"

#include <platform/paths.h>
#include <platform/root.h>
#include <platform/text.h>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char kDefaultCodeBase[] = "\\Windows\\";

// One file loaded through LoadFile. The list owns it by unique_ptr, so a Module pointer stays
// valid when the vector grows, until the record itself is removed.
struct Module {
  void* dl = nullptr;
  void* base = nullptr;     // load address
  HMODULE handle = nullptr;  // what callers see
  std::string key;  // lower-case base name ("trucomm3p")
  fs::path path;    // canonical host path
  // Starts at 1; Share adds one and FreeLibrary takes one off. At zero the record leaves the list.
  int refs = 0;
  bool attached = false;
};

// The lock covers the list, the counts and the exit flag. It is not recursive, so code that can
// re-enter the loader (the dlopen of a new file, HuDllMain) has to run without it.
struct Loader {
  std::mutex lock;
  std::vector<std::unique_ptr<Module>> modules;  // in load order
  bool exitHookSet = false;
};

Loader& TheLoader() {
  static Loader* l = new Loader;  // outlives static destruction for exit-time detach
  return *l;
}

// Changes ASCII letters only, whatever the locale, so the other bytes of a UTF-8 name pass through
// unchanged.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The suffix must be given in lower case, because only the tail of `s` is lowered. The size test
// comes first to keep the subtraction from wrapping on a short name.
bool EndsWithNoCase(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && Lower(s.substr(s.size() - suffix.size())) == suffix;
}

// "TruComm3P.dll" -> "TruComm3P"; "libTruComm3P.so.1" -> "TruComm3P".
std::string StripCeExtension(const std::string& file) {
  if (EndsWithNoCase(file, ".dll") || EndsWithNoCase(file, ".exe")) return file.substr(0, file.size() - 4);
  return file;
}

// The items of a comma-separated list in an environment variable, read at
// each call so a test can change it between loads.
std::vector<std::string> EnvironmentList(const char* variable) {
  std::vector<std::string> items;
  const char* env = std::getenv(variable);
  if (!env) return items;
  std::string list(env);
  size_t start = 0;
  // With "A, B" the first pass takes "A" and moves start to 2; the second finds no comma, trims "
  // B" to "B" and sets start to 5, past the end. Items that are empty or blank are dropped.
  while (start < list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string item = list.substr(start, comma - start);
    size_t b = item.find_first_not_of(" \t");
    size_t e = item.find_last_not_of(" \t");
    if (b != std::string::npos) items.push_back(item.substr(b, e - b + 1));
    start = comma + 1;
  }
  return items;
}

// HEADUNIT_HIDE_LIBRARIES="TruComm3P,HNIFDLL.dll": libraries that load as if
// their files were missing (the loader's own folders cannot be left out of
// the search by HEADUNIT_LIBPATH).
bool HiddenLibrary(const std::string& key) {
  for (const std::string& item : EnvironmentList("HEADUNIT_HIDE_LIBRARIES")) {
    // The key is already lower case without its extension, so the item is brought to the same
    // form: "HNIFDLL.dll" is compared as "hnifdll".
    if (Lower(StripCeExtension(item)) == key) return true;
  }
  return false;
}

// "libTruComm3P.so.1" has ".so" at 12 followed by a dot, so it is cut to "libTruComm3P" and then
// loses "lib". A ".so" inside a longer word, as in "x.sound", is not cut.
std::string BaseNameOfHostFile(const std::string& file) {
  std::string name = file;
  size_t so = name.find(".so");
  if (so != std::string::npos && (so + 3 == name.size() || name[so + 3] == '.')) name.resize(so);
  if (name.size() > 3 && name.compare(0, 3, "lib") == 0) name.erase(0, 3);
  return StripCeExtension(name);
}

// Splits a CE or host name at its last separator.
void SplitName(const std::string& name, std::string& dir, std::string& file) {
  // The folder keeps its trailing separator: "\Windows\a.dll" gives "\Windows\" and "a.dll". An
  // empty folder tells Load that the caller gave a bare name.
  size_t cut = name.find_last_of("\\/");
  if (cut == std::string::npos) {
    dir.clear();
    file = name;
  } else {
    dir = name.substr(0, cut + 1);
    file = name.substr(cut + 1);
  }
}

// An entry of `folder` named `wanted` ignoring case; exact case wins.
fs::path FindNoCase(const fs::path& folder, const std::string& wanted) {
  std::error_code ec;
  if (fs::is_regular_file(folder / wanted, ec)) return folder / wanted;
  std::string lw = Lower(wanted);
  // A folder that is missing or unreadable sets ec instead of throwing; the loop is then skipped
  // and the empty path means not found.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (Lower(it->path().filename().string()) == lw && it->is_regular_file(ec)) return it->path();
  }
  return {};
}

fs::path ProgramPath() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec);
}

// Order decides which of several equal names is loaded: the caller's folder, HEADUNIT_LIBPATH from
// left to right, the program's folder, then the "lib" folder beside it. A program in /opt/x/bin
// searches /opt/x/bin and then /opt/x/lib.
std::vector<fs::path> SearchFolders(const std::string& ceDir) {
  std::vector<fs::path> folders;
  if (!ceDir.empty()) folders.push_back(hu::MapDevicePath(std::string_view(ceDir)));
  if (const char* env = std::getenv("HEADUNIT_LIBPATH")) {
    std::string list(env);
    size_t start = 0;
    while (start <= list.size()) {
      size_t colon = list.find(':', start);
      if (colon == std::string::npos) colon = list.size();
      // Empty entries, as in "a::b", are skipped; an empty path joined with a file name would
      // search the current directory.
      if (colon > start) folders.emplace_back(list.substr(start, colon - start));
      start = colon + 1;
    }
  }
  fs::path programDir = ProgramPath().parent_path();
  folders.push_back(programDir);
  folders.push_back(programDir.parent_path() / "lib");
  return folders;
}

// The start address dladdr reports is the identity of a module throughout, so bases must come from
// here to compare equal. Null means that no loaded object contains the address.
void* BaseOfAddress(const void* address) {
  Dl_info info{};
  if (!address || dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
}

// Goes through the dynamic section, which lies inside the mapped object. The link map's l_addr is
// a load bias and need not equal the start that dladdr reports.
void* BaseOfDl(void* dl) {
  link_map* map = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
  return BaseOfAddress(map->l_ld);
}

// The first loaded segment of an object dl_iterate_phdr reports.
const void* FirstSegment(const dl_phdr_info* info) {
  // Segment addresses are relative to the load bias. A program linked at a fixed address has bias
  // 0 and, say, p_vaddr 0x400000, which gives 0x400000.
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type == PT_LOAD)
      return reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
  }
  return nullptr;
}

// Found once and kept, as the program does not move; the static's initialization is also safe when
// several threads ask first.
void* ProgramBase() {
  static void* base = [] {
    void* found = nullptr;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
          *static_cast<void**>(out) = BaseOfAddress(FirstSegment(info));
          return 1;  // the program is reported first
        },
        &found);
    return found;
  }();
  return base;
}

// A linked library (not loaded through LoadLibrary) of that base name.
void* LinkedLibrary(const std::string& key) {
  struct Search {
    std::string key;
    void* found = nullptr;
  } search{key};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        // Objects without a name, such as the main program, are passed over. Returning 0 goes on
        // to the next object and 1 ends the walk.
        if (!info->dlpi_name || !*info->dlpi_name) return 0;
        std::string file = fs::path(info->dlpi_name).filename().string();
        if (Lower(BaseNameOfHostFile(file)) != s->key) return 0;
        s->found = BaseOfAddress(FirstSegment(info));
        return 1;
      },
      &search);
  return search.found;
}

// For this and the three finders below the caller holds l.lock; the pointer is good only while the
// record stays in the list.
Module* FindByBase(Loader& l, void* base) {
  for (auto& m : l.modules) {
    if (m->base == base) return m.get();
  }
  return nullptr;
}

Module* FindByHandle(Loader& l, HMODULE handle) {
  for (auto& m : l.modules) {
    if (m->handle == handle) return m.get();
  }
  return nullptr;
}

// Two files from different folders can share a key, since a load with a folder is matched by path.
// The one loaded earliest wins here.
Module* FindByKey(Loader& l, const std::string& key) {
  for (auto& m : l.modules) {
    if (m->key == key) return m.get();
  }
  return nullptr;
}

Module* FindByPath(Loader& l, const fs::path& path) {
  for (auto& m : l.modules) {
    if (m->path == path) return m.get();
  }
  return nullptr;
}

// Looks up a symbol that the module itself defines (dlsym also searches the
// module's dependencies, which GetProcAddress must not see).
void* OwnSymbol(void* dl, void* base, const char* name) {
  void* sym = dlsym(dl, name);
  return sym && BaseOfAddress(sym) == base ? sym : nullptr;
}

// Used for detaches, whose result does not matter. LoadFile calls the entry itself for the attach
// because a refusal there must undo the load. A library without HuDllMain is simply skipped.
void CallDllMain(Module& m, DWORD reason) {
  auto proc = reinterpret_cast<HuDllMainProc>(OwnSymbol(m.dl, m.base, "HuDllMain"));
  if (proc) (void)proc(m.handle, reason);
}

// Modules loaded as A, B, C are detached as C, B, A, so a library goes before those loaded ahead
// of it. The list is gathered under the lock and the entries are called after it is released.
void DetachAllAtExit() {
  Loader& l = TheLoader();
  std::vector<Module*> pending;
  {
    std::lock_guard<std::mutex> guard(l.lock);
    for (auto it = l.modules.rbegin(); it != l.modules.rend(); ++it) {
      // Clearing the flag as the module is picked keeps a later FreeLibrary from sending the
      // detach again.
      if ((*it)->attached) {
        (*it)->attached = false;
        pending.push_back(it->get());
      }
    }
  }
  for (Module* m : pending) CallDllMain(*m, DLL_PROCESS_DETACH);
}

// The caller holds l.lock. Each share has to be balanced by one FreeLibrary.
HMODULE Share(Module& m) {
  ++m.refs;
  return m.handle;
}

// Loads one found file, or shares the module already loaded from it.
HMODULE LoadFile(const fs::path& found, const std::string& key) {
  std::error_code ec;
  // Resolving links makes two routes to one file compare equal in FindByPath. If that fails the
  // path is used as found.
  fs::path path = fs::canonical(found, ec);
  if (ec) path = found;
  Loader& l = TheLoader();
  {
    std::lock_guard<std::mutex> guard(l.lock);
    if (Module* m = FindByPath(l, path)) return Share(*m);
  }
  // RTLD_NOW makes an unresolved symbol fail here rather than at a later call; RTLD_LOCAL keeps
  // the library's symbols from satisfying other objects' references.
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    std::fprintf(stderr, "LoadLibrary: %s: %s\n", path.c_str(), dlerror());
    return nullptr;
  }
  auto made = std::make_unique<Module>();
  made->dl = dl;
  made->base = BaseOfDl(dl);
  made->handle = hu::ModuleHandleOfBase(made->base);
  made->key = key;
  made->path = path;
  made->refs = 1;
  made->attached = true;
  Module* m = made.get();
  {
    std::lock_guard<std::mutex> guard(l.lock);
    if (Module* other = FindByPath(l, path)) {  // another thread won the race
      // Both threads opened the same object, so the dlclose below drops only this thread's extra
      // reference and the winner's keeps it mapped.
      HMODULE base = Share(*other);
      dlclose(dl);
      return base;
    }
    // The record is published before the attach, so a GetModuleHandle made inside HuDllMain finds
    // it.
    l.modules.push_back(std::move(made));
    if (!l.exitHookSet) {
      // One hook serves all modules. Exit handlers run in reverse order of registration, so those
      // registered after this first load run before the detaches.
      l.exitHookSet = true;
      std::atexit(DetachAllAtExit);
    }
  }
  auto proc = reinterpret_cast<HuDllMainProc>(OwnSymbol(m->dl, m->base, "HuDllMain"));
  if (proc && !proc(m->handle, DLL_PROCESS_ATTACH)) {
    // As Win32: a refused attach is followed by the detach, then the unload.
    (void)proc(m->handle, DLL_PROCESS_DETACH);
    {
      std::lock_guard<std::mutex> guard(l.lock);
      // The list may have changed while the entry ran, so the record is looked up again by
      // pointer. If it is already gone, `made` stays empty and nothing is closed twice.
      auto it = std::find_if(l.modules.begin(), l.modules.end(), [m](auto& p) { return p.get() == m; });
      if (it != l.modules.end()) {
        made = std::move(*it);
        l.modules.erase(it);
      }
    }
    if (made) {
      hu::ForgetModuleHandle(made->base);
      dlclose(made->dl);
    }
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  return m->handle;
}

HMODULE Load(const std::string& name) {
  std::string dir, file;
  SplitName(name, dir, file);
  std::string base = StripCeExtension(file);
  std::string key = Lower(base);
  // The base is empty for a name that ends in a separator or is just ".dll".
  if (base.empty() || HiddenLibrary(key)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Only a bare name may be answered by key; a name with a folder must reach LoadFile, which
  // compares the full path.
  if (dir.empty()) {
    Loader& l = TheLoader();
    std::lock_guard<std::mutex> guard(l.lock);
    if (Module* m = FindByKey(l, key)) return Share(*m);
  }
  // "TruComm3P.dll" tries libTruComm3P.so, TruComm3P.so and then TruComm3P.dll itself. All three
  // are tried in one folder before the next folder is searched.
  const std::string candidates[] = {"lib" + base + ".so", base + ".so", file};
  for (const fs::path& folder : SearchFolders(dir)) {
    for (const std::string& candidate : candidates) {
      fs::path found = FindNoCase(folder, candidate);
      if (found.empty()) continue;
      if (HMODULE h = LoadFile(found, key)) return h;
      // A refused attach ends the search, and the caller sees that error instead of "not found".
      if (GetLastError() == ERROR_DLL_INIT_FAILED) return nullptr;
    }
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

// The host file of any module of the process, and the dl handle to search
// it (closed by the caller with ReleaseDl).
struct ModuleView {
  void* dl = nullptr;
  bool owned = false;  // dl was opened here and must be closed
  std::string key;
  fs::path path;
};

// Covers three kinds of module: those in the loader's list, the program itself and libraries it
// was linked with. On success the view holds a dlopen reference that ReleaseView must give back.
bool ViewModule(void* base, ModuleView& view) {
  if (!base) return false;
  Loader& l = TheLoader();
  {
    std::lock_guard<std::mutex> guard(l.lock);
    if (Module* m = FindByBase(l, base)) {
      view.key = m->key;
      view.path = m->path;
      // Hold our own reference so a concurrent FreeLibrary cannot unmap it.
      view.dl = dlopen(m->path.c_str(), RTLD_NOW | RTLD_NOLOAD);
      view.owned = view.dl != nullptr;
      return view.dl != nullptr;
    }
  }
  Dl_info info{};
  // The address must be the exact start of an object that is still mapped; one inside an object,
  // or of an unmapped one, is refused.
  if (dladdr(base, &info) == 0 || info.dli_fbase != base) return false;
  if (base == ProgramBase()) {
    view.path = ProgramPath();
    view.key = Lower(hu::ProgramName());
    // This handle also searches the global scope, so a symbol found through it can belong to
    // another library; OwnSymbol's base check filters those out.
    view.dl = dlopen(nullptr, RTLD_NOW);
  } else {
    view.path = info.dli_fname;
    view.key = Lower(BaseNameOfHostFile(view.path.filename().string()));
    // RTLD_NOLOAD takes a reference only if the library is already resident and does not load it
    // afresh.
    view.dl = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  }
  view.owned = view.dl != nullptr;
  return view.dl != nullptr;
}

void ReleaseView(ModuleView& view) {
  if (view.owned) dlclose(view.dl);
  view.owned = false;
}

// HEADUNIT_HIDE_EXPORTS="TruComm3P:GetUnits,HNIFDLL:ModemAPI_AbortRequest".
bool HiddenExport(const std::string& key, const char* symbol) {
  for (const std::string& item : EnvironmentList("HEADUNIT_HIDE_EXPORTS")) {
    size_t colon = item.find(':');
    // The library part ignores case and extension, the symbol part must match exactly. An item
    // without a colon hides nothing.
    if (colon != std::string::npos && Lower(StripCeExtension(item.substr(0, colon))) == key &&
        item.substr(colon + 1) == symbol)
      return true;
  }
  return false;
}

const char* OrdinalSymbol(const ModuleView& view, void* base, WORD ordinal) {
  // The table is the module's own and ends at an entry with ordinal 0, which is why 0 cannot be
  // asked for. It lies in the module's memory, so the view must still be held while the result is
  // used.
  auto* table = static_cast<const HuOrdinal*>(OwnSymbol(view.dl, base, "hu_ordinals"));
  if (!table || ordinal == 0) return nullptr;
  for (; table->ordinal != 0; ++table) {
    if (table->ordinal == ordinal) return table->symbol;
  }
  return nullptr;
}

FARPROC Lookup(HMODULE module, const char* name, bool byOrdinal, WORD ordinal) {
  void* base = module ? hu::ModuleBase(module) : ProgramBase();
  ModuleView view;
  if (!ViewModule(base, view)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // An ordinal is first turned into its symbol name, so hiding an export by name hides it by
  // ordinal too.
  const char* symbol = byOrdinal ? OrdinalSymbol(view, base, ordinal) : name;
  void* sym = nullptr;
  if (symbol && !HiddenExport(view.key, symbol)) sym = OwnSymbol(view.dl, base, symbol);
  // The symbol name is no longer needed from here on. The address returned does not keep the
  // library mapped; that rests on the caller's own load.
  ReleaseView(view);
  if (!sym) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

// Tries loaded modules, then the program, then linked libraries. Any folder in the name is
// ignored, and no reference is added, so the result must not be passed to FreeLibrary on its own
// account.
HMODULE HandleOf(const std::string& name) {
  std::string dir, file;
  SplitName(name, dir, file);
  std::string key = Lower(StripCeExtension(file));
  Loader& l = TheLoader();
  {
    std::lock_guard<std::mutex> guard(l.lock);
    if (Module* m = FindByKey(l, key)) return m->handle;
  }
  if (key == Lower(hu::ProgramName())) return hu::ModuleHandleOfBase(ProgramBase());
  if (void* base = LinkedLibrary(key)) return hu::ModuleHandleOfBase(base);
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

std::wstring CodeBase() {
  const char* env = std::getenv("HEADUNIT_CODEBASE");
  // An empty variable counts as unset, so the base has at least one character when front and back
  // are read below. "Apps/X" becomes "\Apps\X\".
  std::string base = env && *env ? env : kDefaultCodeBase;
  std::replace(base.begin(), base.end(), '/', '\\');
  if (base.front() != '\\') base.insert(base.begin(), '\\');
  if (base.back() != '\\') base += '\\';
  return hu::Utf8ToWide(base);
}

// "\user\Apps\MMI.exe" for a program, "...\TruComm3P.dll" for a library.
std::wstring CeFileName(void* base, const ModuleView& view) {
  std::string file = view.path.filename().string();
  std::string ceName;
  if (base == ProgramBase()) {
    ceName = EndsWithNoCase(file, ".exe") ? file : file + ".exe";
  } else {
    ceName = EndsWithNoCase(file, ".dll") ? file : BaseNameOfHostFile(file) + ".dll";
  }
  std::wstring folder = hu::ToDevicePath(view.path.parent_path());
  // A host folder for which ToDevicePath gives nothing is reported as lying in the code base
  // folder.
  if (folder.empty()) folder = CodeBase();
  if (folder.back() != L'\\') folder += L'\\';
  return folder + hu::Utf8ToWide(ceName);
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Load(name);
}

HMODULE LoadLibraryW(LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Load(hu::WideToUtf8(name));
}

// The last reference takes the record out of the list, sends the detach, drops the handle and only
// then unmaps. `gone` keeps the record alive through these steps after it has left the list.
BOOL FreeLibrary(HMODULE module) {
  Loader& l = TheLoader();
  std::unique_ptr<Module> gone;
  {
    std::lock_guard<std::mutex> guard(l.lock);
    Module* m = FindByHandle(l, module);
    if (!m || !module) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // Other loads still hold the module: success, with no detach.
    if (--m->refs > 0) return TRUE;
    auto it = std::find_if(l.modules.begin(), l.modules.end(), [m](auto& p) { return p.get() == m; });
    gone = std::move(*it);
    l.modules.erase(it);
  }
  if (gone->attached) CallDllMain(*gone, DLL_PROCESS_DETACH);
  // Comes after the detach so that the handle still leads to its load address while HuDllMain
  // runs.
  hu::ForgetModuleHandle(gone->base);
  // A thread of the library's own that its detach left running would go on
  // in unmapped code: the library stays mapped until the process ends.
  size_t running = 0;
  for (LPTHREAD_START_ROUTINE start : hu::kernel::RunningStartRoutines()) {
    // The comparison adds 0 or 1, counting running threads whose start routine lies in this
    // library.
    running += BaseOfAddress(reinterpret_cast<const void*>(start)) == gone->base;
  }
  if (running > 0) {
    std::fprintf(stderr, "FreeLibrary: %s stays mapped: %zu of its threads still run\n", gone->path.c_str(), running);
    return TRUE;
  }
  dlclose(gone->dl);
  return TRUE;
}

FARPROC GetProcAddressA(HMODULE module, LPCSTR name) {
  uintptr_t word = reinterpret_cast<uintptr_t>(name);
  // As in Win32, a value below 0x10000 is an ordinal and not a pointer: 42 cast to a name asks for
  // ordinal 42. A null name becomes ordinal 0, which finds nothing.
  if (word < 0x10000) return Lookup(module, nullptr, true, static_cast<WORD>(word));
  return Lookup(module, name, false, 0);
}

FARPROC GetProcAddressW(HMODULE module, LPCWSTR name) {
  uintptr_t word = reinterpret_cast<uintptr_t>(name);
  // Must be tested before the conversion, which would read through the ordinal as if it were a
  // string.
  if (word < 0x10000) return Lookup(module, nullptr, true, static_cast<WORD>(word));
  std::string narrow = hu::WideToUtf8(name);
  return Lookup(module, narrow.c_str(), false, 0);
}

HMODULE GetModuleHandleA(LPCSTR name) { return name ? HandleOf(name) : hu::ModuleHandleOfBase(ProgramBase()); }

HMODULE GetModuleHandleW(LPCWSTR name) {
  return name ? HandleOf(hu::WideToUtf8(name)) : hu::ModuleHandleOfBase(ProgramBase());
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  void* base = module ? hu::ModuleBase(module) : ProgramBase();
  ModuleView view;
  if (!ViewModule(base, view)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::wstring path = CeFileName(base, view);
  ReleaseView(view);
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The terminator needs a place too: with size 10 a path of 9 characters fits, while one of 10 is
  // cut to 9 and returns 10 with the error set.
  if (path.size() >= size) {
    std::wmemcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = L'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::wmemcpy(buffer, path.data(), path.size());
  buffer[path.size()] = L'\0';
  return static_cast<DWORD>(path.size());
}

namespace hu {

// Works for linked libraries and the program as well, and makes a handle for them on first use
// without adding a reference.
HMODULE ModuleOfAddress(const void* address) {
  void* base = BaseOfAddress(address);
  return base ? ModuleHandleOfBase(base) : nullptr;
}

// Module handles are layer handles (below 0x80000000, so one kept in a
// 32-bit field survives), mapped to and from load addresses.
namespace {
// Carries no data; it exists to obtain a handle value from InsertHandle.
struct ModuleHandleObject : HandleObject {};
// The two maps are inverses of each other and must change together under the lock. The loader's
// own lock is not held when this one is taken.
struct HandleMap {
  std::mutex lock;
  std::map<void*, HMODULE> byBase;
  std::map<HMODULE, void*> byHandle;
};
HandleMap& TheHandleMap() {
  static HandleMap* m = new HandleMap;
  return *m;
}
}  // namespace

// Gives the same handle for a base until ForgetModuleHandle drops it, so handles can be compared
// for equality.
HMODULE ModuleHandleOfBase(void* base) {
  HandleMap& m = TheHandleMap();
  std::lock_guard<std::mutex> guard(m.lock);
  auto it = m.byBase.find(base);
  if (it != m.byBase.end()) return it->second;
  // Held by the map only: a stray CloseHandle on a module cannot free it.
  HANDLE h = InsertHandle(std::make_shared<ModuleHandleObject>());
  RemoveHandle(h);
  HMODULE module = static_cast<HMODULE>(h);
  m.byBase[base] = module;
  m.byHandle[module] = base;
  return module;
}

void* ModuleBase(HMODULE module) {
  HandleMap& m = TheHandleMap();
  std::lock_guard<std::mutex> guard(m.lock);
  auto it = m.byHandle.find(module);
  return it == m.byHandle.end() ? nullptr : it->second;
}

// Removes both directions, so the old handle no longer resolves and a library mapped later at the
// same address does not inherit it. An unknown base is ignored.
void ForgetModuleHandle(void* base) {
  HandleMap& m = TheHandleMap();
  std::lock_guard<std::mutex> guard(m.lock);
  auto it = m.byBase.find(base);
  if (it == m.byBase.end()) return;
  m.byHandle.erase(it->second);
  m.byBase.erase(it);
}

}  // namespace hu
