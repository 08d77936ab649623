// The telematics unit's side of the link for tests: its own frame encoder
// and decoder with a bit-by-bit CRC, written apart from the driver, on the
// master side of a pseudo-terminal whose slave is <root>/dev/COM<n>.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace peer {

using Bytes = std::vector<uint8_t>;

// The multiplexer FCS, one bit at a time (x^8 + x^2 + x + 1, reflected).
inline uint8_t Fcs(const uint8_t* p, size_t n) {
  uint8_t crc = 0xFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0xE0) : static_cast<uint8_t>(crc >> 1);
  }
  return static_cast<uint8_t>(0xFF - crc);
}

// A frame as the unit writes it; cr sets the C/R bit of the address. With
// channel 0's option at 0 the FCS covers the first n modulo 256 octets.
inline Bytes Frame(int dlci, uint8_t control, const Bytes& info, bool cr = false, int option0 = 1) {
  Bytes out;
  out.reserve(info.size() + 8);
  out.push_back(0xF9);
  out.push_back(static_cast<uint8_t>((dlci << 2) | (cr ? 2 : 0) | 1));
  out.push_back(control);
  if (info.size() <= 127) {
    out.push_back(static_cast<uint8_t>((info.size() << 1) | 1));
  } else {
    out.push_back(static_cast<uint8_t>((info.size() & 0x7F) << 1));
    out.push_back(static_cast<uint8_t>(info.size() >> 7));
  }
  for (uint8_t b : info) out.push_back(b);
  const size_t n = out.size() - 1;
  out.push_back(Fcs(out.data() + 1, option0 == 1 ? n : n % 256));
  out.push_back(0xF9);
  return out;
}

inline Bytes Ui(int dlci, uint16_t cmd, const Bytes& payload, int option0 = 1) {
  Bytes info;
  info.reserve(payload.size() + 2);
  info.push_back(static_cast<uint8_t>(cmd & 0xFF));
  info.push_back(static_cast<uint8_t>(cmd >> 8));
  for (uint8_t b : payload) info.push_back(b);
  return Frame(dlci, 0x13, info, false, option0);
}

struct Decoded {
  int dlci;
  uint8_t control;
  Bytes info;
  bool fcsOk;
};

// Decodes one frame at the start of octets (after any leading flags);
// answers it and the octets it used, or nothing while incomplete. With
// channel 0's option at 0 (the unit answered without information) the FCS
// covers only the first n modulo 256 of the n octets.
inline std::optional<std::pair<Decoded, size_t>> DecodeFront(const Bytes& o, int option0 = 1) {
  size_t at = 0;
  while (at < o.size() && o[at] != 0xF9) ++at;
  if (at + 4 > o.size()) return std::nullopt;
  const size_t start = at + 1;
  size_t len = o[start + 2] >> 1, head = 3;
  if (!(o[start + 2] & 1)) {
    if (start + 3 >= o.size()) return std::nullopt;
    len |= static_cast<size_t>(o[start + 3]) << 7;
    head = 4;
  }
  if (start + head + len + 2 > o.size()) return std::nullopt;
  Decoded d{o[start] >> 2, o[start + 1], Bytes(o.begin() + static_cast<long>(start + head),
                                               o.begin() + static_cast<long>(start + head + len)),
            Fcs(&o[start], option0 == 1 ? head + len : (head + len) % 256) == o[start + head + len]};
  return std::make_pair(d, start + head + len + 2);
}

// The master side of a pseudo-terminal linked as <root>/dev/COM<n>.
class Pty {
 public:
  explicit Pty(const std::filesystem::path& link) : link_(link) {
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) return;
    slavePath_ = ttyname(slave);
    termios tio{};
    tcgetattr(master_, &tio);
    cfmakeraw(&tio);
    tcsetattr(master_, TCSANOW, &tio);
    // The slave stays open here so the master never sees a hang-up while
    // the driver reopens the port.
    slave_ = slave;
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(slavePath_, link);
  }
  ~Pty() {
    Unlink();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  void Unlink() {
    std::error_code ec;
    std::filesystem::remove(link_, ec);
  }
  bool ok() const { return master_ >= 0; }
  // Channel 0's option as this peer set it: 0 after a UA without information.
  int option0 = 0;

  void Write(const Bytes& b) {
    size_t at = 0;
    while (at < b.size()) {
      ssize_t n = ::write(master_, b.data() + at, b.size() - at);
      if (n > 0) at += static_cast<size_t>(n);
    }
  }

  // Reads until want octets arrived or ms passed (host time).
  Bytes Read(size_t want, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (pending_.size() < want) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      Fill(static_cast<int>(left.count()));
    }
    const size_t n = std::min(want, pending_.size());
    Bytes out(pending_.begin(), pending_.begin() + static_cast<long>(n));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
    return out;
  }

  // The next whole frame within ms, or nothing.
  std::optional<Decoded> ReadFrame(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (auto f = DecodeFront(pending_, option0)) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(f->second));
        return f->first;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      Fill(static_cast<int>(left.count()));
    }
  }

  // Whatever arrives within ms.
  Bytes Drain(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      Fill(static_cast<int>(left.count()));
    }
    Bytes out;
    out.swap(pending_);
    return out;
  }

 private:
  void Fill(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, std::min(ms, 50)) <= 0) return;
    uint8_t buf[8192];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) pending_.insert(pending_.end(), buf, buf + n);
  }

  std::filesystem::path link_;
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
  Bytes pending_;
};

}  // namespace peer
