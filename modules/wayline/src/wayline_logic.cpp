// The tracking logic: the request, the points and the warnings of channel 9.
#include "tracking_message.h"
#include "wayline.h"

#include <modules/module_text.h>

#include <panelcore/language_resources.h>
#include <panelcore/model.h>
#include <panelwire/comm_protocol.h>

#include <algorithm>
#include <cmath>

namespace wayline {

namespace {

constexpr double kMilesPerKilometre = 0.621371192;

}  // namespace

// The view is made here and freed in the destructor, so ownView stays valid for the logic's whole
// life.
WaylineLogic::WaylineLogic(MMI::IMMIAppNotification* host) : ChannelLogic(host, kChannel) {
  ownView = new WaylineView(this);
  LoadForm(ownView, kTickMs);
}

WaylineLogic::~WaylineLogic() { delete ownView; }

void WaylineLogic::onInitialize() {
  startChannel();
}

void WaylineLogic::onNewState(MMI::STATE bits) {
  if (HasFlag(bits, MMI::STATE_STOP_GUI)) stopChannel();
}

LONG WaylineLogic::translateView(const MMI::LanguageResourceLoader& resources) {
  // The position in this table is the direction index the unit sends, clockwise from 0 for north:
  // a field of "2" picks East. Reordering the rows would show wrong directions.
  static const wchar_t* const kDirections[][2] = {{L"North", L"N"},     {L"NorthEast", L"NE"}, {L"East", L"E"},
                                                  {L"SouthEast", L"SE"}, {L"South", L"S"},     {L"SouthWest", L"SW"},
                                                  {L"West", L"W"},       {L"NorthWest", L"NW"}};
  // Cleared first, because a second call would otherwise append another eight names and let
  // indexes 8 to 15 through the range check.
  directionNames.clear();
  for (const auto& direction : kDirections) directionNames.push_back(resources.getText(direction[0], direction[1]));
  // Index 0 is the dashes, so the words start at 1: a status field of "3" shows Arrived.
  statusNames.assign(1, L"---");
  for (const wchar_t* status : {L"Far", L"Near", L"Arrived", L"Departed", L"Skipped"}) {
    statusNames.push_back(resources.getText(status, status));
  }
  checkPointWarning = resources.getText(L"CPWarning", L"");
  noEntryZoneWarning = resources.getText(L"NEZWarning", L"");
  return 0;
}

// Runs on each tick. While the status bit is missing nothing is sent and requestPending stays as
// it is, so a request still open goes out at the first tick after the bit returns.
void WaylineLogic::requestPoi() {
  if ((model->GetCMuxStatus() & kChannelStatusBit) == 0) {
    ownView->clearRows();
    return;
  }
  if (requestPending) SendCMuxByte(kChannel, kRequestPoints, 0);
}

void WaylineLogic::onChannelMessage(const TAVRIS::CMuxInfo& info) {
  const std::vector<std::wstring> fields = DecodeTrackingFields(info.pData, info.length);
  if (info.cmd == kPoint) {
    // The request counts as answered before the fields are looked at, so a point that onPoiUpdate
    // drops ends the asking too; a warning leaves it open.
    requestPending = false;
    onPoiUpdate(fields);
  } else if (info.cmd == kWarning) {
    onPoiWarning(fields);
  }
}

void WaylineLogic::onPoiUpdate(const std::vector<std::wstring>& fields) {
  if (fields.size() < 2) return;
  const int32_t kind = _wtol(fields[0].c_str());
  if (kind != kNoEntryZone && kind != kCheckPoint) {
    model->AddLog(GetAppName(), L"Invalid POI type=%d", kind - 1);
    return;
  }
  const int32_t number = std::max<int32_t>(_wtol(fields[1].c_str()), 0);
  std::wstring name = IntToWideString(number);
  // Negative means no distance, which formatDistance turns into dashes. With fewer than six fields
  // the defaults stand: "2,5" shows the name 5, "--- km" and a blank direction and status.
  double distance = -1.0;
  std::wstring direction, status;
  if (fields.size() >= 6) {
    // Number 0 stands alone, without the name in the third field: "1,0,Zone,5,1,2" shows just 0.
    if (number > 0) name += L" " + fields[2];
    if (!fields[3].empty()) distance = ParseDecimal(WideToNarrow(fields[3]));
    // Negative indexes count as too large.
    if (!fields[4].empty()) {
      const auto index = static_cast<uint32_t>(_wtol(fields[4].c_str()));
      if (index < directionNames.size()) direction = directionNames[index];
    }
    if (!fields[5].empty()) {
      const auto index = static_cast<uint32_t>(_wtol(fields[5].c_str()));
      if (index < statusNames.size()) status = statusNames[index];
    }
  }
  if (kind == kCheckPoint) {
    ownView->showCheckPoint(name, status, direction, formatDistance(distance));
  } else {
    ownView->showNoEntryZone(name, status, direction, formatDistance(distance));
  }
}

void WaylineLogic::onPoiWarning(const std::vector<std::wstring>& fields) {
  if (fields.size() < 2 || host == nullptr) return;
  const int32_t kind = _wtol(fields[0].c_str());
  // An unknown kind still gives a popup, headed by its number less one: "5,x" reads "4 x".
  std::wstring text = kind == kCheckPoint    ? checkPointWarning
                      : kind == kNoEntryZone ? noEntryZoneWarning
                                             : IntToWideString(kind - 1);
  text += L" " + fields[1];
  // No window: a button answer goes nowhere. The priority also files it
  // as a warning of this module.
  host->showPopup(MMI::WAYLINEID, static_cast<MMI::WarningMsgCategory>(0), static_cast<MMI::warningPriority>(2),
                  nullptr, L"\\popupWayline.png", ownView->getName(), text, static_cast<MMI::PostbagButtons>(0), 0, 0,
                  0, 10, static_cast<MMI::PostbagUrgent>(0));
}

std::wstring WaylineLogic::formatDistance(double kilometres) {
  const bool km = model->getKilometers();
  std::wstring text = L"---";
  if (kilometres >= 0) {
    // 12.34 km gives 123.4 + 0.5, cut to 123 tenths and shown as 12.3; in miles it is 7.668, so 77
    // tenths and 7.7.
    const double x = kilometres * (km ? 1.0 : kMilesPerKilometre);
    // Held below what a 64-bit count of tenths takes: a unit's absurd
    // distance shows large instead of overflowing.
    const auto tenths = static_cast<int64_t>(std::floor(std::min(x * 10 + 0.5, 1e15)));
    text = std::to_wstring(tenths / 10) + (model->getPoint() ? L"." : L",") + std::to_wstring(tenths % 10);
  }
  return text + (km ? L" km" : L" mi");
}

}  // namespace wayline
