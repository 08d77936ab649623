// Saved state: version word, state block and signal block in one
// AlgoStateFrame, written straight into the caller's buffer.
#include <TQV_Pelmaris_DLL.h>

#include "tqv_library.h"
#include "tqv_model.h"
#include "tqv_texts.h"

#include <algo/algo_common.h>

#include <cstring>

using namespace hu::algo;

namespace tqv {
namespace {

constexpr uint32_t kPayloadVersion = 2;
// Version word plus both blocks. The size assertions stop the build when a block changes size; a
// layout change that keeps the size shows only through kPayloadVersion.
constexpr uint32_t kPayloadSize = 4 + kStateBlockSize + kSignalBlockSize;
constexpr uint32_t kFrameSize = kPayloadSize + kFrameOverhead;
static_assert(kPayloadSize == 204812);
static_assert(kFrameSize == 204828);

}  // namespace
}  // namespace tqv

using namespace tqv;

int TQV_GetSizeBuffState(void) {
  Record(ALGO_INFO, text::kSizeBuffState);
  return static_cast<int>(kFrameSize);
}

int TQV_GetState(unsigned char* buffer, int size) {
  // The size must match exactly; a larger buffer is refused too.
  if (size != static_cast<int>(kFrameSize)) return Record(ALGO_BAD_BUFFER, text::kStateSize);
  const Model& m = TheModel();
  const bool framed = FrameAlgoState(buffer, size, kPayloadSize, [&](unsigned char* p) {
    PutLe32(p, kPayloadVersion);
    // Payload layout is the version at 0, the state block at 4 and the signal block right behind
    // it. The blocks are raw memory images, so their layout is part of the format.
    std::memcpy(p + 4, &m.state, kStateBlockSize);
    std::memcpy(p + 4 + kStateBlockSize, &m.signal, kSignalBlockSize);
  });
  if (!framed) return Record(ALGO_BAD_BUFFER, text::kStateFraming);
  return Record(ALGO_OK, text::kStateGot);
}

int TQV_RestoreState(unsigned char* buffer, int size) {
  AlgoStateFrameView frame;
  // Every check comes before the first copy, so a refused buffer leaves the model as it was.
  if (!ParseAlgoStateFrame(buffer, size, frame))
    return Record(ALGO_BAD_BUFFER, text::kRestoreNoFrame);
  if (frame.frameType != kFrameTypeState) return Record(ALGO_WRONG_FRAME_TYPE, text::kRestoreType);
  const unsigned char* p = AlgoStatePayload(frame, kPayloadSize);
  if (p == nullptr) return Record(ALGO_BAD_BUFFER, text::kRestoreSize);
  if (GetLe32(p) != kPayloadVersion) return Record(ALGO_OTHER_VERSION, text::kRestoreVersion);
  Model& m = TheModel();
  // Only these two blocks are replaced; input latch, enables, first-pass flags, output latch and
  // parameters keep their current values.
  std::memcpy(&m.state, p + 4, kStateBlockSize);
  std::memcpy(&m.signal, p + 4 + kStateBlockSize, kSignalBlockSize);
  return Record(ALGO_OK, text::kRestoreDone);
}
