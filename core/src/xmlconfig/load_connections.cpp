// ConnectionsConfig.xml: connections with their parameters.
#include <tqv/config_loaders.h>

#include "parser_rows.h"

namespace {

using namespace parser_lines;

// Rows of the first connection, and of the connections after it.
struct ConnectionRules {
  // Applies to the first parameter row of a connection; furtherParameter covers all rows after it.
  RowRule firstParameter;
  RowRule furtherParameter;
};
// The code in the first pair depends on the row's place: TM_ERR_XML_MISSING_ATTRIBUTE for the
// first parameter, TM_ERR_XML_NO_ATTRIBUTES for later ones.
constexpr ConnectionRules kFirstConnection = {
    {kAttribute, TM_ERR_XML_MISSING_ATTRIBUTE, kParameterAttribute, TM_ERR_XML_MISSING_ATTRIBUTE},
    {kAttribute, TM_ERR_XML_NO_ATTRIBUTES, kParameterAttribute, TM_ERR_XML_MISSING_ATTRIBUTE},
};
// Differs from kFirstConnection only in the first logged line of the first parameter; the codes
// are the same.
constexpr ConnectionRules kFurtherConnection = {
    {kParameterAttribute, TM_ERR_XML_MISSING_ATTRIBUTE, kParameterAttribute, TM_ERR_XML_MISSING_ATTRIBUTE},
    {kAttribute, TM_ERR_XML_NO_ATTRIBUTES, kParameterAttribute, TM_ERR_XML_MISSING_ATTRIBUTE},
};

// Only these connections carry an item type per parameter.
bool HasItemTypes(LONG connectionId) { return connectionId >= 9510 && connectionId <= 9515; }

// An unknown keyword is not an error; it becomes kDataTypeOther and the parameter is kept.
LONG DataTypeCode(const std::wstring& keyword) {
  if (XmlIsKeyword(keyword.c_str(), L"INT")) return kDataTypeInt;
  if (XmlIsKeyword(keyword.c_str(), L"UINT")) return kDataTypeUint;
  if (XmlIsKeyword(keyword.c_str(), L"BOOL")) return kDataTypeBool;
  if (XmlIsKeyword(keyword.c_str(), L"DOUBLE")) return kDataTypeDouble;
  return kDataTypeOther;
}

// Reads every parameter of `element` into `connection`.
DWORD ReadParameters(const XmlElement& element, ConnectionItem* connection, const ConnectionRules& rules) {
  XmlElement row = element.FirstChild();
  if (!row) {
    // A connection without parameters is valid: it is logged as a warning and kept with an empty
    // list.
    ParserLog(kNoChild, kParserSeverityWarning, kLabelConnections);
    connection->parameters = nullptr;
    return TM_SUCCESS;
  }
  // A null tail means that nothing is linked yet, so the first parameter goes into
  // connection->parameters and each later one behind the tail, which keeps document order.
  ConnectionParameter* tail = nullptr;
  for (bool first = true; row; row = row.NextSibling(), first = false) {
    DWORD check = CheckRow(row, first ? rules.firstParameter : rules.furtherParameter, kLabelConnections,
                           {L"dataType", L"id"});
    // Parameters read so far stay linked to the connection here; ReadConnection frees them when it
    // sees the error.
    if (check != TM_SUCCESS) return check;
    auto* parameter = NewConfigNode<ConnectionParameter>();
    if (parameter == nullptr) return TM_ERR_XML_INIT;
    // Relies on connection->id being set already. Id 9512 takes itemType from the row, while 9516
    // gets the fixed text. CheckRow is not asked for itemType, so its absence does not reject a
    // row.
    if (HasItemTypes(connection->id)) {
      CopyXmlText(parameter->itemType, AttributeText(row, L"itemType").c_str());
    } else {
      // This stores the four-letter word NULL, not an empty text.
      CopyXmlText(parameter->itemType, L"NULL");
    }
    parameter->dataType = DataTypeCode(AttributeText(row, L"dataType"));
    parameter->id = XmlToInteger(AttributeText(row, L"id").c_str());
    (tail == nullptr ? connection->parameters : tail->next) = parameter;
    tail = parameter;
  }
  return TM_SUCCESS;
}

// Reads one connection whose attribute map was read; answers the node, or
// null with `result` set (the node and its parameters are freed then).
ConnectionItem* ReadConnection(XmlElement& element, const ConnectionRules& rules, DWORD missingCode,
                               DWORD& result) {
  // Tested before the node is allocated, so this exit has nothing to free. Only presence is
  // checked; missingCode lets the caller give the first connection a different code from later
  // ones.
  if (!element.Attribute(L"idd") || !element.Attribute(L"id")) {
    ParserError(kParameterAttribute, kLabelConnections);
    result = missingCode;
    return nullptr;
  }
  auto* connection = NewConfigNode<ConnectionItem>();
  if (connection == nullptr) {
    result = TM_ERR_XML_INIT;
    return nullptr;
  }
  CopyXmlText(connection->idd, AttributeText(element, L"idd").c_str());
  // Must come before ReadParameters, which picks the itemType handling by this id.
  connection->id = XmlToInteger(AttributeText(element, L"id").c_str());
  result = ReadParameters(element, connection, rules);
  if (result != TM_SUCCESS) {
    // The parameters hang from the node, so they have to go before the node itself is deleted.
    FreeSubList(connection);
    delete connection;
    return nullptr;
  }
  return connection;
}

// The head is the caller's anchor and receives no connection data; the list starts at head->next.
// A root without children succeeds and leaves head->next as the caller set it.
DWORD ParseConnectionsConfig(IXMLDOMDocument2* document, ConnectionItem* head) {
  XmlElement element = XmlElement::RootOf(document).FirstChild();
  if (!element) return TM_SUCCESS;
  // Only the first connection must have attributes; without them the whole load ends here.
  if (!element.ReadAttributes()) {
    ParserError(kAttribute, kLabelConnections);
    return TM_ERR_XML_NO_ATTRIBUTES;
  }
  DWORD result = TM_SUCCESS;
  ConnectionItem* tail = ReadConnection(element, kFirstConnection, TM_ERR_XML_MISSING_ATTRIBUTE, result);
  if (tail == nullptr) return result;
  head->next = tail;  // linked at once, so what was read stays in the list on a later failure
  for (element = element.NextSibling(); element; element = element.NextSibling()) {
    if (!element.ReadAttributes()) continue;  // an attribute-less later connection is left out
    ConnectionItem* connection = ReadConnection(element, kFurtherConnection, TM_ERR_XML_NO_ATTRIBUTES, result);
    // The failed connection was freed and never linked, so the list still ends at the last
    // complete one.
    if (connection == nullptr) return result;
    tail->next = connection;
    tail = connection;
  }
  return TM_SUCCESS;
}

}  // namespace

DWORD LoadConnectionsConfig(const wchar_t* fileName, ConnectionItem* head) {
  if (head == nullptr) return TM_ERR_MISSING_ARGUMENT;
  return LoadXmlFile(fileName, kDomLoadFailedConnections, kLabelConnections,
                     [head](IXMLDOMDocument2* document) { return ParseConnectionsConfig(document, head); });
}
