// Any text as the transmission settings the model and its GPRS worker read:
// media lines ("medium <type> <url> <compression> <queue size> <content>...")
// and service lines ("host", "endpoint", "credentials", "ports", "retx",
// "retry" with their values), turned into the records of the configuration
// module and run through the settings, the media table and the worker's
// dump. The table must stay within its two entries and its texts
// terminated, and the dump never shows the credentials.
#include <transmission/txrx_model.h>

#include <platform/debug.h>
#include <platform/testing.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

void CopyWide(wchar_t* field, size_t chars, const std::string& text) {
  size_t i = 0;
  for (; i + 1 < chars && i < text.size(); ++i) field[i] = static_cast<unsigned char>(text[i]);
  field[i] = L'\0';
}

struct Settings {
  std::list<TxRxMediumSettings> media;
  std::list<std::vector<MediumContent>> contents;
  ServiceEndpointSettings service = {};
};

void ReadMedium(std::istringstream& in, Settings* settings) {
  std::string type, url;
  TxRxMediumSettings medium = {};
  in >> type >> url >> medium.Compression >> medium.QueueSize;
  // The queue takes its whole capacity at once: keep it to sizes a unit could have.
  medium.QueueSize %= 4096;
  CopyWide(medium.mediaType, kXmlTextChars, type);
  CopyWide(medium.URL, 260, url == "-" ? "" : url);
  std::vector<MediumContent>& items = settings->contents.emplace_back();
  LONG id;
  while (items.size() < 16 && in >> id) items.push_back({id, nullptr});
  for (size_t i = 0; i + 1 < items.size(); ++i) items[i].next = &items[i + 1];
  medium.contents = items.empty() ? nullptr : items.data();
  settings->media.push_back(medium);
  if (settings->media.size() > 1) std::prev(settings->media.end(), 2)->next = &settings->media.back();
}

void ReadService(const std::string& word, std::istringstream& in, ServiceEndpointSettings* service) {
  std::string text;
  if (word == "host" && in >> text) CopyWide(service->host, 260, text);
  if (word == "endpoint" && in >> text) CopyWide(service->endPoint, 260, text);
  if (word == "credentials" && in >> text) CopyWide(service->httpCredentials, kXmlTextChars, text);
  if (word == "ports") in >> service->srcPort >> service->dstPort;
  if (word == "retx") in >> service->reTxThreshold >> service->reTxTimeoutSec >> service->httpReqTimeoutSec;
  if (word == "flags") in >> service->valid >> service->httpProtoVer >> service->basicAuth;
  DWORD code;
  if (word == "retry") {
    in >> service->retryCodeCount;
    for (size_t i = 0; i < kRetryCodeCapacity && in >> code; ++i) service->retryCodes[i] = code;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static hu::TempDeviceRoot root;
  Settings settings;
  std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
  std::string line;
  while (std::getline(lines, line) && settings.media.size() < 8) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "medium") {
      ReadMedium(in, &settings);
    } else {
      ReadService(word, in, &settings.service);
    }
  }
  hu::DebugCapture::Start();
  {
    TXRXModel model;
    const TxRxMediumSettings* first = settings.media.empty() ? nullptr : &settings.media.front();
    if (model.FillTxRxSetting(first) == 1174) {
      (void)model.DimensionTxRxQueue();
      (void)model.ConfigureTxRxManager();
      if (model.InitHttpConfiguration(&settings.service)) (void)model.DimensionGprsQueue();
    }
    TXRXModel::DumpGprsConfiguration();
    const TxRxMediaTable& table = TxRxMedia();
    if (table.mediaCount > kMediaEntries) __builtin_trap();
    for (const TxRxMediaEntry& entry : table.entries) {
      if (wcsnlen(entry.destination, kMediumPathChars) == kMediumPathChars) __builtin_trap();
    }
    if (table.summaryMedia > table.mediaCount || table.eventMedia > table.mediaCount ||
        table.timeHistoryMedia > table.mediaCount) {
      __builtin_trap();
    }
    if (IsRetryCode(200)) __builtin_trap();
    const TxRxGprsContext& context = GprsContext();
    if (strnlen(context.host, sizeof context.host) == sizeof context.host) __builtin_trap();
    if (!hu::DebugCapture::Contains(L"Credentials: <hidden>\r\n")) __builtin_trap();
  }
  hu::DebugCapture::Stop();
  return 0;
}
