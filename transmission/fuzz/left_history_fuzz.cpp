// Fuzz target: a time history left in "\tmp\HISTORY\" by an earlier run,
// read at the history thread's start. Input: the file's bytes. The file is
// taken exactly when it opens with the XML declaration and has payload bytes
// behind its header's closing tags; a taken one is queued under its own name.
#include <transmission/time_history.h>

#include <platform/testing.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace {

bool Whole(std::string_view bytes) {
  constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><FCCP ";
  constexpr std::string_view kHeaderEnd = "</THConfig></th></th-set></FCCP>";
  const size_t end = bytes.find(kHeaderEnd);
  return bytes.starts_with(kDeclaration) && end != std::string_view::npos && bytes.size() > end + kHeaderEnd.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static hu::TempDeviceRoot* root = new hu::TempDeviceRoot();
  static const std::wstring kName = L"T_ZZZDEMTRK00000042_M3_2024-05-14T073400Z_F2_GPRS_P27";
  const std::filesystem::path folder = root->path() / "tmp/HISTORY";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / std::filesystem::path(kName), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  QueueElement element{};
  const std::wstring path = L"\\tmp\\HISTORY\\" + kName;
  const bool taken = TimeHistoryModule::ReadLeftHistory(path.c_str(), kName, &element);
  if (taken != Whole(std::string_view(reinterpret_cast<const char*>(data), size))) std::abort();
  if (taken && (std::wstring(element.fileName) != kName || element.missionNumber != 3 || element.fragmentNumber != 2)) {
    std::abort();
  }
  return 0;
}
