// The receive parser fed any octet stream. The first octet is channel 0's
// link option (it decides what the FCS covers); the rest arrives octet by
// octet as from the serial line. Beyond not crashing, every delivery must be
// one the line could carry.
#include "frames.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace framelink;

bool KnownControl(uint8_t c) { return c == kSabm || c == kUa || c == kDisc || c == kUi; }

class CheckingSink : public FrameSink {
 public:
  explicit CheckingSink(uint8_t option0) : option0_(option0) {}
  void OnFrame(int dlci, uint8_t control, const uint8_t* info, int length) override {
    if (dlci < 0 || dlci >= kChannels || !KnownControl(control)) std::abort();
    if (length < 0 || length >= kBufferSize || (length > 0 && info == nullptr)) std::abort();
    // Touch every octet handed out: the sanitizer sees a read beyond it.
    unsigned sum = 0;
    for (int i = 0; i < length; ++i) sum += info[i];
    sink_ += sum;
  }
  void OnFcsError(const CMuxFrameError& r) override {
    if (!KnownControl(r[1]) || (r[0] >> 2) >= kChannels || r[2] == r[3]) std::abort();
    // The covered count follows channel 0's option: all octets, or modulo 256.
    const int covered = r[4] | r[5] << 8;
    if (option0_ != 1 && covered > 255) std::abort();
  }
  unsigned sink_ = 0;

 private:
  uint8_t option0_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t option0 = data[0];
  CheckingSink sink(option0);
  static FrameParser parser;  // large: kept off the stack
  parser.Reset();
  for (size_t i = 1; i < size; ++i) parser.Feed(data[i], option0, sink);
  return 0;
}
