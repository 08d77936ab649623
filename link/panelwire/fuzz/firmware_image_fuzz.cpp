// A firmware image file as SendFile finds it on the device: the header
// check, the sums and the MD5 of the payload over arbitrary bytes.
#include <panelwire/mmi_update.h>

#include <platform/win32.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

std::filesystem::path ImagePath() {
  static std::filesystem::path path = [] {
    char dir[] = "/tmp/panelwire-fuzz-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    hu::SetDeviceRoot(dir);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(hu::DeviceRoot(), ec);
    });
    return std::filesystem::path(dir) / "Tallyrun-F-1.hbin";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::ofstream(ImagePath(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  MMI::FirmwareHeader header;
  MMI::FirmwareHeader::Check(L"\\Tallyrun-F-1.hbin", header);
  if (size >= MMI::FirmwareHeader::kSize) {
    MMI::FirmwareHeader::Parse(data);
    MMI::FirmwareHeader::CheckByteValid(data);
  }
  MMI::FirmwareHeader::Crc(data, size);
  MMI::FirmwareHeader::WordChecksum(data, size);
  return 0;
}
