// The remote-calibration merge into the parsed configuration.
#include "remote_calibration.h"

#include "configuration_texts.h"

#include <tqv/ids.h>

#include <platform/win32.h>

#include <cwchar>

using namespace configuration_texts;

namespace {

constexpr wchar_t kGprs[] = L"GPRS";

// The words are kept as delivered, not reduced to true or false. For contents, 0 switches off and
// 1 switches on, so a service word of 2 changes neither 8000 nor 8005; for service items
// everything but 1 means off.
struct Switches {
  DWORD tqvService;
  DWORD rtEventReporting;
  DWORD offboardArchive;
  DWORD extendedTrigger;
};

// Gathered over all GPRS media and service items together, so the summary may come from one medium
// and the events from another. An identifier counts whether it was found on or off.
struct Seen {
  bool summary = false;
  bool events = false;
  bool archive = false;
  bool trigger = false;
};

// Changes the list node itself, so the parsed configuration carries the new identifier from here
// on.
void Rewrite(MediumContent& content, LONG id, const wchar_t* line) {
  content.id = id;
  OutputDebugStringW(line);
}

// One content identifier of a GPRS medium, looked at once.
void MergeContent(MediumContent& content, const Switches& on, Seen& seen) {
  // The switch reads the identifier before any rewrite, so a content changes at most once per run:
  // an 8000 turned into 8005 does not reach the 8005 case.
  switch (content.id) {
    case kContentSummaryOn:
      seen.summary = true;
      if (on.tqvService == 0) Rewrite(content, kContentSummaryOff, kSummaryOff);
      break;
    case kContentEventsOn:
      seen.events = true;
      if (on.tqvService == 0) {
        Rewrite(content, kContentEventsOff, kEventsOffService);
      } else if (on.rtEventReporting == 0) {
        Rewrite(content, kContentEventsOff, kEventsOffReporting);
      }
      break;
    case kContentSummaryOff:
      seen.summary = true;
      if (on.tqvService == 1) Rewrite(content, kContentSummaryOn, kSummaryOn);
      break;
    case kContentEventsOff:
      seen.events = true;
      // Events go on only when the service is on as well: with the service
      // off an 8001 is switched off above, so an 8006 stays off too.
      if (on.tqvService == 1 && on.rtEventReporting == 1) Rewrite(content, kContentEventsOn, kEventsOn);
      break;
    default:
      break;
  }
}

// Items with other identifiers keep their value.
void MergeServiceItem(ServiceItem& item, const Switches& on, Seen& seen) {
  if (item.id == kServiceOffBoardArchive) {
    seen.archive = true;
    item.value = on.offboardArchive == 1 ? 1 : 0;
    OutputDebugStringW(on.offboardArchive == 1 ? kArchiveOn : kArchiveOff);
  } else if (item.id == kServiceVrqTrigger) {
    seen.trigger = true;
    item.value = on.extendedTrigger == 1 ? 1 : 0;
    OutputDebugStringW(on.extendedTrigger == 1 ? kExtendedTrigger : kBaseTrigger);
  }
}

}  // namespace

DWORD FillSettings(ParserRecords& records, const RemoteCalibrationRecord* calibration) {
  if (calibration == nullptr) return TM_ERR_MISSING_ARGUMENT;
  // The received word only selects the log line; the block is merged either way.
  OutputDebugStringW(calibration->received.Get() != 0 ? kMergeReceived : kMergeDefaults);
  const CalibrationBlock& block = calibration->block;
  const Switches on{block.words[kCalibrationTqvService].Get(), block.words[kCalibrationRtEventReporting].Get(),
                    block.words[kCalibrationOffboardArchive].Get(), block.words[kCalibrationExtendedTrigger].Get()};
  Seen seen;
  // The record that transmission points to is only the list's head; the media begin at its next.
  const TxRxMedium* first = records.transmission != nullptr ? records.transmission->next : nullptr;
  for (const TxRxMedium* medium = first; medium != nullptr; medium = medium->next) {
    // Exactly "GPRS": a media type that only begins like it is another medium.
    if (std::wcscmp(medium->mediaType, kGprs) != 0) continue;
    for (MediumContent* content = medium->contents; content != nullptr; content = content->next) {
      MergeContent(*content, on, seen);
    }
  }
  // Tested after the media loop, so contents are already rewritten when missing service items make
  // the merge answer an error.
  if (records.service.items == nullptr) return TM_ERR_MISSING_ARGUMENT;
  for (ServiceItem* item = records.service.items; item != nullptr; item = item->next) MergeServiceItem(*item, on, seen);
  return seen.summary && seen.events && seen.archive && seen.trigger ? TM_SUCCESS : TM_ERR_MISSING_ARGUMENT;
}
