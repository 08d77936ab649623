// Any bytes as the response header block of the back office, read by the
// response parser: it must stay inside the block and its line buffer and
// leave every text field terminated.
#include <transmission/http_header.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the block is caught.
  std::vector<char> block(data, data + size);
  HttpResponseInfo info = {};
  ParseHttpResponseHeader(block.data(), static_cast<DWORD>(block.size()), &info);
  if (strnlen(info.contentType, sizeof info.contentType) == sizeof info.contentType) std::abort();
  if (strnlen(info.contentEncoding, sizeof info.contentEncoding) == sizeof info.contentEncoding) std::abort();
  if (info.validStatusCode != 0 && info.validStatusCode != info.statusCode) std::abort();
  return 0;
}
