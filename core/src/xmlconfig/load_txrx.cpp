// TXRXConfig.xml: transmission media with the contents each carries.
#include <tqv/config_loaders.h>

#include "parser_rows.h"

namespace {

using namespace parser_lines;

// Turns children of the root into medium nodes, and the children of each medium into content
// nodes, linked in document order. LoadXmlFile hands the document to ParseTXRXConfig, which calls
// ReadMedium per element; that checks the attributes, then lets FillMedium and ReadContents fill
// the node. Two constant rule sets pick the log lines and codes, one for the first medium and one
// for later ones. The caller's head is not filled: only its next pointer is set.
struct MediumRules {
  const wchar_t* missingMediumLine;  // a required medium attribute absent
  DWORD missingMediumCode;
  const wchar_t* noChildLine;
  RowRule firstContent;
  RowRule furtherContent;
};
constexpr MediumRules kFirstMedium = {
    kNoAttributeInTheRow,
    TM_ERR_XML_MISSING_ATTRIBUTE,
    kGetChild,
    {kParameterAttributesValue, TM_ERR_XML_MISSING_ATTRIBUTE, kParameterAttributesValue, TM_ERR_XML_MISSING_ATTRIBUTE},
    {kNoAttributeInTheRow, TM_ERR_XML_NO_ATTRIBUTES, kParameterAttributesValue, TM_ERR_XML_MISSING_ATTRIBUTE},
};
constexpr MediumRules kFurtherMedium = {
    kParameterAttribute,
    TM_ERR_XML_MISSING_ATTRIBUTE,
    kNoChild,
    {kNoAttributeInTheRow, TM_ERR_XML_NO_ATTRIBUTES, kNoAttributeInTheRow, TM_ERR_XML_NO_ATTRIBUTES},
    {kAttributeNotFound, TM_ERR_XML_NO_ATTRIBUTES, kNoAttributeInTheRow, TM_ERR_XML_MISSING_ATTRIBUTE},
};

// Works on the attribute map already read by ReadAttributes. Only QueueSize and Encryption are
// optional to the checks here, and both read as 0 when absent.
void FillMedium(const XmlElement& element, TxRxMedium* medium) {
  auto queueSize = element.Attribute(L"QueueSize");
  medium->QueueSize = queueSize ? XmlToInteger(queueSize->c_str()) : 0;
  CopyXmlText(medium->mediaType, AttributeText(element, L"mediaType").c_str());
  CopyXmlText(medium->URL, kXmlTextChars, AttributeText(element, L"URL").c_str());
  medium->Compression = XmlToInteger(AttributeText(element, L"Compression").c_str());
  // Encryption and password only count for a compressed medium.
  if (medium->Compression == 1) {
    auto encryption = element.Attribute(L"Encryption");
    medium->Encryption = encryption ? XmlToInteger(encryption->c_str()) : 0;
    CopyXmlText(medium->Password, AttributeText(element, L"Password").c_str());
  } else {
    medium->Encryption = 0;
    // Stores the four letters NULL as text, not an empty string or a null pointer.
    CopyXmlText(medium->Password, L"NULL");
  }
}

// Contents linked before a failing row stay on the medium; ReadMedium releases them when it sees
// the failure code.
DWORD ReadContents(const XmlElement& element, TxRxMedium* medium, const MediumRules& rules) {
  XmlElement row = element.FirstChild();
  if (!row) {
    ParserError(rules.noChildLine, kLabelTxRx);
    return TM_ERR_XML_MISSING_CHILD;
  }
  MediumContent* tail = nullptr;
  for (bool first = true; row; row = row.NextSibling(), first = false) {
    DWORD check = CheckRow(row, first ? rules.firstContent : rules.furtherContent, kLabelTxRx, {L"id"});
    if (check != TM_SUCCESS) return check;
    // Allocated only after the row has passed its check, so the early returns above leave no loose
    // node behind.
    auto* content = NewConfigNode<MediumContent>();
    if (content == nullptr) return TM_ERR_XML_INIT;
    content->id = XmlToInteger(AttributeText(row, L"id").c_str());
    (tail == nullptr ? medium->contents : tail->next) = content;
    tail = content;
  }
  return TM_SUCCESS;
}

// Answers null exactly when result holds a failure code, so callers test the pointer and return
// result.
TxRxMedium* ReadMedium(XmlElement& element, const MediumRules& rules, DWORD& result) {
  if (!element.Attribute(L"mediaType") || !element.Attribute(L"URL") || !element.Attribute(L"Compression")) {
    ParserError(rules.missingMediumLine, kLabelTxRx);
    result = rules.missingMediumCode;
    return nullptr;
  }
  auto* medium = NewConfigNode<TxRxMedium>();
  if (medium == nullptr) {
    result = TM_ERR_XML_INIT;
    return nullptr;
  }
  FillMedium(element, medium);
  result = ReadContents(element, medium, rules);
  if (result != TM_SUCCESS) {
    // The medium is not yet in the caller's list, so nobody else could release it or the contents
    // it already holds.
    FreeSubList(medium);
    delete medium;
    return nullptr;
  }
  return medium;
}

DWORD ParseTXRXConfig(IXMLDOMDocument2* document, TxRxMedium* head) {
  XmlElement element = XmlElement::RootOf(document).FirstChild();
  // A root without children, or no root at all, counts as success and leaves head->next as the
  // caller set it.
  if (!element) return TM_SUCCESS;
  // An attribute-less first medium ends the load with an error, unlike a later one, which the loop
  // below skips.
  if (!element.ReadAttributes()) {
    ParserError(kAttributeNotFound, kLabelTxRx);
    return TM_ERR_XML_NO_ATTRIBUTES;
  }
  DWORD result = TM_SUCCESS;
  TxRxMedium* tail = ReadMedium(element, kFirstMedium, result);
  if (tail == nullptr) return result;
  head->next = tail;
  for (element = element.NextSibling(); element; element = element.NextSibling()) {
    if (!element.ReadAttributes()) continue;  // an attribute-less later medium is left out
    TxRxMedium* medium = ReadMedium(element, kFurtherMedium, result);
    // Media linked so far stay reachable from head although the load fails.
    if (medium == nullptr) return result;
    tail->next = medium;
    tail = medium;
  }
  return TM_SUCCESS;
}

}  // namespace

DWORD LoadTXRXConfig(const wchar_t* fileName, TxRxMedium* head) {
  if (head == nullptr) return TM_ERR_MISSING_ARGUMENT;
  return LoadXmlFile(fileName, kDomLoadFailed, kLabelTxRx,
                     [head](IXMLDOMDocument2* document) { return ParseTXRXConfig(document, head); });
}
