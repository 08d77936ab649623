// The XAML runtime as the HMI uses it: the application object, the
// application's resource dictionary (texts, font sizes and styles of the
// current language), the visual host that shows the main page on the
// 800x480 screen and the page's root element. C_UiUtility owns the one
// manager and drives it on the main thread at start-up; the host's window
// is process-wide, handed to the head unit and repainted on request.
#pragma once

#include <platform/win32.h>
#include <xaml/xr.h>

class C_HMIManager {
 public:
  C_HMIManager() = default;
  C_HMIManager(const C_HMIManager&) = delete;
  C_HMIManager& operator=(const C_HMIManager&) = delete;

  // The application object, with the program's module among its resource
  // modules (its XAML_SHELL, XAML_VIEWS and XAML_RESOURCE resources).
  HRESULT Initialize();
  // A language document (device path) as the application's resources.
  HRESULT LoadResourcesFromFile(const WCHAR* path);
  // The host of the "XAML_SHELL" page `resource` (0: an empty source),
  // its root kept, its window placed at (0, 0) with 800x480 and shown.
  HRESULT CreateHost(UINT resource);
  // The root element; no reference is added.
  IXRFrameworkElement* GetRoot() const { return m_root.Get(); }
  // Shows the host's window and returns at once.
  HRESULT ShowHost();

  IXRApplication* Application() const { return m_application.Get(); }
  IXRVisualHost* VisualHost() const { return m_host.Get(); }
  IXRResourceDictionary* Resources() const { return m_resources.Get(); }

  // The container window of the last host created in this process (null
  // before); never cleared.
  static HWND HostWindow();
  // The host window's two placements: behind all others, then 800x480
  // at (0, 0), shown and not topmost.
  static void PlaceHostWindow(HWND window);

 private:
  // Released in the reverse of this order.
  XRPtr<IXRApplication> m_application;
  XRPtr<IXRVisualHost> m_host;
  XRPtr<IXRResourceDictionary> m_resources;
  XRPtr<IXRFrameworkElement> m_root;
};
