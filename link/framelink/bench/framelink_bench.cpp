// Throughput of the multiplexer over a paced pseudo-terminal at 115200 8N1:
// for each payload size, messages sent on channel 5 for a while, then the
// same received from the peer, against the framing bound of the line.
// Usage: framelink_bench [seconds per size and direction, default 10].
// Prints each size's payload rate and its ratio to the framing bound, and
// last the smallest ratio towards the unit. Exits non-zero only when a
// message arrives corrupted, twice or out of order.
#include <framelink/cmux.h>

#include <platform/testing.h>
#include <platform/win32.h>

#include "../tests/mux_peer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

using peer::Bytes;
using Steady = std::chrono::steady_clock;

constexpr double kLineOctetsPerSecond = 11520.0;
constexpr int kChannel = 5;
constexpr uint16_t kCmd = 0x4124;

struct Api {
  int (*Init)(int, int, CMuxCallback);
  int (*Exit)();
  int (*Send)(TAVRIS::CMuxInfo*);
  int (*Control)(int, int);
  int (*Status)();
  int (*Counts)(int);
};

Api api;

// Payload of message seq: the number, then a pattern that depends on it.
Bytes Payload(uint32_t seq, size_t size) {
  Bytes b(size);
  std::memcpy(b.data(), &seq, 4);
  for (size_t i = 4; i < size; ++i) b[i] = static_cast<uint8_t>(seq * 31 + i);
  return b;
}

// Checks one received payload against the order so far; false on a fault.
struct OrderCheck {
  int64_t last = -1;
  uint64_t messages = 0, octets = 0;
  bool fault = false;
  Steady::time_point firstAt, lastAt;  // arrivals of the first and the latest message
  // Payload octets per second from the first arrival to the latest: the
  // steady rate, free of the start-up and of the message cut by the window's
  // end (one 4080-octet message is 3.5 % of a 10 s window).
  double Rate(size_t size) const {
    const double span = std::chrono::duration<double>(lastAt - firstAt).count();
    return messages > 1 && span > 0 ? static_cast<double>((messages - 1) * size) / span : 0.0;
  }
  void Take(const uint8_t* data, size_t size) {
    lastAt = Steady::now();
    if (messages == 0) firstAt = lastAt;
    if (size < 4) {
      fault = true;
      return;
    }
    uint32_t seq;
    std::memcpy(&seq, data, 4);
    if (static_cast<int64_t>(seq) <= last || Payload(seq, size) != Bytes(data, data + size)) {
      fault = true;
      std::fprintf(stderr, "fault: message %u after %lld\n", seq, static_cast<long long>(last));
    }
    last = seq;
    ++messages;
    octets += size;
  }
};

std::mutex receivedLock;
OrderCheck received;
std::atomic<bool> counting{false};

int OnMessage(TAVRIS::CMuxInfo* info) {
  if (info->ch != kChannel || info->cmd != kCmd || !counting.load()) return 0;
  std::lock_guard<std::mutex> g(receivedLock);
  received.Take(info->pData, info->length);
  return 0;
}

// The payload rate a perfect sender reaches with the same frames: flag,
// address, control, one or two length octets, cmd (2), payload, FCS, flag.
double Bound(size_t p) {
  return static_cast<double>(p) / static_cast<double>(p + (p <= 125 ? 8 : 9)) * kLineOctetsPerSecond;
}

// One line per size and direction; answers the ratio to the framing bound.
double Print(const char* direction, size_t size, const OrderCheck& got, int losses) {
  const double rate = got.Rate(size);
  const double ratio = rate / Bound(size);
  std::printf("%-9s %5zu %6llu msgs %9.0f B/s  bound %6.0f  ratio %.3f  losses %d\n", direction, size,
              static_cast<unsigned long long>(got.messages), rate, Bound(size), ratio, losses);
  std::fflush(stdout);
  return ratio;
}

// The unit's side: answers every SABM and checks the UI frames of channel 5.
void PeerReader(peer::Pty& pty, std::atomic<bool>& stop, OrderCheck& check, std::mutex& lock) {
  while (!stop.load()) {
    auto f = pty.ReadFrame(100);
    if (!f) continue;
    if (f->control == 0x3F) {
      pty.Write(peer::Frame(f->dlci, 0x73, {}));
      continue;
    }
    if (f->control != 0x13 || f->dlci != kChannel) continue;
    std::lock_guard<std::mutex> g(lock);
    if (!f->fcsOk || f->info.size() < 2) {
      check.fault = true;
      continue;
    }
    if (counting.load()) check.Take(f->info.data() + 2, f->info.size() - 2);
  }
}

