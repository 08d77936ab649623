// Fuzz target: "\tmp\TQVStateBuff.dat" as the binding reads it when a run
// starts: the frame read (its length word judged before anything is
// allocated), the payload taken out of it, and the library's restore. The
// first byte picks the file: 0 takes the rest of the input as the file; 1
// takes a real saved state of the library, framed as the binding writes
// it, patched by the rest of the input ({u32 offset, u8 length, bytes}...).
// The reader must allocate no more than the bound and hand out only what
// the frame's own checks passed.
#include "tqv_dll_handler.h"

#include <platform/testing.h>
#include <platform/win32.h>
#include <tqv/ids.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const hu::TempDeviceRoot& Root() {
  static hu::TempDeviceRoot* root = [] {
    auto* made = new hu::TempDeviceRoot();
    std::filesystem::create_directories(*made / "tmp");
    return made;
  }();
  return *root;
}

// A real state, framed by the binding itself, once.
const std::string& SavedFrame() {
  static const std::string* frame = [] {
    std::vector<BYTE> state(static_cast<size_t>(TQV_GetSizeBuffState()));
    if (TQV_GetState(state.data(), static_cast<int>(state.size())) != 0) std::abort();
    if (TQV_DLLHandler::WriteStateBuffToFile(kTqvStateFile, static_cast<DWORD>(TQV_GetVersionNumber()), state.data(),
                                             static_cast<DWORD>(state.size())) != TM_SUCCESS) {
      std::abort();
    }
    std::ifstream in(Root() / "tmp/TQVStateBuff.dat", std::ios::binary);
    return new std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  return *frame;
}

std::string FileOf(const uint8_t* data, size_t size) {
  if (size == 0) return std::string();
  if (data[0] == 0) return std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string file = SavedFrame();
  size_t at = 1;
  while (at + 5 <= size) {
    const uint32_t offset = data[at] | data[at + 1] << 8 | data[at + 2] << 16 | uint32_t(data[at + 3]) << 24;
    const size_t length = data[at + 4];
    at += 5;
    for (size_t i = 0; i < length && at < size; ++i, ++at) {
      if (offset + i < file.size()) file[offset + i] = static_cast<char>(data[at]);
    }
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Root();
  const std::string file = FileOf(data, size);
  std::ofstream(Root() / "tmp/TQVStateBuff.dat", std::ios::binary | std::ios::trunc) << file;

  const DWORD bound = static_cast<DWORD>(TQV_GetSizeBuffState()) + kStateFileOverhead;
  std::vector<BYTE> frame;
  const StateFileRead read = TQV_DLLHandler::ReadStateBuffFromFile(kTqvStateFile, bound, &frame);
  if (read != StateFileRead::Read) {
    if (!frame.empty()) __builtin_trap();
    return 0;
  }
  if (frame.size() < kStateFileOverhead || frame.size() > bound || frame.size() > file.size()) __builtin_trap();
  const LONG expected = TQV_DLLHandler::GetLenPayloadStateBuff(static_cast<DWORD>(frame.size()));
  if (expected <= 0) return 0;
  std::vector<BYTE> payload;
  const LONG length = TQV_DLLHandler::GetPayload(frame.data(), static_cast<DWORD>(frame.size()),
                                                 static_cast<DWORD>(TQV_GetVersionNumber()), expected, &payload);
  if (length <= 0) {
    if (!payload.empty()) __builtin_trap();
    return 0;
  }
  if (payload.size() != static_cast<size_t>(length) || length != expected) __builtin_trap();
  (void)TQV_RestoreState(payload.data(), length);
  return 0;
}
