// The runtime's entry points (ordinals 1, 2, 3), the application object
// and the application's lock.
#include "runtime.h"

#include <platform/modules.h>

#include <algorithm>
#include <atomic>

namespace xrt {
namespace {

thread_local int t_depth = 0;  // levels of the application's lock this thread holds

// Reference-counted, starting at one for the reference that Entry::app holds. The private
// destructor leaves Release as the way to end its life, so an App must come from new.
class App final : public IXRApplication {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!(riid == IID_IUnknown) && !(riid == IID_IXRApplication)) return E_NOINTERFACE;
    *out = static_cast<IXRApplication*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT AddResourceModule(HMODULE module) override {
    if (module == nullptr) return E_INVALIDARG;
    Locked guard;
    auto& mods = R().resourceModules;
    // A module added twice is kept once, at its first position, and the second call still
    // succeeds.
    if (std::find(mods.begin(), mods.end(), module) == mods.end()) mods.push_back(module);
    return S_OK;
  }

  HRESULT LoadResourceDictionary(const XRXamlSource* source) override {
    if (source == nullptr) return E_INVALIDARG;
    Locked guard;
    return LoadDictionary(source);
  }

  HRESULT GetResourceDictionary(IXRResourceDictionary** dictionary) override {
    if (dictionary == nullptr) return E_POINTER;
    Locked guard;
    return AppResources()->HandAs(dictionary);
  }

  HRESULT CreateObject(REFCLSID classId, REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    Locked guard;
    NodeRef made;
    // Registered controls are looked up before built-in classes. A built-in class is asked for by
    // its interface ID, since ClassByIid compares classId with the IIDs in the class table.
    if (const ControlClass* cc = ControlById(classId)) {
      HRESULT hr = CreateCustomControl(*cc, &made);
      if (FAILED(hr)) return hr;
    } else if (const ClassInfo* info = ClassByIid(classId)) {
      made = MakeNode(info->id);
    } else {
      return E_FAIL;
    }
    return made->Hand(riid, object);
  }

  HRESULT RegisterUserControl(REFCLSID classId, const WCHAR* className, const WCHAR* xmlns,
                              PFN_CREATE_CONTROL create) override {
    if (className == nullptr || xmlns == nullptr || create == nullptr) return E_INVALIDARG;
    Locked guard;
    // An ID that already names a control or a creatable built-in class is refused, so CreateObject
    // has one possible match per ID.
    if (ControlById(classId) != nullptr || ClassByIid(classId) != nullptr) return E_FAIL;
    R().controls.push_back({classId, className, xmlns, create});
    return S_OK;
  }

  HRESULT LoadUserControlXaml(const XRXamlSource* source, IXRDependencyObject* control) override {
    if (source == nullptr || control == nullptr) return E_INVALIDARG;
    Locked guard;
    Node* base = NodeOf(control);
    // The class must be exactly this one; a plain UserControl node is turned down. The existing
    // node then goes to the parser, and the root reference that comes back is dropped on return.
    if (base == nullptr || base->cls != ClassId::CustomUserControlBase) return E_INVALIDARG;
    NodeRef root;
    return ParseDocument(source, base, &root);
  }

  HRESULT ParseXaml(const XRXamlSource* source, IXRDependencyObject** root) override {
    if (root == nullptr) return E_POINTER;
    *root = nullptr;
    if (source == nullptr) return E_INVALIDARG;
    Locked guard;
    NodeRef parsed;
    HRESULT hr = ParseDocument(source, nullptr, &parsed);
    if (FAILED(hr)) return hr;
    return parsed->Hand(IID_IXRDependencyObject, reinterpret_cast<void**>(root));
  }

  HRESULT CreateHostFromXaml(const XRXamlSource* source, const XRWindowCreateParams* params,
                             IXRVisualHost** host) override {
    return CreateHost(source, params, host);
  }

 private:
  ~App() = default;
  std::atomic<ULONG> refs_{1};
};

// lock guards the other two. app is non-null while count is above zero.
struct Entry {
  std::mutex lock;
  int count = 0;
  App* app = nullptr;
};

Entry& TheEntry() {
  static Entry* e = new Entry;
  return *e;
}

}  // namespace

void AppLock::lock() {
  mutex_.lock();
  ++t_depth;
}

void AppLock::unlock() {
  --t_depth;
  mutex_.unlock();
}

int AppLock::ReleaseAll() {
  // unlock lowers t_depth, so the depth is copied first. With two levels held, a loop tested
  // against t_depth itself would stop after one unlock. The returned value is what Reacquire
  // needs; zero makes both do nothing.
  int depth = t_depth;
  for (int i = 0; i < depth; ++i) unlock();
  return depth;
}

void AppLock::Reacquire(int depth) {
  for (int i = 0; i < depth; ++i) lock();
}

AppLock& TheLock() {
  static AppLock* lock = new AppLock;
  return *lock;
}

Runtime& R() {
  static Runtime* r = new Runtime;
  return *r;
}

// Made on first use, and again on first use after XamlRuntimeUninitialize has reset it. The
// returned pointer is borrowed: R().resources holds the reference.
Node* AppResources() {
  if (!R().resources) R().resources = MakeNode(ClassId::ResourceDictionary);
  return R().resources.get();
}

}  // namespace xrt

using namespace xrt;

BOOL XamlRuntimeInitialize() {
  Entry& e = TheEntry();
  bool first = false;
  {
    std::lock_guard<std::mutex> guard(e.lock);
    // The test sees the count before the increment: the first call sees 0 and creates the App, a
    // nested one sees 1 and just counts.
    first = e.count++ == 0;
    if (first) e.app = new App();
  }
  if (first) RegisterDriver();
  return TRUE;
}

BOOL XamlRuntimeUninitialize() {
  Entry& e = TheEntry();
  App* last = nullptr;
  {
    std::lock_guard<std::mutex> guard(e.lock);
    if (e.count == 0) return FALSE;
    if (--e.count > 0) return TRUE;
    // Taken out under the lock, so from here GetXRApplicationInstance answers E_FAIL. The teardown
    // below runs after the lock is released.
    last = std::exchange(e.app, nullptr);
  }
  UnregisterDriver();
  {
    Locked app;
    R().controls.clear();
    R().resourceModules.clear();
    R().resources.Reset();
  }
  // Gives up Entry's reference. The App lives on if a caller still holds one from
  // GetXRApplicationInstance.
  last->Release();
  ReleaseRenderCaches();
  return TRUE;
}

HRESULT GetXRApplicationInstance(IXRApplication** application) {
  if (application == nullptr) return E_POINTER;
  *application = nullptr;
  Entry& e = TheEntry();
  std::lock_guard<std::mutex> guard(e.lock);
  if (e.app == nullptr) return E_FAIL;
  // The reference is added while the lock is held, so the last XamlRuntimeUninitialize can't free
  // the App between the check and AddRef. The caller must Release it.
  e.app->AddRef();
  *application = e.app;
  return S_OK;
}

namespace hu {
int XamlRuntimeInitCount() {
  Entry& e = TheEntry();
  std::lock_guard<std::mutex> guard(e.lock);
  return e.count;
}
}  // namespace hu

HU_ORDINALS({1, "XamlRuntimeInitialize"}, {2, "XamlRuntimeUninitialize"}, {3, "GetXRApplicationInstance"});

#if defined(HU_ADDRESS_SANITIZER)
// Font configuration, Pango and GLib keep caches for the process's life
// that they never free; ours are dropped with the last runtime.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libharfbuzz.so\n";
}
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
