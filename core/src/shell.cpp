// Program entry, main window and About box of TQV_Pelmaris.
#include <tqv/main_application.h>

#include <platform/wingdi.h>
#include <platform/xamlruntime.h>

#include "core_texts.h"
#include "left_overs.h"
#include "resource.h"

namespace {

// The About box: the program's icon and name, and an OK button.
void RegisterAboutBox(HINSTANCE instance) {
  hu::DialogTemplate about;
  about.title = L"About TQV";
  about.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  about.cx = 240;
  about.cy = 120;
  about.items.push_back({L"STATIC", L"", -1, 0, 12, 12, 32, 32});
  about.items.push_back({L"STATIC", L"TQV_Pelmaris", -1, 0, 56, 20, 170, 20});
  about.items.push_back({L"BUTTON", L"OK", IDOK, WS_TABSTOP, 160, 80, 64, 24});
  hu::RegisterDialogTemplate(instance, MAKEINTRESOURCE(IDD_ABOUTBOX), about);
}

}  // namespace

// Depends on m_hInstance, so InitInstance stores the handle before calling it. A false result
// stops the start-up before a window is created.
bool CMainApplication::RegisterWindowClass() {
  WNDCLASS windowClass = {};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = MainWndProc;
  windowClass.hInstance = m_hInstance;
  windowClass.hIcon = LoadIcon(m_hInstance, MAKEINTRESOURCE(IDI_TQVPELMARIS));
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  // CreateWindow in InitInstance finds the class by this same constant, so the two have to stay in
  // step.
  windowClass.lpszClassName = tqv_text::kMainWindowClass;
  return RegisterClass(&windowClass) != 0;
}

// Runs once from WinMain, after SetInstance. The order is fixed: handle, window class, main
// window, then the output control as its child.
bool CMainApplication::InitInstance(HINSTANCE instance, int /*showCommand*/) {
  m_hInstance = instance;
  m_mainThreadId = GetCurrentThreadId();
  if (!RegisterWindowClass()) return false;
  RegisterAboutBox(instance);

  // WM_CREATE runs inside this call, before the user data holds the
  // instance: the window procedure uses the process-wide reference.
  m_hMainWindow = CreateWindow(tqv_text::kMainWindowClass, tqv_text::kMainWindowTitle, WS_VISIBLE,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                               instance, nullptr);
  // For a child window the menu argument carries the control's identifier, hence the cast of
  // IDC_DEBUGOUTPUT to HMENU.
  m_hDebugOutputWindow =
      CreateWindow(tqv_text::kEditClass, nullptr,
                   WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 10, 40, 780,
                   430, m_hMainWindow, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(IDC_DEBUGOUTPUT)),
                   instance, nullptr);
  if (m_hMainWindow == nullptr) return false;

  // Hidden whatever the show command says.
  ShowWindow(m_hMainWindow, SW_HIDE);
  // The bar is created in OnCreate, not here, so the handle can still be null at this point.
  if (m_hCommandBar != nullptr) CommandBar_Show(m_hCommandBar, TRUE);
  SetWindowLong(m_hMainWindow, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return true;
}

void CMainApplication::OnCreate(HWND window) {
  m_hCommandBar = CommandBar_Create(m_hInstance, window, IDC_COMMANDBAR);
  // The menu bar goes in at button index 0, the left end of the bar.
  CommandBar_InsertMenubar(m_hCommandBar, m_hInstance, IDM_MENU, 0);
  // The adornments come last because CommandBar_AddAdornments has to follow everything else put on
  // the bar.
  CommandBar_AddAdornments(m_hCommandBar, 0, 0);
}

// A static entry point that hands each message to the single application object. Without one,
// messages get the default handling.
LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CMainApplication* application = CMainApplication::Instance();
  if (application == nullptr) return DefWindowProc(window, message, wParam, lParam);
  return application->WindowProcedure(window, message, wParam, lParam);
}

// TRUE tells the dialog manager that the message was handled, FALSE leaves it to the default
// processing.
INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  switch (message) {
    case WM_INITDIALOG: {
      // Centred in the owner's client area, never past its top-left corner.
      RECT ownerClient = {};
      GetClientRect(GetParent(dialog), &ownerClient);
      RECT own = {};
      GetWindowRect(dialog, &own);
      const LONG width = own.right - own.left;
      const LONG height = own.bottom - own.top;
      // Half the spare space goes on each side: an 800 wide client area and a 240 wide dialog give
      // x = 280. With a 200 wide area the result is -20, which is raised to 0 below.
      LONG x = ((ownerClient.right - ownerClient.left) - width) / 2;
      LONG y = ((ownerClient.bottom - ownerClient.top) - height) / 2;
      if (x < 0) x = 0;
      if (y < 0) y = 0;
      // Only the position changes, the size is passed back as measured. No repaint is asked for,
      // since the dialog is not yet on screen during WM_INITDIALOG.
      MoveWindow(dialog, x, y, width, height, FALSE);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) return TRUE;
      break;
    case WM_CLOSE:
      // The message number, WM_CLOSE, becomes the result of the modal dialog call.
      EndDialog(dialog, message);
      return TRUE;
    default:
      break;
  }
  return FALSE;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previousInstance*/, LPWSTR /*commandLine*/, int showCommand) {
  XamlRuntimeInitialize();

  auto* application = new CMainApplication();
  // Must precede InitInstance: WM_CREATE arrives inside its CreateWindow call, and MainWndProc
  // would give it the default handling if no instance were set.
  CMainApplication::SetInstance(application);
  if (!application->InitInstance(instance, showCommand)) return 0;
  RemoveLeftOverTemporaries();

  HACCEL accelerators = LoadAccelerators(instance, MAKEINTRESOURCE(IDC_ACCELERATORS));
  (void)application->CreateModules();

  MSG message;
  // GetMessage returns 0 for WM_QUIT, which ends the loop.
  while (GetMessage(&message, nullptr, 0, 0)) {
    // A key press that matches an accelerator has already been turned into a command here, so it
    // must not be dispatched a second time as a key.
    if (!TranslateAccelerator(message.hwnd, accelerators, &message)) {
      TranslateMessage(&message);
      DispatchMessage(&message);
    }
  }
  // After WM_QUIT, wParam holds the exit code given to PostQuitMessage.
  return static_cast<int>(message.wParam);
}
