// A small program with one page, for the driver's black-box test: "Ok"
// counts its clicks into "Count", "Quit" ends the program. Writes "ready"
// on stdout once the page is hosted.
#include <xaml/xr.h>

#include <platform/win32.h>

#include <cstdio>
#include <string>

namespace {

// Creates a popup window from the page text, connects its two buttons to handlers on a Page object
// and runs the dialog loop until one of them ends it. The handlers reach the host and the counter
// text through that Page, which lives on main's stack and so must outlast their registration.
const wchar_t kPage[] =
    L"<Grid xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\""
    L"      xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\" Background=\"#FF000040\">"
    L"  <Rectangle x:Name=\"Mark\" Width=\"40\" Height=\"40\" Margin=\"700,400,0,0\" HorizontalAlignment=\"Left\""
    L"             VerticalAlignment=\"Top\" Fill=\"#FFFF0000\"/>"
    L"  <StackPanel>"
    L"    <Button x:Name=\"Ok\" Content=\"OK\" Width=\"100\" Height=\"40\"/>"
    L"    <TextBlock x:Name=\"Count\" Text=\"0\" FontSize=\"20\" Foreground=\"White\"/>"
    L"    <Button x:Name=\"Quit\" Content=\"Quit\" Width=\"100\" Height=\"40\"/>"
    L"  </StackPanel>"
    L"</Grid>";

struct Page {
  // Borrowed: main's own pointer holds the reference.
  IXRVisualHost* host = nullptr;
  XRPtr<IXRTextBlock> count;
  int clicks = 0;

  HRESULT OnOk(IXRDependencyObject*, XRMouseButtonEventArgs*) {
    // Counts before writing, so the first click turns "0" into "1".
    count->SetText(std::to_wstring(++clicks).c_str());
    return S_OK;
  }
  HRESULT OnQuit(IXRDependencyObject*, XRMouseButtonEventArgs*) { return host->EndDialog(0); }
};

}  // namespace

int main() {
  XamlRuntimeInitialize();
  // Stays 1 when the host can't be created; otherwise the dialog's code replaces it, 0 after Quit.
  int exitCode = 1;
  {
    // The inner block releases every interface pointer before the runtime is uninitialised.
    XRPtr<IXRApplication> app;
    GetXRApplicationInstance(&app);
    XRXamlSource source;
    source.SetString(kPage);
    XRWindowCreateParams params;
    params.Style = WS_POPUP;
    params.pTitle = L"Counter";
    XRPtr<IXRVisualHost> host;
    if (SUCCEEDED(app->CreateHostFromXaml(&source, &params, &host))) {
      Page page;
      page.host = host;
      XRPtr<IXRFrameworkElement> root;
      host->GetRootElement(&root);
      XRPtr<IXRButton> ok, quit;
      root->FindName(L"Ok", &ok);
      root->FindName(L"Quit", &quit);
      root->FindName(L"Count", &page.count);
      XRPtr<IXRDelegate<XRMouseButtonEventArgs>> onOk, onQuit;
      CreateDelegate(&page, &Page::OnOk, &onOk);
      CreateDelegate(&page, &Page::OnQuit, &onQuit);
      ok->AddClickEventHandler(onOk);
      quit->AddClickEventHandler(onQuit);
      host->ShowWindow();
      std::printf("ready\n");
      // Output to a pipe is buffered, so without the flush a waiting reader might not see the line
      // while the loop runs.
      std::fflush(stdout);
      UINT code = 0;
      host->StartDialog(&code);
      // Detached while page still exists, since the delegates were made from its address.
      ok->RemoveClickEventHandler(onOk);
      quit->RemoveClickEventHandler(onQuit);
      host->DestroyWindow();
      exitCode = static_cast<int>(code);
    }
  }
  XamlRuntimeUninitialize();
  return exitCode;
}
