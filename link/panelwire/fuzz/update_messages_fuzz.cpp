// Channel-7 messages from the unit into a receiving transfer, as the shell
// hands them over. The input is a run of records {operation, identifier (2
// bytes), length (2 bytes), payload}, little-endian; operation 0 starts a
// transfer, 1 starts one in send mode, 3 ends it, anything else is a chunk.
// Files go to a temporary device root.
#include <panelwire/mmi_update.h>

#include <platform/win32.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

void PrepareRoot() {
  static bool done = [] {
    char dir[] = "/tmp/panelwire-fuzz-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    hu::SetDeviceRoot(dir);
    std::filesystem::create_directories(std::filesystem::path(dir) / "user/DUNVEL/Temp");
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(hu::DeviceRoot(), ec);
    });
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PrepareRoot();
  std::unique_ptr<MMI::MMIUpdate> transfer;
  size_t at = 0;
  for (int records = 0; records < 64 && at + 5 <= size; ++records) {
    const uint8_t operation = data[at];
    const uint16_t cmd = static_cast<uint16_t>(data[at + 1] | data[at + 2] << 8);
    size_t length = data[at + 3] | size_t(data[at + 4]) << 8;
    at += 5;
    if (length > size - at) length = size - at;
    std::vector<uint8_t> payload(data + at, data + at + length);
    at += length;
    TAVRIS::CMuxInfo info{7, cmd, static_cast<uint16_t>(payload.size()), payload.empty() ? nullptr : payload.data()};
    if (operation <= 1) {
      transfer.reset();
      transfer = std::make_unique<MMI::MMIUpdate>(info, operation == 1);
    } else if (transfer && operation == 3) {
      transfer->End(info);
      transfer.reset();
    } else if (transfer) {
      transfer->Next(info);
      transfer->GetProgress();
    }
  }
  return 0;
}
