// Fuzz target: the readers of the stored records. The first byte picks the
// file that receives the rest ("MID.bin", "PID.bin", "Verdimark.bin",
// "RemoteCalibration.bin", "MArc.bin" or "LoggedDriverID.bin"); every
// reader runs on whatever it finds. Readers must stay within their records
// and the archive must never hold more than its areas, whatever a file
// announces.
#include <tqv/mission_archive.h>
#include <tqv/record_files.h>

#include <platform/testing.h>
#include <platform/win32.h>

#include <filesystem>
#include <fstream>

namespace {

constexpr const char* kFiles[] = {"tmp/MID.bin",
                                  "tmp/PID.bin",
                                  "tmp/Verdimark.bin",
                                  "tmp/RemoteCalibration.bin",
                                  "tmp/MissionArchive/MArc.bin",
                                  "tmp/MissionArchive/LoggedDriverID.bin"};

const hu::TempDeviceRoot& Root() {
  static hu::TempDeviceRoot* root = [] {
    auto* made = new hu::TempDeviceRoot();
    std::filesystem::create_directories(*made / "tmp/MissionArchive");
    return made;
  }();
  return *root;
}

void ReadArchive() {
  TQV_MissionArchive archive(0, 2, 1);
  BOOL empty = FALSE;
  BOOL missing = FALSE;
  (void)archive.LoadArchive(&empty, &missing);
  BOOL changed = FALSE;
  BOOL readFailure = FALSE;
  (void)archive.DriverID_SetLoggedInInfo("FUZZ", 4, &changed, &readFailure);
  MissionArchiveItem items[kDisplayListCapacity + 1] = {};
  items[kDisplayListCapacity].missionId = 0xCAFE;
  for (DWORD mode : {ARCHIVE_LIST_OWN_MISSIONS, ARCHIVE_LIST_COMBINED}) {
    DWORD count = 0;
    BOOL cut = FALSE;
    (void)archive.PrepareItemList(mode);
    (void)archive.GetArchiveItems(items, kDisplayListCapacity, &count, &cut);
    if (count > kArchiveCapacity || items[kDisplayListCapacity].missionId != 0xCAFE) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const hu::TempDeviceRoot& root = Root();
  for (const char* file : kFiles) std::filesystem::remove(root / file);
  std::ofstream(root / kFiles[data[0] % std::size(kFiles)], std::ios::binary)
      .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));

  IdentifierRecord identifier{};
  (void)BinaryIdentifierDataDeserialize(IDENTIFIER_TYPE_MISSION, &identifier);
  (void)BinaryIdentifierDataDeserialize(IDENTIFIER_TYPE_PROGRAM, &identifier);
  VerdimarkBFileRecord verdimark{};
  (void)BinaryVerdimarkBInfoDataDeserialize(&verdimark);
  RemoteCalibrationRecord calibration{};
  (void)BinaryRemoteCalibrationDataDeserialize(5, 9, 3, 9, &calibration);
  ReadArchive();
  return 0;
}
