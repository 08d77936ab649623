// Fuzz target: the end-of-line merge on any RLI file content. The first
// byte picks the file that receives the rest, so each reader (the one-byte
// enable, the scalar blocks, the two map layouts) sees every shape; the
// merge must keep its values and map texts within their records.
#include "eol_merge.h"

#include <platform/testing.h>
#include <platform/win32.h>

#include <cwchar>
#include <filesystem>
#include <fstream>

namespace {

constexpr const char* kFiles[] = {"RLI_A12C.bin", "RLI_A133.bin", "RLI_A134.bin", "RLI_A13C.bin", "RLI_A13D.bin"};

const std::filesystem::path& DiagFolder() {
  static hu::TempDeviceRoot root;
  static const std::filesystem::path folder = [] {
    std::filesystem::create_directories(root / "user/diag");
    return root / "user/diag";
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::filesystem::path& folder = DiagFolder();
  for (const char* file : kFiles) std::filesystem::remove(folder / file);
  std::ofstream(folder / kFiles[data[0] % std::size(kFiles)], std::ios::binary)
      .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));

  EOLMargeModule merge;
  merge.ReadVkrEnable();
  VehicleParameter head{};
  VehicleParameter mass{};
  VehicleParameter axle{};
  mass.id = 9004;
  axle.id = 9005;
  head.next = &mass;
  mass.next = &axle;
  PQMTable curve{};
  curve.id = 9017;
  PQMTable map{};
  map.id = 9016;
  map.next = &curve;
  (void)merge.ApplyScalars(&head);
  (void)merge.ApplyMaps(&map);
  if (merge.VkrEnable() > 1) __builtin_trap();
  for (const PQMTable* table : {&map, &curve}) {
    if (wcsnlen(table->text, kPqmTextChars) == kPqmTextChars) __builtin_trap();
  }
  return 0;
}
