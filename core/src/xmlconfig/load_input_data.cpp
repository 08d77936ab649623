// InputDataConfig.xml: the CAN signal table. Four groups taken by position
// under the root (bus signals, bus messages, GPS items, auxiliary signals),
// every child of a group one row; the lines of a failing row depend on the
// group and, for GPS and auxiliary rows, on whether it is the first.
#include <tqv/config_loaders.h>

#include "parser_rows.h"

#include <optional>

namespace {

using namespace parser_lines;

constexpr wchar_t kInvalidAttributeSignals[] = L"%s Invalid Attribute Signals %s\r\n";
constexpr wchar_t kInvalidAttributeSignal[] = L"%s Invalid Attribute Signal %s\r\n";
constexpr wchar_t kInvalidAttributeMessage[] = L"%s Invalid Attribute Message %s\r\n";
constexpr wchar_t kInvalidAttribute[] = L"%s Invalid Attribute %s\r\n";
constexpr wchar_t kInvalidAttributeGps[] = L"%s Invalid Attribute GPS %s\r\n";

// Signal and message rows, and the first GPS row.
constexpr RowRule kLeadingRow = {kNoAttributeInTheRow, TM_ERR_XML_NO_ATTRIBUTES, kAttributeNotFound,
                                 TM_ERR_XML_MISSING_ATTRIBUTE};
// Later GPS rows and every auxiliary row: the two lines swap.
constexpr RowRule kTrailingRow = {kAttributeNotFound, TM_ERR_XML_NO_ATTRIBUTES, kNoAttributeInTheRow,
                                  TM_ERR_XML_MISSING_ATTRIBUTE};

struct Keyword {
  const wchar_t* text;
  LONG code;
};
constexpr Keyword kBusTypes[] = {{L"VDB", kBusTypeVdb}, {L"FMS", kBusTypeFms}, {L"Quorl", kBusTypeQuorl}};
constexpr Keyword kByteOrders[] = {{L"I", kByteOrderIntel},
                                   {L"Intel", kByteOrderIntel},
                                   {L"M", kByteOrderMotorola},
                                   {L"Motorola", kByteOrderMotorola}};
constexpr Keyword kValueTypes[] = {{L"U", kValueTypeUnsigned},
                                   {L"Unsigned", kValueTypeUnsigned},
                                   {L"S", kValueTypeSigned},
                                   {L"Signed", kValueTypeSigned}};
constexpr Keyword kDirections[] = {{L"IN", kDirectionIn}, {L"OUT", kDirectionOut}};
constexpr Keyword kGpsItems[] = {
    {L"GPS::Lat", kGpsLat},         {L"GPS::Lon", kGpsLon},   {L"GPS::UTC", kGpsUtc},     {L"GPS::Elev", kGpsElev},
    {L"GPS::VSpeed", kGpsVSpeed},   {L"GPS::NSat", kGpsNSat}, {L"GPS::HGDOP", kGpsHGDOP}, {L"GPS::VGDOP", kGpsVGDOP},
    {L"GPS::Heading", kGpsHeading}, {L"GPS::FixQ", kGpsFixQ},
};

// The attribute's code in `table` (exact case); none when the attribute is
// absent or its text is not in the table.
template <size_t N>
std::optional<LONG> KeywordAttribute(const XmlElement& row, const wchar_t* name, const Keyword (&table)[N]) {
  std::wstring text = AttributeText(row, name);
  for (const Keyword& keyword : table) {
    if (XmlIsKeyword(text.c_str(), keyword.text)) return keyword.code;
  }
  return std::nullopt;
}

DWORD HexAttribute(const XmlElement& row, const wchar_t* name) { return XmlToHex(AttributeText(row, name).c_str()); }

template <size_t N>
void TextAttribute(wchar_t (&field)[N], const XmlElement& row, const wchar_t* name) {
  CopyXmlText(field, AttributeText(row, name).c_str());
}

DWORD Invalid(const wchar_t* line) {
  ParserError(line, kLabelInputData);
  return TM_ERR_XML_MISSING_ATTRIBUTE;
}

// What signal, GPS and auxiliary rows share: the message, number, length,
// cycle, coding, unit, scale and limits (0, empty or 0.0 when absent).
template <class Record>
void ReadValueFields(Record* record, const XmlElement& row) {
  record->msgid = HexAttribute(row, L"msgid");
  record->id = IntegerAttribute(row, L"id");
  record->msgLength = IntegerAttribute(row, L"msgLength");
  record->cycletime = IntegerAttribute(row, L"cycletime");
  record->byteorder = KeywordAttribute(row, L"byteorder", kByteOrders).value_or(0);
  TextAttribute(record->unit, row, L"unit");
  record->valuetype = KeywordAttribute(row, L"valuetype", kValueTypes).value_or(0);
  record->factor = RealAttribute(row, L"factor");
  record->offset = RealAttribute(row, L"offset");
  record->min = RealAttribute(row, L"min");
  record->max = RealAttribute(row, L"max");
}

DWORD ReadSignalRow(XmlElement& row, bool first, CanSignalDefinition*& out) {
  DWORD check = CheckRow(row, kLeadingRow, kLabelInputData,
                         {L"msgid", L"idd", L"id", L"busType", L"startbit", L"length", L"msgLength", L"cycletime",
                          L"byteorder", L"valuetype", L"factor", L"offset", L"min", L"max", L"direction"});
  if (check != TM_SUCCESS) return check;
  std::optional<LONG> busType = KeywordAttribute(row, L"busType", kBusTypes);
  std::optional<LONG> direction = KeywordAttribute(row, L"direction", kDirections);
  if (!busType || !direction) return Invalid(first ? kInvalidAttributeSignals : kInvalidAttributeSignal);
  auto* signal = NewConfigNode<CanSignalDefinition>();
  if (signal == nullptr) return TM_ERR_XML_INIT;
  ReadValueFields(signal, row);
  TextAttribute(signal->idd, row, L"idd");
  signal->busType = *busType;
  signal->startbit = IntegerAttribute(row, L"startbit");
  signal->length = IntegerAttribute(row, L"length");
  signal->direction = *direction;
  out = signal;
  return TM_SUCCESS;
}

DWORD ReadMessageRow(XmlElement& row, bool, CanMessageDefinition*& out) {
  DWORD check =
      CheckRow(row, kLeadingRow, kLabelInputData, {L"msgid", L"id", L"idd", L"busType", L"msgLength", L"multipacket"});
  if (check != TM_SUCCESS) return check;
  std::optional<LONG> direction = 0;
  if (row.Attribute(L"direction")) direction = KeywordAttribute(row, L"direction", kDirections);
  if (!direction) return Invalid(kInvalidAttributeMessage);
  std::optional<LONG> busType = KeywordAttribute(row, L"busType", kBusTypes);
  if (!busType) return Invalid(kInvalidAttribute);
  auto* message = NewConfigNode<CanMessageDefinition>();
  if (message == nullptr) return TM_ERR_XML_INIT;
  message->msgid = HexAttribute(row, L"msgid");
  message->id = IntegerAttribute(row, L"id");
  TextAttribute(message->idd, row, L"idd");
  message->busType = *busType;
  message->direction = *direction;
  message->msgLength = IntegerAttribute(row, L"msgLength");
  message->multipacket = IntegerAttribute(row, L"multipacket");
  // The packet count only means something for a multi-packet message.
  message->packet = message->multipacket == 1 ? IntegerAttribute(row, L"packet") : 0;
  out = message;
  return TM_SUCCESS;
}

// GPS and auxiliary rows keep any busType text and take an unknown
// direction as none.
template <class Record>
void ReadLooseValueRow(Record* record, const XmlElement& row) {
  ReadValueFields(record, row);
  TextAttribute(record->busType, row, L"busType");
  record->direction = KeywordAttribute(row, L"direction", kDirections).value_or(0);
}

DWORD ReadGpsRow(XmlElement& row, bool first, GpsSignalDefinition*& out) {
  DWORD check = CheckRow(row, first ? kLeadingRow : kTrailingRow, kLabelInputData,
                         {L"msgid", L"id", L"idd", L"valuetype", L"msgLength"});
  if (check != TM_SUCCESS) return check;
  std::optional<LONG> kind = KeywordAttribute(row, L"idd", kGpsItems);
  if (!kind) return Invalid(kInvalidAttributeGps);
  auto* gps = NewConfigNode<GpsSignalDefinition>();
  if (gps == nullptr) return TM_ERR_XML_INIT;
  ReadLooseValueRow(gps, row);
  gps->gpsKind = *kind;
  gps->length = IntegerAttribute(row, L"length");
  out = gps;
  return TM_SUCCESS;
}

DWORD ReadAuxRow(XmlElement& row, bool first, AuxSignalDefinition*& out) {
  // A first row without attributes is left out; the rows after it form the list.
  if (first && !row.ReadAttributes()) return TM_SUCCESS;
  DWORD check = CheckRow(row, kTrailingRow, kLabelInputData, {L"msgid", L"id", L"idd", L"valuetype", L"msgLength"});
  if (check != TM_SUCCESS) return check;
  auto* aux = NewConfigNode<AuxSignalDefinition>();
  if (aux == nullptr) return TM_ERR_XML_INIT;
  ReadLooseValueRow(aux, row);
  TextAttribute(aux->idd, row, L"idd");
  out = aux;
  return TM_SUCCESS;
}

// A group that must be there and hold at least one row.
template <class Record, class ReadRow>
DWORD ReadRequiredGroup(const XmlElement& group, Record*& head, ReadRow readRow) {
  if (!group) {
    ParserError(kGetChild, kLabelInputData);
    return TM_ERR_XML_MISSING_CHILD;
  }
  return ReadRequiredRowList(group, head, kLabelInputData, readRow);
}

DWORD ParseInputDataConfig(IXMLDOMDocument2* document, InputDataConfigContent* content) {
  XmlElement group = XmlElement::RootOf(document).FirstChild();
  DWORD result = ReadRequiredGroup(group, content->signals, ReadSignalRow);
  if (result != TM_SUCCESS) return result;
  group = group.NextSibling();
  result = ReadRequiredGroup(group, content->messages, ReadMessageRow);
  if (result != TM_SUCCESS) return result;
  group = group.NextSibling();
  result = ReadRequiredGroup(group, content->gpsSignals, ReadGpsRow);
  if (result != TM_SUCCESS) return result;
  group = group.NextSibling();
  if (!group) {
    content->auxSignals = nullptr;
    return TM_SUCCESS;
  }
  return ReadRowList(group, content->auxSignals, ReadAuxRow);
}

}  // namespace

DWORD LoadInputDataConfig(const wchar_t* fileName, InputDataConfigContent* content) {
  if (content == nullptr) return TM_ERR_MISSING_ARGUMENT;
  return LoadXmlFile(fileName, kDomLoadFailedInputData, kLabelInputData,
                     [content](IXMLDOMDocument2* document) { return ParseInputDataConfig(document, content); });
}
