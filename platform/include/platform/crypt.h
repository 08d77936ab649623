// The platform's cryptographic service as the MMI uses it: a verify-only
// context of the full RSA provider and MD5 hashes over it (update files and
// firmware images are checked by their digests). Over OpenSSL. Contexts and
// hashes are entries of the process's handle table; a hash is used by one
// thread at a time, the calls themselves are thread-safe.
#pragma once

#include <platform/types.h>

typedef ULONG_PTR HCRYPTPROV;
typedef ULONG_PTR HCRYPTKEY;
typedef ULONG_PTR HCRYPTHASH;
typedef UINT ALG_ID;

#define PROV_RSA_FULL 1u
#define CRYPT_VERIFYCONTEXT 0xF0000000u

#define CALG_MD5 0x00008003u
#define CALG_SHA1 0x00008004u

#define HP_HASHVAL 0x0002u

#define NTE_BAD_UID ((HRESULT)0x80090001)
#define NTE_BAD_HASH ((HRESULT)0x80090002)
#define NTE_BAD_ALGID ((HRESULT)0x80090008)
#define NTE_BAD_TYPE ((HRESULT)0x8009000A)
#define NTE_BAD_HASH_STATE ((HRESULT)0x8009000C)
#define NTE_BAD_FLAGS ((HRESULT)0x80090009)
#define NTE_BAD_KEYSET ((HRESULT)0x80090016)

// Only the verify-only context (no container, CRYPT_VERIFYCONTEXT) of
// PROV_RSA_FULL with the default provider (null name); anything else fails
// with NTE_BAD_KEYSET.
BOOL CryptAcquireContextW(HCRYPTPROV* provider, LPCWSTR container, LPCWSTR providerName, DWORD providerType,
                          DWORD flags);
inline BOOL CryptAcquireContext(HCRYPTPROV* provider, LPCWSTR container, LPCWSTR providerName,
                                DWORD providerType, DWORD flags) {
  return CryptAcquireContextW(provider, container, providerName, providerType, flags);
}
BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags);

// CALG_MD5 only (other algorithms: NTE_BAD_ALGID); no key, flags 0.
BOOL CryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash);
// Data after the value was read fail with NTE_BAD_HASH_STATE.
BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags);
// HP_HASHVAL: the 16 digest octets. A null buffer answers the size; a
// short one fails with ERROR_MORE_DATA (234) and the size needed.
BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD param, BYTE* data, DWORD* length, DWORD flags);
BOOL CryptDestroyHash(HCRYPTHASH hash);
