/*
 * Computes MD5 digests with OpenSSL behind the CryptoAPI calls. A caller acquires a provider,
 * creates a hash under it, adds data in one or more calls and then reads the 16-byte value, which
 * closes the hash to further data. Providers and hashes live in the layer's handle table, and
 * calls that take a handle look it up by type first. A refused call answers FALSE and leaves its
 * reason in the last error.
 */
#include <platform/crypt.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <mutex>

namespace {

constexpr DWORD kMd5Size = 16;

// OpenSSL reads its configuration once, on the first thread that hashes,
// and gives that thread error state that only the thread's end frees; a
// worker that hashes first and lives to process exit would keep it past
// OpenSSL's own clean-up. Done at load, it happens on the main thread.
[[maybe_unused]] const int g_opensslReady = OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);

// Holds no state: its type alone lets a lookup tell a provider handle from a hash handle.
class CryptContext : public hu::HandleObject {};

class CryptHash : public hu::HandleObject {
 public:
  CryptHash() : ctx_(EVP_MD_CTX_new()) {}
  ~CryptHash() override { EVP_MD_CTX_free(ctx_); }
  CryptHash(const CryptHash&) = delete;
  CryptHash& operator=(const CryptHash&) = delete;

  // Runs before the handle is given out, so it needs no lock. A context that could not be
  // allocated also answers false here.
  bool Start() { return ctx_ && EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) == 1; }

  // False once the value was read (the hash is finished).
  bool Add(const BYTE* data, DWORD length) {
    std::lock_guard<std::mutex> guard(lock_);
    if (finished_) return false;
    // Empty input succeeds without reaching OpenSSL, so null data with length 0 is accepted.
    return length == 0 || EVP_DigestUpdate(ctx_, data, length) == 1;
  }

  bool Value(BYTE out[kMd5Size]) {
    std::lock_guard<std::mutex> guard(lock_);
    // The OpenSSL context can be finalised only once, so the first read keeps the digest in value_
    // and later reads copy it.
    if (!finished_) {
      unsigned int n = 0;
      if (EVP_DigestFinal_ex(ctx_, value_, &n) != 1 || n != kMd5Size) return false;
      finished_ = true;
    }
    std::memcpy(out, value_, kMd5Size);
    return true;
  }

 private:
  std::mutex lock_;
  EVP_MD_CTX* ctx_;
  bool finished_ = false;
  BYTE value_[kMd5Size] = {};
};

BOOL Fail(HRESULT code) {
  SetLastError(static_cast<DWORD>(code));
  return FALSE;
}

// The shared pointer keeps the object alive for the rest of the call, even if another thread
// removes the handle meanwhile.
template <class T>
std::shared_ptr<T> Lookup(ULONG_PTR h) {
  return hu::ReferenceHandleAs<T>(reinterpret_cast<HANDLE>(h));
}

}  // namespace

BOOL CryptAcquireContextW(HCRYPTPROV* provider, LPCWSTR container, LPCWSTR providerName, DWORD providerType,
                          DWORD flags) {
  if (!provider) return Fail(ERROR_INVALID_PARAMETER);
  // Only an unnamed, verify-only context is offered, as no key containers are kept.
  if (container || providerName || providerType != PROV_RSA_FULL || flags != CRYPT_VERIFYCONTEXT) {
    return Fail(NTE_BAD_KEYSET);
  }
  *provider = reinterpret_cast<HCRYPTPROV>(hu::InsertHandle(std::make_shared<CryptContext>()));
  return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags) {
  if (flags != 0) return Fail(NTE_BAD_FLAGS);
  if (!Lookup<CryptContext>(provider)) return Fail(NTE_BAD_UID);
  hu::RemoveHandle(reinterpret_cast<HANDLE>(provider));
  return TRUE;
}

BOOL CryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash) {
  if (!hash) return Fail(ERROR_INVALID_PARAMETER);
  if (!Lookup<CryptContext>(provider)) return Fail(NTE_BAD_UID);
  if (flags != 0) return Fail(NTE_BAD_FLAGS);
  if (algorithm != CALG_MD5 || key != 0) return Fail(NTE_BAD_ALGID);
  auto object = std::make_shared<CryptHash>();
  if (!object->Start()) return Fail(NTE_BAD_ALGID);
  *hash = reinterpret_cast<HCRYPTHASH>(hu::InsertHandle(std::move(object)));
  return TRUE;
}

BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags) {
  auto object = Lookup<CryptHash>(hash);
  if (!object) return Fail(NTE_BAD_HASH);
  if (flags != 0) return Fail(NTE_BAD_FLAGS);
  if (!data && length != 0) return Fail(ERROR_INVALID_PARAMETER);
  return object->Add(data, length) ? TRUE : Fail(NTE_BAD_HASH_STATE);
}

BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD param, BYTE* data, DWORD* length, DWORD flags) {
  auto object = Lookup<CryptHash>(hash);
  if (!object) return Fail(NTE_BAD_HASH);
  if (flags != 0) return Fail(NTE_BAD_FLAGS);
  if (param != HP_HASHVAL) return Fail(NTE_BAD_TYPE);
  if (!length) return Fail(ERROR_INVALID_PARAMETER);
  // A size query does not finish the hash, so data can still be added afterwards.
  if (!data) {
    *length = kMd5Size;
    return TRUE;
  }
  // A buffer of 8, say, gets 16 back in length and ERROR_MORE_DATA; the hash stays open and the
  // read can be repeated.
  if (*length < kMd5Size) {
    *length = kMd5Size;
    return Fail(ERROR_MORE_DATA);
  }
  if (!object->Value(data)) return Fail(NTE_BAD_HASH_STATE);
  *length = kMd5Size;
  return TRUE;
}

BOOL CryptDestroyHash(HCRYPTHASH hash) {
  // The typed lookup comes first so that a provider handle passed here is refused, not removed.
  if (!Lookup<CryptHash>(hash)) return Fail(NTE_BAD_HASH);
  hu::RemoveHandle(reinterpret_cast<HANDLE>(hash));
  return TRUE;
}
