// The 13 exports: argument checks, conversions at the VarX boundary, the
// error record, and the saved-state frame around the model's state block.
#include <VKR_Pelmaris_DLL.h>

#include "vkr_model.h"

#include <algo/algo_common.h>

#include <cstdint>
#include <cstring>

namespace hu::vkr {
namespace {

using algo::SetAlgoError;
using algo::ToFloat;

constexpr int kVersionNumber = 1;
constexpr int kBuildNumber = 143;
// A 4-byte version word goes ahead of the state block, so the block starts at payload offset 4 in
// both VKR_GetState and VKR_RestoreState.
constexpr uint32_t kPayloadSize = 4 + kStateBlockSize;
constexpr int kFrameSize = static_cast<int>(kPayloadSize + algo::kFrameOverhead);
// A change to the state block or the frame overhead stops the build here, so the saved format
// cannot change its length unnoticed.
static_assert(kFrameSize == 216);

// Index k here, case k in LatchValue and valid[k] in the model stand for the same input; a type
// changed here needs the matching value member read there.
constexpr uint32_t kInputTypes[kInputCount] = {
    TYPE_VAL_DOUBLE, TYPE_VAL_DOUBLE, TYPE_VAL_UINT8,  TYPE_VAL_UINT8,
    TYPE_VAL_UINT16, TYPE_VAL_DOUBLE, TYPE_VAL_DOUBLE, TYPE_VAL_DOUBLE,
    TYPE_VAL_UINT32, TYPE_VAL_UINT16, TYPE_VAL_UINT16, TYPE_VAL_UINT16,
};

constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr float kReferenceOffset = 0.0f;
constexpr float kSteeringLimit = 40.0f;

// Texts the library records.
constexpr char kTextVersion[] = "Version Number has been returned.";
constexpr char kTextBuild[] = "Build Number has been returned.";
constexpr char kTextSizeIn[] = "SIZE_LIST_VAR_X_IN has been returned.";
constexpr char kTextSizeOut[] = "SIZE_LIST_VAR_X_OUT has been returned.";
constexpr char kTextListIn[] = "VKR_GetListVarX_In has been returned OK";
constexpr char kTextWrongCountIn[] = "SIZE_VAR_X IN";
constexpr char kTextWrongCountOut[] = "SIZE_VAR_X OUT";
constexpr char kTextInitialize[] = "BN_143 test off=0.0 dvol=40 (2012_09_18) VN_1 (VKR 2.9.1)";
constexpr char kTextReset[] = "VKR_Reset 001 finished OK";
constexpr char kTextNoParameters[] = "VKR_SetParameters not available";
constexpr char kTextStep[] = "VKR_Step Successfully";
constexpr const char* kTextWrongType[kInputCount] = {
    "TYPE IN 0", "TYPE IN 1", "TYPE IN 2", "TYPE IN 3", "TYPE IN 4",  "TYPE IN 5",
    "TYPE IN 6", "TYPE IN 7", "TYPE IN 8", "TYPE IN 9", "TYPE IN 10", "TYPE IN 11",
};
constexpr char kTextSizeState[] = "Size BuffState returned OK";
constexpr char kTextStateSize[] = "err 1";
constexpr char kTextFraming[] = "CreteBuffParamets";
constexpr char kTextStateGot[] = "Galvexo State get sucessfully.";
constexpr char kTextNoFrame[] = "ParseGenericBuffer";
constexpr char kTextFrameType[] = "Type Wrong";
constexpr char kTextPayloadSize[] = "GetPayLoad, Error version";
constexpr char kTextVersionWord[] = "Debug_CheckMemParameters failed";
constexpr char kTextRestored[] = "Galvexo_RestoreState OK";

// One record serves the whole library and the queries overwrite it too, so a caller has to fetch
// it right after the call it asks about.
AlgoErrorRecord& ErrorRecord() {
  static AlgoErrorRecord record;  // zero at load
  return record;
}

[[nodiscard]] int Answer(int code, const char* text) {
  SetAlgoError(ErrorRecord(), static_cast<uint32_t>(code), text);
  return code;
}
// The result is a value and not a status, so the record gets ALGO_INFO instead of the number
// returned.
[[nodiscard]] int Query(int value, const char* text) {
  SetAlgoError(ErrorRecord(), algo::ALGO_INFO, text);
  return value;
}

// Called only for inputs whose valid field is exactly 1; any other input keeps its last latched
// value.
void LatchValue(ModelInputs& in, int index, const VarX& x) {
  switch (index) {
    case 0: in.steeringAngle = ToFloat(x.valDouble * kRadiansToDegrees); break;
    case 1: in.speed = ToFloat(x.valDouble); break;
    case 2: in.flag2 = x.valU8; break;
    case 3: in.flag3 = x.valU8; break;
    // The low byte is read as signed: 0xFFFE gives 0xFE and so -2, the lowest selector the model
    // accepts.
    case 4: in.selector = static_cast<int8_t>(x.valU16 & 0xFF); break;
    case 5: in.load = ToFloat(x.valDouble); break;
    case 6: in.curvature6 = ToFloat(x.valDouble); break;
    case 7: in.curvature7 = ToFloat(x.valDouble); break;
    case 8: in.unused8 = static_cast<uint8_t>(x.valU32 & 0xFF); break;
    // Reinterpreted as signed so that 65531 arrives as -5, one of the two values the model accepts
    // for this input.
    case 9: in.halfGear9 = static_cast<int16_t>(x.valU16); break;
    case 10: in.halfGear10 = static_cast<int16_t>(x.valU16); break;
    case 11: in.gearboxKind = static_cast<int16_t>(x.valU16); break;
    default: break;
  }
}

void PutOutput(VarX& x, uint32_t type) {
  x.typeCode = type;
  x.valid = 1;
}

void WriteOutputs(const Model& model, VarX* out) {
  const ModelSignals& sig = model.sig;
  const bool warning2 = sig.warning2;
  // The stronger warning hides the weaker one, so outputs 1 and 2 are never both 1, and output 3
  // is 100, 50 or 0.
  const bool warning1 = sig.warning1 && !warning2;
  PutOutput(out[0], TYPE_VAL_DOUBLE);
  out[0].valDouble = static_cast<double>(sig.attentionIndex);
  PutOutput(out[1], TYPE_VAL_UINT8);
  out[1].valU8 = warning1 ? 1 : 0;
  PutOutput(out[2], TYPE_VAL_UINT8);
  out[2].valU8 = warning2 ? 1 : 0;
  PutOutput(out[3], TYPE_VAL_UINT32);
  out[3].valU32 = warning2 ? 100u : (warning1 ? 50u : 0u);
  PutOutput(out[4], TYPE_VAL_UINT32);
  out[4].valU32 = model.state.monitoringState;
  PutOutput(out[5], TYPE_VAL_UINT16);
  // The gear is signed: -1 leaves as 65535, which the host has to read back as a signed 16-bit
  // number.
  out[5].valU16 = static_cast<uint16_t>(static_cast<int16_t>(model.state.currentGear));
}

}  // namespace
}  // namespace hu::vkr

