// Fuzz target: the back office's stored mission-archive answer turned into
// the HMI's archive slots. The first byte is the configured maximum of
// archive segments, the rest the answer file; the slots written must stay
// within the caller's array and every driver text terminated.
#include <tqv/parser_module.h>

#include <platform/testing.h>
#include <platform/win32.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

constexpr uint32_t kCapacity = 8;

struct Setup {
  hu::TempDeviceRoot root;
  std::filesystem::path answer = root / "tmp/MissionArchive/HTTPArchive.xml";
  ParserModule parser;
  Setup() {
    std::filesystem::create_directories(answer.parent_path());
    parser.Records().service.items->id = 5004;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static Setup* setup = new Setup();
  ParserModule& parser = setup->parser;
  parser.Records().service.items->value = data[0] % 12;
  std::ofstream(setup->answer, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));

  MissionArchiveItem slots[kCapacity + 1] = {};
  slots[kCapacity].missionId = 0xCAFE;
  ArchiveRequest request{slots, kCapacity, 0};
  (void)parser.FillArchiveResponse(&request);
  if (request.filled > kCapacity || slots[kCapacity].missionId != 0xCAFE) __builtin_trap();
  for (uint32_t i = 0; i < request.filled; ++i) {
    if (strnlen(slots[i].driverId, sizeof slots[i].driverId) == sizeof slots[i].driverId) __builtin_trap();
  }
  return 0;
}
