// Shared between the COM core and the DOM objects of the layer.
#pragma once

#include <platform/com.h>

#include <atomic>

namespace hu::com {

// Counts every live COM object of the layer (for hu::LiveComObjects).
extern std::atomic<long> g_liveObjects;

// Creates a DOM document and answers the interface asked for.
HRESULT CreateDomDocument(REFIID riid, void** object);

// Base of the layer's objects: an atomic reference count starting at 1.
class ObjectBase {
 public:
  ObjectBase() { g_liveObjects.fetch_add(1); }
  virtual ~ObjectBase() { g_liveObjects.fetch_sub(1); }
  ObjectBase(const ObjectBase&) = delete;
  ObjectBase& operator=(const ObjectBase&) = delete;

 protected:
  ULONG AddRefImpl() { return refs_.fetch_add(1) + 1; }
  ULONG ReleaseImpl() {
    ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace hu::com
