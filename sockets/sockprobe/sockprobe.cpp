// Sockprobe: the socket test client. It loads the socket library by name
// when it first needs it, opens, uses, queries and closes a socket and shows
// what arrives, woken by the library's named events. The dialog thread
// makes every library call; the listener thread only sends the dialog
// message 1025 for each event it sees.
#include <dialogs/dialogs.h>
#include <platform/format.h>
#include <platform/win32.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

constexpr int IDC_OPEN = 1000;
constexpr int IDC_SEND = 1001;
constexpr int IDC_SEND_TEXT = 1003;
constexpr int IDC_CLOSE = 1004;
constexpr int IDC_TCP = 1005;
constexpr int IDC_MESSAGES = 1006;
constexpr int IDC_UDP = 1007;
constexpr int IDC_DST_PORT = 1009;
constexpr int IDC_SRC_PORT = 1010;
constexpr int IDC_SERVER = 1011;
constexpr int IDC_CLEAR = 1012;
constexpr int IDC_STATUS = 1013;
constexpr int IDC_SOCKET = 1015;
constexpr int IDC_REPEAT = 1016;

// WM_USER is 0x0400, so WM_USER + 1 is 1025; the assert keeps the number fixed, since the listener
// thread and OnUserMessage both rely on it.
constexpr UINT WM_LIBRARY_EVENT = WM_USER + 1;  // 1025
static_assert(WM_LIBRARY_EVENT == 1025);
constexpr UINT_PTR kStatusTimer = 1;
constexpr UINT kStatusPeriodMs = 1000;
constexpr int kStatusEveryTicks = 10;
constexpr int kStatusLastTick = 120;
constexpr DWORD kListenerWaitMs = 500;
constexpr int kReceiveSize = 1520;
constexpr int kSmsNumberSize = 255;
constexpr int kSmsTextSize = 160;

// A documentation address (RFC 5737): nothing is contacted by default.
constexpr wchar_t kInitialServer[] = L"192.0.2.1";
constexpr wchar_t kInitialText[] = L"http://192.0.2.1/FrontEndBasicAuth/conv.ccp";

constexpr wchar_t kLibrary[] = L"TQV_CMUX_API.dll";

// The listener's events, in the order of their positions.
constexpr const char* kEventNames[] = {"TQV_CMUX_UDP_TCP_PACKET_RECEIVED", "TQV_CMUX_SMS_RECEIVED",
                                       "TQV_CMUX_START_PROCESS",           "TQV_CMUX_STOP_PROCESS",
                                       "TQV_CMUX_START_OF_TRIP",           "TQV_CMUX_END_OF_TRIP"};
// Has to equal the number of entries in kEventNames, because it bounds the loop that creates the
// events, the range check on a position and the index of the stop event.
constexpr int kEvents = 6;
// Positions in kEventNames that lead to an action. The two trip events, 4 and 5, have no name here
// because they are only shown in the list.
enum EventPosition { kPacketEvent = 0, kSmsEvent = 1, kStartEvent = 2, kStopEvent = 3 };

using OpenSocketProc = int (*)(int, int, int, int, const char*);
using CloseSocketProc = int (*)(int);
using SendSocketProc = int (*)(int, int, const unsigned char*);
using ReceiveSocketProc = int (*)(int, int*, unsigned char*);
using ReceiveSMSProc = int (*)(int*, char*, int*, char*);
using GetStatusSocketProc = int (*)(int);

// Widens char by char without any code page conversion, which is right for ASCII text such as the
// event names.
std::wstring Wide(const char* text) { return std::wstring(text, text + strlen(text)); }

hu::DialogTemplate SockprobeTemplate() {
  namespace d = hu::dialogs;
  hu::DialogTemplate t;
  t.title = L"Sockprobe";
  t.cx = 519;
  t.cy = 387;
  t.items = {
      d::Label(L"Socket number:", 8, 8, 110, 16),       d::Edit(IDC_SOCKET, L"2", 120, 8, 40, 18),
      d::Label(L"Source port:", 8, 30, 110, 16),        d::Edit(IDC_SRC_PORT, L"80", 120, 30, 60, 18),
      d::Label(L"Destination port:", 8, 52, 110, 16),   d::Edit(IDC_DST_PORT, L"80", 120, 52, 60, 18),
      d::Label(L"Server Name/IP Address:", 8, 74, 160, 16), d::Edit(IDC_SERVER, kInitialServer, 170, 74, 200, 18),
      d::Label(L"Type:", 8, 96, 40, 16),                d::Radio(IDC_TCP, L"TCP", true, 50, 96, 50, 16),
      d::Radio(IDC_UDP, L"UDP", false, 110, 96, 50, 16),
      d::Button(IDC_OPEN, L"Open", 380, 8, 120, 22),    d::Button(IDC_CLOSE, L"Close", 380, 34, 120, 22),
      d::Button(IDC_STATUS, L"Status", 380, 60, 120, 22),
      d::Edit(IDC_SEND_TEXT, kInitialText, 8, 122, 362, 18),
      d::Label(L"Repeat:", 8, 146, 60, 16),             d::Edit(IDC_REPEAT, L"0", 70, 146, 40, 18),
      d::Button(IDC_SEND, L"Send", 380, 120, 120, 22),
      d::ListBox(IDC_MESSAGES, 8, 170, 492, 180),       d::Button(IDC_CLEAR, L"Clear", 380, 356, 120, 22),
  };
  return t;
}

