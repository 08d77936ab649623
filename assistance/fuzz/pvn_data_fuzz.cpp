// Fuzz target of "/user/PVN/PVNData.db": any bytes are loaded into the
// position record; the owner number stays terminated in its field.
#include <assistance/state_files.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (file == nullptr) return 0;
  PositionRecord record;
  LoadPositionRecord(record, file);
  std::fclose(file);
  if (std::memchr(record.ownerNumber, '\0', sizeof(record.ownerNumber)) == nullptr) std::abort();
  return 0;
}
