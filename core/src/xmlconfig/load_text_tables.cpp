// TauConfig.xml and PQMConfig.xml: named elements whose text carries the
// values, in one container; the caller supplies the first node.
#include <tqv/config_loaders.h>

#include "parser_rows.h"

namespace {

using namespace parser_lines;

constexpr RowRule kParameterRow = {kNoAttributeInTheRow, TM_ERR_XML_NO_ATTRIBUTES, kParameterAttributesValue,
                                   TM_ERR_XML_MISSING_ATTRIBUTE};

template <class Node>
DWORD ParseTextTables(IXMLDOMDocument2* document, Node* first, const wchar_t* label, const wchar_t* noChildLine) {
  first->next = nullptr;
  XmlElement container = XmlElement::RootOf(document).FirstChild();
  if (!container) {
    ParserError(kRootElement, label);
    return TM_ERR_XML_BAD_ROOT;
  }
  XmlElement row = container.FirstChild();
  if (!row) {
    ParserError(noChildLine, label);
    return TM_ERR_XML_MISSING_CHILD;
  }
  Node* node = first;
  for (;;) {
    DWORD check = CheckRow(row, kParameterRow, label, {L"idd", L"id"});
    if (check != TM_SUCCESS) return check;
    CopyXmlText(node->idd, AttributeText(row, L"idd").c_str());
    node->id = XmlToInteger(AttributeText(row, L"id").c_str());
    CopyXmlText(node->text, row.Text().c_str());
    row = row.NextSibling();
    if (!row) return TM_SUCCESS;
    // The node of a following element is linked before that element is
    // checked; when the check fails it stays linked with its fields unset.
    Node* following = NewConfigNode<Node>();
    if (following == nullptr) return TM_ERR_XML_INIT;
    node->next = following;
    node = following;
  }
}

}  // namespace

DWORD LoadTauConfig(const wchar_t* fileName, TauParameter* first) {
  if (first == nullptr) return TM_ERR_MISSING_ARGUMENT;
  return LoadXmlFile(fileName, kDomLoadFailed, kLabelTau, [first](IXMLDOMDocument2* document) {
    return ParseTextTables(document, first, kLabelTau, kRootElement);
  });
}

DWORD LoadPQMConfig(const wchar_t* fileName, PQMTable* first) {
  if (first == nullptr) return TM_ERR_MISSING_ARGUMENT;
  return LoadXmlFile(fileName, kDomLoadFailed, kLabelPqm, [first](IXMLDOMDocument2* document) {
    return ParseTextTables(document, first, kLabelPqm, kChildElement);
  });
}
