// The mission archive store: the newest missions of the logged-in driver,
// kept in "\tmp\MissionArchive\MArc.bin", the identifier of the driver
// logged in, kept in "\tmp\MissionArchive\LoggedDriverID.bin", and the
// display list that joins archived missions with the items and period
// summaries downloaded from the back office.
//
// The one instance belongs to the HMI's presenter, which constructs it,
// loads and saves it and reads its lists. The store has no lock: its owner
// calls it from the HMI's threads, one call at a time.
#pragma once

#include <platform/types.h>

#include <tqv/config_records.h>
#include <tqv/record_files.h>

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr wchar_t kMissionArchiveFolder[] = L"\\tmp\\MissionArchive";
inline constexpr wchar_t kMissionArchiveFile[] = L"\\tmp\\MissionArchive\\MArc.bin";
inline constexpr wchar_t kLoggedDriverFile[] = L"\\tmp\\MissionArchive\\LoggedDriverID.bin";

inline constexpr size_t kArchiveCapacity = 100;       // archive items held at most
inline constexpr size_t kDownloadedCapacity = 50;     // downloaded items held at most
inline constexpr size_t kDisplayListCapacity = 150;   // items of the display list

// "MArc.bin": this header, then the items (MissionArchiveItem), newest first.
inline constexpr wchar_t kMissionArchiveMarker[] = L"_.-^-._MISSION_ARCHIVE_.-^-._";
struct MissionArchiveHeader {
  char16_t marker[kRecordMarkerUnits];  // 29 characters, zero-filled
  uint8_t reserved[2];
  LeU32 count;  // items that follow
  LeU32 crc;    // CRC-32 over count × 224 item bytes
};
static_assert(sizeof(MissionArchiveHeader) == 76);
static_assert(offsetof(MissionArchiveHeader, count) == 68);
static_assert(offsetof(MissionArchiveHeader, crc) == 72);

// "LoggedDriverID.bin", 296 bytes.
inline constexpr wchar_t kLoggedDriverHeaderMarker[] = L"_.-^-._DRIVER_ID_HEADER_.-^-._";
inline constexpr wchar_t kLoggedDriverFooterMarker[] = L"_.-^-._DRIVER_ID_FOOTER_.-^-._";
inline constexpr size_t kLoggedDriverMarkerUnits = 30;  // without terminator
struct LoggedDriverRecord {
  char16_t header[kLoggedDriverMarkerUnits];
  uint8_t reserved1[2];
  char driverId[kArchiveDriverIdChars + 1];  // 8-bit characters, zero-filled
  uint8_t reserved2[1];
  LeU32 driverIdLength;
  char16_t footer[kLoggedDriverMarkerUnits];
  uint8_t reserved3[4];
  LeU32 crc;  // CRC-32 of bytes 0 to 291
};
static_assert(sizeof(LoggedDriverRecord) == 296);
static_assert(offsetof(LoggedDriverRecord, driverId) == 62);
static_assert(offsetof(LoggedDriverRecord, driverIdLength) == 224);
static_assert(offsetof(LoggedDriverRecord, footer) == 228);
static_assert(offsetof(LoggedDriverRecord, crc) == 292);

// Modes of PrepareItemList.
inline constexpr DWORD ARCHIVE_LIST_OWN_MISSIONS = 1;
inline constexpr DWORD ARCHIVE_LIST_COMBINED = 2;

class TQV_MissionArchive {
 public:
  // saveSetting not 0: the file is rewritten after every added item.
  // placementSetting 1: period summaries before the downloaded items in the
  // combined list, else after them. summaryOrderSetting 1: last week before
  // last month, else the other way round. Ensures the archive folder.
  TQV_MissionArchive(DWORD saveSetting, DWORD placementSetting, DWORD summaryOrderSetting);
  ~TQV_MissionArchive();
  TQV_MissionArchive(const TQV_MissionArchive&) = delete;
  TQV_MissionArchive& operator=(const TQV_MissionArchive&) = delete;

  // Frees the item areas; every operation afterwards finds no room.
  void ReleaseBuffers();

  // 0 is ignored (answer 0); a larger count than the areas hold becomes
  // their capacity. 1 otherwise.
  BOOL SetMaxItems(DWORD count);
  // Loads "MArc.bin" when its marker, size and checksum hold; keeps the
  // newest maximum items. 1 when items were loaded; a missing file sets
  // `missing`, an empty one `empty` (each may be null).
  BOOL LoadArchive(BOOL* empty, BOOL* missing);
  // Replaces "MArc.bin" in one step; 1 when the whole file was written.
  BOOL SaveArchive();
  // Stamps the item with the logged driver and puts it in front; 1 when added.
  BOOL AddMissionItem(MissionArchiveItem* item);
  // Records the logged-in driver (at most 160 characters); answers whether
  // a driver is logged afterwards.
  BOOL DriverID_SetLoggedInInfo(const char* driverId, DWORD length, BOOL* changed, BOOL* readFailure);
  bool IsLoggedDriverIDPresent() const;
  // Deletes "LoggedDriverID.bin" and forgets the driver; true when deleted.
  bool ResetLoggedDriverID();
  // Takes a downloaded answer of 1 to 50 items (missions and the two
  // period summaries); 0 refuses it and keeps the previous one.
  BOOL SetArchiveResponse(const MissionArchiveItem* items, DWORD count);
  // Fills the display list: mode 1 the logged driver's archived missions,
  // mode 2 this run's missions with the downloaded items and summaries.
  BOOL PrepareItemList(DWORD mode);
  // Copies as much of the display list as fits; `cut` tells it did not all fit.
  BOOL GetArchiveItems(MissionArchiveItem* buffer, DWORD capacity, DWORD* count, BOOL* cut);

 private:
  bool ReadLoggedDriver(LoggedDriverRecord* record) const;
  bool WriteLoggedDriver(const char* driverId, DWORD length);
  void InvalidArchive();
  void AppendSummaries(size_t* count);

  DWORD m_driverLogged = 0;
  LoggedDriverRecord m_loggedDriver{};
  DWORD m_placement;
  DWORD m_summaryOrder;
  DWORD m_save;
  std::vector<MissionArchiveItem> m_downloaded;
  size_t m_downloadedCount = 0;
  std::vector<MissionArchiveItem> m_archive;  // newest first
  size_t m_archiveCount = 0;
  size_t m_maxItems = kArchiveCapacity;
  MissionArchiveItem m_lastMonth{};
  bool m_lastMonthPresent = false;
  MissionArchiveItem m_lastWeek{};
  bool m_lastWeekPresent = false;
  std::vector<MissionArchiveItem> m_display;
  size_t m_displayCount = 0;
  size_t m_addedCount = 0;  // added since construction, at most the maximum
};
