// The one-line XML header of a time-history file, written piece by piece.
#include <transmission/time_history.h>

#include "xml_text.h"

#include <tqv/ids.h>

#include <platform/files.h>
#include <platform/format.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

using transmission::XmlEscaped;

constexpr size_t kPieceChars = 500;
constexpr size_t kLongTextPieceChars = 7460;
constexpr wchar_t kSoftwareVersion[] = L"5.9.3.9";

constexpr const wchar_t* kBusTexts[] = {L"UNKNOWN", L"VDB", L"FMS", L"Quorl"};
constexpr const wchar_t* kByteOrderTexts[] = {L"UNKNOWN", L"I", L"M"};
constexpr const wchar_t* kValueTypeTexts[] = {L"UNKNOWN", L"Unsigned", L"Signed"};
constexpr const wchar_t* kDirectionTexts[] = {L"UNKNOWN", L"IN", L"OUT"};
constexpr const wchar_t* kGpsQuantityTexts[] = {L"GPS::UNKNOWN", L"GPS::Lat",    L"GPS::Lon",   L"GPS::UTC",
                                                L"GPS::Elev",    L"GPS::VSpeed", L"GPS::NSat",  L"GPS::HGDOP",
                                                L"GPS::VGDOP",   L"GPS::Heading", L"GPS::FixQ"};

// A code outside its table is written as an empty text.
template <size_t N>
const wchar_t* CodeText(const wchar_t* const (&table)[N], LONG code) {
  return code >= 0 && static_cast<size_t>(code) < N ? table[code] : L"";
}

const wchar_t* GpsQuantityText(LONG code) {
  return code >= 1 && code <= 10 ? kGpsQuantityTexts[code] : kGpsQuantityTexts[0];
}

