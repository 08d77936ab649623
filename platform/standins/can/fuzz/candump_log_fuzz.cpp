// Fuzz target: a candump log as canbus replay reads it (line checks,
// interface map, broadcast reassembly), and an interface map text.
#include <canbus/candump.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  hu::can::InterfaceMap map = hu::can::DefaultInterfaceMap();
  map["vcan0"] = hu::can::Bus::Ls;
  hu::can::ReplayPlan plan;
  std::string error;
  if (hu::can::BuildReplayPlan(text, "fuzz.log", map, &plan, &error)) {
    for (const hu::can::ReplayRecord& r : plan.records) {
      if (r.frame.data.size() > hu::can::kMaxRecordData) __builtin_trap();
    }
  }
  hu::can::InterfaceMap parsed;
  (void)hu::can::ParseInterfaceMap(text.substr(0, 256), &parsed, &error);
  return 0;
}
