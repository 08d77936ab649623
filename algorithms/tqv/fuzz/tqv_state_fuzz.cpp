// The driving-style library's saved state from outside: TQV_RestoreState
// with any bytes (a well-formed frame around any payload, or any length),
// parameters and engine maps with any doubles, then steps with any inputs
// including NaN and infinities. Beyond not crashing: the library's own
// saved state is always accepted back and saves again to the same bytes.
#include <TQV_Pelmaris_DLL.h>

#include "../../common/fuzz/algo_fuzz_input.h"

#include <cstdlib>
#include <vector>

namespace {

using hu::algo::fuzz::Input;

constexpr int kIn = 33, kMission = 68, kTrip = 54, kGlobal = 15, kParams = 6, kTau = 49, kWarmUp = 5;

void Check(bool ok) {
  if (!ok) std::abort();
}

void SetParameters(Input& in) {
  VarX params[kParams] = {};
  TQV_GetListVarX_Parameters(kParams, params);
  for (VarX& v : params) in.Fill(v, TYPE_VAL_DOUBLE);
  TQV_SetParameters(kParams, params);
  VarX tau[kTau] = {};
  TQV_GetListVarX_Tau_Parameters(kTau, tau);
  for (VarX& v : tau) in.Fill(v, TYPE_VAL_DOUBLE);
  TQV_SetParameters_Tau(kTau, tau);
}

void SetMaps(Input& in) {
  std::vector<double> a(401), b(401), c(401);
  const int n = in.Octet() % 8 + 1;
  for (int i = 0; i < n; ++i) a[i] = in.Double(), b[i] = in.Double(), c[i] = in.Double();
  TQV_PQM_Set(n, a.data(), n, b.data(), in.Octet() & 1 ? n : 401, c.data());
  TQV_CCM_Set(n, a.data(), n, c.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const int frameSize = TQV_GetSizeBuffState();
  TQV_DeInitialize();
  Check(TQV_Initialize() == 1);
  const uint8_t setup = in.Octet();
  if (setup & 1) SetParameters(in);
  if (setup & 2) SetMaps(in);

  std::vector<unsigned char> state = in.StateBuffer(frameSize);
  TQV_RestoreState(state.empty() ? nullptr : state.data(), static_cast<int>(state.size()));

  VarX inputs[kIn] = {}, mission[kMission] = {}, trip[kTrip] = {}, global[kGlobal] = {};
  TQV_GetListVarX_In(kIn, inputs);
  for (int i = 0; i < kWarmUp; ++i) TQV_Step(kIn, inputs, kMission, mission, kTrip, trip, kGlobal, global);
  const int steps = (setup >> 2) % 8;
  for (int s = 0; s < steps && in.More(); ++s) {
    VarX list[kIn];
    std::copy(inputs, inputs + kIn, list);
    for (VarX& v : list) in.Fill(v, v.typeCode);
    const uint8_t reset = in.Octet();
    if (reset >= 250) TQV_Reset(reset & 1, reset >> 1 & 1);
    TQV_Step(kIn, list, kMission, mission, kTrip, trip, kGlobal, global);
  }
  VarX endOff[28], endTau[kTau];
  Check(TQV_GetVarEndMission_OFF(28, endOff) == 0 && TQV_GetVarEndMission_Tau(kTau, endTau) == 0);

  std::vector<unsigned char> saved(static_cast<size_t>(frameSize)), again(saved.size());
  Check(TQV_GetState(saved.data(), frameSize) == 0);
  std::vector<unsigned char> copy = saved;
  Check(TQV_RestoreState(copy.data(), frameSize) == 0);
  Check(TQV_GetState(again.data(), frameSize) == 0);
  Check(again == saved);
  return 0;
}
