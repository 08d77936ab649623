// Pages for the tests of the XAML helpers: the runtime initialised over the
// test's device root, a page hosted on a thread of its own running its
// dialog loop (as a module's UI thread does), the code base's image folders
// with PNG files, and readers of what the page shows, made through the
// runtime itself.
#pragma once

#include "head_unit_fixture.h"

#include <xaml/xr.h>
#include <xaml/xr_test.h>

#include <condition_variable>
#include <mutex>
#include <thread>

// Presentation and x: namespaces of pages written in the tests.
#define PAGE_NS                                                           \
  L"xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\" " \
  L"xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\""

namespace panelcoretest {

// The page fixtures of tests/data.
inline std::wstring PageText(const char* file) {
  std::ifstream in(std::string(PANELCORE_TEST_DATA) + "/" + file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return hu::Utf8ToWide(text.str());
}

// A page hosted on its own thread until the object goes.
class HostedPage {
 public:
  HostedPage(IXRApplication* application, std::wstring xaml, const wchar_t* title) : xaml_(std::move(xaml)) {
    thread_ = std::thread([this, application, title] {
      XRXamlSource source;
      source.SetString(xaml_.c_str());
      XRWindowCreateParams params;
      params.Style = WS_POPUP;
      params.pTitle = title;
      params.Left = 100;
      params.Top = 50;
      params.Width = 640;
      params.Height = 400;
      IXRVisualHost* made = nullptr;
      const HRESULT created = application->CreateHostFromXaml(&source, &params, &made);
      {
        std::lock_guard<std::mutex> hold(lock_);
        host_ = SUCCEEDED(created) ? made : nullptr;
        started_ = true;
      }
      ready_.notify_all();
      if (!host_) return;
      UINT code = 0;
      host_->StartDialog(&code);
      host_->DestroyWindow();
    });
    std::unique_lock<std::mutex> wait(lock_);
    ready_.wait(wait, [this] { return started_; });
  }
  // The page may have ended its dialog already; the host stays referenced
  // until the page thread is joined, so ending it again is harmless.
  ~HostedPage() {
    if (host_) host_->EndDialog(0);
    thread_.join();
    if (host_) host_->Release();
  }
  HostedPage(const HostedPage&) = delete;
  HostedPage& operator=(const HostedPage&) = delete;

  IXRVisualHost* host() const { return host_; }

  XRPtr<IXRFrameworkElement> Root() const {
    XRPtr<IXRFrameworkElement> root;
    host_->GetRootElement(&root);
    return root;
  }

  HWND Window() const {
    HWND window = nullptr;
    host_->GetContainerHWND(&window);
    return window;
  }

 private:
  std::wstring xaml_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable ready_;
  bool started_ = false;
  IXRVisualHost* host_ = nullptr;
};

class PageTest : public HeadUnitTest {
 protected:
  void SetUp() override {
    HeadUnitTest::SetUp();
    ASSERT_TRUE(XamlRuntimeInitialize());
    ASSERT_EQ(GetXRApplicationInstance(&app_), S_OK);
    for (const char* folder : {"ImagesVGA2", "ImagesOV"}) MakeFolder(std::string("user/DUNVEL/Apps/MMI/") + folder);
  }
  void TearDown() override {
    page_.reset();
    app_.Release();
    XamlRuntimeUninitialize();
    HeadUnitTest::TearDown();
  }

  // Hosts a page of tests/data; its host and root are host() and Root().
  void Open(const char* file) {
    page_ = std::make_unique<HostedPage>(app_, PageText(file), L"ModulePage");
    ASSERT_NE(page_->host(), nullptr) << file;
  }
  IXRVisualHost* host() const { return page_->host(); }

  template <class T>
  XRPtr<T> Element(const wchar_t* name) const {
    XRPtr<T> found;
    page_->Root()->FindName(name, &found);
    return found;
  }

  bool Visible(const wchar_t* name) const {
    XRVisibility visibility = XRVisibility_Collapsed;
    if (auto element = Element<IXRUIElement>(name)) element->GetVisibility(&visibility);
    return visibility == XRVisibility_Visible;
  }

  // How many children the panel of that name holds.
  int ChildCount(const wchar_t* panel) const {
    XRPtr<IXRUIElementCollection> children;
    int count = 0;
    if (auto found = Element<IXRPanel>(panel); found && SUCCEEDED(found->GetChildren(&children))) {
      children->GetCount(&count);
    }
    return count;
  }

  static std::wstring Take(BSTR text) {
    std::wstring copy = text ? std::wstring(text, SysStringLen(text)) : L"";
    SysFreeString(text);
    return copy;
  }

  std::wstring Text(const wchar_t* name) const {
    BSTR text = nullptr;
    if (auto block = Element<IXRTextBlock>(name)) block->GetText(&text);
    return Take(text);
  }

  // The source path of an image ("" without a bitmap).
  std::wstring Source(const wchar_t* name) const {
    XRPtr<IXRImageSource> source;
    XRPtr<IXRBitmapImage> bitmap;
    BSTR uri = nullptr;
    if (auto image = Element<IXRImage>(name)) image->GetSource(&source);
    if (source) source->QueryInterface(IXRBitmapImage::Iid(), reinterpret_cast<void**>(&bitmap));
    if (bitmap) bitmap->GetUriSource(&uri);
    return Take(uri);
  }

  static XRColor Colour(IXRBrush* brush) {
    XRPtr<IXRSolidColorBrush> solid;
    XRColor colour = 0;
    if (brush && SUCCEEDED(brush->QueryInterface(IXRSolidColorBrush::Iid(), reinterpret_cast<void**>(&solid)))) {
      solid->GetColor(&colour);
    }
    return colour;
  }

  // A tiny PNG file below the device root.
  void WritePng(const std::string& rel) const {
    static const unsigned char kPng[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
        0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF,
        0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    WriteBytes(rel, std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
  }

  XRPtr<IXRApplication> app_;
  std::unique_ptr<HostedPage> page_;
};

}  // namespace panelcoretest
