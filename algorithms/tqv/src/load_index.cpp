// Load index of an instance: the vehicle mass estimate on a scale from 0
// (7 t or less) to 100 (45 t or more), and the blended load index the
// mission top weighs with the route context. Single precision throughout:
// the constants are the float values just above 7 and just below 100/38,
// so 26 t reads exactly 50.
#include "tqv_blocks.h"
#include "vehicle_usage.h"

namespace tqv::load_index {

namespace {

constexpr float kEmptyTonnes = 7.0000005f;
constexpr float kPerTonne = 2.6315787f;

}  // namespace

void init(Model& m, int inst) {
  LoadIndexStates& s = m.state.loadIndex[inst];
  s.indexMemory = NA;
  s.blendedMemory = NA;
  LoadIndexOutputs& o = m.signal.loadIndex[inst];
  o.index = NA;
  o.blendedIndex = NA;
  o.available = 0;
  o.blendedAvailable = 0;
}

void run(Model& m, int inst) {
  const AcceptanceSignals& a = m.signal.acceptance[inst];
  LoadIndexStates& s = m.state.loadIndex[inst];
  LoadIndexOutputs& o = m.signal.loadIndex[inst];
  const bool available = a.timeAccepted != 0 && a.vehicleSpeed != 0 && a.massInput != 0 &&
                         WarmedUp(m, inst);
  const float mass = m.signal.usage[inst].vehicleMass;
  if (available) s.indexMemory = Limit((mass * 0.001f - kEmptyTonnes) * kPerTonne, 0.0f, 100.0f);
  o.index = s.indexMemory;
  o.available = available ? 1 : 0;

  // The load index weighed alone: the second member is never available.
  const WeightPair w = SelectWeightPair(1.0f, 0.0f, available, false);
  const float y = (o.index * w.a + NA * w.b) / (w.a + w.b);
  if (available) s.blendedMemory = Limit(y, 0.0f, 100.0f);
  o.blendedIndex = s.blendedMemory;
  o.blendedAvailable = o.available;
}

}  // namespace tqv::load_index
