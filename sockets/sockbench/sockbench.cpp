// Sockbench: plays the MMI's part for the socket service without the MMI.
// It opens the multiplexer on a port of the user's choice through the
// channel layer and starts and stops the relay server, so that socket
// clients have a server to talk to. Everything runs on the dialog's thread
// (plus the threads of the channel layer and of the server).
#include "Framehub.h"

#include <dialogs/dialogs.h>
#include <panelcore/model.h>
#include <panelwire/comm_protocol.h>
#include <platform/win32.h>

#include <string>

namespace {

constexpr int IDC_START_SERVER = 1000;
constexpr int IDC_OPEN = 1001;
constexpr int IDC_COMPORT = 1002;

constexpr wchar_t kCodeBase[] = L"\\Program Files\\MMI\\APPS\\";
constexpr wchar_t kActiveDrivers[] = L"Drivers\\Active";
constexpr size_t kMaxNameChars = 255;  // 510 bytes

hu::DialogTemplate SockbenchTemplate() {
  namespace d = hu::dialogs;
  hu::DialogTemplate t;
  t.title = L"Sockbench";
  t.cx = 122;
  t.cy = 164;
  t.items = {d::Label(L"Comport:", 8, 8, 60, 14), d::DropDownList(IDC_COMPORT, 8, 26, 104, 90),
             d::Button(IDC_OPEN, L"Open", 8, 96, 104, 22), d::Button(IDC_START_SERVER, L"Start Server", 8, 126, 104, 22)};
  return t;
}

// "COM3:" -> "COM3"; entries that are not COM ports are skipped.
std::wstring PortEntry(const std::wstring& name) {
  if (name.rfind(L"COM", 0) != 0) return L"";
  std::wstring entry = name.substr(0, kMaxNameChars);
  if (!entry.empty() && entry.back() == L':') entry.pop_back();
  return entry;
}

// Every "COM" removed, the rest read as the port number.
int PortNumber(std::wstring entry) {
  for (size_t at; (at = entry.find(L"COM")) != std::wstring::npos;) entry.erase(at, 3);
  return static_cast<int>(wcstol(entry.c_str(), nullptr, 10));
}

class SockbenchDialog : public hu::dialogs::Dialog {
 public:
  SockbenchDialog() : Dialog(SockbenchTemplate()) {}

 protected:
  bool OnInitDialog() override {
    FillPortList();
    return true;
  }

  void OnCommand(int id, int) override {
    if (id == IDC_OPEN) OnOpen();
    if (id == IDC_START_SERVER) OnStartServer();
  }

 private:
  void FillPortList() {
    hu::dialogs::DropDownListControl ports(Item(IDC_COMPORT));
    HKEY active = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kActiveDrivers, 0, KEY_READ, &active) != ERROR_SUCCESS) return;
    bool any = false;
    for (DWORD i = 0;; ++i) {
      wchar_t subkey[256];
      DWORD chars = 256;
      if (RegEnumKeyEx(active, i, subkey, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      const std::wstring key = std::wstring(kActiveDrivers) + L"\\" + subkey;
      std::wstring name;
      if (hu::RegReadString(HKEY_LOCAL_MACHINE, key, L"Name", name) != ERROR_SUCCESS &&
          hu::RegReadString(HKEY_LOCAL_MACHINE, key, L"FullName", name) != ERROR_SUCCESS) {
        continue;
      }
      const std::wstring entry = PortEntry(name);
      if (entry.empty()) continue;
      ports.AddEntry(entry);
      any = true;
    }
    RegCloseKey(active);
    if (any) ports.SelectIndex(0);
  }

  void OnOpen() {
    hu::dialogs::PushButton button(Item(IDC_OPEN));
    MMI::CommProtocol* protocol = MMI::CommProtocol::getInstance();
    if (button.GetCaption() == L"Open") {
      const int port = PortNumber(hu::dialogs::DropDownListControl(Item(IDC_COMPORT)).Selection());
      if (protocol->InitCMux(port, 0, false) != 0) {
        MessageBox(Window(), L"Cannot open CMUX", L"Framehub Test App", MB_OK);
        return;
      }
      protocol->ControlCMux(TAVRIS::CMUX_CH_CONTROL, true);
      button.SetCaption(L"Close");
    } else {
      protocol->ControlCMux(TAVRIS::CMUX_CH_CONTROL, false);
      protocol->ExitCMux();
      button.SetCaption(L"Open");
    }
  }

  void OnStartServer() {
    hu::dialogs::PushButton button(Item(IDC_START_SERVER));
    if (button.GetCaption() == L"Start Server") {
      if (Start(GetInstance()) == 0) button.SetCaption(L"Stop Server");
    } else {
      Stop(GetInstance());
      button.SetCaption(L"Start Server");
    }
  }
};

class SockbenchApp : public hu::dialogs::DialogApp {
 protected:
  void OnStart() override {
    MMI::Model::getInstance()->SetCodeBase(kCodeBase);
    SockbenchDialog dialog;
    dialog.RunModal();
  }
};

}  // namespace

int main() {
  SockbenchApp app;
  return app.Run();
}
