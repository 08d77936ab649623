// The driver-attention library's saved state from outside: VKR_RestoreState
// with any bytes (a well-formed frame around any payload, or any length),
// then steps with any inputs including NaN and infinities. Beyond not
// crashing: the library's own saved state is always accepted back and
// saves again to the same bytes.
#include <VKR_Pelmaris_DLL.h>

#include "../../common/fuzz/algo_fuzz_input.h"

#include <cstdlib>
#include <vector>

namespace {

using hu::algo::fuzz::Input;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const int frameSize = VKR_GetSizeBuffState();
  const int nIn = VKR_GetSizeListVarX_In(), nOut = VKR_GetSizeListVarX_Out();
  VKR_Initialize();
  VKR_Reset(0);
  const uint8_t setup = in.Octet();

  std::vector<unsigned char> state = in.StateBuffer(frameSize);
  VKR_RestoreState(state.empty() ? nullptr : state.data(), static_cast<int>(state.size()));

  std::vector<VarX> inputs(static_cast<size_t>(nIn)), outputs(static_cast<size_t>(nOut));
  VKR_GetListVarX_In(nIn, inputs.data());
  const int steps = setup % 32;
  for (int s = 0; s < steps && in.More(); ++s) {
    std::vector<VarX> list = inputs;
    for (VarX& v : list) in.Fill(v, v.typeCode);
    if (in.Octet() >= 250) VKR_Reset(0);
    VKR_Step(nIn, list.data(), nOut, outputs.data());
  }

  std::vector<unsigned char> saved(static_cast<size_t>(frameSize)), again(saved.size());
  Check(VKR_GetState(saved.data(), frameSize) == 0);
  Check(VKR_RestoreState(saved.data(), frameSize) == 0);
  Check(VKR_GetState(again.data(), frameSize) == 0);
  Check(again == saved);
  return 0;
}
