// Fuzz target: the data-logging configuration as the resampler receives it
// from the configuration module (instances with their names, fragment
// sizes and signals of any identifier, cycle time and length). Input:
// records of {name length, name bytes, fragment size, signal count,
// signals of three 32-bit words}. Configure must refuse or accept without
// harm, and an accepted configuration lists 1 or 2 terminated instances.
#include <transmission/resampler_module.h>

#include <platform/testing.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The run's device root, made at the first input and kept to the end. The
// pointer is read, so that an optimised build keeps it where the leak
// checker finds it.
void EnsureRoot() {
  static hu::TempDeviceRoot* root = nullptr;
  if (root == nullptr) root = new hu::TempDeviceRoot();
}

LONG Word(const uint8_t* data, size_t size, size_t* at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(*at < size ? data[(*at)++] : 0) << (8 * i);
  return static_cast<LONG>(value);
}

DWORD Answer(DWORD, void*) { return 1175; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnsureRoot();
  std::vector<std::unique_ptr<DataLoggingInstance>> instances;
  std::vector<std::unique_ptr<SamplingItem>> signals;
  size_t at = 0;
  while (at < size && instances.size() < 4) {
    auto instance = std::make_unique<DataLoggingInstance>();
    std::memset(instance.get(), 0, sizeof(DataLoggingInstance));
    const size_t nameLength = data[at++] % (kXmlTextChars + 1);
    for (size_t i = 0; i < nameLength && at < size; ++i) instance->instanceName[i] = data[at++];
    instance->fragmentSize = Word(data, size, &at) % 4096;
    const size_t count = at < size ? data[at++] % 12 : 0;
    SamplingItem* last = nullptr;
    for (size_t i = 0; i < count; ++i) {
      auto item = std::make_unique<SamplingItem>();
      item->id = Word(data, size, &at);
      item->cycletime = Word(data, size, &at);
      item->length = Word(data, size, &at);
      item->next = nullptr;
      (last == nullptr ? instance->samplings : last->next) = item.get();
      last = item.get();
      signals.push_back(std::move(item));
    }
    if (!instances.empty()) instances.back()->next = instance.get();
    instances.push_back(std::move(instance));
  }

  ResamplerModule module;
  module.SetCallback(Answer);
  const bool configured = module.Configure(instances.empty() ? nullptr : instances.front().get());
  ResamplerInstanceInfo info{};
  const bool listed = module.GetInstanceInfo(&info);
  if (configured != module.IsConfigured()) abort();
  if (listed && (!configured || info.count == 0 || info.count > 2)) abort();
  for (BYTE i = 0; i < info.count; ++i) {
    if (info.entries[i].name[kLoggerNameChars - 1] != 0 || info.entries[i].parameter != i) abort();
  }
  module.Release();
  return 0;
}