// Waits for the library's events and hands each to the dialog.
class EventListener {
 public:
  EventListener() {
    // Creates the event or, if the name already exists, opens that same object, so it does not
    // matter which side comes first. They are auto-reset: a wait that is satisfied by one also
    // takes its signal back.
    for (int i = 0; i < kEvents; ++i) m_events[i] = CreateEvent(nullptr, FALSE, FALSE, Wide(kEventNames[i]).c_str());
    // Unnamed, so private to this process, and manual-reset, so it stays signalled once Stop has
    // set it.
    m_events[kEvents] = CreateEvent(nullptr, TRUE, FALSE, nullptr);  // stop
  }
  ~EventListener() {
    // The thread must be joined before the handles are closed, as it may still be waiting on them.
    Stop();
    for (HANDLE h : m_events) {
      if (h) CloseHandle(h);
    }
  }

  // Expects a window that already exists. The window handle and the flag are set before
  // CreateThread because the new thread reads both at once; with the flag still false, Run would
  // return immediately.
  void Start(HWND dialog) {
    m_dialog = dialog;
    m_running = true;
    m_thread = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
  }

  // Joins the thread. Called once the dialog window is gone, so a send of
  // the listener answers at once instead of waiting for this thread.
  void Stop() {
    // Cleared before the stop event is set: if a library event is signalled too, the wait reports
    // that one first, and the loop then ends on the flag.
    m_running = false;
    // Makes a second call harmless: OnStart stops the listener explicitly and the destructor calls
    // Stop again.
    if (!m_thread) return;
    SetEvent(m_events[kEvents]);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
  }

 private:
  static DWORD WINAPI ThreadProc(LPVOID self) {
    static_cast<EventListener*>(self)->Run();
    return 0;
  }

  void Run() {
    while (m_running) {
      // Wakes for any one handle and reports the lowest signalled position, so a packet (0) comes
      // before an SMS (1) and the stop event (6) comes last. The timeout lets the loop look at
      // m_running twice a second even when nothing is signalled.
      const DWORD woke = WaitForMultipleObjects(kEvents + 1, m_events, FALSE, kListenerWaitMs);
      // Covers three results at once: 6 is the stop event, WAIT_TIMEOUT is 258 and WAIT_FAILED is
      // 0xFFFFFFFF. Only the timeout carries on; what remains below is a position from 0 to 5.
      if (woke >= WAIT_OBJECT_0 + kEvents) {
        if (woke == WAIT_TIMEOUT) continue;
        return;  // stopped, or the wait failed
      }
      const int position = static_cast<int>(woke - WAIT_OBJECT_0);
      // SendMessage returns only after the dialog thread has handled the event, so events are
      // worked off one at a time and m_library is touched by the dialog thread alone, without a
      // lock.
      SendMessage(m_dialog, WM_LIBRARY_EVENT, 0, position);
      ResetEvent(m_events[position]);
    }
  }

  // Same order as kEventNames, with the stop event in the extra last place; a wait result is
  // therefore directly an index into both arrays.
  HANDLE m_events[kEvents + 1] = {};
  HWND m_dialog = nullptr;
  HANDLE m_thread = nullptr;
  // Atomic because the dialog's thread writes it while the listener reads it.
  std::atomic<bool> m_running{false};
};

class SockprobeDialog : public hu::dialogs::Dialog {
 public:
  SockprobeDialog() : Dialog(SockprobeTemplate()) {}
  ~SockprobeDialog() override {
    // This body runs before m_listener is destroyed, so the listener has to be stopped beforehand
    // through StopListener.
    if (m_library) FreeLibrary(m_library);
  }

  void StopListener() { m_listener.Stop(); }

