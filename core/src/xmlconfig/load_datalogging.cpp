// DataLoggingConfig.xml: data-logging instances with their sampling entries.
#include <tqv/config_loaders.h>

#include "parser_rows.h"

namespace {

using namespace parser_lines;

constexpr wchar_t kNoSamplingList[] = L"%s Not present a sampling list\r\n";
constexpr wchar_t kFragmentSizeTooSmall[] = L"%s Fragment size is too small # %d #\r\n";

// Chosen per instance, then per row: firstSampling serves the first sampling entry and
// furtherSampling those after it.
struct InstanceRules {
  RowRule firstSampling;
  RowRule furtherSampling;
};
// Differs from kFurtherInstance only in the line logged when the first sampling entry lacks an
// attribute; the returned codes are equal.
constexpr InstanceRules kFirstInstance = {
    {kAttribute, TM_ERR_XML_MISSING_ATTRIBUTE, kParameterAttributeNoLabel, TM_ERR_XML_MISSING_ATTRIBUTE},
    {kAttribute, TM_ERR_XML_NO_ATTRIBUTES, kParameterAttribute, TM_ERR_XML_MISSING_ATTRIBUTE},
};
constexpr InstanceRules kFurtherInstance = {
    {kAttribute, TM_ERR_XML_MISSING_ATTRIBUTE, kParameterAttribute, TM_ERR_XML_MISSING_ATTRIBUTE},
    {kAttribute, TM_ERR_XML_NO_ATTRIBUTES, kParameterAttribute, TM_ERR_XML_MISSING_ATTRIBUTE},
};

// Appends the entries in document order. On an error the entries read so far stay on the instance,
// and ReadInstance has to free them.
DWORD ReadSamplings(const XmlElement& element, DataLoggingInstance* instance, const InstanceRules& rules) {
  XmlElement row = element.FirstChild();
  // At least one sampling entry is required, so an instance without children fails the load.
  if (!row) {
    ParserError(kNoChild, kLabelDataLogging);
    return TM_ERR_XML_MISSING_CHILD;
  }
  // While tail is null the next entry becomes the head of instance->samplings; afterwards it is
  // linked behind the tail.
  SamplingItem* tail = nullptr;
  for (bool first = true; row; row = row.NextSibling(), first = false) {
    DWORD check = CheckRow(row, first ? rules.firstSampling : rules.furtherSampling, kLabelDataLogging,
                           {L"id", L"cycletime", L"length"});
    if (check != TM_SUCCESS) return check;
    auto* sampling = NewConfigNode<SamplingItem>();
    if (sampling == nullptr) return TM_ERR_XML_INIT;
    sampling->id = XmlToInteger(AttributeText(row, L"id").c_str());
    sampling->cycletime = XmlToInteger(AttributeText(row, L"cycletime").c_str());
    sampling->length = XmlToInteger(AttributeText(row, L"length").c_str());
    (tail == nullptr ? instance->samplings : tail->next) = sampling;
    tail = sampling;
  }
  return TM_SUCCESS;
}

// Reads one instance whose attribute map was read; null with `result` set
// on failure (nothing of it is kept then).
DataLoggingInstance* ReadInstance(XmlElement& element, bool first, DWORD& result) {
  // All three attributes must exist before a node is allocated, so a failure here leaves nothing
  // to free.
  if (!element.Attribute(L"instanceName") || !element.Attribute(L"fragmentSize") ||
      !element.Attribute(L"flushPeriod")) {
    ParserError(kParameterAttribute, kLabelDataLogging);
    // The same fault has two codes: a missing flushPeriod gives TM_ERR_XML_MISSING_ATTRIBUTE on
    // the first instance and TM_ERR_XML_NO_ATTRIBUTES on a later one.
    result = first ? TM_ERR_XML_MISSING_ATTRIBUTE : TM_ERR_XML_NO_ATTRIBUTES;
    return nullptr;
  }
  auto* instance = NewConfigNode<DataLoggingInstance>();
  if (instance == nullptr) {
    result = TM_ERR_XML_INIT;
    return nullptr;
  }
  CopyXmlText(instance->instanceName, AttributeText(element, L"instanceName").c_str());
  instance->fragmentSize = XmlToInteger(AttributeText(element, L"fragmentSize").c_str());
  instance->flushPeriod = XmlToInteger(AttributeText(element, L"flushPeriod").c_str());
  // A fragment size of 0 is accepted on the first instance only.
  if (!first && instance->fragmentSize == 0) {
    // Formatted here directly because the line takes the number as well as the severity.
    OutputDebugStringW(hu::ms_wformat(kFragmentSizeTooSmall, kParserSeverityError, instance->fragmentSize).c_str());
    result = TM_ERR_XML_ZERO_FRAGMENT_SIZE;
    // No samplings have been read at this point, so deleting the node alone is enough. Moving the
    // size check below ReadSamplings would also require FreeSubList.
    delete instance;
    return nullptr;
  }
  result = ReadSamplings(element, instance, first ? kFirstInstance : kFurtherInstance);
  if (result != TM_SUCCESS) {
    // Releases the partly built sampling list while the instance still points to it; deleting the
    // node first would lose that pointer.
    FreeSubList(instance);
    delete instance;
    return nullptr;
  }
  return instance;
}

// The head only anchors the list and gets no instance data. Instances are linked one by one as
// they are completed, so after a later failure the earlier ones remain reachable from head->next
// and stay with the caller.
DWORD ParseDataLoggingConfig(IXMLDOMDocument2* document, DataLoggingInstance* head) {
  XmlElement element = XmlElement::RootOf(document).FirstChild();
  if (!element) {
    // Logged with error severity, yet the load succeeds with an empty list.
    ParserLog(kNoSamplingList, kParserSeverityError, nullptr);
    head->next = nullptr;
    return TM_SUCCESS;
  }
  // The first instance must have attributes; the loop below merely passes over later ones that
  // have none.
  if (!element.ReadAttributes()) {
    ParserError(kAttribute, kLabelDataLogging);
    return TM_ERR_XML_NO_ATTRIBUTES;
  }
  DWORD result = TM_SUCCESS;
  DataLoggingInstance* tail = ReadInstance(element, true, result);
  if (tail == nullptr) return result;
  head->next = tail;
  for (element = element.NextSibling(); element; element = element.NextSibling()) {
    if (!element.ReadAttributes()) continue;  // an attribute-less later instance is left out
    DataLoggingInstance* instance = ReadInstance(element, false, result);
    // One bad later instance ends the load with its code, and the instances behind it are not
    // read.
    if (instance == nullptr) return result;
    tail->next = instance;
    tail = instance;
  }
  return TM_SUCCESS;
}

}  // namespace

DWORD LoadDataLoggingConfig(const wchar_t* fileName, DataLoggingInstance* head) {
  if (head == nullptr) return TM_ERR_MISSING_ARGUMENT;
  return LoadXmlFile(fileName, kDomLoadFailed, kLabelDataLogging,
                     [head](IXMLDOMDocument2* document) { return ParseDataLoggingConfig(document, head); });
}
