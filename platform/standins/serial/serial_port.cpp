// Serial port stand-in: "\$device\COMn" on a host tty in raw mode, with the
// comm calls, time-outs, modem lines (real or simulated), pacing and the
// stall control for tests. Journal: <root>/.sim/serial/calls.log.
#include <platform/clock.h>
#include <platform/files.h>
#include <platform/root.h>
#include <platform/serial.h>
#include <platform/sim.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace hu {
namespace {

// Opens "\$device\COMn" names as non-blocking host ttys and answers the Win32 comm calls on them.
// The registered opener turns a name into a host path, puts the tty in raw mode and wraps it in a
// SerialPort; the global comm functions then find that object through its handle. Reads and writes
// try the descriptor first and poll up to a deadline when nothing moves. Stall, pacing and modem
// lines live in a process-wide table keyed by port name, not in the handle, so tests can set them
// before a port is opened and they outlast its closing. Pacing adds a modelled line clock on top
// of the real writes.
constexpr char kStandIn[] = "serial";
constexpr wchar_t kPrefix[] = L"\\$device\\COM";

// What a port keeps beyond one open handle: the simulated modem inputs,
// the outputs as last set, and the test controls.
struct PortControls {
  SerialModemLines lines;
  bool stalled = false;
  bool paced = false;
};

struct ControlTable {
  std::mutex lock;
  std::map<std::string, PortControls> ports;
};

// The table is allocated once and not deleted, so calls made while static objects are being
// destroyed still find it.
ControlTable& Controls() {
  static ControlTable* t = new ControlTable;
  return *t;
}

bool PaceFromEnvironment() {
  const char* v = std::getenv("HEADUNIT_SERIAL_PACE");
  return v && std::string(v) == "1";
}

std::string UpperName(std::string name) {
  for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return name;
}

// Runs f on the port's entry while holding the table lock. The mutex is not recursive, so f must
// not call SerialLines, SerialStall or anything else that comes back here. The plain auto return
// type hands results out by value, so no reference into the table escapes the lock.
template <class F>
auto WithControls(const std::string& port, F f) {
  ControlTable& t = Controls();
  std::lock_guard<std::mutex> guard(t.lock);
  // Keys are upper-cased, so "com3" and "COM3" share one entry.
  auto [it, fresh] = t.ports.try_emplace(UpperName(port));
  // The environment supplies only the starting value: once an entry exists, a changed variable has
  // no effect on it, and SerialPace overrides it.
  if (fresh) it->second.paced = PaceFromEnvironment();
  return f(it->second);
}

speed_t SpeedOf(DWORD baud) {
  static const std::pair<DWORD, speed_t> kRates[] = {
      {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},
      {38400, B38400},   {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
      {921600, B921600}};
  for (auto [rate, speed] : kRates) {
    if (rate == baud) return speed;
  }
  // B0 doubles as "rate not in the table". SetState must refuse it, because a tty given B0 is told
  // to hang up.
  return B0;
}

const char* OnOff(bool on) { return on ? "on" : "off"; }

// Owns the host descriptor. lock_ guards the settings, the time-outs and lineFree_; it is not
// recursive, so methods that call State() or Timeouts() must do so before taking it.
class SerialPort : public DeviceFile {
 public:
  SerialPort(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
    // These defaults, 9600 baud with 8 data bits, are what GetCommState reports and pacing uses
    // until the first successful SetState. They are not read from the tty.
    dcb_.DCBlength = sizeof(DCB);
    dcb_.BaudRate = 9600;
    dcb_.fBinary = 1;
    dcb_.ByteSize = 8;
    // A pseudo-terminal refuses the modem ioctls: its lines are simulated.
    int bits = 0;
    realLines_ = ioctl(fd_, TIOCMGET, &bits) == 0;
  }
  ~SerialPort() override { CloseFd(); }

  void OnClose() override {
    CloseFd();
    Journal(kStandIn, "CloseHandle", name_, "1");
  }

  int HostFd() const override { return fd_; }

  // A time-out is no failure: the call answers TRUE with the octets that arrived, possibly 0.
  // FALSE is kept for host errors, and even then the count tells what was read before the error.
  BOOL Read(void* buffer, DWORD toRead, DWORD* read) override {
    COMMTIMEOUTS t = Timeouts();
    // Interval MAXDWORD with no totals: whatever waits, at once. With the
    // multiplier also MAXDWORD: what waits, else the first octets within
    // the constant. Otherwise the totals bound the whole read.
    const bool intervalReturn = t.ReadIntervalTimeout == MAXDWORD;
    DWORD total = t.ReadTotalTimeoutConstant;
    // The multiplier counts per requested octet: constant 50, multiplier 2 and 100 octets give 250
    // ms. In interval mode it may be the marker MAXDWORD, so it is left out of the sum.
    if (!intervalReturn && t.ReadTotalTimeoutMultiplier) total += t.ReadTotalTimeoutMultiplier * toRead;
    // With both totals zero outside interval mode the read has no deadline and ends only when the
    // buffer is full or the host reports an error.
    const bool forever = !intervalReturn && total == 0;
    if (intervalReturn && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0) total = 0;
    const auto deadline = forever ? Clock::steady::time_point::max() : Clock::HostDeadline(total);
    DWORD got = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (got < toRead) {
      // Reading comes before waiting, so octets already queued are returned even when the deadline
      // has passed.
      ssize_t n = ::read(fd_, out + got, toRead - got);
      if (n > 0) {
        got += static_cast<DWORD>(n);
        // In interval mode one successful read ends the call. With time-outs MAXDWORD, MAXDWORD,
        // 100, three waiting octets come back at once, and an idle line gives 0 after about 100
        // ms.
        if (intervalReturn) break;
        continue;
      }
      // Raw mode without VMIN answers 0 when nothing waits; a hang-up is EIO.
      if (n < 0 && errno != EAGAIN && errno != EINTR) return Fail(read, got, "ReadFile");
      if (!WaitFor(POLLIN, deadline)) break;
    }
    *read = got;
    return TRUE;
  }

  BOOL Write(const void* buffer, DWORD toWrite, DWORD* written) override {
    COMMTIMEOUTS t = Timeouts();
    const DWORD total = t.WriteTotalTimeoutConstant + t.WriteTotalTimeoutMultiplier * toWrite;
    const auto deadline = total == 0 ? Clock::steady::time_point::max() : Clock::HostDeadline(total);
    bool stalled = false, paced = false;
    // Both flags are copied once, so switching stall or pace during a write affects the next
    // write, not this one.
    WithControls(name_, [&](PortControls& c) {
      stalled = c.stalled;
      paced = c.paced;
    });
    *written = 0;
    // A stalled port takes nothing and reports success with 0 written once the write time-out is
    // over. Without a write time-out there is no moment to sleep until, so it returns at once.
    if (stalled) {
      if (total) std::this_thread::sleep_until(deadline);
      return TRUE;
    }
    const auto* in = static_cast<const unsigned char*>(buffer);
    DWORD done = 0;
    // Within one write the octets follow each other on the line; a write
    // that starts on an idle line (or after the peer stopped taking octets)
    // starts it anew.
    bool follows = false;
    while (done < toWrite) {
      DWORD chunk = toWrite - done;
      if (paced) {
        const DWORD room = WaitFifoRoom(deadline);
        // No room before the deadline ends the write as a time-out: TRUE with the octets sent so
        // far.
        if (room == 0) break;
        chunk = std::min(chunk, room);
      }
      ssize_t n = ::write(fd_, in + done, chunk);
      if (n > 0) {
        done += static_cast<DWORD>(n);
        if (paced) Occupy(static_cast<DWORD>(n), follows);
        follows = true;
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return Fail(written, done, "WriteFile");
      // The host tty is full, so the peer has stopped taking octets. Clearing the flag makes the
      // next chunk start from the present instead of claiming the lost time as line time.
      follows = false;
      if (!WaitFor(POLLOUT, deadline)) break;
    }
    *written = done;
    return TRUE;
  }

  // The queue sizes are only journalled; the tty keeps its own buffers.
  BOOL SetQueues(DWORD in, DWORD out) {
    Journal(kStandIn, "SetupComm", name_ + " in=" + std::to_string(in) + " out=" + std::to_string(out), "1");
    return TRUE;
  }

  COMMTIMEOUTS Timeouts() {
    std::lock_guard<std::mutex> guard(lock_);
    return timeouts_;
  }
  void SetTimeouts(const COMMTIMEOUTS& t) {
    std::lock_guard<std::mutex> guard(lock_);
    timeouts_ = t;
  }
  DCB State() {
    std::lock_guard<std::mutex> guard(lock_);
    return dcb_;
  }

  // Checks everything before touching the tty and stores the DCB only after the tty accepted it,
  // so a refused call leaves GetCommState answering the previous settings.
  BOOL SetState(const DCB& d) {
    const speed_t speed = SpeedOf(d.BaudRate);
    // Flow control of any kind is refused, including the handshake and toggle modes of DTR and
    // RTS, whose values lie above the ENABLE constants.
    const bool flowOff = !d.fOutxCtsFlow && !d.fOutxDsrFlow && !d.fOutX && !d.fInX && !d.fDsrSensitivity &&
                         d.fDtrControl <= DTR_CONTROL_ENABLE && d.fRtsControl <= RTS_CONTROL_ENABLE;
    // Mark and space parity lie above EVENPARITY and are refused, as are 1.5 stop bits.
    const bool valid = speed != B0 && (d.ByteSize == 7 || d.ByteSize == 8) && d.Parity <= EVENPARITY &&
                       (d.StopBits == ONESTOPBIT || d.StopBits == TWOSTOPBITS) && flowOff;
    const std::string args = name_ + " baud=" + std::to_string(d.BaudRate) + " data=" +
                             std::to_string(d.ByteSize) + " parity=" + std::to_string(d.Parity) + " stop=" +
                             std::to_string(d.StopBits);
    if (!valid) {
      Journal(kStandIn, "SetCommState", args, "error 87");
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return FailErrno("SetCommState", args);
    MakeRaw(tio);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    // The old size bits must go first: CS7 merged into a leftover CS8 would still read as CS8.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    tio.c_cflag |= d.ByteSize == 7 ? CS7 : CS8;
    // PARENB alone means even parity; PARODD turns it to odd.
    if (d.Parity != NOPARITY) tio.c_cflag |= PARENB | (d.Parity == ODDPARITY ? PARODD : 0);
    if (d.StopBits == TWOSTOPBITS) tio.c_cflag |= CSTOPB;
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) return FailErrno("SetCommState", args);
    {
      std::lock_guard<std::mutex> guard(lock_);
      dcb_ = d;
      dcb_.DCBlength = sizeof(DCB);
    }
    Journal(kStandIn, "SetCommState", args, "1");
    // Each successful call drives both outputs again, so a DTR raised through Escape drops if the
    // DCB says disabled. The journal shows SetCommState first, then DTR, then RTS.
    SetLine(TIOCM_DTR, d.fDtrControl == DTR_CONTROL_ENABLE);
    SetLine(TIOCM_RTS, d.fRtsControl == RTS_CONTROL_ENABLE);
    return TRUE;
  }

  // Functions outside the listed cases, such as SETBREAK and CLRBREAK, are refused with
  // ERROR_INVALID_PARAMETER.
  BOOL Escape(DWORD function) {
    switch (function) {
      case SETRTS: return SetLine(TIOCM_RTS, true);
      case CLRRTS: return SetLine(TIOCM_RTS, false);
      case SETDTR: return SetLine(TIOCM_DTR, true);
      case CLRDTR: return SetLine(TIOCM_DTR, false);
      case SETXON:
      case SETXOFF: return TRUE;  // no software flow control on this line
      default:
        Journal(kStandIn, "EscapeCommFunction", name_ + " " + std::to_string(function), "error 87");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
  }

  BOOL ModemStatus(DWORD* status) {
    DWORD s = 0;
    if (realLines_) {
      int bits = 0;
      if (ioctl(fd_, TIOCMGET, &bits) != 0) return FailErrno("GetCommModemStatus", name_);
      s = (bits & TIOCM_CTS ? MS_CTS_ON : 0) | (bits & TIOCM_DSR ? MS_DSR_ON : 0) |
          (bits & TIOCM_CAR ? MS_RLSD_ON : 0) | (bits & TIOCM_RNG ? MS_RING_ON : 0);
    } else {
      // The simulated inputs have no ring line, so MS_RING_ON is reported only from real modem
      // lines.
      SerialModemLines l = SerialLines(name_);
      s = (l.cts ? MS_CTS_ON : 0) | (l.dsr ? MS_DSR_ON : 0) | (l.rlsd ? MS_RLSD_ON : 0);
    }
    *status = s;
    return TRUE;
  }

  BOOL Purge(DWORD flags) {
    const bool rx = flags & (PURGE_RXCLEAR | PURGE_RXABORT), tx = flags & (PURGE_TXCLEAR | PURGE_TXABORT);
    // The clear and abort flags act alike here: the RX pair drops received octets not yet read,
    // the TX pair those written but not yet sent.
    if (rx || tx) tcflush(fd_, rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH);
    Journal(kStandIn, "PurgeComm", name_ + " flags=" + std::to_string(flags), "1");
    return TRUE;
  }

  // Either pointer may be null. Line errors are always reported as 0, and a queue count stays 0
  // when the host cannot tell it.
  BOOL Status(DWORD* errors, COMSTAT* stat) {
    if (errors) *errors = 0;
    if (stat) {
      *stat = COMSTAT{};
      int in = 0, out = 0;
      if (ioctl(fd_, FIONREAD, &in) == 0) stat->cbInQue = static_cast<DWORD>(in);
      if (ioctl(fd_, TIOCOUTQ, &out) == 0) stat->cbOutQue = static_cast<DWORD>(out);
    }
    return TRUE;
  }

  // Static because the opener needs it before a SerialPort exists; SetState applies it again on
  // each change.
  static void MakeRaw(termios& tio) {
    cfmakeraw(&tio);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST | ONLCR | OCRNL);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    // CLOCAL makes the tty ignore the carrier line, and CREAD keeps the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    // With VMIN and VTIME both 0 the tty adds no waiting of its own, which leaves all timing to
    // the poll in WaitFor.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
  }

 private:
  // The -1 makes a second call harmless: OnClose closes the descriptor, and the destructor later
  // comes through here again.
  void CloseFd() {
    std::lock_guard<std::mutex> guard(lock_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  BOOL Fail(DWORD* count, DWORD done, const char* function) {
    // errno is copied first because the journal call may overwrite it.
    const int e = errno;
    *count = done;
    Journal(kStandIn, function, name_, "errno " + std::to_string(e));
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }

  BOOL FailErrno(const char* function, const std::string& args) {
    Journal(kStandIn, function, args, "errno " + std::to_string(errno));
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }

  // Answers true when poll reports anything, a hang-up included; the caller's next read or write
  // then brings out the actual error. False means time-out or a failed poll.
  bool WaitFor(short events, Clock::steady::time_point deadline) {
    for (;;) {
      int ms = -1;
      if (deadline != Clock::steady::time_point::max()) {
        // Recomputed on each pass, so a signal that interrupts poll does not lengthen the wait.
        // Less than one whole millisecond left counts as expired.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::steady::now()).count();
        if (left <= 0) return false;
        ms = static_cast<int>(std::min<long long>(left, 1000 * 1000));
      }
      pollfd p{fd_, events, 0};
      int r = poll(&p, 1, ms);
      if (r > 0) return true;
      if (r == 0) return false;
      if (errno != EINTR) return false;
    }
  }

  BOOL SetLine(int bit, bool on) {
    const char* line = bit == TIOCM_DTR ? "DTR" : "RTS";
    // A real line is switched first; if the host refuses, the table keeps the old value, so
    // SerialLines does not show an output that was not set.
    if (realLines_ && ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) != 0) {
      return FailErrno(line, name_ + " " + OnOff(on));
    }
    WithControls(name_, [&](PortControls& c) { (bit == TIOCM_DTR ? c.lines.dtr : c.lines.rts) = on; });
    Journal(kStandIn, line, name_ + " " + OnOff(on), "1");
    return TRUE;
  }

  DWORD OctetsPerSecond() {
    DCB d = State();
    // Start bit, data, parity and stop bits: 8 data bits without parity and one stop bit make 10,
    // so 115200 baud gives 11520 octets a second; 7 data bits, even parity and two stop bits make
    // 11, so 57600 gives 5236.
    const DWORD bits = 1 + d.ByteSize + (d.Parity != NOPARITY ? 1 : 0) + (d.StopBits == TWOSTOPBITS ? 2 : 1);
    // At least 1, because OctetTime divides by the result.
    return std::max<DWORD>(1, d.BaudRate / bits);
  }

  // Pacing models a UART with a transmit FIFO of kTxFifo octets drained at
  // the line rate: the line is busy until lineFree_. A write waits while the
  // FIFO is more than half full and then tops it up. Each octet of a write
  // is scheduled from the end of the one before it, not from the moment the
  // writer woke up: a UART refills its FIFO from an interrupt, so the host's
  // scheduling delay is no line time lost.
  static constexpr DWORD kTxFifo = 16;

  Clock::steady::duration OctetTime() {
    return std::chrono::duration_cast<Clock::steady::duration>(
        std::chrono::duration<double>(1.0 / OctetsPerSecond() / Clock::Scale()));
  }
  // Room in the FIFO once it has drained to half, or 0 when that comes
  // after the deadline.
  DWORD WaitFifoRoom(Clock::steady::time_point deadline) {
    const auto octet = OctetTime();
    for (;;) {
      // Only the copy is made under the lock; sleeping with it held would block readers and
      // settings calls.
      std::unique_lock<std::mutex> guard(lock_);
      const auto free = lineFree_;
      guard.unlock();
      const auto now = Clock::steady::now();
      // Rounds up, so an octet partly sent still occupies its place.
      const auto backlog = free > now ? static_cast<DWORD>((free - now + octet - Clock::steady::duration(1)) / octet) : 0;
      if (backlog <= kTxFifo / 2) return kTxFifo - backlog;
      // The moment when exactly 8 octets are left. After 16 octets on an idle line the backlog is
      // 16, the writer sleeps 8 octet times, and the room is then 8; an idle line offers all 16.
      const auto wake = free - (kTxFifo / 2) * octet;
      if (wake > deadline) return 0;
      std::this_thread::sleep_until(wake);
    }
  }
  // follows: the octets continue the same write (see Write).
  void Occupy(DWORD octets, bool follows) {
    // Must come before the guard: OctetTime reads the settings through State(), which takes the
    // same lock.
    const auto octet = OctetTime();
    std::lock_guard<std::mutex> guard(lock_);
    // A continuing write counts from lineFree_ even when that is already past, so a late wake-up
    // is caught up. A new write on an idle line starts now, as the idle time cannot be used
    // afterwards.
    const auto start = follows ? lineFree_ : std::max(lineFree_, Clock::steady::now());
    lineFree_ = start + static_cast<int>(octets) * octet;
  }

  std::mutex lock_;
  int fd_;
  std::string name_;
  bool realLines_ = false;
  DCB dcb_{};
  COMMTIMEOUTS timeouts_{};
  Clock::steady::time_point lineFree_{};
};

std::shared_ptr<SerialPort> PortOf(HANDLE h) {
  // The shared pointer keeps the port object alive for the whole comm call, even if another thread
  // closes the handle meanwhile.
  auto port = ReferenceHandleAs<SerialPort>(h);
  if (!port) SetLastError(ERROR_INVALID_HANDLE);
  return port;
}

// "\$device\COM3" -> 3, or -1.
int PortNumber(std::wstring_view name) {
  // The prefix is skipped by length, not compared; the opener is registered for names that begin
  // with it.
  const size_t prefix = std::char_traits<wchar_t>::length(kPrefix);
  std::wstring_view digits = name.substr(std::min(prefix, name.size()));
  // Three digits at most keep the number at 999 or below, so the sum below cannot overflow.
  if (digits.empty() || digits.size() > 3) return -1;
  int n = 0;
  for (wchar_t c : digits) {
    if (c < L'0' || c > L'9') return -1;
    n = n * 10 + (c - L'0');
  }
  return n;
}

std::string ControlAnswer(const std::string& verb, const std::string& args);

std::shared_ptr<DeviceFile> OpenPort(std::wstring_view name, DWORD, DWORD, DWORD, DWORD) {
  static std::once_flag control;
  // The control target is registered on the first open attempt, even one that then fails. Before
  // that, tests must call SerialStall and its siblings directly.
  std::call_once(control, [] { RegisterControlTarget(kStandIn, ControlAnswer); });
  const int n = PortNumber(name);
  if (n < 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // Rebuilt from the number, so "COM03" and "COM3" lead to the same name, control entry and path.
  const std::string port = "COM" + std::to_string(n);
  std::string path = (DeviceRoot() / "dev" / port).string();
  // A non-empty system.ini value, such as one for com3, replaces the default path <root>/dev/COM3.
  if (auto configured = SystemIni("com" + std::to_string(n)); configured && !configured->empty()) {
    path = *configured;
  }
  // O_NONBLOCK keeps the open from waiting for a carrier and lets Read and Write enforce their own
  // deadlines. O_NOCTTY stops the port from becoming the process's controlling terminal.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    Journal(kStandIn, "CreateFile", port + " " + path, "errno " + std::to_string(e));
    SetLastError(e == ENOENT ? ERROR_FILE_NOT_FOUND : e == EACCES ? ERROR_ACCESS_DENIED : ERROR_GEN_FAILURE);
    return nullptr;
  }
  termios tio{};
  // Also serves as the test for a tty: a plain file at that path is refused here.
  if (tcgetattr(fd, &tio) != 0) {
    ::close(fd);
    Journal(kStandIn, "CreateFile", port + " " + path, "not a tty");
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // Raw mode is set before the caller has a handle, so octets arriving ahead of the first
  // SetCommState are neither echoed nor held back for a line end.
  SerialPort::MakeRaw(tio);
  tcsetattr(fd, TCSANOW, &tio);
  Journal(kStandIn, "CreateFile", port + " " + path, "open");
  return std::make_shared<SerialPort>(fd, port);
}

bool ParseOnOff(const std::string& word, bool* on) {
  if (word == "on" || word == "1") return *on = true, true;
  if (word == "off" || word == "0") return *on = false, true;
  return false;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    // Repeated spaces yield no empty words.
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// "COM3 modem cts=0 dsr=1 rlsd=1", "stall COM3 on", "pace COM3 off".
std::string ControlAnswer(const std::string& verb, const std::string& args) {
  std::vector<std::string> w = Words(args);
  if ((verb == "stall" || verb == "pace") && w.size() == 2) {
    bool on = false;
    if (!ParseOnOff(w[1], &on)) return "ERROR on|off";
    (verb == "stall" ? SerialStall : SerialPace)(w[0], on);
    return "OK";
  }
  if (!w.empty() && w[0] == "modem") {
    // For modem commands the port name arrives as the verb: "COM3 modem cts=0" gives verb "COM3"
    // and first word "modem". Starting from the current lines keeps the inputs that are not named.
    SerialModemLines l = SerialLines(verb);
    for (size_t i = 1; i < w.size(); ++i) {
      size_t eq = w[i].find('=');
      bool on = false;
      if (eq == std::string::npos || !ParseOnOff(w[i].substr(eq + 1), &on)) return "ERROR " + w[i];
      const std::string key = w[i].substr(0, eq);
      if (key == "cts") l.cts = on;
      else if (key == "dsr") l.dsr = on;
      else if (key == "rlsd") l.rlsd = on;
      else return "ERROR " + key;
    }
    // Applied only after every word has parsed, so "cts=0 foo=1" answers an error and leaves cts
    // as it was.
    SerialSetInputs(verb, l.cts, l.dsr, l.rlsd);
    return "OK";
  }
  return "ERROR usage: stall|pace COMn on|off, COMn modem cts=0|1 dsr=0|1 rlsd=0|1";
}

// The initialiser registers the opener during static initialisation; the constant exists only to
// run it.
[[maybe_unused]] const bool kRegistered = [] {
  RegisterDeviceOpener(kPrefix, OpenPort);
  return true;
}();

}  // namespace

// Replaces all three inputs together and leaves the recorded DTR and RTS alone. A port with real
// modem lines does not consult these values.
void SerialSetInputs(const std::string& port, bool cts, bool dsr, bool rlsd) {
  WithControls(port, [&](PortControls& c) {
    c.lines.cts = cts;
    c.lines.dsr = dsr;
    c.lines.rlsd = rlsd;
  });
  Journal(kStandIn, "modem", UpperName(port) + " cts=" + OnOff(cts) + " dsr=" + OnOff(dsr) + " rlsd=" + OnOff(rlsd),
          "1");
}

SerialModemLines SerialLines(const std::string& port) {
  return WithControls(port, [](PortControls& c) { return c.lines; });
}

void SerialStall(const std::string& port, bool on) {
  WithControls(port, [&](PortControls& c) { c.stalled = on; });
}

void SerialPace(const std::string& port, bool on) {
  WithControls(port, [&](PortControls& c) { c.paced = on; });
}

}  // namespace hu

using hu::PortOf;

BOOL SetupComm(HANDLE h, DWORD inQueue, DWORD outQueue) {
  auto p = PortOf(h);
  return p ? p->SetQueues(inQueue, outQueue) : FALSE;
}

BOOL GetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS timeouts) {
  auto p = PortOf(h);
  // On a bad handle PortOf has already set the error, so only a null pointer on a valid port sets
  // ERROR_INVALID_PARAMETER. The other calls with a required pointer follow the same pattern.
  if (!p || !timeouts) return p ? (SetLastError(ERROR_INVALID_PARAMETER), FALSE) : FALSE;
  *timeouts = p->Timeouts();
  return TRUE;
}

BOOL SetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS timeouts) {
  auto p = PortOf(h);
  if (!p || !timeouts) return p ? (SetLastError(ERROR_INVALID_PARAMETER), FALSE) : FALSE;
  p->SetTimeouts(*timeouts);
  return TRUE;
}

BOOL GetCommState(HANDLE h, LPDCB dcb) {
  auto p = PortOf(h);
  if (!p || !dcb) return p ? (SetLastError(ERROR_INVALID_PARAMETER), FALSE) : FALSE;
  *dcb = p->State();
  return TRUE;
}

BOOL SetCommState(HANDLE h, LPDCB dcb) {
  auto p = PortOf(h);
  if (!p || !dcb) return p ? (SetLastError(ERROR_INVALID_PARAMETER), FALSE) : FALSE;
  return p->SetState(*dcb);
}

BOOL ClearCommError(HANDLE h, LPDWORD errors, LPCOMSTAT stat) {
  auto p = PortOf(h);
  return p ? p->Status(errors, stat) : FALSE;
}

BOOL PurgeComm(HANDLE h, DWORD flags) {
  auto p = PortOf(h);
  return p ? p->Purge(flags) : FALSE;
}

BOOL EscapeCommFunction(HANDLE h, DWORD function) {
  auto p = PortOf(h);
  return p ? p->Escape(function) : FALSE;
}

BOOL GetCommModemStatus(HANDLE h, LPDWORD modemStatus) {
  auto p = PortOf(h);
  if (!p || !modemStatus) return p ? (SetLastError(ERROR_INVALID_PARAMETER), FALSE) : FALSE;
  return p->ModemStatus(modemStatus);
}
