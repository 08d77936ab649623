// Shared pieces of the channel-layer and update tests: a device root laid
// out as the MMI's, a recorder that stands in for Framelink's Send, an MD5
// over OpenSSL, and firmware images built the way the unit's tools build
// them. Everything here is written apart from the code under test.
#pragma once

#include <framelink/cmux.h>
#include <panelwire/comm_protocol.h>

#include <platform/testing.h>
#include <platform/win32.h>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pwtest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t Cmd(char a, char b) { return static_cast<uint16_t>(uint8_t(a) | uint8_t(b) << 8); }

inline bool WaitFor(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

inline Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

inline void Md5Raw(const uint8_t* p, size_t n, uint8_t out[16]) {
  unsigned int len = 0;
  EVP_Digest(p, n, out, &len, EVP_md5(), nullptr);
}

inline std::string Md5Hex(const Bytes& b) {
  uint8_t d[16];
  Md5Raw(b.data(), b.size(), d);
  std::string s;
  char h[3];
  for (uint8_t x : d) {
    std::snprintf(h, sizeof h, "%02x", x);
    s += h;
  }
  return s;
}

inline void WriteBytes(const fs::path& p, const Bytes& b) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline Bytes ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void PutLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint32_t GetLe32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// ---- firmware images -------------------------------------------------------------

// One entry of the image CRC's table, computed bit by bit on demand.
inline uint32_t CrcEntry(uint32_t i) {
  uint32_t c = i << 24;
  for (int k = 0; k < 8; ++k) {
    const bool top = (c & 0x80000000u) != 0;
    c <<= 1;
    if (top) c ^= 0xF6DC4190u;
  }
  return c;
}

// The image CRC over whole little-endian words.
inline uint32_t ImageCrc(const Bytes& payload) {
  if (payload.size() < 4) return 0;
  uint32_t c = ~GetLe32(payload, 0);
  for (size_t at = 4; at + 4 <= payload.size(); at += 4) {
    for (int r = 0; r < 4; ++r) c = CrcEntry(c & 0xFF) ^ (c >> 8);
    c ^= GetLe32(payload, at);
  }
  return ~c;
}

inline uint32_t ImageChecksum(const Bytes& payload) {
  uint64_t sum = 0;
  for (size_t at = 0; at < payload.size(); at += 4) {
    uint32_t w = 0;
    for (size_t k = 0; k < 4 && at + k < payload.size(); ++k) w |= uint32_t(payload[at + k]) << (8 * k);
    sum += w;
  }
  return static_cast<uint32_t>(0 - sum);
}

// Byte 72 such that bytes 0 to 73 add up to 0 modulo 256.
inline void FixCheckByte(Bytes& image) {
  uint8_t sum = 0;
  for (size_t i = 0; i < 74; ++i) {
    if (i != 72) sum = static_cast<uint8_t>(sum + image[i]);
  }
  image[72] = static_cast<uint8_t>(0 - sum);
}

struct Image {
  Bytes bytes;  // header + payload
  Bytes payload;
  uint32_t crc;
  uint32_t checksum;
  std::string md5;
};

inline Image MakeImage(const Bytes& payload, const std::string& version = "V123", int32_t compileTime = -2) {
  Image img{Bytes(80, 0), payload, ImageCrc(payload), ImageChecksum(payload), Md5Hex(payload)};
  Bytes& h = img.bytes;
  PutLe32(h, 0, 0x54475731);
  PutLe32(h, 4, static_cast<uint32_t>(payload.size()));
  PutLe32(h, 8, img.checksum);
  PutLe32(h, 12, img.crc);
  Md5Raw(payload.data(), payload.size(), &h[16]);
  const char part[9] = {'T', 'A', 'L', 'L', 'Y', 'R', 'U', 'N', 'X'};
  std::copy(part, part + 9, h.begin() + 44);
  for (size_t i = 0; i < 4 && i < version.size(); ++i) h[53 + i] = static_cast<uint8_t>(version[i]);
  PutLe32(h, 64, static_cast<uint32_t>(compileTime));
  h[73] = 0x9F;
  FixCheckByte(h);
  h.insert(h.end(), payload.begin(), payload.end());
  return img;
}

// ---- the send function's stand-in -------------------------------------------------

struct Sent {
  int ch;
  uint16_t cmd;
  Bytes data;
};

// Records what the outgoing thread hands to Send; `onSend` (optional) runs
// after recording, on the outgoing thread, as the unit's reaction.
class Recorder {
 public:
  static Recorder& Get() {
    static Recorder* r = new Recorder;
    return *r;
  }
  static int Send(TAVRIS::CMuxInfo* info) {
    Recorder& r = Get();
    Sent s{info->ch, info->cmd, Bytes(info->pData, info->pData + info->length)};
    std::function<void(const Sent&)> hook;
    {
      std::lock_guard<std::mutex> g(r.lock_);
      r.sent_.push_back(s);
      hook = r.onSend_;
    }
    r.changed_.notify_all();
    if (hook) hook(s);
    return info->length;
  }
  void SetHook(std::function<void(const Sent&)> hook) {
    std::lock_guard<std::mutex> g(lock_);
    onSend_ = std::move(hook);
  }
  std::vector<Sent> Messages() {
    std::lock_guard<std::mutex> g(lock_);
    return sent_;
  }
  bool WaitCount(size_t n, int ms) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(ms), [&] { return sent_.size() >= n; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Sent> sent_;
  std::function<void(const Sent&)> onSend_;
};

// ---- the device root -----------------------------------------------------------------

// A device root with dev/ and the MMI's temporary folder, the program's code
// base below "\user\DUNVEL\Apps", and the debug output captured.
class DeviceRootTest : public ::testing::Test {
 protected:
  DeviceRootTest() {
    setenv("HEADUNIT_CODEBASE", "\\user\\DUNVEL\\Apps\\MMI\\", 1);
    fs::create_directories(root_ / "dev");
    fs::create_directories(root_ / "user/DUNVEL/Temp");
    hu::DebugCapture::Start();
  }
  ~DeviceRootTest() override { hu::DebugCapture::Stop(); }

  void WriteSystemIni(const std::string& text) {
    fs::create_directories(root_ / ".sim");
    std::ofstream(root_ / ".sim/system.ini.~new") << text;
    fs::rename(root_ / ".sim/system.ini.~new", root_ / ".sim/system.ini");
  }

  hu::TempDeviceRoot root_;
};

}  // namespace pwtest
