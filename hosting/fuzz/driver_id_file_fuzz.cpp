// Fuzz target: "\tmp\MissionArchive\VKRLoggedDriverID.bin" as a driver
// login reads it. The first byte picks the file: 0 takes the rest of the
// input as the file; 1 takes a valid record of "DRV0001", patched by the
// rest of the input ({u8 offset (doubled), u8 value}...). A record is
// accepted only whole and with its CRC; whatever the file held, the login
// leaves a valid record of the given driver behind.
#include "vkr_driver_id.h"

#include <platform/testing.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const hu::TempDeviceRoot& Root() {
  static hu::TempDeviceRoot* root = [] {
    auto* made = new hu::TempDeviceRoot();
    std::filesystem::create_directories(*made / "tmp/MissionArchive");
    return made;
  }();
  return *root;
}

std::string FileOf(const uint8_t* data, size_t size) {
  if (size == 0) return std::string();
  if (data[0] == 0) return std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
  const DriverIdRecordBytes valid = EncodeDriverIdRecord("DRV0001", 7);
  std::string file(valid.begin(), valid.end());
  for (size_t at = 1; at + 2 <= size; at += 2) file[(data[at] * 2u) % file.size()] = static_cast<char>(data[at + 1]);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = FileOf(data, size);
  const std::filesystem::path path = Root() / "tmp/MissionArchive/VKRLoggedDriverID.bin";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << file;

  LoggedDriverRecord record;
  if (DecodeDriverIdRecord(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &record) &&
      record.driverId.size() > kDriverIdTextCapacity) {
    std::abort();
  }
  BOOL missing = FALSE;
  BOOL changed = FALSE;
  (void)VKRDriverID_SetLoggedInInfo("DRV0002", 7, &missing, &changed);
  std::ifstream in(path, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LoggedDriverRecord written;
  if (!DecodeDriverIdRecord(reinterpret_cast<const uint8_t*>(after.data()), after.size(), &written) ||
      written.driverId != "DRV0002") {
    std::abort();
  }
  return 0;
}
