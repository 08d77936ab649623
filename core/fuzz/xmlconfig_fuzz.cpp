// Each XML configuration loader of TQV_Pelmaris fed any bytes as its file
// under a temporary device root. The first octet picks the loader (its
// file and destination); the rest is the file. Beyond not crashing: the
// answer is one of the loaders' own codes, and what they linked can be
// freed (the sanitizer sees a leak or a double free).
#include <tqv/config_loaders.h>
#include <tqv/ids.h>

#include <platform/paths.h>
#include <platform/testing.h>
#include <platform/win32.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

bool KnownAnswer(DWORD rc) {
  switch (rc) {
    case TM_SUCCESS:
    case TM_ERR_XML_INIT:
    case TM_ERR_XML_LOAD:
    case TM_ERR_XML_MISSING_ATTRIBUTE:
    case TM_ERR_XML_NO_ATTRIBUTES:
    case TM_ERR_XML_MISSING_CHILD:
    case TM_ERR_XML_BAD_ROOT:
    case TM_ERR_XML_ZERO_FRAGMENT_SIZE: return true;
    default: return false;
  }
}

template <class Node>
DWORD LoadList(DWORD (*load)(const wchar_t*, Node*), const wchar_t* file) {
  Node head{};
  const DWORD rc = load(file, &head);
  FreeListAfter(&head);
  return rc;
}

DWORD LoadService(const wchar_t* file) {
  ServiceEndpoint endpoint{};
  ServiceItem first{};
  ServiceConfigContent content{&endpoint, &first};
  const DWORD rc = LoadServiceConfig(file, &content);
  FreeListAfter(&first);
  return rc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static hu::TempDeviceRoot root;
  static const bool com = CoInitializeEx(nullptr, COINIT_MULTITHREADED) == S_OK;
  if (!com || size == 0) return 0;
  static const wchar_t* const kFiles[] = {kConnectionsConfigFile, kDataLoggingConfigFile, kTxRxConfigFile,
                                          kVehicleConfigFile,     kTauConfigFile,         kPqmConfigFile,
                                          kServiceConfigFile,     kArchiveResponseFile};
  const size_t pick = data[0] % std::size(kFiles);
  const std::filesystem::path host = hu::MapDevicePath(std::wstring_view(kFiles[pick]));
  std::filesystem::create_directories(host.parent_path());
  {
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  DWORD rc = 0;
  switch (pick) {
    case 0: rc = LoadList(LoadConnectionsConfig, kFiles[pick]); break;
    case 1: rc = LoadList(LoadDataLoggingConfig, kFiles[pick]); break;
    case 2: rc = LoadList(LoadTXRXConfig, kFiles[pick]); break;
    case 3: rc = LoadList(LoadVehicleConfig, kFiles[pick]); break;
    case 4: rc = LoadList(LoadTauConfig, kFiles[pick]); break;
    case 5: rc = LoadList(LoadPQMConfig, kFiles[pick]); break;
    case 6: rc = LoadService(kFiles[pick]); break;
    case 7: rc = LoadList(LoadArchiveResponse, kFiles[pick]); break;
  }
  if (!KnownAnswer(rc)) std::abort();
  // The loaders' lines also go to the program's debug log: keep it small.
  std::error_code ec;
  std::filesystem::remove(hu::SimFolder("debug") / (hu::ProgramName() + ".log"), ec);
  return 0;
}