bool WaitStatus(int mask) {
  for (int i = 0; i < 500 && (api.Status() & mask) != mask; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return (api.Status() & mask) == mask;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  hu::TempDeviceRoot root;
  std::filesystem::create_directories(root / "Storage Card");
  peer::Pty pty(root / "dev/COM3");
  if (!pty.ok()) return 2;
  hu::SerialPace("COM3", true);
  HMODULE lib = LoadLibraryW(L"Framelink");
  if (!lib) {
    std::fprintf(stderr, "Framelink not found\n");
    return 2;
  }
  api.Init = reinterpret_cast<decltype(api.Init)>(GetProcAddress(lib, "Init"));
  api.Exit = reinterpret_cast<decltype(api.Exit)>(GetProcAddress(lib, "Exit"));
  api.Send = reinterpret_cast<decltype(api.Send)>(GetProcAddress(lib, "Send"));
  api.Control = reinterpret_cast<decltype(api.Control)>(GetProcAddress(lib, "Control"));
  api.Status = reinterpret_cast<decltype(api.Status)>(GetProcAddress(lib, "Status"));
  api.Counts = reinterpret_cast<decltype(api.Counts)>(GetProcAddress(lib, "Counts"));
  if (api.Init(3, 0, OnMessage) != 0) return 2;

  std::atomic<bool> stop{false};
  std::mutex peerLock;
  OrderCheck atPeer;
  std::thread reader([&] { PeerReader(pty, stop, atPeer, peerLock); });
  api.Control(0, 1);
  if (!WaitStatus(1)) return 2;
  api.Control(kChannel, 1);
  if (!WaitStatus(1 | 1 << kChannel)) return 2;

  bool fault = false;
  double smallestToUnit = 1e9;
  const size_t sizes[] = {16, 64, 125, 126, 1000, 2000, 4080};
  for (size_t size : sizes) {
    {
      std::lock_guard<std::mutex> g(peerLock);
      atPeer = OrderCheck{};
    }
    counting.store(true);
    const auto start = Steady::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    uint32_t seq = 0;
    while (Steady::now() < end) {
      Bytes p = Payload(seq, size);
      TAVRIS::CMuxInfo info{kChannel, kCmd, static_cast<uint16_t>(size), p.data()};
      const int rc = api.Send(&info);
      if (rc == -6) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else if (rc == static_cast<int>(size)) {
        ++seq;
      }
    }
    OrderCheck got;
    {
      std::lock_guard<std::mutex> g(peerLock);
      got = atPeer;
      fault |= atPeer.fault;
    }
    counting.store(false);
    smallestToUnit = std::min(smallestToUnit, Print("to unit", size, got, 0));
    // Let the queue drain before the next size.
    while (api.Counts(0) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  for (size_t size : sizes) {
    {
      std::lock_guard<std::mutex> g(receivedLock);
      received = OrderCheck{};
    }
    api.Counts(2);
    counting.store(true);
    const auto start = Steady::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    auto due = start;
    // Each frame takes its time on the line; only frames that end within
    // the window are sent.
    for (uint32_t seq = 0;; ++seq) {
      const Bytes frame = peer::Ui(kChannel, kCmd, Payload(seq, size), pty.option0);
      const auto onLine = std::chrono::duration_cast<Steady::duration>(
          std::chrono::duration<double>(static_cast<double>(frame.size()) / kLineOctetsPerSecond));
      if (due + onLine > end) break;
      std::this_thread::sleep_until(due);
      pty.Write(frame);
      due += onLine;
    }
    std::this_thread::sleep_until(end);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    counting.store(false);
    OrderCheck got;
    {
      std::lock_guard<std::mutex> g(receivedLock);
      got = received;
    }
    fault |= got.fault;
    Print("from unit", size, got, api.Counts(2));
  }
  stop.store(true);
  reader.join();
  api.Exit();
  if (fault) std::printf("FAULT: a message arrived corrupted, twice or out of order\n");
  std::printf("smallest ratio towards the unit: %.3f\n", smallestToUnit);
  return fault ? 1 : 0;
}
