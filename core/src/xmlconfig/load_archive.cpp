// HTTPArchive.xml: the back office's stored answer to the mission-archive
// request (outside input: the loader refuses files above the size limit).
#include <tqv/config_loaders.h>

#include "parser_rows.h"

namespace {

using namespace parser_lines;

// Both pairs carry the same code, so a caller cannot tell the two row failures apart by the return
// value; only the logged line differs.
constexpr RowRule kItemRow = {kAttributeElements, TM_ERR_XML_MISSING_ATTRIBUTE, kParameterAttributesValue,
                              TM_ERR_XML_MISSING_ATTRIBUTE};

// Never fails: an absent period and a text that matches neither keyword both count as the mission
// period.
LONG PeriodCode(const std::optional<std::wstring>& period) {
  if (!period) return kArchivePeriodMission;
  if (XmlIsKeyword(period->c_str(), L"LASTWEEK")) return kArchivePeriodLastWeek;
  if (XmlIsKeyword(period->c_str(), L"LASTMONTH")) return kArchivePeriodLastMonth;
  return kArchivePeriodMission;
}

// Expects a row that passed CheckRow, which covers distance, fuelScore and auxBrakeScore. The
// driver id belongs to the parent element and is repeated in every item; missionId, endtime and
// period are optional, and an absent missionId reads as 0.
void FillItem(const XmlElement& row, const std::wstring& driverId, ArchiveResponseItem* item) {
  CopyXmlText(item->driverId, driverId.c_str());
  item->fuelScore = XmlToInteger(AttributeText(row, L"fuelScore").c_str());
  item->distance = XmlToReal(AttributeText(row, L"distance").c_str());
  item->auxBrakeScore = XmlToInteger(AttributeText(row, L"auxBrakeScore").c_str());
  auto missionId = row.Attribute(L"missionId");
  item->missionId = missionId ? XmlToInteger(missionId->c_str()) : 0;
  auto endtime = row.Attribute(L"endtime");
  CopyXmlText(item->endtime, endtime ? endtime->c_str() : nullptr);
  item->period = PeriodCode(row.Attribute(L"period"));
}

DWORD ParseArchiveResponse(IXMLDOMDocument2* document, ArchiveResponseItem* first) {
  // Ends the list before the first check that can fail, so it can be walked after an early error
  // too.
  first->next = nullptr;
  XmlElement archive = XmlElement::RootOf(document).FirstChild();
  if (!archive) {
    ParserError(kRootElement, kLabelArchive);
    return TM_ERR_XML_BAD_ROOT;
  }
  if (!archive.ReadAttributes()) {
    ParserError(kRootElementNotValid, kLabelArchive);
    return TM_ERR_XML_BAD_ROOT;
  }
  auto driverId = archive.Attribute(L"driverId");
  if (!driverId) {
    ParserError(kParameterAttributesValue, kLabelArchive);
    return TM_ERR_XML_MISSING_ATTRIBUTE;
  }
  XmlElement row = archive.FirstChild();
  if (!row) {
    ParserError(kRootElement, kLabelArchive);
    return TM_ERR_XML_MISSING_CHILD;
  }
  ArchiveResponseItem* item = first;
  DWORD count = 0;
  for (;;) {
    // From the second row on, the node is already linked when its row is checked, so after an
    // error the last node may be unfilled. Use the items only after TM_SUCCESS.
    DWORD check = CheckRow(row, kItemRow, kLabelArchive, {L"distance", L"fuelScore", L"auxBrakeScore"});
    if (check != TM_SUCCESS) return check;
    ++count;
    FillItem(row, *driverId, item);
    row = row.NextSibling();
    // Testing for a next row before allocating keeps an empty node off the end of the list.
    if (!row) break;
    auto* following = NewConfigNode<ArchiveResponseItem>();
    if (following == nullptr) return TM_ERR_XML_INIT;
    item->next = following;
    item = following;
  }
  // Only the caller's first node gets the total, and only on success: three rows give the first
  // node plus two allocated ones, with count 3 in the first.
  first->count = count;
  return TM_SUCCESS;
}

}  // namespace

DWORD LoadArchiveResponse(const wchar_t* fileName, ArchiveResponseItem* first) {
  if (first == nullptr) return TM_ERR_MISSING_ARGUMENT;
  return LoadXmlFile(fileName, kDomLoadFailed, kLabelArchive,
                     [first](IXMLDOMDocument2* document) { return ParseArchiveResponse(document, first); });
}
