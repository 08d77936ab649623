// xamlview: draws a page into an 800x480 PNG without running a program.
//   xamlview [--root <dir>] [--dict <file.xaml>]... [--module <name>]
//            (--id <n> | <page.xaml>) [--state <path>=<state>]... -o <out.png>
// Loads the dictionaries and the module (found as LoadLibrary finds it) as
// resource module, hosts the page (resource type "XAML" of the module, or
// the file) on its own thread, waits for Loaded, applies the states and
// renders. Exit 0 when the picture is written; 1 on a XAML error (its line
// is on stderr) or any other failure; 2 on a usage error.
#include <xaml/xr.h>
#include <xaml/xr_test.h>

#include <platform/win32.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: xamlview [--root <dir>] [--dict <file.xaml>]... [--module <name>] (--id <n> | <page.xaml>)\n"
               "                [--state <path>=<state>]... -o <out.png>\n");
  return 2;
}

// A XAML file named on the command line: a device path when it lies below
// the device root (so errors name it), else its text.
struct FileSource {
  XRXamlSource source;
  std::wstring device;
  std::wstring text;

  bool Load(const std::string& hostPath) {
    std::filesystem::path abs = std::filesystem::absolute(hostPath);
    device = hu::ToDevicePath(abs);
    if (!device.empty()) {
      source.SetFile(device.c_str());
      return std::filesystem::exists(abs);
    }
    std::ifstream in(abs, std::ios::binary);
    if (!in) return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text = hu::Utf8ToWide(bytes);
    source.SetString(text.c_str());
    return true;
  }
};

struct PageThread {
  std::mutex lock;
  std::condition_variable cv;
  bool loaded = false;
  bool failed = false;
  IXRVisualHost* host = nullptr;

  HRESULT OnLoaded(IXRDependencyObject*, XRRoutedEventArgs*) {
    std::lock_guard<std::mutex> g(lock);
    loaded = true;
    cv.notify_all();
    return S_OK;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> dicts, states;
  std::string root, module, page, out;
  int id = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--root" && (v = next())) root = v;
    else if (a == "--dict" && (v = next())) dicts.push_back(v);
    else if (a == "--module" && (v = next())) module = v;
    else if (a == "--id" && (v = next())) id = std::atoi(v);
    else if (a == "--state" && (v = next())) states.push_back(v);
    else if (a == "-o" && (v = next())) out = v;
    else if (!a.empty() && a[0] != '-' && page.empty()) page = a;
    else return Usage();
  }
  if (out.empty() || (id < 0) == page.empty()) return Usage();
  if (!root.empty()) hu::SetDeviceRoot(root);

  XamlRuntimeInitialize();
  int exitCode = 1;
  {
    XRPtr<IXRApplication> app;
    if (FAILED(GetXRApplicationInstance(&app))) return 1;
    HMODULE mod = nullptr;
    if (!module.empty()) {
      mod = LoadLibraryA(module.c_str());
      if (mod == nullptr) {
        std::fprintf(stderr, "xamlview: cannot load %s\n", module.c_str());
        XamlRuntimeUninitialize();
        return 1;
      }
      app->AddResourceModule(mod);
    }
    bool ok = true;
    for (const std::string& d : dicts) {
      FileSource src;
      if (!src.Load(d) || FAILED(app->LoadResourceDictionary(&src.source))) {
        std::fprintf(stderr, "xamlview: cannot load the dictionary %s\n", d.c_str());
        ok = false;
      }
    }
    FileSource pageSource;
    XRXamlSource source;
    if (id >= 0) {
      source.SetResource(mod, L"XAML", static_cast<UINT>(id));
    } else if (!pageSource.Load(page)) {
      std::fprintf(stderr, "xamlview: cannot read %s\n", page.c_str());
      ok = false;
    } else {
      source = pageSource.source;
    }

    PageThread pt;
    std::thread hostThread;
    if (ok) {
      hostThread = std::thread([&]() {
        XRWindowCreateParams params;
        params.Style = WS_POPUP;
        params.pTitle = L"xamlview";
        IXRVisualHost* host = nullptr;
        if (FAILED(app->CreateHostFromXaml(&source, &params, &host))) {
          std::lock_guard<std::mutex> g(pt.lock);
          pt.failed = true;
          pt.cv.notify_all();
          return;
        }
        XRPtr<IXRFrameworkElement> rootElement;
        XRPtr<IXRDelegate<XRRoutedEventArgs>> onLoaded;
        host->GetRootElement(&rootElement);
        CreateDelegate(&pt, &PageThread::OnLoaded, &onLoaded);
        rootElement->AddLoadedEventHandler(onLoaded);
        {
          std::lock_guard<std::mutex> g(pt.lock);
          pt.host = host;
        }
        UINT code = 0;
        host->StartDialog(&code);
        rootElement->RemoveLoadedEventHandler(onLoaded);
        host->DestroyWindow();
        host->Release();
      });
      std::unique_lock<std::mutex> wait(pt.lock);
      bool ready = pt.cv.wait_for(wait, std::chrono::seconds(10), [&] { return pt.loaded || pt.failed; });
      IXRVisualHost* host = pt.host;
      bool failed = pt.failed;
      wait.unlock();
      if (ready && !failed && host != nullptr) {
        exitCode = 0;
        for (const std::string& s : states) {
          size_t eq = s.rfind('=');
          std::string answer = eq == std::string::npos ? "ERROR --state <path>=<state>"
                                                       : hu::xaml::Command("state " + s.substr(0, eq) + " " + s.substr(eq + 1));
          if (answer.rfind("OK", 0) != 0) {
            std::fprintf(stderr, "xamlview: %s: %s\n", s.c_str(), answer.c_str());
            exitCode = 1;
          }
        }
        if (exitCode == 0 && FAILED(hu::xaml::Render(host, out))) {
          std::fprintf(stderr, "xamlview: cannot write %s\n", out.c_str());
          exitCode = 1;
        }
        host->EndDialog(0);
      } else if (!ready) {
        std::fprintf(stderr, "xamlview: the page did not load\n");
      }
      hostThread.join();
    }
  }
  XamlRuntimeUninitialize();
  return exitCode;
}
