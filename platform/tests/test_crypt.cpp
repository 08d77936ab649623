// The cryptographic service: MD5 digests through a verify-only context,
// and the requests it refuses.
#include <platform/win32.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// b holds two digits and the terminator. A byte below 16 keeps its leading zero, so 0x0a gives
// "0a" and 16 bytes always give 32 characters.
std::string Hex(const BYTE* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// MD5 of the pieces hashed one after the other; empty text on a failure.
std::string Md5(std::initializer_list<std::string> pieces) {
  HCRYPTPROV prov = 0;
  HCRYPTHASH hash = 0;
  if (!CryptAcquireContext(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return {};
  std::string out;
  // The hash is destroyed only if it was created, but the context is released on both paths, and
  // after the hash that belongs to it.
  if (CryptCreateHash(prov, CALG_MD5, 0, 0, &hash)) {
    bool ok = true;
    for (const std::string& p : pieces) {
      // Once a piece fails, ok stays false and the later pieces are not hashed.
      ok = ok && CryptHashData(hash, reinterpret_cast<const BYTE*>(p.data()), static_cast<DWORD>(p.size()), 0);
    }
    BYTE value[16];
    DWORD size = sizeof value;
    if (ok && CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0) && size == 16) out = Hex(value, size);
    CryptDestroyHash(hash);
  }
  CryptReleaseContext(prov, 0);
  return out;
}

// The third row feeds "abc" in pieces with an empty one between them. Its digest must equal that
// of the second row, since only the joined bytes count.
TEST(Crypt, Md5DigestsMatchTheKnownValues) {
  struct Row {
    std::initializer_list<std::string> pieces;
    const char* digest;
  } const rows[] = {
      {{""}, "d41d8cd98f00b204e9800998ecf8427e"},
      {{"abc"}, "900150983cd24fb0d6963f7d28e17f72"},
      {{"a", "", "bc"}, "900150983cd24fb0d6963f7d28e17f72"},
      {{"message digest"}, "f96b697d7cb7938d525a2f31aaf161d0"},
  };
  for (const Row& r : rows) EXPECT_EQ(Md5(r.pieces), r.digest);
}

TEST(Crypt, HandlesAreNonZeroAndTheValueAnswersItsSize) {
  HCRYPTPROV prov = 0;
  ASSERT_TRUE(CryptAcquireContext(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  EXPECT_NE(prov, 0u);
  HCRYPTHASH hash = 0;
  ASSERT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
  EXPECT_NE(hash, 0u);
  DWORD size = 0;
  // Without a buffer the call succeeds and just reports the size needed.
  ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, nullptr, &size, 0));
  EXPECT_EQ(size, 16u);
  BYTE small[15];
  // One byte too short: the call fails with 234, ERROR_MORE_DATA, and raises size from 15 to the
  // 16 it needs.
  size = sizeof small;
  EXPECT_FALSE(CryptGetHashParam(hash, HP_HASHVAL, small, &size, 0));
  EXPECT_EQ(GetLastError(), 234u);
  EXPECT_EQ(size, 16u);
  // The value can be read again; more data cannot follow it.
  BYTE value[16];
  size = sizeof value;
  ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0));
  ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0));
  EXPECT_EQ(Hex(value, 16), "d41d8cd98f00b204e9800998ecf8427e");
  // Reading the value has finished the hash, so more data is refused for its state. After the
  // destroy below, the same call fails because the handle itself is no longer valid.
  EXPECT_FALSE(CryptHashData(hash, reinterpret_cast<const BYTE*>("x"), 1, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_HASH_STATE));
  EXPECT_TRUE(CryptDestroyHash(hash));
  EXPECT_FALSE(CryptHashData(hash, reinterpret_cast<const BYTE*>("x"), 1, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_HASH));
  EXPECT_TRUE(CryptReleaseContext(prov, 0));
  EXPECT_FALSE(CryptReleaseContext(prov, 0));
}

// Each refused row departs from the accepted request in one point: the missing verify-only flag, a
// named container, another provider name or another provider type.
TEST(Crypt, RefusesWhatItDoesNotOffer) {
  HCRYPTPROV prov = 0;
  struct Row {
    LPCWSTR container;
    LPCWSTR provider;
    DWORD type;
    DWORD flags;
  } const refused[] = {
      {nullptr, nullptr, PROV_RSA_FULL, 0},
      {L"keys", nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT},
      {nullptr, L"Other provider", PROV_RSA_FULL, CRYPT_VERIFYCONTEXT},
      {nullptr, nullptr, 24, CRYPT_VERIFYCONTEXT},
  };
  for (const Row& r : refused) {
    // Clears the code left by the row before, which would otherwise satisfy the check on its own.
    SetLastError(0);
    EXPECT_FALSE(CryptAcquireContext(&prov, r.container, r.provider, r.type, r.flags));
    EXPECT_EQ(GetLastError(), 0x80090016u);
  }

  ASSERT_TRUE(CryptAcquireContext(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  HCRYPTHASH hash = 0;
  EXPECT_FALSE(CryptCreateHash(prov, CALG_SHA1, 0, 0, &hash));
  EXPECT_EQ(GetLastError(), 0x80090008u);
  // A refused algorithm leaves the caller's handle at zero.
  EXPECT_EQ(hash, 0u);
  EXPECT_TRUE(CryptReleaseContext(prov, 0));
  // prov keeps its old number after the release, but it no longer names a context.
  EXPECT_FALSE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_UID));
}

}  // namespace
