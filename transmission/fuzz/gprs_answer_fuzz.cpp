// Any bytes as the back office's answer the GPRS worker acts on: the first
// bytes give the configured retry codes, the rest is the response header
// block. The status read from it decides between delivered and sent again:
// 200 is never a retry code, and a retry code is always one of the list.
#include <transmission/http_header.h>
#include <transmission/txrx_model.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TxRxGprsContext& context = GprsContext();
  const size_t codes = data[0] % (kRetryCodeCapacity + 1);
  size_t used = 1;
  context.retryOnCount = static_cast<DWORD>(codes);
  for (size_t i = 0; i < codes; ++i) {
    uint16_t code = 0;
    if (used + 2 <= size) {
      std::memcpy(&code, data + used, 2);
      used += 2;
    }
    context.retryOn[i] = code % 1000;
  }
  std::vector<char> block(data + used, data + size);  // exact size: a read past it is caught
  HttpResponseInfo info = {};
  ParseHttpResponseHeader(block.data(), static_cast<DWORD>(block.size()), &info);
  const bool retry = IsRetryCode(info.statusCode);
  if (info.statusCode == 200 && retry) __builtin_trap();
  bool listed = false;
  for (size_t i = 0; i < codes; ++i) listed = listed || context.retryOn[i] == info.statusCode;
  if (retry != (listed && info.statusCode != 200)) __builtin_trap();
  return 0;
}