using namespace hu::vkr;
namespace algo = hu::algo;

VKR_API int VKR_GetLastError(AlgoErrorRecord* record) {
  if (record != nullptr) std::memcpy(record, &ErrorRecord(), sizeof(AlgoErrorRecord));
  return 0;
}

VKR_API int VKR_GetVersionNumber(void) { return Query(kVersionNumber, kTextVersion); }
VKR_API int VKR_GetBuildNumber(void) { return Query(kBuildNumber, kTextBuild); }
VKR_API int VKR_GetSizeListVarX_In(void) { return Query(kInputCount, kTextSizeIn); }
VKR_API int VKR_GetSizeListVarX_Out(void) { return Query(kOutputCount, kTextSizeOut); }
VKR_API int VKR_GetSizeBuffState(void) { return Query(kFrameSize, kTextSizeState); }

VKR_API int VKR_GetListVarX_In(int count, VarX* list) {
  if (count != kInputCount || list == nullptr) return Answer(algo::ALGO_WRONG_LIST, kTextWrongCountIn);
  // Only type and valid are filled in; the value members stay as the caller left them.
  for (int k = 0; k < kInputCount; ++k) {
    list[k].typeCode = kInputTypes[k];
    list[k].valid = 1;
  }
  return Answer(algo::ALGO_OK, kTextListIn);
}