 protected:
  bool OnInitDialog() override {
    hu::dialogs::RadioButton(Item(IDC_TCP)).Check();
    // Started here and not in the constructor because the listener needs the window handle.
    m_listener.Start(Window());
    return true;
  }

  void OnCommand(int id, int) override {
    switch (id) {
      case IDC_OPEN: OnOpen(); break;
      case IDC_CLOSE: OnClose(); break;
      case IDC_STATUS: OnStatus(); break;
      case IDC_SEND: OnSend(); break;
      case IDC_CLEAR: hu::dialogs::ListBoxControl(Item(IDC_MESSAGES)).Clear(); break;
      default: break;
    }
  }

  // Polls the socket's status after a send. The count starts at 0, so ticks 1, 11, 21 and so on up
  // to 111 query the status, twelve times in all; tick 121 finds the count at 120 and ends the
  // timer. An incoming packet ends it earlier.
  void OnTimer(UINT_PTR id) override {
    if (id != kStatusTimer) return;
    if (m_ticks >= kStatusLastTick) {
      KillTimer(Window(), kStatusTimer);
      return;
    }
    if (m_ticks % kStatusEveryTicks == 0) OnStatus();
    ++m_ticks;
  }

  LRESULT OnUserMessage(UINT msg, WPARAM, LPARAM lParam) override {
    if (msg == WM_LIBRARY_EVENT) OnLibraryEvent(static_cast<int>(lParam));
    return 0;
  }

 private:
  // Formats in the ANSI code page and adds one line to the list. The arguments go straight into a
  // printf-style format, so strings must be passed as char pointers and the types must match the
  // specifiers.
  template <class... Args>
  void Show(const char* format, Args... args) {
    hu::dialogs::ListBoxControl(Item(IDC_MESSAGES)).AddLine(hu::AcpToWide(hu::ms_format(format, args...)));
  }

  void OnLibraryEvent(int position) {
    Show("Event received: %s", position >= 0 && position < kEvents ? kEventNames[position] : "Unknown");
    switch (position) {
      case kStartEvent:
        // Loads only when nothing is loaded yet: LoadLibrary counts its references, and a second
        // one would keep the library in memory after the single FreeLibrary of the stop event.
        if (!m_library && !(m_library = LoadLibraryW(kLibrary))) Show("Cannot load TQV_CMUX_API.dll");
        break;
      case kStopEvent:
        if (m_library) FreeLibrary(m_library);
        // Null marks the library as unloaded, so the next call through Export loads it again.
        m_library = nullptr;
        break;
      case kPacketEvent:
        // Data has arrived, so the status polling started by OnSend is no longer needed.
        KillTimer(Window(), kStatusTimer);
        ReceiveData();
        break;
      case kSmsEvent:
        ReceiveSms();
        break;
      default:
        break;
    }
  }

  bool EnsureLibrary() {
    // A failed load leaves m_library null, so each later call tries again.
    if (!m_library) m_library = LoadLibraryW(kLibrary);
    if (!m_library) Show("TQV_CMUX_API.dll cannot loaded");
    return m_library != nullptr;
  }

  // The export looked up now; null (with its line shown) when missing.
  template <class Proc>
  Proc Export(const char* name) {
    if (!EnsureLibrary()) return nullptr;
    // Looked up for each call and not kept, since a stop event may unload the library in between
    // and leave a stored pointer dangling.
    auto proc = reinterpret_cast<Proc>(GetProcAddressA(m_library, name));
    if (!proc) Show("Unable to load %s process", name);
    return proc;
  }

  // _wtoi reads leading digits and gives 0 for text without any: "12x" becomes 12, an empty field
  // 0.
  int Number(int id) { return _wtoi(hu::dialogs::EditBox(Item(id)).GetText().c_str()); }
  std::string Narrow(int id) { return hu::WideToAcp(hu::dialogs::EditBox(Item(id)).GetText()); }

  void OnOpen() {
    const int socket = Number(IDC_SOCKET);
    if (socket < 0) return;
    auto open = Export<OpenSocketProc>("OpenSocket");
    if (!open) return;
    // The library call takes 0 for TCP and 1 for UDP.
    const int type = hu::dialogs::RadioButton(Item(IDC_UDP)).IsChecked() ? 1 : 0;
    const std::string server = Narrow(IDC_SERVER);
    const int result = open(socket, type, Number(IDC_SRC_PORT), Number(IDC_DST_PORT), server.c_str());
    if (result == 0) {
      Show("Socket(%d) opened", socket);
    } else {
      Show("Opening socket(%d) failed error=%d", socket, result);
    }
  }

