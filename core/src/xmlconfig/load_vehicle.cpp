// VehicleConfig.xml: named numeric vehicle parameters in one container.
#include <tqv/config_loaders.h>

#include "parser_rows.h"

namespace {

using namespace parser_lines;

// Takes the first child of the root as container and appends one parameter per row behind the
// caller's head, whose own fields are not filled. Each row must pass CheckRow for idd and id
// before its node is allocated. The first failure ends the load, but parameters linked before it
// stay on the list.
constexpr RowRule kFirstParameter = {kNoAttributeInTheRow, TM_ERR_XML_NO_ATTRIBUTES, kParameterAttributesValue,
                                     TM_ERR_XML_MISSING_ATTRIBUTE};
// Differs from the first row's rule only in the line logged for a row without attributes; the
// codes are equal.
constexpr RowRule kFurtherParameter = {kAttributes, TM_ERR_XML_NO_ATTRIBUTES, kParameterAttributesValue,
                                       TM_ERR_XML_MISSING_ATTRIBUTE};

DWORD ParseVehicleConfig(IXMLDOMDocument2* document, VehicleParameter* head) {
  // A missing root gives an empty element whose FirstChild is empty too, so both cases end in
  // TM_ERR_XML_BAD_ROOT.
  XmlElement container = XmlElement::RootOf(document).FirstChild();
  if (!container) {
    ParserError(kRootElement, kLabelVehicle);
    return TM_ERR_XML_BAD_ROOT;
  }
  XmlElement row = container.FirstChild();
  if (!row) {
    ParserError(kRootElement, kLabelVehicle);
    return TM_ERR_XML_MISSING_CHILD;
  }
  VehicleParameter* tail = nullptr;
  for (bool first = true; row; row = row.NextSibling(), first = false) {
    DWORD check = CheckRow(row, first ? kFirstParameter : kFurtherParameter, kLabelVehicle, {L"idd", L"id"});
    if (check != TM_SUCCESS) return check;
    std::wstring text = row.Text();
    auto* parameter = NewConfigNode<VehicleParameter>();
    if (parameter == nullptr) return TM_ERR_XML_INIT;
    // The node is filled completely before it is linked, so the list holds no half-read parameter.
    CopyXmlText(parameter->idd, AttributeText(row, L"idd").c_str());
    parameter->id = XmlToInteger(AttributeText(row, L"id").c_str());
    // Read as a 64-bit real, then rounded to the record's 32 bits.
    parameter->value = static_cast<float>(XmlToReal(text.c_str()));
    (tail == nullptr ? head->next : tail->next) = parameter;
    tail = parameter;
  }
  return TM_SUCCESS;
}

}  // namespace

DWORD LoadVehicleConfig(const wchar_t* fileName, VehicleParameter* head) {
  if (head == nullptr) return TM_ERR_MISSING_ARGUMENT;
  return LoadXmlFile(fileName, kDomLoadFailed, kLabelVehicle,
                     [head](IXMLDOMDocument2* document) { return ParseVehicleConfig(document, head); });
}