// The model is not touched, so a call between steps loses no state.
VKR_API int VKR_Initialize(void) { return Answer(algo::ALGO_INFO, kTextInitialize); }

VKR_API int VKR_Reset(int) {
  ResetModel(TheModel());
  return Answer(algo::ALGO_OK, kTextReset);
}

VKR_API int VKR_SetParameters(void) { return Answer(algo::ALGO_NOT_AVAILABLE, kTextNoParameters); }

VKR_API int VKR_Step(int nIn, const VarX* inputs, int nOut, VarX* outputs) {
  if (nIn != kInputCount || inputs == nullptr) return Answer(algo::ALGO_WRONG_LIST, kTextWrongCountIn);
  if (nOut != kOutputCount || outputs == nullptr)
    return Answer(algo::ALGO_WRONG_LIST, kTextWrongCountOut);
  Model& model = TheModel();
  // Each input is taken over as soon as its own type has been checked.
  for (int k = 0; k < kInputCount; ++k) {
    const VarX& x = inputs[k];
    // A mismatch returns before the model runs: a wrong type at index 5 leaves inputs 0 to 4
    // already latched, 5 to 11 at their earlier values, and the outputs unwritten.
    if (x.typeCode != kInputTypes[k]) return Answer(algo::ALGO_WRONG_LIST, kTextWrongType[k]);
    // Only the low byte is kept, so 256 becomes 0. The model tests this byte for nonzero, while
    // latching needs the full field to be 1.
    model.in.valid[k] = static_cast<uint8_t>(x.valid & 0xFF);
    if (x.valid == 1) LatchValue(model.in, k, x);
  }
  model.in.referenceOffset = kReferenceOffset;
  model.in.steeringLimit = kSteeringLimit;
  model.in.enable = 1;
  StepModel(model);
  WriteOutputs(model, outputs);
  return Answer(algo::ALGO_OK, kTextStep);
}

VKR_API int VKR_GetState(unsigned char* buffer, int size) {
  // The size has to match exactly; a larger buffer is refused as well.
  if (size != kFrameSize) return Answer(algo::ALGO_BAD_BUFFER, kTextStateSize);
  const bool framed = algo::FrameAlgoState(buffer, size, kPayloadSize, [](unsigned char* payload) {
    algo::PutLe32(payload, kVersionNumber);
    EncodeState(TheModel().state, payload + 4);
  });
  if (!framed) return Answer(algo::ALGO_BAD_BUFFER, kTextFraming);
  return Answer(algo::ALGO_OK, kTextStateGot);
}

VKR_API int VKR_RestoreState(const unsigned char* buffer, int size) {
  algo::AlgoStateFrameView frame;
  // The checks go from the frame inwards and the state is replaced only after the last one, so a
  // refused buffer leaves the running model as it was.
  if (!algo::ParseAlgoStateFrame(buffer, size, frame)) return Answer(algo::ALGO_BAD_BUFFER, kTextNoFrame);
  if (frame.frameType != algo::kFrameTypeState) return Answer(algo::ALGO_WRONG_FRAME_TYPE, kTextFrameType);
  const unsigned char* payload = algo::AlgoStatePayload(frame, kPayloadSize);
  if (payload == nullptr) return Answer(algo::ALGO_BAD_BUFFER, kTextPayloadSize);
  // Raising kVersionNumber makes frames saved under the earlier number refused here, which a
  // changed state layout needs.
  if (algo::GetLe32(payload) != kVersionNumber) return Answer(algo::ALGO_OTHER_VERSION, kTextVersionWord);
  // Latched inputs and signals are not part of the frame and keep their present values.
  TheModel().state = DecodeState(payload + 4);
  return Answer(algo::ALGO_OK, kTextRestored);
}

// The layer's optional entry point: nothing to set up or tear down.
VKR_API int HuDllMain(void*, uint32_t) { return 1; }
