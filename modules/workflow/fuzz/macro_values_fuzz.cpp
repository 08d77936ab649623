// The decoder of value blocks: a definition with a field of every type and
// every delimiting, then the block from the input (its first byte the start
// offset); what decodes is encoded again into a buffer of its counted size.
#include <workflow/macro_store.h>

#include "fuzz_root.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PrepareFuzzRoot();
  static MMI::MacroDefinitionStore* store = MMI::MacroDefinitionStore::getInstance();
  static const MMI::MacroDefinition definition = [] {
    MMI::MacroDefinition d;
    d.number = 1;
    d.version = 1;
    const uint8_t lengths[] = {0x04, 0x00, 0x0F, 0x02, 0x03, 0x05, 0x00, 0x01, 0x04, 0x01, 0x02, 0x00, 0x0F};
    for (uint8_t id = 1; id <= 13; ++id) {
      MMI::MacroFieldDefinition field;
      field.id = id;
      field.type = static_cast<MMI::MacroFieldType>(id <= 10 ? id : id - 10);
      field.lengths = lengths[id - 1];
      field.maximum = 100;
      d.fields[id] = field;
    }
    return d;
  }();
  static const MMI::MacroTextDefinition texts;
  if (size < 1) return 0;
  const std::vector<uint8_t> block(data + 1, data + size);
  MMI::MacroFieldValues values;
  store->decodeFieldValues(&definition, &texts, block.data(), static_cast<int>(block.size()), data[0] % 4, &values);
  const int length = store->encodedFieldValuesLength(&definition, &texts, &values);
  std::vector<uint8_t> buffer(static_cast<size_t>(length) + 1);
  store->encodeFieldValues(&definition, &texts, &values, buffer.data(), 0);
  for (auto& [id, value] : values.values) {
    store->formatFieldValue(&texts, value);
    store->parseFieldValue(&texts, value);
  }
  return 0;
}