  void OnClose() {
    const int socket = Number(IDC_SOCKET);
    if (socket < 0) return;
    auto close = Export<CloseSocketProc>("CloseSocket");
    if (!close) return;
    const int result = close(socket);
    if (result == 0) {
      Show("Socket(%d) closed", socket);
    } else {
      Show("Closing socket(%d) failed error=%d", socket, result);
    }
  }

  // Runs for the button and for the status timer. Unlike opening and closing, where only 0 means
  // success, any result from 0 up is a status and a negative one is an error.
  void OnStatus() {
    const int socket = Number(IDC_SOCKET);
    if (socket < 0) return;
    auto status = Export<GetStatusSocketProc>("GetStatusSocket");
    if (!status) return;
    const int result = status(socket);
    if (result >= 0) {
      Show("Socket(%d) status=%d", socket, result);
    } else {
      Show("Get status socket (%d) failed error=%d", socket, result);
    }
  }

  void OnSend() {
    const int socket = Number(IDC_SOCKET);
    if (socket < 0) return;
    auto send = Export<SendSocketProc>("SendSocket");
    if (!send) return;
    const int repeat = Number(IDC_REPEAT);
    const std::string text = Narrow(IDC_SEND_TEXT);
    // The field counts the repeats after the first send: 0 sends once, 3 sends four times. A
    // failed send is shown and the loop goes on.
    for (int i = 0; i <= repeat; ++i) {
      const DWORD start = GetTickCount();
      const int result = send(socket, static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()));
      // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
      // gives 32 ms, shown as 0.03 seconds.
      const DWORD elapsed = GetTickCount() - start;
      if (result == 0) {
        Show("Send data to socket(%d) in %.2lf seconds", socket, elapsed * 0.001);
      } else {
        Show("Send socket (%d) data failed error=%d", socket, result);
      }
    }
    // Restarts the polling from the beginning; SetTimer with the same id replaces a timer that is
    // still running.
    m_ticks = 0;
    SetTimer(Window(), kStatusTimer, kStatusPeriodMs, nullptr);
  }

  // Two digits and a space per byte, the last one included: 0x0A 0xFF becomes "0A FF ".
  static std::string Hex(const unsigned char* bytes, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += hu::ms_format("%02X%c", bytes[i], ' ');
    return out;
  }

  void ReceiveData() {
    const int socket = Number(IDC_SOCKET);
    auto receive = Export<ReceiveSocketProc>("ReceiveSocket");
    if (!receive) return;
    unsigned char buffer[kReceiveSize];
    // Goes in as the buffer's capacity and comes back as the number of bytes received.
    int size = kReceiveSize;
    const int result = receive(socket, &size, buffer);
    if (result < 0) {
      Show("Socket %d received data failed error=%d", socket, result);
      return;
    }
    if (size <= 0) return;
    // The hex line shows all bytes, while the string line below stops at a zero byte if the data
    // contains one.
    Show("Socket %d received data:%s", socket, Hex(buffer, size).c_str());
    Show("Socket %d received string:%.*s", socket, size, reinterpret_cast<const char*>(buffer));
  }

  // Texts come without terminator: printed by their lengths only.
  void ReceiveSms() {
    auto receive = Export<ReceiveSMSProc>("ReceiveSMS");
    if (!receive) return;
    char number[kSmsNumberSize];
    char text[kSmsTextSize];
    int numberSize = kSmsNumberSize, textSize = kSmsTextSize;
    // Any result other than 0 ends this without a line of its own; the list then shows just the
    // "Event received" line.
    if (receive(&numberSize, number, &textSize, text) != 0) return;
    Show("SMS received from %.*s msg data = %s", numberSize, number,
         Hex(reinterpret_cast<const unsigned char*>(text), textSize).c_str());
    Show("SMS received from %.*s msg string = %.*s", numberSize, number, textSize, text);
  }

  EventListener m_listener;
  // Null while the library is not loaded.
  HMODULE m_library = nullptr;
  // Timer ticks counted since the last send.
  int m_ticks = 0;
};

class SockprobeApp : public hu::dialogs::DialogApp {
 protected:
  void OnStart() override {
    SockprobeDialog dialog;
    // Returns when the dialog is closed; the object itself lives on until the end of OnStart,
    // which leaves room to stop the listener before the destructor frees the library.
    dialog.RunModal();
    dialog.StopListener();  // the window is gone: the listener's sends answer at once
  }
};

}  // namespace

int main() {
  SockprobeApp app;
  return app.Run();
}
