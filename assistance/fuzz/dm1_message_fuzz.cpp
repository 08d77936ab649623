// Fuzz target: any bytes as a DM1 message into a fault store, as a driver
// identification message, and, line by line, as "Dm1.db" record lines.
#include <assistance/bus_messages.h>
#include <assistance/fault_store.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A folder that does not exist: the store is processed, never written.
  static constexpr char kNowhere[] = "/fuzz-missing/Dm1.db";
  static FaultStore store;
  FaultContext context;
  context.odometer = 1234.5;
  store.ProcessDm1(data, size, context, kNowhere);
  if (store.Records().size() > kMaxFaultRecords) __builtin_trap();

  std::string id;
  if (DriverIdFromDi(data, size, &id) && id.size() > 255) __builtin_trap();

  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    FaultRecord record;
    (void)ParseFaultLine(text.substr(start, end - start).c_str(), &record);
    start = end + 1;
  }
  return 0;
}
