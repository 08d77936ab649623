// Fuzz target: a payload file that is already on the device when the
// logger's fragment begins (left by an earlier run), read back by the
// logger's size check. Input: the file's bytes, then the fragment size in
// its last byte. The logger must keep the old bytes, append the new ones,
// and report the fragment once with that file.
#include <transmission/tqv_logger.h>

#include <platform/clock.h>
#include <platform/paths.h>
#include <platform/testing.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

struct Setting {
  hu::TempDeviceRoot root;
  hu::ManualClock clock{1000, [] {
                          SYSTEMTIME st{};
                          st.wYear = 2026;
                          st.wMonth = 1;
                          st.wDay = 2;
                          st.wHour = 1;
                          st.wMinute = 2;
                          return st;
                        }()};
};

struct Journal {
  int finished = 0;
  tag_HistoryDetail detail{};
};

DWORD Record(void* context, DWORD code, void* data) {
  auto* journal = static_cast<Journal*>(context);
  if (code == LOGGER_EVENT_FILE_FINISHED) {
    ++journal->finished;
    journal->detail = *static_cast<tag_HistoryDetail*>(data);
  }
  return 1174;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setting* setting = new Setting();
  if (size == 0) return 0;
  const DWORD fragmentSize = data[size - 1];
  const std::vector<uint8_t> old(data, data + size - 1);
  const std::filesystem::path folder = setting->root / "tmp/PAYLOAD";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "TQV_PAYLOAD_0_3_1_62.dat";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(old.data()), old.size());

  Journal journal;
  {
    TQVLogger logger(&journal, 0, fragmentSize, 16, 100, 5);
    logger.SetCallback(Record);
    logger.SetMissionId(3);
    const uint8_t tick[5] = {1, 2, 3, 4, 5};
    if (logger.AddData(tick, sizeof tick) != 1174) abort();
    if (logger.CloseFragment() != 1174) abort();
    if (logger.Stop() != 1174) abort();
  }
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> now((std::istreambuf_iterator<char>(in)), {});
  std::vector<uint8_t> expected = old;
  expected.insert(expected.end(), {1, 2, 3, 4, 5});
  if (now != expected) abort();
  if (journal.finished != 1 || journal.detail.lastFragment != 1) abort();
  if (hu::MapDevicePath(journal.detail.payloadPath) != file) abort();
  return 0;
}