// An odometer as the unsigned 32-bit number the header prints: the fraction
// dropped, clamped to the range, NaN as 0.
DWORD OdometerValue(double value) {
  if (std::isnan(value) || value <= 0.0) return 0;
  if (value >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<DWORD>(value);
}

std::wstring TimeText(const SYSTEMTIME& time) {
  return hu::ms_wformat(L"%d%02d%02d%02d%02d%02d", time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute,
                        time.wSecond);
}

// Formats pieces into a bounded buffer (cutting what does not fit) and
// writes each as ANSI text, flushed; a piece that writes nothing fails the
// header.
class PieceWriter {
 public:
  explicit PieceWriter(FILE* file) : m_file(file) {}

  void Write(size_t capacity, const wchar_t* format, ...) {
    std::vector<wchar_t> buffer(capacity);
    va_list args;
    va_start(args, format);
    (void)hu::ms_vsnwprintf(buffer.data(), capacity, format, args);
    va_end(args);
    const int written = hu::ms_fwprintf(m_file, L"%s", buffer.data());
    std::fflush(m_file);
    if (written <= 0) m_result = TM_ERR_HISTORY_HEADER_WRITE;
  }
  template <typename... Args>
  void Piece(const wchar_t* format, Args... args) {
    Write(kPieceChars, format, args...);
  }
  DWORD Result() const { return m_result; }

 private:
  FILE* m_file;
  DWORD m_result = TM_SUCCESS;
};

void WriteCanSignal(PieceWriter& out, const CanSignalDefinition& d) {
  out.Piece(L"<Signal msgid=\"%08X\" idd=\"%s\" id=\"%d\" busType=\"%s\" startbit=\"%d\" length=\"%d\" "
            L"msgLength=\"%d\" cycletime=\"%d\" byteorder=\"%s\" unit=\"%s\" valuetype=\"%s\" factor=\"%f\" "
            L"offset=\"%f\" min=\"%f\" max=\"%f\" direction=\"%s\"/>",
            d.msgid, XmlEscaped(d.idd).c_str(), d.id, CodeText(kBusTexts, d.busType), d.startbit, d.length,
            d.msgLength, d.cycletime, CodeText(kByteOrderTexts, d.byteorder), XmlEscaped(d.unit).c_str(),
            CodeText(kValueTypeTexts, d.valuetype), d.factor, d.offset, d.min, d.max,
            CodeText(kDirectionTexts, d.direction));
}

// The missing blank before multipacket is what the back office reads.
void WriteCanMessage(PieceWriter& out, const CanMessageDefinition& d) {
  out.Piece(L"<Signal msgid=\"%08X\" idd=\"%s\" id=\"%d\" busType=\"%s\" msgLength=\"%d\" direction=\"%s\""
            L"multipacket=\"%d\"/>",
            d.msgid, XmlEscaped(d.idd).c_str(), d.id, CodeText(kBusTexts, d.busType), d.msgLength,
            CodeText(kDirectionTexts, d.direction), d.multipacket);
}

void WriteGpsSignal(PieceWriter& out, const GpsSignalDefinition& d) {
  out.Piece(L"<Signal msgid=\"%08X\" idd=\"%s\" id=\"%d\" busType=\"%s\" msgLength=\"%d\" length=\"%d\" "
            L"cycletime=\"%d\" byteorder=\"%s\" valuetype=\"%s\" factor=\"%f\" offset=\"%f\" min=\"%f\" "
            L"max=\"%f\" direction=\"%s\"/>",
            d.msgid, GpsQuantityText(d.gpsKind), d.id, L"GPS", d.msgLength, d.length, d.cycletime,
            CodeText(kByteOrderTexts, d.byteorder), CodeText(kValueTypeTexts, d.valuetype), d.factor, d.offset,
            d.min, d.max, CodeText(kDirectionTexts, d.direction));
}

void WriteAuxSignal(PieceWriter& out, const AuxSignalDefinition& d) {
  out.Piece(L"<Signal msgid=\"%08X\" idd=\"%s\" id=\"%d\" busType=\"%s\" msgLength=\"%d\" cycletime=\"%d\" "
            L"byteorder=\"%s\" unit=\"%s\" valuetype=\"%s\" factor=\"%f\" offset=\"%f\" min=\"%f\" max=\"%f\" "
            L"direction=\"%s\"/>",
            d.msgid, XmlEscaped(d.idd).c_str(), d.id, XmlEscaped(d.busType).c_str(), d.msgLength, d.cycletime,
            CodeText(kByteOrderTexts, d.byteorder), XmlEscaped(d.unit).c_str(), CodeText(kValueTypeTexts, d.valuetype),
            d.factor, d.offset, d.min, d.max, CodeText(kDirectionTexts, d.direction));
}

template <typename Definition>
const Definition* FindDefinition(const Definition* table, LONG id) {
  for (; table != nullptr; table = table->next) {
    if (table->id == id) return table;
  }
  return nullptr;
}

void WriteSignal(PieceWriter& out, const SampledSignalLists* lists, LONG id) {
  if (lists == nullptr) return;
  if (id >= 1 && id <= 100) {
    if (const auto* d = FindDefinition(lists->signals, id)) WriteCanSignal(out, *d);
  } else if (id >= 101 && id <= 150) {
    if (const auto* d = FindDefinition(lists->messages, id)) WriteCanMessage(out, *d);
  } else if (id >= 151 && id <= 200) {
    if (const auto* d = FindDefinition(lists->gpsSignals, id)) WriteGpsSignal(out, *d);
  } else if (id >= 201 && id <= 300) {
    if (const auto* d = FindDefinition(lists->auxSignals, id)) WriteAuxSignal(out, *d);
  }
}

void WriteThAttributes(PieceWriter& out, const TimeHistoryHeaderData& h, DWORD missionId, DWORD programId) {
  const std::wstring partial = hu::ms_wformat(L"%d", h.partial);
  const std::wstring part = hu::ms_wformat(L"%d", h.part);
  const std::wstring driver = h.driverId[0] != L'\0' ? XmlEscaped(h.driverId) : std::wstring(L"0");
  out.Piece(L"start=\"%s\" gmt=\"%s\" gps=\"%d\" x=\"%f\" y=\"%f\" a=\"%f\" h=\"%f\" odometerAtStart=\"%d\" "
            L"odometer=\"%d\" fuelAtStart=\"%f\" fuelAtEnd=\"%f\" missionId=\"%d\" progId=\"%d\" partial=\"%s\" "
            L"part=\"%s\" driverId=\"%s\" onboardEvents=\"%d\">",
            TimeText(h.startTime).c_str(), TimeText(h.gmtTime).c_str(), h.gpsStatus, h.x, h.y, h.a, h.h,
            OdometerValue(h.odometerAtStart), OdometerValue(h.odometer), h.fuelAtStart, h.fuelAtEnd, missionId,
            programId, partial.c_str(), part.c_str(), driver.c_str(), h.onboardEvents);
}

void WriteParameters(PieceWriter& out, const TimeHistorySettings& config) {
  out.Piece(L"<VehicleParams>");
  for (const VehicleParameter* p = config.vehicle; p != nullptr; p = p->next) {
    out.Piece(L"<prm idd=\"%s\" id=\"%d\">%f</prm>", XmlEscaped(p->idd).c_str(), p->id,
              static_cast<double>(p->value));
  }
  for (const TauParameter* p = config.tauParameters; p != nullptr; p = p->next) {
    out.Piece(L"<prm idd=\"%s\" id=\"%d\">%s</prm>", XmlEscaped(p->idd).c_str(), p->id, XmlEscaped(p->text).c_str());
  }
  for (const PQMTable* p = config.engineMaps; p != nullptr; p = p->next) {
    out.Write(kLongTextPieceChars, L"<prm idd=\"%s\" id=\"%d\">%s</prm>", XmlEscaped(p->idd).c_str(), p->id,
              XmlEscaped(p->text).c_str());
  }
  out.Piece(L"</VehicleParams>");
}

}  // namespace

DWORD WriteHeaderXml(const wchar_t* path, const TimeHistorySettings& config, TimeHistoryHeaderData* header,
                     DWORD fragment, DWORD lastFragment, DWORD /*instance*/, DWORD missionId, DWORD programId) {
  FILE* file = hu::fopen(path, "w");
  if (file == nullptr) return TM_ERR_HISTORY_HEADER_WRITE;
  header->partial = lastFragment != 0 ? 0 : 1;
  header->part = lastFragment != 0 && fragment < 2 ? 1 : fragment;

  PieceWriter out(file);
  out.Piece(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  out.Piece(L"%s deviceId=\"%s\" swVer=\"%s\">",
            L"<FCCP xsi:noNamespaceSchemaLocation=\"..\\schemas\\THServerData.xsd\" "
            L"xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" ver=\"2.0\"",
            XmlEscaped(header->deviceId).c_str(), kSoftwareVersion);
  out.Piece(L"<th-set><th ");
  WriteThAttributes(out, *header, missionId, programId);
  WriteParameters(out, config);
  out.Piece(L"<THConfig instanceName=\"%s\">", XmlEscaped(config.name).c_str());
  for (const SamplingItem* item = config.sampling; item != nullptr; item = item->next) {
    WriteSignal(out, config.signals, item->id);
  }
  out.Piece(L"</THConfig></th></th-set></FCCP>");
  std::fclose(file);
  return out.Result();
}
