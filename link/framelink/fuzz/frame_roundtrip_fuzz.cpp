// Build, then parse: the input is a script of frames the builders make (data
// frames on channels 1 to 16 with any cmd and payload, SABM/UA/DISC with any
// option octet, channel-0 text); the built octets go through the receive
// parser, which must hand back every frame unchanged and find no FCS error.
#include "frames.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace framelink;
using Bytes = std::vector<uint8_t>;

struct Delivered {
  int dlci;
  uint8_t control;
  Bytes info;
  bool operator==(const Delivered&) const = default;
};

class Recorder : public FrameSink {
 public:
  void OnFrame(int dlci, uint8_t control, const uint8_t* info, int length) override {
    got.push_back({dlci, control, Bytes(info, info + length)});
  }
  void OnFcsError(const CMuxFrameError&) override { std::abort(); }
  std::vector<Delivered> got;
};

class Script {
 public:
  Script(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool More() const { return p_ < end_; }
  uint8_t Octet() { return p_ < end_ ? *p_++ : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Octet() | Octet() << 8); }
  Bytes Take(size_t n) {
    n = std::min<size_t>(n, static_cast<size_t>(end_ - p_));
    Bytes b(p_, p_ + n);
    p_ += n;
    return b;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

constexpr uint8_t kControls[] = {kSabm, kUa, kDisc, kUi};
constexpr int kTextLimit = 4095;  // what the parser keeps of one text

// Channel-0 text ends at a flag, CR or LF: keep those out of it.
void MakeText(Bytes& text) {
  for (uint8_t& o : text) {
    if (o == kFlag || o == 0x0D || o == 0x0A) o = 'x';
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Script s(data, size);
  const uint8_t option0 = s.Octet();
  static TxBuffer tx;  // large: kept off the stack
  static FrameParser parser;
  tx.fill = tx.written = 0;
  parser.Reset();
  Recorder sink;
  std::vector<Delivered> expected;
  Bytes text;  // channel-0 text not yet ended by a frame

  auto flush = [&] {
    for (int i = 0; i < tx.fill; ++i) parser.Feed(tx.data[i], option0, sink);
    tx.fill = 0;
  };
  auto endText = [&] {
    if (!text.empty()) expected.push_back({0, kUi, text});
    text.clear();
  };

  while (s.More()) {
    const uint8_t kind = s.Octet();
    const int channel = (kind >> 2) % kChannels;
    if ((kind & 3) == 0) {  // data frame
      const uint8_t control = kControls[s.Octet() & 3];
      const uint16_t cmd = s.Word();
      const Bytes payload = s.Take(s.Word() % (kMaxPayload + 1));
      if (channel == 0) {
        Bytes t = payload;
        MakeText(t);
        if (t.empty() || text.size() + t.size() > kTextLimit) continue;
        if (BuildDataFrame(tx, 0, control, cmd, t.data(), static_cast<int>(t.size()), ~0u, 1, option0) == 0) {
          flush();
          if (BuildDataFrame(tx, 0, control, cmd, t.data(), static_cast<int>(t.size()), ~0u, 1, option0) == 0)
            std::abort();
        }
        text.insert(text.end(), t.begin(), t.end());
        continue;
      }
      const int length = static_cast<int>(payload.size());
      if (BuildDataFrame(tx, channel, control, cmd, payload.data(), length, ~0u, 1, option0) == 0) {
        flush();
        if (BuildDataFrame(tx, channel, control, cmd, payload.data(), length, ~0u, 1, option0) == 0) std::abort();
      }
      endText();
      Bytes info{static_cast<uint8_t>(cmd & 0xFF), static_cast<uint8_t>(cmd >> 8)};
      info.insert(info.end(), payload.begin(), payload.end());
      expected.push_back({channel, control, info});
    } else {  // control frame
      const uint8_t control = kControls[(kind & 3) - 1];
      const uint8_t option = s.Octet();
      if (BuildControlFrame(tx, channel, control, option, option0) == 0) {
        flush();
        if (BuildControlFrame(tx, channel, control, option, option0) == 0) std::abort();
      }
      endText();
      expected.push_back({channel, control, option ? Bytes{option} : Bytes{}});
    }
  }
  flush();
  // Text at the very end is handed out by the next flag.
  parser.Feed(kFlag, option0, sink);
  endText();
  if (sink.got != expected) std::abort();
  return 0;
}
