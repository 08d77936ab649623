// TQVInfoConfig.xml: the driving-style information. Four groups taken by
// position under the root (summary scores, popup parameters, a third group
// and the branch group); each group element's settings are copied into
// every record of the group, and a group element without paramsType
// carries on the text of the group before it.
#include <tqv/config_loaders.h>

#include "parser_rows.h"

#include <string>

namespace {

using namespace parser_lines;

constexpr wchar_t kGetChildForSummary[] = L"%s Get Child for Summary is Null%s\r\n";
constexpr wchar_t kGetBranchElement[] = L"%s Get Branch element %s\r\n";

constexpr RowRule kInfoRow = {kNoAttributeInTheRow, TM_ERR_XML_NO_ATTRIBUTES, kAttributeNotFound,
                              TM_ERR_XML_MISSING_ATTRIBUTE};

// The settings of the group being read; paramsType lives on from group to
// group.
struct GroupSettings {
  std::wstring paramsType;
  LONG time = 0;  // onScreenReportTime or repetitionTime
};

// The summary and parameter groups read both settings when their element
// has an attribute at all (a missing one reads as empty or 0).
void ReadTimedGroup(XmlElement& group, const wchar_t* timeName, GroupSettings& settings) {
  settings.time = 0;
  if (!group.ReadAttributes()) return;
  settings.paramsType = AttributeText(group, L"paramsType");
  settings.time = IntegerAttribute(group, timeName);
}

// The third and branch groups read paramsType only.
void ReadValueGroup(XmlElement& group, GroupSettings& settings) {
  if (!group.ReadAttributes()) return;
  if (auto paramsType = group.Attribute(L"paramsType")) settings.paramsType = *paramsType;
}

DWORD MissingGroup(const wchar_t* line) {
  ParserError(line, kLabelInfo);
  return TM_ERR_XML_MISSING_CHILD;
}

// A new record with the row's name and number and the group's paramsType;
// null when it cannot be allocated.
template <class Record>
Record* NewInfoItem(const XmlElement& row, const GroupSettings& settings) {
  auto* item = NewConfigNode<Record>();
  if (item == nullptr) return nullptr;
  CopyXmlText(item->idd, AttributeText(row, L"idd").c_str());
  item->id = IntegerAttribute(row, L"id");
  CopyXmlText(item->paramsType, settings.paramsType.c_str());
  return item;
}

// Row readers of the groups, each copying the group's settings.
auto SummaryRow(const GroupSettings& settings) {
  return [&settings](XmlElement& row, bool, InfoSummaryItem*& out) -> DWORD {
    DWORD check = CheckRow(row, kInfoRow, kLabelInfo, {L"idd", L"id"});
    if (check != TM_SUCCESS) return check;
    auto* item = NewInfoItem<InfoSummaryItem>(row, settings);
    if (item == nullptr) return TM_ERR_XML_INIT;
    item->onScreenReportTime = settings.time;
    out = item;
    return TM_SUCCESS;
  };
}

auto ParameterRow(const GroupSettings& settings) {
  return [&settings](XmlElement& row, bool, InfoParameterItem*& out) -> DWORD {
    DWORD check = CheckRow(row, kInfoRow, kLabelInfo, {L"idd", L"id"});
    if (check != TM_SUCCESS) return check;
    for (const wchar_t* name : {L"dllValueId", L"popupId", L"value"}) {
      if (!row.Attribute(name)) {
        ParserError(kParametersAttribute, kLabelInfo);
        return TM_ERR_XML_MISSING_ATTRIBUTE;
      }
    }
    auto* item = NewInfoItem<InfoParameterItem>(row, settings);
    if (item == nullptr) return TM_ERR_XML_INIT;
    item->dllValueId = IntegerAttribute(row, L"dllValueId");
    item->popupId = IntegerAttribute(row, L"popupId");
    item->value = IntegerAttribute(row, L"value");
    item->repetitionTime = settings.time;
    out = item;
    return TM_SUCCESS;
  };
}

auto ValueRow(const GroupSettings& settings) {
  return [&settings](XmlElement& row, bool, InfoValueItem*& out) -> DWORD {
    DWORD check = CheckRow(row, kInfoRow, kLabelInfo, {L"idd", L"id", L"info"});
    if (check != TM_SUCCESS) return check;
    auto* item = NewInfoItem<InfoValueItem>(row, settings);
    if (item == nullptr) return TM_ERR_XML_INIT;
    item->info = IntegerAttribute(row, L"info");
    out = item;
    return TM_SUCCESS;
  };
}

DWORD ParseInfoConfig(IXMLDOMDocument2* document, InfoConfigContent* content) {
  GroupSettings settings;
  XmlElement group = XmlElement::RootOf(document).FirstChild();
  if (!group) return MissingGroup(kGetChildForSummary);
  ReadTimedGroup(group, L"onScreenReportTime", settings);
  DWORD result = ReadRequiredRowList(group, content->summaryItems, kLabelInfo, SummaryRow(settings));
  if (result != TM_SUCCESS) return result;

  group = group.NextSibling();
  if (!group) return MissingGroup(kGetChild);
  ReadTimedGroup(group, L"repetitionTime", settings);
  result = ReadRequiredRowList(group, content->parameterItems, kLabelInfo, ParameterRow(settings));
  if (result != TM_SUCCESS) return result;

  group = group.NextSibling();
  if (!group) return MissingGroup(kGetChild);
  ReadValueGroup(group, settings);
  result = ReadRequiredRowList(group, content->valueItems, kLabelInfo, ValueRow(settings));
  if (result != TM_SUCCESS) return result;

  group = group.NextSibling();
  if (!group) return MissingGroup(kGetBranchElement);
  ReadValueGroup(group, settings);
  // Only the branch group may be empty.
  return ReadRowList(group, content->branchItems, ValueRow(settings));
}

}  // namespace

DWORD LoadInfoConfig(const wchar_t* fileName, InfoConfigContent* content) {
  if (content == nullptr) return TM_ERR_MISSING_ARGUMENT;
  return LoadXmlFile(fileName, kDomLoadFailed, kLabelInfo,
                     [content](IXMLDOMDocument2* document) { return ParseInfoConfig(document, content); });
}
