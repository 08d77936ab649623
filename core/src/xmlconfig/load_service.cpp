// ServiceConfig.xml: the back-office HTTP end point and the numbered
// service settings.
#include <tqv/config_loaders.h>

#include "parser_rows.h"

#include <cstring>

namespace {

using namespace parser_lines;

constexpr wchar_t kWrongPorts[] = L"%s Wrong Source or Destination parameter attributes value %s\r\n";
constexpr wchar_t kMissingProtocolSettings[] =
    L"%s parameter attributes value %s. Check httpProtoVer or basicAuth or httpReqTimeoutSec attribute(s).\r\n";
constexpr wchar_t kSourcePortOutOfRange[] = L"%s Source port attributes value is out of range %s\r\n";
constexpr wchar_t kDestinationPortOutOfRange[] = L"%s Destination port attributes value is out of range %s\r\n";
constexpr wchar_t kInvalidRetryCodes[] =
    L"(TQVXMLParser) WARNING - Invalid attribute value for the HTTP Response Codes to enable selective "
    L"ReTransmissions. This feature will not be available.\r\n";

constexpr RowRule kSettingRow = {kAttributeElements, TM_ERR_XML_MISSING_ATTRIBUTE, kParameterAttributesValue,
                                 TM_ERR_XML_MISSING_ATTRIBUTE};
constexpr LONG kHighestPort = 65533;
constexpr LONG kShortestRetransmissionTimeout = 30;
// A code takes four characters with its separator, so 64 codes need 256 bytes plus the terminator.
constexpr size_t kRetryTextBytes = 260;

// Checks presence only, so an attribute with an empty value passes here. The element's attributes
// must have been read before.
bool HasAll(const XmlElement& element, std::initializer_list<const wchar_t*> names) {
  for (const wchar_t* name : names) {
    if (!element.Attribute(name)) return false;
  }
  return true;
}

// Must succeed before FillEndpoint reads the same element. The three groups are tested in order
// and share one code, so the logged line alone shows which group was incomplete, and only the
// first incomplete group is reported.
DWORD CheckServiceElement(XmlElement& service) {
  if (!service.ReadAttributes()) {
    ParserError(kRootElementNotValid, kLabelService);
    return TM_ERR_XML_BAD_ROOT;
  }
  if (!HasAll(service, {L"httpCredentials", L"host", L"endPoint"})) {
    ParserError(kParameterAttributesValue, kLabelService);
    return TM_ERR_XML_MISSING_ATTRIBUTE;
  }
  if (!HasAll(service, {L"srcPort", L"dstPort"})) {
    ParserError(kWrongPorts, kLabelService);
    return TM_ERR_XML_MISSING_ATTRIBUTE;
  }
  // One line serves all six attributes, including the retransmission settings and retryOn.
  if (!HasAll(service, {L"httpProtoVer", L"basicAuth", L"httpReqTimeoutSec", L"reTxThreshold", L"reTxTimeoutSec",
                        L"retryOn"})) {
    ParserError(kMissingProtocolSettings, kLabelService);
    return TM_ERR_XML_MISSING_ATTRIBUTE;
  }
  return TM_SUCCESS;
}

// Takes the signed value, so negative numbers are refused before the cast to DWORD could turn them
// into large ones. Ports 1 and 65533 pass; 0 and 65534 do not.
bool PortInRange(LONG port) { return port >= 1 && port <= kHighestPort; }

// A bad retryOn never fails the load; it only leaves the endpoint with no retry codes.
void ReadRetryCodes(const XmlElement& service, ServiceEndpoint* endpoint) {
  char narrow[kRetryTextBytes];
  DWORD count = 0;
  bool fits = CopyToNarrow(narrow, sizeof narrow, AttributeText(service, L"retryOn").c_str());
  // A value too long for the buffer switches the feature off like a bad one.
  if (!fits || !ParseRetryCodes(narrow, std::strlen(narrow), endpoint->retryCodes, kRetryCodeCapacity, &count)) {
    OutputDebugStringW(kInvalidRetryCodes);
    count = 0;
  }
  // Readers must go by this count, not by the array. For "503;50x;" the parser stores 503 before
  // it meets the x, but the count ends up 0.
  endpoint->retryCodeCount = count;
}

// Writes fields as it goes, so a refused port leaves the texts before it, and possibly srcPort,
// already set. Use the endpoint only after TM_SUCCESS.
DWORD FillEndpoint(const XmlElement& service, ServiceEndpoint* endpoint) {
  CopyXmlText(endpoint->httpCredentials, AttributeText(service, L"httpCredentials").c_str());
  CopyXmlText(endpoint->host, kXmlTextChars, AttributeText(service, L"host").c_str());
  CopyXmlText(endpoint->endPoint, kXmlTextChars, AttributeText(service, L"endPoint").c_str());
  LONG srcPort = IntegerAttribute(service, L"srcPort");
  if (!PortInRange(srcPort)) {
    ParserError(kSourcePortOutOfRange, kLabelService);
    return TM_ERR_XML_MISSING_ATTRIBUTE;
  }
  endpoint->srcPort = static_cast<DWORD>(srcPort);
  LONG dstPort = IntegerAttribute(service, L"dstPort");
  if (!PortInRange(dstPort)) {
    ParserError(kDestinationPortOutOfRange, kLabelService);
    return TM_ERR_XML_MISSING_ATTRIBUTE;
  }
  endpoint->dstPort = static_cast<DWORD>(dstPort);
  // Reduced to a flag: 2 and above become 1, anything lower becomes 0.
  endpoint->httpProtoVer = IntegerAttribute(service, L"httpProtoVer") >= 2 ? 1 : 0;
  endpoint->httpReqTimeoutSec = IntegerAttribute(service, L"httpReqTimeoutSec");
  endpoint->basicAuth = IntegerAttribute(service, L"basicAuth") >= 1 ? 1 : 0;
  LONG timeout = IntegerAttribute(service, L"reTxTimeoutSec");
  // Short timeouts are raised instead of refused: 10 becomes 30, while 45 stays 45.
  endpoint->reTxTimeoutSec = timeout < kShortestRetransmissionTimeout ? kShortestRetransmissionTimeout : timeout;
  endpoint->reTxThreshold = IntegerAttribute(service, L"reTxThreshold");
  ReadRetryCodes(service, endpoint);
  return TM_SUCCESS;
}

// The caller provides the endpoint and the first settings node; further nodes are allocated here,
// one per additional row. At least one setting is required.
DWORD ParseServiceConfig(IXMLDOMDocument2* document, ServiceConfigContent* content) {
  ServiceItem* item = content->items;
  // Done before any check, so the list has an end even when the service element is refused.
  item->next = nullptr;
  XmlElement service = XmlElement::RootOf(document).FirstChild();
  if (service) {
    DWORD check = CheckServiceElement(service);
    if (check != TM_SUCCESS) return check;
  } else {
    ParserError(kRootElement, kLabelService);
    return TM_ERR_XML_BAD_ROOT;
  }
  XmlElement row = service.FirstChild();
  if (!row) {
    ParserError(kRootElement, kLabelService);
    return TM_ERR_XML_MISSING_CHILD;
  }
  for (bool first = true;; first = false) {
    DWORD check = CheckRow(row, kSettingRow, kLabelService, {L"idd", L"id", L"value"});
    if (check != TM_SUCCESS) return check;
    // The end point is filled only once the first setting passed its checks.
    if (first) {
      // A bad first setting therefore leaves the endpoint untouched, while a failure in a later
      // setting leaves it filled.
      DWORD filled = FillEndpoint(service, content->endpoint);
      if (filled != TM_SUCCESS) return filled;
    }
    CopyXmlText(item->idd, AttributeText(row, L"idd").c_str());
    item->id = IntegerAttribute(row, L"id");
    item->value = IntegerAttribute(row, L"value");
    row = row.NextSibling();
    if (!row) return TM_SUCCESS;
    auto* following = NewConfigNode<ServiceItem>();
    if (following == nullptr) return TM_ERR_XML_INIT;
    // Linked before its row is checked, so on an error the last node may not have been filled.
    item->next = following;
    item = following;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Expects three digits and a semicolon per code: "503;504;" gives 503 and 504. A code is stored
// only when its semicolon is reached, so "503" alone stores nothing and answers false. On false,
// count is unchanged, but codes may have been partly written.
bool ParseRetryCodes(const char* text, size_t length, DWORD* codes, size_t capacity, DWORD* count) {
  if (text == nullptr || codes == nullptr || count == nullptr || length == 0 || capacity == 0) return false;
  size_t stored = 0;
  for (size_t i = 0; i < length && text[i] != '\0'; ++i) {
    // Positions 3, 7, 11 and so on must hold the semicolon; all others must hold digits.
    bool separatorPlace = i % 4 == 3;
    if (separatorPlace ? text[i] != ';' : !IsDigit(text[i])) return false;
    if (!separatorPlace) continue;
    if (stored == capacity) return false;  // more codes than the array holds
    // The index is at least 3 here and the three characters before it passed the digit test, so
    // '5', '0', '3' gives 500 + 0 + 3 = 503.
    codes[stored++] = static_cast<DWORD>((text[i - 3] - '0') * 100 + (text[i - 2] - '0') * 10 + (text[i - 1] - '0'));
  }
  // Reached with nothing stored when the text starts with a terminator or ends before its first
  // semicolon.
  if (stored == 0) return false;
  *count = static_cast<DWORD>(stored);
  return true;
}

DWORD LoadServiceConfig(const wchar_t* fileName, ServiceConfigContent* content) {
  // Both inner pointers are the caller's to provide, since parsing writes through them without
  // testing them again.
  if (content == nullptr || content->endpoint == nullptr || content->items == nullptr) {
    return TM_ERR_MISSING_ARGUMENT;
  }
  return LoadXmlFile(fileName, kDomLoadFailed, kLabelService,
                     [content](IXMLDOMDocument2* document) { return ParseServiceConfig(document, content); });
}
