// libFuzzer target of the driving-style library's saved state. A real
// state, taken once from a drive with braking, releases, shifts and a stop
// on the test map M1, is damaged by the input (a 32-bit little-endian
// offset into the payload, then the bytes written there), restored and
// stepped: the model must run on whatever the restored records hold. The
// state is taken one step before the stop is reported, so the first step
// after the restore evaluates it.
#include <TQV_Pelmaris_DLL.h>

#include "drive_script.h"

#include <algo/algo_common.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr size_t kFrameSize = 204828;
constexpr size_t kPayloadOffset = 12;
constexpr size_t kPayloadSize = kFrameSize - 16;
constexpr int kSavedAtStep = 240;
constexpr int kStepsAfterRestore = 5;

tqv::drive::Exports Linked() { return TqvLinkedEntryPoints(); }

// Braking episodes, pedal releases, shifts and a stop (at step 238), so
// every block has left its start state by the time the state is taken.
void Drive(int k, tqv::drive::Inputs& in) {
  if (k >= 200 && (k - 200) % 12 < 4) in.Set(2, 1);
  if (k >= 195 && (k - 195) % 12 < 6) in.Set(6, 0);
  if (k >= 210 && (k - 210) % 9 < 2) in.Set(10, 11);
  in.Set(19, k % 7 == 0 ? 3.0 : 0.0);
  tqv::drive::StopAfter(kSavedAtStep - 11, k, in);
}

const std::vector<unsigned char>& SavedState() {
  static const std::vector<unsigned char> saved = [] {
    tqv::drive::DriveScript script(Linked());
    script.pqm = tqv::drive::TestMapM1();
    if (!script.Start() || !script.RunTo(kSavedAtStep, Drive)) std::abort();
    std::vector<unsigned char> frame(kFrameSize);
    if (TQV_GetState(frame.data(), int(frame.size())) != 0) std::abort();
    return frame;
  }();
  return saved;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<unsigned char>& saved = SavedState();
  if (size < 4) return 0;
  std::vector<unsigned char> frame = saved;
  const size_t offset = hu::algo::GetLe32(data) % kPayloadSize;
  const size_t count = std::min(size - 4, kPayloadSize - offset);
  std::copy_n(data + 4, count, frame.begin() + kPayloadOffset + offset);
  if (TQV_RestoreState(frame.data(), int(frame.size())) != 0) return 0;

  std::vector<VarX> mission(68), trip(54), global(15);
  for (int k = 1; k <= kStepsAfterRestore; ++k) {
    tqv::drive::Inputs in = tqv::drive::BaseInputs(kSavedAtStep + k);
    Drive(kSavedAtStep + k, in);
    if (TQV_Step(33, in.data(), 68, mission.data(), 54, trip.data(), 15, global.data()) != 0)
      std::abort();
  }
  return 0;
}
