// MD5 digests of update files through the platform's cryptographic
// service (never OpenSSL directly: the platform interface stays the
// system's).
#include <panelwire/comm_protocol.h>

#include <platform/win32.h>

#include <cstring>

namespace MMI {
namespace {

constexpr DWORD kBlock = 1024;
constexpr DWORD kDigestSize = 16;

// One MD5 over a verify-only context; released with the object.
class Md5 {
 public:
  // A failed call leaves m_hash at 0; Add and Finish test it, so the failure reaches the caller as
  // an empty digest text.
  Md5() {
    if (CryptAcquireContextW(&m_provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) &&
        !CryptCreateHash(m_provider, CALG_MD5, 0, 0, &m_hash)) {
      m_hash = 0;
    }
  }
  ~Md5() {
    // The hash goes before the provider context it was created in.
    if (m_hash) CryptDestroyHash(m_hash);
    if (m_provider) CryptReleaseContext(m_provider, 0);
  }
  // A copy would release the same two handles twice.
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  bool Add(const void* data, DWORD length) {
    return m_hash && CryptHashData(m_hash, static_cast<const BYTE*>(data), length, 0);
  }
  // The digest as text (and octets); empty when the service failed.
  std::wstring Finish(uint8_t* digest) {
    BYTE value[kDigestSize];
    DWORD size = sizeof value;
    // Reading HP_HASHVAL finalises the hash, so nothing can be added afterwards.
    if (!m_hash || !CryptGetHashParam(m_hash, HP_HASHVAL, value, &size, 0) || size != kDigestSize) return {};
    if (digest) std::memcpy(digest, value, kDigestSize);
    const std::string hex = CommProtocol::HexOfDigest(value);
    return std::wstring(hex.begin(), hex.end());
  }

 private:
  HCRYPTPROV m_provider = 0;
  HCRYPTHASH m_hash = 0;
};

}  // namespace

// Empty text means failure, and digest is then left unwritten; it may be null when only the text
// is wanted. An empty file still yields the MD5 of no bytes.
std::wstring CommProtocol::Md5OfFile(const std::wstring& path, uint8_t* digest) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  Md5 md5;
  uint8_t block[kBlock];
  bool ok = true;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, block, kBlock, &read, nullptr)) {
      ok = false;
      break;
    }
    // A successful read of zero bytes is the end of the file.
    if (read == 0) break;
    if (!md5.Add(block, read)) {
      ok = false;
      break;
    }
  }
  CloseHandle(file);
  return ok ? md5.Finish(digest) : std::wstring();
}

std::wstring CommProtocol::Md5OfStream(std::ifstream& stream, std::streamoff offset, uint8_t* digest) {
  if (!stream.is_open()) return {};
  // A stream already read to its end carries fail bits that would make seekg fail.
  stream.clear();
  stream.seekg(offset, std::ios::beg);
  if (!stream) return {};
  Md5 md5;
  char block[kBlock];
  for (;;) {
    stream.read(block, kBlock);
    const std::streamsize got = stream.gcount();
    if (got > 0 && !md5.Add(block, static_cast<DWORD>(got))) return {};
    // A short block means end or error; bad() below tells them apart.
    if (got < static_cast<std::streamsize>(kBlock)) break;
  }
  if (stream.bad()) return {};
  return md5.Finish(digest);
}

// Two lower-case digits per octet, high half first: 0x3F gives "3f". MMIUpdate compares digests as
// such text, so the case must stay uniform.
std::string CommProtocol::HexOfDigest(const uint8_t* digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * kDigestSize);
  for (DWORD i = 0; i < kDigestSize; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0F];
  }
  return text;
}

}  // namespace MMI
