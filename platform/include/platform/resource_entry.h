// The record of one embedded resource and its registration, all that the
// sources hu_add_resources generates need: a program carries a hundred of
// them, so this header stays free of the standard library's.
#pragma once

#include <cstddef>

namespace hu {

// One embedded resource, as the code hu_add_resources generates declares it.
struct ResourceEntry {
  const char* type;  // a name, or "#<number>"
  const char* name;  // a name, or "#<number>"
  const unsigned char* data;
  size_t size;
};

// Registers a resource under the module holding `entry` (a static object of
// that module) and withdraws it again; the generated code calls these from
// a static object's constructor and destructor.
void RegisterResource(const ResourceEntry* entry);
void UnregisterResource(const ResourceEntry* entry);

class ResourceRegistration {
 public:
  explicit ResourceRegistration(const ResourceEntry* entry) : entry_(entry) { RegisterResource(entry_); }
  ~ResourceRegistration() { UnregisterResource(entry_); }
  ResourceRegistration(const ResourceRegistration&) = delete;
  ResourceRegistration& operator=(const ResourceRegistration&) = delete;

 private:
  const ResourceEntry* entry_;
};

}  // namespace hu
