// COM basics of the layer: per-thread initialisation, the object creation
// call for the one class the system creates (the XML DOM document of
// <platform/xmldom.h>), reference counting, automation strings (BSTR) and
// variants. Initialisation is per thread; objects are reference counted
// with atomic counts and may be released on any thread, but each DOM tree
// is used by one thread at a time (as the system does).
#pragma once

#include <platform/types.h>

#include <cstddef>
#include <utility>

// ---- initialisation ------------------------------------------------------------
#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u
#define COINIT_DISABLE_OLE1DDE 0x4u
#define COINIT_SPEED_OVER_MEMORY 0x8u

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)

// S_OK on a thread's first call, S_FALSE on a repeated call with the same
// model (to be balanced by CoUninitialize as well), RPC_E_CHANGED_MODE when
// the thread runs the other model (not counted). `reserved` must be null.
[[nodiscard]] HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
[[nodiscard]] inline HRESULT CoInitialize(LPVOID reserved) {
  return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}
// Undoes one initialisation of the calling thread. An extra call (none
// left to undo) is tolerated and counted (hu::ComExtraUninitializeCount).
void CoUninitialize();

// ---- objects ---------------------------------------------------------------------
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;  // objects end through Release
};
typedef IUnknown* LPUNKNOWN;

extern const IID IID_IUnknown;

// Answers CO_E_NOTINITIALIZED on a thread without COM, REGDB_E_CLASSNOTREG
// for a class the layer does not provide, CLASS_E_NOAGGREGATION for an
// outer object, E_NOINTERFACE for an interface the object lacks; *object
// is null on every failure.
[[nodiscard]] HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid,
                                       LPVOID* object);

// ---- automation strings ---------------------------------------------------------
// A BSTR points at wide characters preceded by their count; null is the
// empty string. Lengths are in characters.
typedef wchar_t OLECHAR;
typedef OLECHAR* BSTR;
typedef const OLECHAR* LPCOLESTR;

BSTR SysAllocString(LPCOLESTR text);
BSTR SysAllocStringLen(LPCOLESTR text, UINT length);  // text may be null: zeros
UINT SysStringLen(BSTR text);
void SysFreeString(BSTR text);

// ---- variants ----------------------------------------------------------------------
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_UNKNOWN = 13,
};

typedef struct tagVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;
    SHORT iVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
    IUnknown* punkVal;
  };
} VARIANT, VARIANTARG;

void VariantInit(VARIANTARG* variant);
// Frees what the variant owns (a BSTR, a reference) and leaves it VT_EMPTY.
HRESULT VariantClear(VARIANTARG* variant);

namespace hu {

// ---- test support -----------------------------------------------------------------
// Initialisations of the calling thread still to be undone.
int ComInitCount();
// Extra CoUninitialize calls of the calling thread, and of the process.
int ComExtraUninitializeCount();
long ComExtraUninitializeTotal();
// COM objects of the layer alive in the process (documents, nodes, maps).
long LiveComObjects();

// Holds one reference of a COM object and releases it when it goes.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() {
    if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an out-parameter: releases what is held first.
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

 private:
  T* p_ = nullptr;
};

// Owns a BSTR.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(LPCOLESTR text) : s_(SysAllocString(text)) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(s_); }
  BSTR Get() const { return s_; }
  BSTR* Put() {
    SysFreeString(s_);
    s_ = nullptr;
    return &s_;
  }
  // Never null: the empty text for a null BSTR.
  const wchar_t* Text() const { return s_ != nullptr ? s_ : L""; }
  UINT Length() const { return SysStringLen(s_); }

 private:
  BSTR s_ = nullptr;
};

}  // namespace hu
