// The mission-archive answer for the HMI (function 47): the stored answer of
// the back office, read afresh at every call and turned into the caller's
// archive slots.
#include <tqv/parser_module.h>

#include "parser_texts.h"

#include <tqv/config_loaders.h>
#include <tqv/ids.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

using namespace parser_texts;

namespace {

void FillDriver(MissionArchiveItem& slot, const ArchiveResponseItem& item) {
  size_t length = wcsnlen(item.driverId, kXmlTextChars);
  // At most 49 characters: they always fit the slot's 160.
  (void)CopyToNarrow(slot.driverId, sizeof slot.driverId, item.driverId);
  slot.driverIdLength = static_cast<uint32_t>(length);
  slot.hasDriver = length > 0 ? 1 : 0;
}

void FillScores(MissionArchiveItem& slot, const ArchiveResponseItem& item) {
  slot.fuelScore = item.fuelScore;
  slot.auxBrakeScore = item.auxBrakeScore;
  slot.distance = item.distance;
}

void FillSummary(MissionArchiveItem& slot, uint8_t kind, const ArchiveResponseItem& item) {
  slot.kind = kind;
  std::memset(slot.reserved1, 0, sizeof slot.reserved1);
  FillScores(slot, item);
}

// "endtime" as digits: four of the year, two each of month, day, hour,
// minute and second. False when fewer than six numbers were read (those
// missing become 0); day of week and milliseconds are left alone.
bool ReadEndTime(const wchar_t* text, SYSTEMTIME* time) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int read = hu::ms_swscanf(text, L"%4d%2d%2d%2d%2d%2d", &year, &month, &day, &hour, &minute, &second);
  time->wYear = static_cast<WORD>(year);
  time->wMonth = static_cast<WORD>(month);
  time->wDay = static_cast<WORD>(day);
  time->wHour = static_cast<WORD>(hour);
  time->wMinute = static_cast<WORD>(minute);
  time->wSecond = static_cast<WORD>(second);
  return read == 6;
}

}  // namespace

DWORD ParserModule::FillArchiveResponse(ArchiveRequest* request) {
  std::lock_guard<std::mutex> lock(archiveLock_);
  DWORD read = ReadArchiveResponse();
  if (read != TM_SUCCESS || request == nullptr || request->slots == nullptr) {
    OutputDebugStringW(kArchiveNull);
    ReleaseArchiveResponse();
    return TM_ERR_NO_DATA;
  }
  DWORD answer = FillArchiveSlots(request);
  ReleaseArchiveResponse();  // the next call reads the file again
  return answer;
}

DWORD ParserModule::ReadArchiveResponse() {
  // The caller's thread may run COM in either model: the DOM serves both.
  HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  DWORD result = TM_ERR_XML_INIT;
  if (com == S_OK || com == S_FALSE || com == RPC_E_CHANGED_MODE) {
    result = LoadArchiveResponse(kArchiveResponseFile, records_.archiveResponse);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return result;
}

void ParserModule::ReleaseArchiveResponse() {
  FreeListAfter(records_.archiveResponse);
  *records_.archiveResponse = ArchiveResponseItem{};
}

DWORD ParserModule::FillArchiveSlots(ArchiveRequest* request) const {
  if (request->capacity == 0) return TM_ERR_MISSING_ARGUMENT;
  LONG maximum = 0;
  if (FillMaxSegmentArchive(&maximum) != TM_SUCCESS) {
    OutputDebugStringW(kArchiveNoMaximum);
    return TM_ERR_NO_DATA;
  }
  const ArchiveResponseItem* items = records_.archiveResponse;
  if (items->count == 0 || maximum <= 0) {
    OutputDebugStringW(kArchiveNoItem);
    return TM_ERR_NO_DATA;
  }
  // Never more slots than the caller's array holds.
  uint32_t slots = std::min(static_cast<uint32_t>(maximum), request->capacity);
  request->filled = std::min(slots, static_cast<uint32_t>(items->count));
  DWORD answer = TM_SUCCESS;
  bool lastWeek = false;
  bool lastMonth = false;
  const ArchiveResponseItem* item = items;
  for (uint32_t i = 0; i < request->filled && item != nullptr; ++i, item = item->next) {
    MissionArchiveItem& slot = request->slots[i];
    FillDriver(slot, *item);
    if (item->period == kArchivePeriodLastWeek) {
      FillSummary(slot, kArchiveKindLastWeek, *item);
      lastWeek = true;
    } else if (item->period == kArchivePeriodLastMonth) {
      FillSummary(slot, kArchiveKindLastMonth, *item);
      lastMonth = true;
    } else {
      slot.missionId = static_cast<uint32_t>(item->missionId);
      FillScores(slot, *item);
      if (!ReadEndTime(item->endtime, &slot.endTime)) answer = TM_ERR_ARCHIVE_ENDTIME;
    }
  }
  // A full list keeps its last two slots for the summaries, wherever the
  // answer lists them.
  if (!(lastWeek && lastMonth) && request->filled == slots && slots >= 2) {
    for (item = items; item != nullptr; item = item->next) {
      if (item->period == kArchivePeriodLastWeek) FillSummary(request->slots[slots - 2], kArchiveKindLastWeek, *item);
      if (item->period == kArchivePeriodLastMonth) FillSummary(request->slots[slots - 1], kArchiveKindLastMonth, *item);
    }
  }
  return answer;
}
