// The tracking page: one row for the check point, one for the zone.
#include "wayline.h"

#include <panelcore/language_resources.h>

namespace wayline {

namespace {

// Both tables follow the order of showRow's parameters: name, status, direction, distance. Another
// order still compiles but puts texts into the wrong blocks.
constexpr const wchar_t* kCheckPointRow[4] = {L"txtCheckPoint", L"txtCPStatus", L"txtCPDir", L"txtCPDistance"};
constexpr const wchar_t* kNoEntryZoneRow[4] = {L"txtNoEntryZone", L"txtNEZStatus", L"txtNEZDir", L"txtNEZDistance"};
constexpr wchar_t kZoneLabel[] = L"lblNoEntryZone";
constexpr float kLabelStartSize = 32.0f;
constexpr float kLabelWidth = 280.0f;

}  // namespace

WaylineView::WaylineView(WaylineLogic* logic) : BaseView(MMI::WAYLINEID, 101, L"Wayline", logic) {}

LONG WaylineView::translateView(const MMI::LanguageResourceLoader& resources) {
  fitTextBlockFontSize(kZoneLabel, resources.getText(kZoneLabel, L""), kLabelStartSize, kLabelWidth);
  return 0;
}

// Writes all four blocks each time, so an empty argument wipes what an earlier point left there.
void WaylineView::showRow(const wchar_t* const names[4], const std::wstring& name, const std::wstring& status,
                          const std::wstring& direction, const std::wstring& distance) {
  setTextBlockText(names[0], name);
  setTextBlockText(names[1], status);
  setTextBlockText(names[2], direction);
  setTextBlockText(names[3], distance);
}

void WaylineView::showCheckPoint(const std::wstring& name, const std::wstring& status, const std::wstring& direction,
                                 const std::wstring& distance) {
  showRow(kCheckPointRow, name, status, direction, distance);
  // Text is on the page again, so the next clearRows has to write.
  cleared = false;
}

void WaylineView::showNoEntryZone(const std::wstring& name, const std::wstring& status, const std::wstring& direction,
                                  const std::wstring& distance) {
  showRow(kNoEntryZoneRow, name, status, direction, distance);
  cleared = false;
}

// Called on every tick while the channel is down; the flag lets only the first call write. It
// starts false, so a page that never had a point gets its dashes too. The distance carries no unit
// here, unlike the "--- km" of formatDistance.
void WaylineView::clearRows() {
  if (cleared) return;
  showRow(kCheckPointRow, L"", L"", L"", L"---");
  showRow(kNoEntryZoneRow, L"", L"", L"", L"---");
  cleared = true;
}

}  // namespace wayline
