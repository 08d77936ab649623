// The serial controller: see serial_controller.h.
#include "serial_controller.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

namespace framelink {
namespace {

constexpr DWORD kOpenDelayMs = 1000;
// Bounds how long Close waits for an idle watch thread, since Watch looks at stop_ again after
// each read of this length.
constexpr DWORD kWatchPollMs = 500;
constexpr DWORD kErrorPauseMs = 100;
constexpr DWORD kTxIdleMs = 100;
// The transmit thread hands the port at most this much per write and frees
// the ring space as each slice leaves, so the multiplexer refills the ring
// behind the octets on the line instead of after the whole ring has gone.
constexpr int kTxSlice = 256;
constexpr DWORD kQueueBytes = 1024;
constexpr DWORD kTimeoutMs = 100;
constexpr DWORD kNoticeBytes = 160;
// StartThreads uses it for the transmit thread as well as the receive thread.
constexpr int kRxPriority = THREAD_PRIORITY_ABOVE_NORMAL;
constexpr wchar_t kGateKey[] = L"SOFTWARE\\Ostravelt\\ThirdPartyApp\\HARBINET";
constexpr wchar_t kGateValue[] = L"ComPort";
constexpr wchar_t kNotifyFailed[] =
    L"HN MMI: SerialPortController::HandleNotification() after ::RequestDeviceNotifications() failed!!!\r\n";

// Made on first use and never destroyed, so it still works for callers that run during static
// destruction.
std::mutex& TableLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
SerialController* table[SerialController::kPorts] = {};

// "ComPort" present as a 32-bit number: the device watch opens the port.
bool PortGated() {
  // Only the value's presence and type count; the number itself is ignored. A missing key or
  // another type gives false, and Open then opens the port itself.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kGateKey, 0, 0, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, value = 0, size = sizeof value;
  const LONG rc = RegQueryValueExW(key, kGateValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && type == REG_DWORD;
}

bool SameName(const std::u16string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towupper(a[i]) != std::towupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

SerialController* SerialController::Get(int port) {
  if (port < 0 || port >= kPorts) return nullptr;
  std::lock_guard<std::mutex> guard(TableLock());
  if (!table[port]) table[port] = new SerialController(port);
  return table[port];
}

// The slot is emptied under the table lock but the delete comes after it: the destructor runs
// Close, which waits for threads, and Get on other ports must not stall meanwhile. A later Get
// makes a new controller.
int SerialController::Release(int port) {
  if (port < 0 || port >= kPorts) return -3;
  SerialController* c;
  {
    std::lock_guard<std::mutex> guard(TableLock());
    c = table[port];
    table[port] = nullptr;
  }
  if (!c) return -5;
  delete c;
  return 0;
}

SerialController::SerialController(int port) : port_(port), deviceName_("COM" + std::to_string(port)) {
  rxEvents_.Create(1, false);
  txEvents_.Create(2, false);
}

SerialController::~SerialController() { Close(); }

// Success means that the watch thread is running, not that the port is open. When the port is
// gated or cannot be opened, state 1 remains until OnDevice opens it. Port 0 can be had from Get
// but is refused here.
int SerialController::Open(const SerialLineSettings& settings, uint8_t) {
  if (port_ == 0 || port_ >= kPorts) return -3;
  Sleep(kOpenDelayMs);
  settings_ = settings;
  stop_.store(false);
  state_.store(1);
  if (!PortGated()) {
    std::lock_guard<std::mutex> guard(portLock_);
    if (OpenPort() == 0) state_.store(StartThreads() ? 2 : 0);
  }
  watch_ = CreateThread(nullptr, 0, &SerialController::WatchMain, this, 0, nullptr);
  if (!watch_) {
    Report(kFatal, kStartup, Source(), "!!!CreateThread FAILED - dev.notif.");
    state_.store(0);
    return -4;
  }
  return 0;
}

// The watch is joined before portLock_ is taken because OnDevice takes the same lock; the other
// way round both would wait forever. The threads stop before the handle closes because their steps
// use it. Receivers are forgotten, so they must register again after a new Open.
int SerialController::Close() {
  state_.store(3);
  stop_.store(true);
  // Joined, not just waited for: the watch may be inside an arrival.
  if (watch_) {
    WaitForSingleObject(watch_, INFINITE);
    CloseHandle(watch_);
    watch_ = nullptr;
  }
  std::lock_guard<std::mutex> guard(portLock_);
  StopThreads();
  {
    CritLock lock(receiverLock_);
    receivers_.clear();
  }
  ClosePort();
  state_.store(4);
  return 0;
}

// The caller holds portLock_. An open port is left untouched and counts as success.
int SerialController::OpenPort() {
  if (PortOpen()) return 0;
  const std::wstring name = L"\\$device\\COM" + std::to_wstring(port_);
  HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -5;
  SetupComm(h, kQueueBytes, kQueueBytes);
  // With both leading values at MAXDWORD, a read returns at once with what has arrived, or waits
  // up to 100 ms for the first octet. A write gives up after 100 ms and may have sent only part of
  // its slice.
  COMMTIMEOUTS t{MAXDWORD, MAXDWORD, kTimeoutMs, 0, kTimeoutMs};
  SetCommTimeouts(h, &t);
  DCB dcb{};
  GetCommState(h, &dcb);
  dcb.BaudRate = static_cast<DWORD>(settings_.baud);
  // Any size but 7 or 8 makes the setting invalid, as on the device.
  dcb.ByteSize = static_cast<BYTE>(settings_.dataBits == 7 || settings_.dataBits == 8 ? settings_.dataBits : 0);
  dcb.Parity = settings_.parity == 1 ? EVENPARITY : settings_.parity == 2 ? ODDPARITY : NOPARITY;
  dcb.StopBits = settings_.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  dcb.fBinary = 1;
  dcb.fParity = settings_.parity != 0;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  // No flow control and no character replacement, so the multiplexer's octets pass unaltered. With
  // fAbortOnError off, a line error does not block later reads and writes.
  dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fDsrSensitivity = dcb.fOutX = dcb.fInX = 0;
  dcb.fErrorChar = dcb.fNull = dcb.fAbortOnError = 0;
  SetCommState(h, &dcb);
  // These mirror the DCB settings above; RaiseLines, ClearLines and ToggleLines compute from them,
  // not from the hardware.
  dtr_ = false;
  rts_ = true;
  uint8_t discard[256];
  DWORD read = 0;
  // Drops stale input; the loop ends at the first read that fails or brings nothing within its
  // timeout.
  while (ReadFile(h, discard, sizeof discard, &read, nullptr) && read > 0) {
  }
  head_.store(0);
  tail_.store(0);
  // Published last: Write and the thread steps take a non-null handle as the sign that the port is
  // set up and the ring is empty.
  port_handle_.store(h, std::memory_order_release);
  return 0;
}

void SerialController::ClosePort() {
  // The handle is swapped out before it is closed, so PortOpen is already false while CloseHandle
  // runs.
  HANDLE h = port_handle_.exchange(nullptr, std::memory_order_acq_rel);
  if (h) CloseHandle(h);
}

bool SerialController::StartThreads() {
  // Each port takes two thread indexes, even for receive and odd for transmit: port 3 gets 6 and
  // 7.
  rxThread_ = new ThreadObject(2 * port_, &rxPart_);
  if (!rxThread_->Start(kRxPriority)) {
    Report(kError, kStartup, Source(), "Cannot create Rx thread");
    delete rxThread_;
    rxThread_ = nullptr;
    return false;
  }
  txThread_ = new ThreadObject(2 * port_ + 1, &txPart_);
  if (!txThread_->Start(kRxPriority)) {
    Report(kError, kStartup, Source(), "Cannot create Tx thread");
    delete txThread_;
    txThread_ = nullptr;
    return false;
  }
  return true;
}

void SerialController::StopThreads() {
  // Null entries are skipped and stopped ones become null, so repeated calls and a half-finished
  // StartThreads are both handled.
  for (ThreadObject** t : {&txThread_, &rxThread_}) {
    if (*t) {
      (*t)->Stop();
      delete *t;
      *t = nullptr;
    }
  }
}

bool SerialController::ThreadsRunning() const {
  // Threads that are only created or still starting count as running too.
  return rxThread_ && txThread_ && rxThread_->State() <= kThreadRunning && txThread_->State() <= kThreadRunning;
}

void SerialController::RxStep() {
  HANDLE h = port_handle_.load(std::memory_order_acquire);
  DWORD read = 0;
  if (!h) {
    (void)rxEvents_.Wait(0, kErrorPauseMs);
    return;
  }
  if (!ReadFile(h, rxBuffer_, sizeof rxBuffer_, &read, nullptr)) {
    const DWORD error = GetLastError();
    DWORD errors = 0;
    ClearCommError(h, &errors, nullptr);
    Report(kError, kHardware, "RxThread", "Read error=" + ErrorCodeText(error));
    (void)rxEvents_.Wait(0, kErrorPauseMs);
    return;
  }
  for (DWORD i = 0; i < read; ++i) {
    SerialOctet o{port_, 1, rxBuffer_[i], this, {}};
    // Taken per octet, so RemoveReceiver can get in between two octets, and once it returns on
    // another thread no call to that receiver is in progress. OnRxOctet must not add or remove
    // receivers: the lock lets its own thread in again and the list would change during the walk.
    CritLock lock(receiverLock_);
    for (SerialReceiver* r : receivers_) r->OnRxOctet(&o);
  }
}

void SerialController::TxStep() {
  HANDLE h = port_handle_.load(std::memory_order_acquire);
  const int tail = tail_.load(std::memory_order_relaxed);
  const int head = head_.load(std::memory_order_acquire);
  // Only the contiguous part up to the ring's end is sent in one go. With tail 1000 and head 9,
  // the first pass sends 24 octets and the next sends 9.
  const int size = std::min(head >= tail ? head - tail : kRingSize - tail, kTxSlice);
  DWORD written = 0;
  if (h && size > 0) {
    if (!WriteFile(h, ring_ + tail, static_cast<DWORD>(size), &written, nullptr)) {
      const DWORD error = GetLastError();
      DWORD errors = 0;
      ClearCommError(h, &errors, nullptr);
      Report(kError, kHardware, "TxThread",
             "Write size=" + std::to_string(size) + " written=" + std::to_string(written) +
                 " error=" + ErrorCodeText(error));
      // A failed write discards everything queued when this step began; octets added since then
      // stay.
      tail_.store(head, std::memory_order_release);
      return;
    }
    if (written > 0) {
      tail_.store((tail + static_cast<int>(written)) % kRingSize, std::memory_order_release);
      return;
    }
  }
  (void)txEvents_.Wait(1, kTxIdleMs);
  // The event is manual-reset: left set, it would make each later idle pass return at once and
  // spin.
  txEvents_.Reset(1);
}

// For one writing thread only, as head_ is advanced without a lock. It never blocks; the caller
// must offer the remainder again when fewer octets are accepted.
int SerialController::Write(const uint8_t* octets, int count) {
  if (!PortOpen()) return -4;
  if (count > kRingSize) return -3;
  if (count <= 0) return 0;
  const int head = head_.load(std::memory_order_relaxed);
  const int tail = tail_.load(std::memory_order_acquire);
  // One slot stays free so that equal indexes mean empty, which limits the ring to 1023 octets.
  // With head 1000 and tail 10 the room is 33: 24 octets go to the end, 9 to the start, and head
  // becomes 9.
  const int room = (tail - head - 1 + kRingSize) % kRingSize;
  const int n = std::min(count, room);
  const int first = std::min(n, kRingSize - head);
  std::memcpy(ring_ + head, octets, static_cast<size_t>(first));
  std::memcpy(ring_, octets + first, static_cast<size_t>(n - first));
  // Stored after the copies, with release order, so TxStep never sees an index ahead of its
  // octets.
  head_.store((head + n) % kRingSize, std::memory_order_release);
  txEvents_.Set(1);
  return n;
}

int SerialController::GetModem(int* bits) {
  std::lock_guard<std::mutex> guard(portLock_);
  HANDLE h = port_handle_.load(std::memory_order_acquire);
  if (!h) return -4;
  DWORD status = 0;
  // A failed query reads as all lines low, and the call still returns 0.
  if (!GetCommModemStatus(h, &status)) status = 0;
  *bits = (status & MS_CTS_ON ? kModemCts : 0) | (status & MS_DSR_ON ? kModemDsr : 0) |
          (status & MS_RLSD_ON ? kModemRlsd : 0);
  return 0;
}

// The remembered levels change only when both calls succeed. If setting DTR fails, RTS is not
// tried.
int SerialController::ApplyLines(bool dtr, bool rts) {
  std::lock_guard<std::mutex> guard(portLock_);
  HANDLE h = port_handle_.load(std::memory_order_acquire);
  if (!h) return -4;
  if (!EscapeCommFunction(h, dtr ? SETDTR : CLRDTR) || !EscapeCommFunction(h, rts ? SETRTS : CLRRTS)) return -1;
  dtr_ = dtr;
  rts_ = rts;
  return 0;
}

int SerialController::SetModem(int bits) { return ApplyLines(bits & kLineDtr, bits & kLineRts); }
int SerialController::RaiseLines(int bits) { return ApplyLines(dtr_ || (bits & kLineDtr), rts_ || (bits & kLineRts)); }
int SerialController::ClearLines(int bits) {
  return ApplyLines(dtr_ && !(bits & kLineDtr), rts_ && !(bits & kLineRts));
}
// Lines named in bits flip and the others keep their level: with DTR low and RTS high, bits 3
// gives DTR high and RTS low.
int SerialController::ToggleLines(int bits) {
  return ApplyLines(dtr_ != bool(bits & kLineDtr), rts_ != bool(bits & kLineRts));
}

int SerialController::AddReceiver(SerialReceiver* receiver) {
  CritLock lock(receiverLock_);
  // A second registration is ignored, so a receiver gets each octet once.
  if (std::find(receivers_.begin(), receivers_.end(), receiver) == receivers_.end()) receivers_.push_back(receiver);
  return 0;
}

int SerialController::RemoveReceiver(SerialReceiver* receiver) {
  CritLock lock(receiverLock_);
  auto it = std::find(receivers_.begin(), receivers_.end(), receiver);
  if (it != receivers_.end()) receivers_.erase(it);
  return 0;
}

DWORD SerialController::WatchMain(LPVOID self) {
  static_cast<SerialController*>(self)->Watch();
  return 0;
}

void SerialController::Watch() {
  MSGQUEUEOPTIONS options{sizeof(MSGQUEUEOPTIONS), 0, 0, kNoticeBytes, TRUE};
  HANDLE queue = CreateMsgQueue(nullptr, &options);
  // The last argument also asks for devices already present, which is how a gated port that exists
  // before Open gets opened.
  HANDLE notes = queue ? RequestDeviceNotifications(&kSerialDeviceClass, queue, TRUE) : nullptr;
  if (!notes) {
    OutputDebugStringW(kNotifyFailed);
    if (queue) CloseMsgQueue(queue);
    return;
  }
  while (!stop_.load()) {
    uint8_t buf[kNoticeBytes];
    DWORD read = 0, flags = 0;
    if (!ReadMsgQueue(queue, buf, sizeof buf, &read, kWatchPollMs, &flags) || read < 12) continue;
    DWORD attached = 0, nameBytes = 0;
    std::memcpy(&attached, buf + 4, 4);
    std::memcpy(&nameBytes, buf + 8, 4);
    std::u16string name;
    for (DWORD i = 0; 12 + 2 * i + 1 < read && i < nameBytes / 2; ++i) {
      const char16_t c = static_cast<char16_t>(buf[12 + 2 * i] | (buf[13 + 2 * i] << 8));
      if (!c) break;
      name += c;
    }
    // stop_ is tested again because Close may have begun while the read was waiting.
    if (SameName(name, deviceName_) && !stop_.load()) OnDevice(attached != 0);
  }
  StopDeviceNotifications(notes);
  CloseMsgQueue(queue);
}

// Detaching keeps the receivers and settings_, so a port that returns resumes with the same line
// settings and listeners.
void SerialController::OnDevice(bool attached) {
  std::lock_guard<std::mutex> guard(portLock_);
  if (!attached) {
    StopThreads();
    ClosePort();
    return;
  }
  // The watch also announces a port that is already open: leave it be.
  if (PortOpen()) return;
  if (OpenPort() == 0) state_.store(StartThreads() ? 2 : 0);
}

}  // namespace framelink
