// Fixtures of the XAML runtime's tests: an initialised runtime over a
// temporary device root with debug output captured, hosts on threads of
// their own running their dialog loop, handler recorders and PNG pixels.
#pragma once

#include <xaml/xr.h>
#include <xaml/xr_test.h>

#include <platform/testing.h>
#include <platform/win32.h>

#include <gtest/gtest.h>

#include <cairo.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xr_test {

// Presentation and x: namespaces for pages written in the tests.
#define XR_NS L"xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\" " \
              L"xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\""

class XamlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hu::DebugCapture::Start();
    ASSERT_TRUE(XamlRuntimeInitialize());
    ASSERT_EQ(GetXRApplicationInstance(&app), S_OK);
  }
  void TearDown() override {
    app.Release();
    XamlRuntimeUninitialize();
    hu::DebugCapture::Stop();
  }

  // Parses text into a detached tree (null on failure).
  XRPtr<IXRDependencyObject> Parse(const std::wstring& xaml, HRESULT* result = nullptr) {
    XRXamlSource source;
    source.SetString(xaml.c_str());
    XRPtr<IXRDependencyObject> root;
    HRESULT hr = app->ParseXaml(&source, &root);
    if (result != nullptr) *result = hr;
    return root;
  }

  template <class Q>
  XRPtr<Q> Find(IXRDependencyObject* root, const wchar_t* name) {
    XRPtr<Q> found;
    EXPECT_EQ(root->FindName(name, &found), S_OK) << "no " << hu::WideToUtf8(name);
    return found;
  }

  static std::vector<std::wstring> ErrorLines() {
    std::vector<std::wstring> out;
    for (const hu::DebugLine& l : hu::DebugCapture::Lines()) {
      if (l.text.rfind(L"XAML error ", 0) == 0) out.push_back(l.text);
    }
    return out;
  }

  hu::TempDeviceRoot root_;
  XRPtr<IXRApplication> app;
};

// A page hosted on a thread of its own, running its dialog loop. `ready`
// runs on the host's thread after creation, before the loop.
class HostThread {
 public:
  HostThread(IXRApplication* app, std::wstring xaml, std::function<void(IXRVisualHost*)> ready = {},
             XRWindowCreateParams params = Defaults())
      : xaml_(std::move(xaml)), title_(hu::WideToUtf8(params.pTitle ? params.pTitle : L"")) {
    thread_ = std::thread([this, app, ready, params]() mutable {
      XRXamlSource source;
      source.SetString(xaml_.c_str());
      IXRVisualHost* made = nullptr;
      HRESULT hr = app->CreateHostFromXaml(&source, &params, &made);
      threadId_ = GetCurrentThreadId();
      if (SUCCEEDED(hr) && ready) ready(made);
      {
        std::lock_guard<std::mutex> g(lock_);
        created_ = hr;
        host_ = made;
        started_ = true;
      }
      cv_.notify_all();
      if (FAILED(hr)) return;
      UINT code = 0;
      dialogResult_ = made->StartDialog(&code);
      exitCode_ = code;
      made->DestroyWindow();
      made->Release();
    });
    std::unique_lock<std::mutex> wait(lock_);
    cv_.wait(wait, [this] { return started_; });
  }
  ~HostThread() { Stop(); }
  HostThread(const HostThread&) = delete;
  HostThread& operator=(const HostThread&) = delete;

  static XRWindowCreateParams Defaults() {
    XRWindowCreateParams p;
    p.Style = WS_POPUP;
    p.pTitle = L"TestPage";
    p.AllowsMultipleThreadAccess = true;
    return p;
  }

  // Ends the dialog loop with `code` and waits for the thread.
  void Stop(UINT code = 0) {
    if (!thread_.joinable()) return;
    if (host_ != nullptr) host_->EndDialog(code);
    thread_.join();
  }

  IXRVisualHost* host() const { return host_; }
  HRESULT created() const { return created_; }
  DWORD threadId() const { return threadId_; }
  UINT exitCode() const { return exitCode_; }

  XRPtr<IXRFrameworkElement> Root() const {
    XRPtr<IXRFrameworkElement> r;
    host_->GetRootElement(&r);
    return r;
  }

  // A round trip through the host's loop: every job queued before has run.
  void Sync() const { hu::xaml::Command("find host=" + title_); }
  // A driver command addressed to this host.
  std::string Drive(const std::string& command) const { return hu::xaml::Command(command + " host=" + title_); }

 private:
  std::wstring xaml_;
  std::string title_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable cv_;
  bool started_ = false;
  HRESULT created_ = E_FAIL;
  IXRVisualHost* host_ = nullptr;
  std::atomic<DWORD> threadId_{0};
  HRESULT dialogResult_ = S_OK;
  UINT exitCode_ = 0;
};

// Records handler calls: who (a label), the sender's name and the thread.
struct Recorder {
  struct Call {
    std::string label;
    std::wstring sender;
    DWORD thread;
  };
  std::mutex lock;
  std::vector<Call> calls;
  bool handle = false;  // sets Handled
  std::vector<std::shared_ptr<void>> keep;  // the delegates' targets

  void Record(const std::string& label, IXRDependencyObject* sender) {
    BSTR name = nullptr;
    if (sender != nullptr) sender->GetName(&name);
    std::lock_guard<std::mutex> g(lock);
    calls.push_back({label, name ? name : L"", GetCurrentThreadId()});
    SysFreeString(name);
  }
  std::vector<std::string> Labels() {
    std::lock_guard<std::mutex> g(lock);
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.label);
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(lock);
    calls.clear();
  }
};

// What a recording delegate calls: records its label, sets Handled when
// the recorder says so. The recorder keeps the targets alive.
template <class Args>
struct ProbeTarget {
  Recorder* rec;
  std::string label;
  HRESULT On(IXRDependencyObject* sender, Args* args) {
    rec->Record(label, sender);
    if constexpr (std::is_base_of_v<XRMouseButtonEventArgs, Args>) {
      if (rec->handle) args->Handled = true;
    }
    return S_OK;
  }
};

template <class Args>
XRPtr<IXRDelegate<Args>> MakeProbe(Recorder* rec, const std::string& label) {
  auto target = std::make_shared<ProbeTarget<Args>>(ProbeTarget<Args>{rec, label});
  rec->keep.push_back(target);
  XRPtr<IXRDelegate<Args>> p;
  CreateDelegate(target.get(), &ProbeTarget<Args>::On, &p);
  return p;
}

// One pixel of a PNG as (r, g, b, a); a file that cannot be read gives -1s.
struct Pixel {
  int r = -1, g = -1, b = -1, a = -1;
  bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

class Png {
 public:
  explicit Png(const std::string& file) : s_(cairo_image_surface_create_from_png(file.c_str())) {}
  ~Png() { cairo_surface_destroy(s_); }
  bool ok() const { return cairo_surface_status(s_) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(s_); }
  int height() const { return cairo_image_surface_get_height(s_); }
  Pixel At(int x, int y) const {
    if (!ok()) return {};
    cairo_surface_flush(s_);
    const unsigned char* row = cairo_image_surface_get_data(s_) + y * cairo_image_surface_get_stride(s_);
    uint32_t v = reinterpret_cast<const uint32_t*>(row)[x];
    return {static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF),
            static_cast<int>(v >> 24)};
  }

 private:
  cairo_surface_t* s_;
};

inline std::string Narrow(const std::wstring& w) { return hu::WideToUtf8(w); }

// A word for the shell, in single quotes.
inline std::string Quote(const std::string& word) {
  std::string q(1, '\'');
  q += word;
  q += '\'';
  return q;
}

}  // namespace xr_test
