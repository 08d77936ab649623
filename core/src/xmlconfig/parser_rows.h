// Shared steps of the list parsers: the line formats, and the check of one
// row's attribute map and required attributes with the row's own lines and
// codes (they differ per file and per position, so each parser passes its
// rule).
#pragma once

#include <tqv/config_records.h>
#include <tqv/ids.h>
#include <tqv/xml_document.h>

#include <initializer_list>
#include <string>

namespace parser_lines {
inline constexpr wchar_t kAttribute[] = L"%s Attribute %s\r\n";
inline constexpr wchar_t kAttributes[] = L"%s Attributes %s\r\n";
inline constexpr wchar_t kAttributeNotFound[] = L"%s Attribute not found %s\r\n";
inline constexpr wchar_t kAttributeElements[] = L"%s Attribute elements %s\r\n";
inline constexpr wchar_t kParameterAttribute[] = L"%s Parameter Attribute %s\r\n";
inline constexpr wchar_t kParameterAttributeNoLabel[] = L"%s Parameter Attribute\r\n";
inline constexpr wchar_t kParameterAttributesValue[] = L"%s parameter attributes value %s\r\n";
inline constexpr wchar_t kNoAttributeInTheRow[] = L"%s No Attribute in the row %s\r\n";
inline constexpr wchar_t kNoChild[] = L"%s No Child %s\r\n";
inline constexpr wchar_t kGetChild[] = L"%s Get Child %s\r\n";
inline constexpr wchar_t kChildElement[] = L"%s Child element %s\r\n";
inline constexpr wchar_t kRootElement[] = L"%s Root element %s\r\n";
inline constexpr wchar_t kRootElementNotValid[] = L"%s RootElement for file %s is not valid\r\n";
inline constexpr wchar_t kInvalidChildValue[] = L"%s Invalid child value %s\r\n";
inline constexpr wchar_t kNameNodeAttributeValue[] = L"%s Name Node attribute value %s\r\n";
inline constexpr wchar_t kParametersAttribute[] = L"%s parameters attribute %s\r\n";
inline constexpr wchar_t kParametersAttributeValue[] = L"%s parameters attribute value %s\r\n";
}  // namespace parser_lines

// The lines and codes of one row position.
struct RowRule {
  const wchar_t* noAttributesLine;
  DWORD noAttributesCode;
  const wchar_t* missingLine;
  DWORD missingCode;
};

// Reads the row's attribute map and checks the required attributes: 1174
// when all are there, else the rule's line is logged and its code answered.
[[nodiscard]] inline DWORD CheckRow(XmlElement& row, const RowRule& rule, const wchar_t* label,
                                    std::initializer_list<const wchar_t*> required) {
  if (!row.ReadAttributes()) {
    ParserError(rule.noAttributesLine, label);
    return rule.noAttributesCode;
  }
  for (const wchar_t* name : required) {
    if (!row.Attribute(name)) {
      ParserError(rule.missingLine, label);
      return rule.missingCode;
    }
  }
  return TM_SUCCESS;
}

// A present attribute's value (the empty text when absent).
inline std::wstring AttributeText(const XmlElement& row, const wchar_t* name) {
  return row.Attribute(name).value_or(std::wstring());
}

// An attribute converted as a number; an absent one reads as 0 (0.0).
inline LONG IntegerAttribute(const XmlElement& row, const wchar_t* name) {
  return XmlToInteger(AttributeText(row, name).c_str());
}
inline double RealAttribute(const XmlElement& row, const wchar_t* name) {
  return XmlToReal(AttributeText(row, name).c_str());
}

// Reads every child of `group` as one row, in document order, and links
// the records in that order from `head` (reset first). `readRow(row,
// first, record)` answers 1174 with a new record, or with none for a row
// left out, or the code that ends the group; what was linked before stays.
template <class Record, class ReadRow>
[[nodiscard]] DWORD ReadRowList(const XmlElement& group, Record*& head, ReadRow readRow) {
  head = nullptr;
  Record* tail = nullptr;
  bool first = true;
  for (XmlElement row = group.FirstChild(); row; row = row.NextSibling(), first = false) {
    Record* record = nullptr;
    DWORD result = readRow(row, first, record);
    if (result != TM_SUCCESS) return result;
    if (record == nullptr) continue;
    (tail == nullptr ? head : tail->next) = record;
    tail = record;
  }
  return TM_SUCCESS;
}

// ReadRowList for a group that must hold a row: an empty one fails with
// 1229 and "No Attribute in the row".
template <class Record, class ReadRow>
[[nodiscard]] DWORD ReadRequiredRowList(const XmlElement& group, Record*& head, const wchar_t* label,
                                        ReadRow readRow) {
  if (!group.FirstChild()) {
    ParserError(parser_lines::kNoAttributeInTheRow, label);
    return TM_ERR_XML_NO_ATTRIBUTES;
  }
  return ReadRowList(group, head, readRow);
}
