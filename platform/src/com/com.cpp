// COM initialisation per thread, object creation, BSTR and VARIANT.
#include <platform/com.h>
#include <platform/xmldom.h>

#include "com_internal.h"

#include <cstdlib>
#include <cstring>
#include <new>

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace hu::com {
std::atomic<long> g_liveObjects{0};
}  // namespace hu::com

namespace {

// One instance per thread. The model means something only while count is above zero, and the first
// successful initialisation sets it again.
struct ThreadCom {
  int count = 0;
  DWORD model = 0;
  int extraUninitialize = 0;
};

thread_local ThreadCom t_com;
std::atomic<long> g_extraUninitializeTotal{0};

// Keeps only the apartment bit, so calls that differ in other flags still count as the same model.
DWORD ModelOf(DWORD coInit) { return coInit & COINIT_APARTMENTTHREADED; }

}  // namespace

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
  if (reserved != nullptr) return E_INVALIDARG;
  if (t_com.count == 0) {
    t_com.model = ModelOf(coInit);
    t_com.count = 1;
    return S_OK;
  }
  // A refused call leaves the count alone, so the caller must not pair it with CoUninitialize.
  if (t_com.model != ModelOf(coInit)) return RPC_E_CHANGED_MODE;
  ++t_com.count;
  return S_FALSE;
}

void CoUninitialize() {
  if (t_com.count > 0) {
    --t_com.count;
    return;
  }
  // A surplus call is tallied instead of taking the count below zero, so the next CoInitializeEx
  // still starts from zero.
  ++t_com.extraUninitialize;
  g_extraUninitializeTotal.fetch_add(1);
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD /*clsContext*/, REFIID riid, LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (t_com.count == 0) return CO_E_NOTINITIALIZED;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if (!(clsid == CLSID_DOMDocument)) return REGDB_E_CLASSNOTREG;
  return hu::com::CreateDomDocument(riid, object);
}

// ---- BSTR: a 32-bit byte count precedes the characters -----------------------------
namespace {

// With the 4-byte wchar_t of Linux the header is 4 bytes, exactly the byte count.
constexpr size_t kBstrHeader = sizeof(wchar_t);  // keeps the characters aligned
static_assert(kBstrHeader >= sizeof(UINT));

UINT* BstrHeader(BSTR text) {
  return reinterpret_cast<UINT*>(reinterpret_cast<char*>(text) - kBstrHeader);
}

}  // namespace

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
  // Keeps header, characters and terminator within 0x7FFFFFFF bytes, so the byte count below
  // cannot overflow a UINT. With 4-byte characters the longest length is 536870909.
  if (length > (0x7FFFFFFFu - kBstrHeader) / sizeof(wchar_t) - 1) return nullptr;
  char* block = static_cast<char*>(std::malloc(kBstrHeader + (size_t{length} + 1) * sizeof(wchar_t)));
  if (block == nullptr) return nullptr;
  BSTR s = reinterpret_cast<BSTR>(block + kBstrHeader);
  *BstrHeader(s) = length * static_cast<UINT>(sizeof(wchar_t));
  // A null source gives a zero-filled string of the asked length, for the caller to fill in.
  if (text != nullptr) {
    std::memcpy(s, text, size_t{length} * sizeof(wchar_t));
  } else {
    std::memset(s, 0, size_t{length} * sizeof(wchar_t));
  }
  s[length] = L'\0';
  return s;
}

BSTR SysAllocString(LPCOLESTR text) {
  if (text == nullptr) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::wcslen(text)));
}

// Reads the stored byte count, so embedded zeros count too: "ab" stores 8 and answers 2.
UINT SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  return *BstrHeader(text) / static_cast<UINT>(sizeof(wchar_t));
}

void SysFreeString(BSTR text) {
  if (text == nullptr) return;
  std::free(reinterpret_cast<char*>(text) - kBstrHeader);
}

// ---- VARIANT -----------------------------------------------------------------------
void VariantInit(VARIANTARG* variant) {
  if (variant == nullptr) return;
  std::memset(static_cast<void*>(variant), 0, sizeof *variant);
  variant->vt = VT_EMPTY;
}

// Frees a string or releases an object; other types are just reset. The variant ends as VT_EMPTY,
// so clearing it again does nothing.
HRESULT VariantClear(VARIANTARG* variant) {
  if (variant == nullptr) return E_INVALIDARG;
  if (variant->vt == VT_BSTR) {
    SysFreeString(variant->bstrVal);
  } else if (variant->vt == VT_UNKNOWN && variant->punkVal != nullptr) {
    variant->punkVal->Release();
  }
  VariantInit(variant);
  return S_OK;
}

namespace hu {

int ComInitCount() { return t_com.count; }
int ComExtraUninitializeCount() { return t_com.extraUninitialize; }
// Sums the surplus calls of all threads, including threads that have ended, whose own counters are
// gone.
long ComExtraUninitializeTotal() { return g_extraUninitializeTotal.load(); }
long LiveComObjects() { return com::g_liveObjects.load(); }

}  // namespace hu
