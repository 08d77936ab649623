// Load index of an instance. Not evaluated yet: both indices read "not
// available", their flags 0.
#include "tqv_blocks.h"

namespace tqv::load_index {

namespace {
void Publish(LoadIndexOutputs& o) {
  o.index = NA;
  o.blendedIndex = NA;
  o.available = 0;
  o.blendedAvailable = 0;
}
}  // namespace

void init(Model& m, int inst) { Publish(m.signal.loadIndex[inst]); }
void run(Model& m, int inst) { Publish(m.signal.loadIndex[inst]); }

}  // namespace tqv::load_index
