// Fuzz target of "/user/PVN/DriverPhone.db": any bytes are loaded into the
// table, which is then searched and stored into; the index stays in range.
#include <assistance/state_files.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (file == nullptr) return 0;
  DriverPhoneTable table;
  LoadDriverPhones(table, file);
  std::fclose(file);
  if (table.nextSlot >= kDriverPhoneSlots) std::abort();
  FindDriverPhone(table, "(null)");
  StoreDriverPhone(table, "+123", "DRV");
  if (FindDriverPhone(table, "DRV") == nullptr) std::abort();
  return 0;
}
