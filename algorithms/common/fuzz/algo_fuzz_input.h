// What the fuzz targets of both algorithm libraries read from their input:
// a saved-state buffer (a well-formed frame around any payload, or any
// bytes of any length) and signal values that favour the doubles a broken
// host or bus could give (NaN, infinities, values beyond float range).
#pragma once

#include <algo/algo_common.h>
#include <algo/algo_types.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace hu::algo::fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool More() const { return p_ < end_; }
  uint8_t Octet() { return p_ < end_ ? *p_++ : 0; }
  uint32_t Word() { return Octet() | Octet() << 8 | Octet() << 16 | static_cast<uint32_t>(Octet()) << 24; }
  std::vector<uint8_t> Take(size_t n) {
    n = std::min(n, static_cast<size_t>(end_ - p_));
    std::vector<uint8_t> b(p_, p_ + n);
    p_ += n;
    return b;
  }

  double Double() {
    static constexpr double kSpecial[] = {
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), 1e300, -1e300, 3.5e38, -3.5e38, 0.0, -0.0, 1.0, 1e-320};
    const uint8_t pick = Octet();
    if (pick < std::size(kSpecial)) return kSpecial[pick];
    if (pick < 128) return static_cast<double>(static_cast<int8_t>(Octet())) * pick;
    uint64_t bits = static_cast<uint64_t>(Word()) | static_cast<uint64_t>(Word()) << 32;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }

  // One list element: the type code the library expects, now and then another.
  void Fill(VarX& v, uint32_t expectedType) {
    const uint8_t how = Octet();
    v.typeCode = how < 250 ? expectedType : how;
    v.valid = how & 1 ? 1 : how & 2 ? 0 : Octet();
    v.valDouble = Double();
    v.valU32 = Word();
    v.valU16 = static_cast<uint16_t>(v.valU32 >> 3);
    v.valU8 = static_cast<uint8_t>(v.valU32 >> 11);
  }

  // A state buffer: with the first octet's low bit, a frame of exactly
  // frameSize bytes (magic, length, type, trailer) whose payload repeats
  // the input; else the input's bytes as they are.
  std::vector<unsigned char> StateBuffer(int frameSize) {
    const uint8_t how = Octet();
    const std::vector<uint8_t> bytes = Take(Octet() << 16 | Octet() << 8 | Octet());
    if (!(how & 1)) return std::vector<unsigned char>(bytes.begin(), bytes.end());
    std::vector<unsigned char> frame(static_cast<size_t>(frameSize));
    const uint32_t payloadSize = static_cast<uint32_t>(frameSize) - kFrameOverhead;
    (void)FrameAlgoState(frame.data(), frameSize, payloadSize, [&](unsigned char* payload) {
      for (uint32_t i = 0; i < payloadSize; ++i) payload[i] = bytes.empty() ? 0 : bytes[i % bytes.size()];
    });
    // Usually the version word the library wants, so the restore goes through.
    if (how & 2) PutLe32(frame.data() + kFrameOffPayload, Word());
    return frame;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace hu::algo::fuzz
