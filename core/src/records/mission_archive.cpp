// The mission archive store: archive items in memory and in "MArc.bin", the
// logged driver in "LoggedDriverID.bin", and the display lists.
#include <tqv/mission_archive.h>

#include "record_io.h"

#include <platform/atomic_file.h>
#include <platform/win32.h>

#include <algorithm>
#include <cstring>

namespace {

// Keeps mission items newest first in memory and saves them to a checksummed file, with a second
// file for the logged driver. A driver has to be logged in through DriverID_SetLoggedInInfo before
// AddMissionItem, which stamps new items with that driver, and before PrepareItemList, which fills
// the display area from the archive, the downloaded answer and the two summaries. GetArchiveItems
// then copies out of that display area. Once ReleaseBuffers has emptied the areas, saving, adding,
// taking an answer and preparing a list are refused.
constexpr wchar_t kNoDriver[] = L"(TQV_MissionArchive) WARNING - No Driver ID information...MID #%d will be skipped...\r\n";
constexpr wchar_t kNotUnique[] =
    L"(TQV_MissionArchive) WARNING - MID #%d will be skipped due to Mission Archive Item Uniqueness requirement\r\n";
constexpr wchar_t kFirstRecord[] = L"(TQV_MissionArchive) INFO - First record added to the mission archive...MID #%d\r\n";
constexpr wchar_t kNewRecord[] = L"(TQV_MissionArchive) INFO - New record added to the mission archive...MID #%d\r\n";
constexpr wchar_t kTracing[] =
    L"(TQV_MissionArchive) INFO - Into DriverID_SetLoggedInInfo trying to trace the DriverID...\r\n";
constexpr wchar_t kDeserialized[] = L"(TQV_MissionArchive) INFO - DriverID successfully de-serialized...\r\n";
constexpr wchar_t kUnchanged[] =
    L"(TQV_MissionArchive) INFO - Pre-requisites for DriverID Logging missing, or the Driver ID did not changed.\r\n";
constexpr wchar_t kDriverUpdated[] = L"(TQV_MissionArchive) INFO - Driver ID information properly updated.\r\n";
constexpr wchar_t kDriverNotWritten[] =
    L"(TQV_MissionArchive) ERROR - An error occurred serializing Driver ID information...\r\n";
constexpr wchar_t kArchiveInvalid[] =
    L"(TQV_MissionArchive) ERROR - Mission archive file is not valid and was ignored...\r\n";

constexpr size_t kItemBytes = sizeof(MissionArchiveItem);
constexpr size_t kDriverMarkerBytes = kLoggedDriverMarkerUnits * sizeof(char16_t);

// Only for formats with a single %d, which the cast to int matches.
void Log(const wchar_t* format, uint32_t missionId) {
  OutputDebugStringW(hu::ms_wformat(format, static_cast<int>(missionId)).c_str());
}

// A driver marker: 30 UTF-16LE characters, no terminator.
void PlaceDriverMarker(char16_t (&field)[kLoggedDriverMarkerUnits], const wchar_t* text) {
  const std::vector<uint8_t> bytes = hu::ToUtf16LEBytes(text);
  // Clearing first leaves zeros after a short text, and a longer one is cut at 60 bytes; the
  // checksum covers the whole field.
  std::memset(field, 0, sizeof field);
  std::memcpy(field, bytes.data(), std::min(bytes.size(), kDriverMarkerBytes));
}

bool SameDriver(const MissionArchiveItem& item, const LoggedDriverRecord& driver) {
  // The length comes from a stored record, so it is capped before it bounds the comparison.
  // Lengths must match too: "AB" is not the driver "ABC".
  const uint32_t length = std::min<uint32_t>(driver.driverIdLength.Get(), kArchiveDriverIdChars);
  return item.driverIdLength == length && std::memcmp(item.driverId, driver.driverId, length) == 0;
}

// The folder is made when a search finds nothing there, or finds something
// that is not exactly a folder; a failure is not reported.
void EnsureArchiveFolder() {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(kMissionArchiveFolder, &found);
  bool folder = false;
  if (search != INVALID_HANDLE_VALUE) {
    // A folder with a further attribute bit, such as hidden, fails this equality; CreateDirectoryW
    // then fails on the existing name and changes nothing.
    folder = found.dwFileAttributes == FILE_ATTRIBUTE_DIRECTORY;
    FindClose(search);
  }
  if (!folder) CreateDirectoryW(kMissionArchiveFolder, nullptr);
}

}  // namespace

// The three areas get their full size here and are then written by index; separate counts tell how
// many leading items are valid. The archive file is not read here, so LoadArchive has to be called
// for that.
TQV_MissionArchive::TQV_MissionArchive(DWORD saveSetting, DWORD placementSetting, DWORD summaryOrderSetting)
    : m_placement(placementSetting),
      m_summaryOrder(summaryOrderSetting),
      m_save(saveSetting),
      m_downloaded(kDownloadedCapacity),
      m_archive(kArchiveCapacity),
      m_display(kDisplayListCapacity) {
  EnsureArchiveFolder();
}

TQV_MissionArchive::~TQV_MissionArchive() { ReleaseBuffers(); }

void TQV_MissionArchive::ReleaseBuffers() {
  // Swapping with an empty vector gives the memory back, which clear() need not do. The empty()
  // tests in the other methods recognise this state.
  for (auto* area : {&m_downloaded, &m_archive, &m_display}) std::vector<MissionArchiveItem>().swap(*area);
  m_downloadedCount = m_archiveCount = m_displayCount = m_addedCount = 0;
}

BOOL TQV_MissionArchive::SetMaxItems(DWORD count) {
  // Zero would make `m_maxItems - 1` in AddMissionItem wrap around. A lower maximum does not
  // shorten the archive at once; the next added mission does.
  if (count == 0) return FALSE;
  // The areas hold kArchiveCapacity items: a larger maximum would overrun them.
  m_maxItems = std::min<size_t>(count, kArchiveCapacity);
  return TRUE;
}

// ---- the archive file -------------------------------------------------------------------------------

BOOL TQV_MissionArchive::SaveArchive() {
  // Released areas hold nothing to save: the file on disk stays as it is.
  if (m_archive.empty()) return FALSE;
  const size_t count = std::min(m_archiveCount, m_archive.size());
  MissionArchiveHeader header{};
  PlaceRecordMarker(header.marker, kMissionArchiveMarker);
  header.count.Set(static_cast<uint32_t>(count));
  // The checksum covers the items alone, not the marker or the count, and LoadArchive runs over
  // the same bytes.
  header.crc.Set(Crc32Compute(m_archive.data(), count * kItemBytes));
  // One step replaces the file: a failed save leaves the previous one.
  hu::AtomicFile file{std::wstring_view(kMissionArchiveFile)};
  if (!file.IsOpen() || !file.Write(&header, sizeof header)) return FALSE;
  if (count > 0 && !file.Write(m_archive.data(), count * kItemBytes)) return FALSE;
  return file.Commit();
}

// LoadArchive copies items into m_archive before it knows the checksum, so a bad file has to be
// wiped out of memory again.
void TQV_MissionArchive::InvalidArchive() {
  std::fill(m_archive.begin(), m_archive.end(), MissionArchiveItem{});
  m_archiveCount = 0;
  OutputDebugStringW(kArchiveInvalid);
}

// TRUE means items were loaded. FALSE comes with *missing when the file cannot be opened, with
// *empty when a valid file holds no items, and with neither when the file is damaged. Both flags
// are optional. Only a file that cannot be opened leaves the items in memory as they were.
BOOL TQV_MissionArchive::LoadArchive(BOOL* empty, BOOL* missing) {
  if (empty != nullptr) *empty = FALSE;
  if (missing != nullptr) *missing = FALSE;
  HANDLE file = record_io::OpenForReading(kMissionArchiveFile);
  if (file == INVALID_HANDLE_VALUE) {
    if (missing != nullptr) *missing = TRUE;
    return FALSE;
  }
  std::fill(m_archive.begin(), m_archive.end(), MissionArchiveItem{});
  m_archiveCount = 0;

  MissionArchiveHeader header{};
  MissionArchiveHeader expected{};
  PlaceRecordMarker(expected.marker, kMissionArchiveMarker);
  if (!record_io::ReadExactly(file, &header, sizeof header) ||
      std::memcmp(header.marker, expected.marker, sizeof header.marker) != 0) {
    CloseHandle(file);
    InvalidArchive();
    return FALSE;
  }
  // Every announced item is read for the checksum; only the newest that
  // fit are kept.
  const uint32_t announced = header.count.Get();
  // With 12 items announced and a maximum of 10, items 0 to 9 are kept; they are the newest
  // because SaveArchive writes the archive in its own order.
  const size_t kept = std::min<size_t>({announced, m_maxItems, m_archive.size()});
  uint32_t crc = Crc32Begin();
  bool complete = true;
  for (uint32_t i = 0; i < announced && complete; ++i) {
    MissionArchiveItem item;
    complete = record_io::ReadExactly(file, &item, kItemBytes);
    if (!complete) break;
    crc = Crc32Update(crc, &item, kItemBytes);
    if (i < kept) m_archive[i] = item;
  }
  CloseHandle(file);
  if (!complete || Crc32End(crc) != header.crc.Get()) {
    InvalidArchive();
    return FALSE;
  }
  if (announced == 0) {
    if (empty != nullptr) *empty = TRUE;
    return FALSE;
  }
  m_archiveCount = kept;
  return kept > 0;
}

// ---- adding missions ---------------------------------------------------------------------------------

BOOL TQV_MissionArchive::AddMissionItem(MissionArchiveItem* item) {
  if (item == nullptr || m_archive.empty()) return FALSE;
  if (m_driverLogged == 0) {
    Log(kNoDriver, item->missionId);
    return FALSE;
  }
  // Only the mission number decides, whichever driver the archived item carries.
  for (size_t i = 0; i < m_archiveCount; ++i) {
    if (m_archive[i].missionId == item->missionId) {
      Log(kNotUnique, item->missionId);
      return FALSE;
    }
  }
  // The stamp goes into the caller's item before it is copied, so the caller sees the driver
  // fields changed as well.
  const uint32_t length = std::min<uint32_t>(m_loggedDriver.driverIdLength.Get(), kArchiveDriverIdChars);
  std::memset(item->driverId, 0, sizeof item->driverId);
  std::memcpy(item->driverId, m_loggedDriver.driverId, length);
  item->driverIdLength = length;
  item->hasDriver = 1;

  if (m_archiveCount == 0) {
    m_archive[0] = *item;
    m_archiveCount = 1;
    m_addedCount = 1;
    Log(kFirstRecord, item->missionId);
  } else {
    // The newest first; when the archive is full its oldest item falls out.
    const size_t keep = std::min(m_archiveCount, m_maxItems - 1);
    // Source and destination overlap, so the copy runs from the back. With 5 items and a maximum
    // of 5, keep is 4: items 0 to 3 move to 1 to 4 and the former item 4 is overwritten.
    std::copy_backward(m_archive.begin(), m_archive.begin() + static_cast<std::ptrdiff_t>(keep),
                       m_archive.begin() + static_cast<std::ptrdiff_t>(keep + 1));
    m_archive[0] = *item;
    m_archiveCount = keep + 1;
    // Grows only by additions, as LoadArchive does not touch it; PrepareItemList takes at most
    // this many leading items into the combined list.
    m_addedCount = std::min(m_addedCount + 1, m_maxItems);
    Log(kNewRecord, item->missionId);
  }
  // The result is not passed on: TRUE from this method speaks for the archive in memory, not for
  // the file.
  if (m_save != 0) SaveArchive();
  return TRUE;
}

// ---- the logged driver ----------------------------------------------------------------------------------

bool TQV_MissionArchive::ReadLoggedDriver(LoggedDriverRecord* record) const {
  HANDLE file = record_io::OpenForReading(kLoggedDriverFile);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool read = record_io::ReadExactly(file, record, sizeof *record);
  CloseHandle(file);
  // The checksum spans the bytes before the crc field, as in WriteLoggedDriver. After a mismatch
  // the record still holds what was read, so callers use it only when this returns true.
  return read && Crc32Compute(record, offsetof(LoggedDriverRecord, crc)) == record->crc.Get();
}

bool TQV_MissionArchive::WriteLoggedDriver(const char* driverId, DWORD length) {
  LoggedDriverRecord record{};
  PlaceDriverMarker(record.header, kLoggedDriverHeaderMarker);
  // The length is not tested here; DriverID_SetLoggedInInfo has already limited it to
  // kArchiveDriverIdChars.
  std::memcpy(record.driverId, driverId, length);
  record.driverIdLength.Set(length);
  PlaceDriverMarker(record.footer, kLoggedDriverFooterMarker);
  record.crc.Set(Crc32Compute(&record, offsetof(LoggedDriverRecord, crc)));
  hu::AtomicFile file{std::wstring_view(kLoggedDriverFile)};
  if (!file.IsOpen() || !file.Write(&record, sizeof record) || !file.Commit()) return false;
  // Taken over only after the commit, so a failed write leaves the former driver record in memory.
  m_loggedDriver = record;
  return true;
}

BOOL TQV_MissionArchive::DriverID_SetLoggedInInfo(const char* driverId, DWORD length, BOOL* changed,
                                                  BOOL* readFailure) {
  // An empty identifier would stamp missions that match no driver.
  if (driverId == nullptr || changed == nullptr || readFailure == nullptr || length == 0 ||
      length > kArchiveDriverIdChars) {
    // Rejected arguments leave the flags and the login alone and answer the current state, so TRUE
    // here does not mean that this driver was taken.
    return m_driverLogged;
  }
  *changed = FALSE;
  *readFailure = FALSE;
  OutputDebugStringW(kTracing);
  LoggedDriverRecord stored{};
  // A missing file counts as a read failure too; *changed then stays FALSE although a new file is
  // written below.
  if (!ReadLoggedDriver(&stored)) {
    *readFailure = TRUE;
  } else {
    OutputDebugStringW(kDeserialized);
    const uint32_t storedLength = std::min<uint32_t>(stored.driverIdLength.Get(), kArchiveDriverIdChars);
    if (storedLength == length && std::memcmp(stored.driverId, driverId, length) == 0) {
      m_driverLogged = 1;
      m_loggedDriver = stored;
      OutputDebugStringW(kUnchanged);
      return TRUE;
    }
    *changed = TRUE;
  }
  const bool written = WriteLoggedDriver(driverId, length);
  // A failed write logs nobody in, which stops AddMissionItem from stamping items with the former
  // driver still held in m_loggedDriver.
  m_driverLogged = written ? 1 : 0;
  OutputDebugStringW(written ? kDriverUpdated : kDriverNotWritten);
  return m_driverLogged;
}

// Looks only at the file's attributes; a file found here can still fail the checksum in
// ReadLoggedDriver.
bool TQV_MissionArchive::IsLoggedDriverIDPresent() const {
  const DWORD attributes = GetFileAttributesW(kLoggedDriverFile);
  return attributes != INVALID_FILE_ATTRIBUTES && attributes != FILE_ATTRIBUTE_DIRECTORY;
}

// The login in memory ends even when the deletion fails; the result speaks only for the file and
// is also false when there was none.
bool TQV_MissionArchive::ResetLoggedDriverID() {
  const bool deleted = DeleteFileW(kLoggedDriverFile) != FALSE;
  m_driverLogged = 0;
  m_loggedDriver = LoggedDriverRecord{};
  return deleted;
}

// ---- downloaded answer and display lists ---------------------------------------------------------------------

BOOL TQV_MissionArchive::SetArchiveResponse(const MissionArchiveItem* items, DWORD count) {
  // A refused answer leaves the previous one in place. The limit on count also guarantees that the
  // missions fit into m_downloaded without a test in the loop.
  if (items == nullptr || count == 0 || count > kDownloadedCapacity || m_downloaded.empty()) return FALSE;
  m_downloadedCount = 0;
  // Without this, a summary from the previous answer would remain beside the new missions.
  m_lastWeekPresent = m_lastMonthPresent = false;
  for (DWORD i = 0; i < count; ++i) {
    const MissionArchiveItem& item = items[i];
    // Items of other kinds are skipped, and a second summary of the same kind replaces the first.
    if (item.kind == kArchiveKindMission) {
      m_downloaded[m_downloadedCount++] = item;
    } else if (item.kind == kArchiveKindLastWeek) {
      m_lastWeek = item;
      m_lastWeek.kind = kArchiveKindLastWeek;
      m_lastWeekPresent = true;
    } else if (item.kind == kArchiveKindLastMonth) {
      m_lastMonth = item;
      m_lastMonth.kind = kArchiveKindLastMonth;
      m_lastMonthPresent = true;
    }
  }
  return TRUE;
}

void TQV_MissionArchive::AppendSummaries(size_t* count) {
  // An order setting of 1 puts last week before last month; other values reverse them. Nothing
  // checks the room here, because PrepareItemList has set it aside.
  const MissionArchiveItem* first = m_summaryOrder == 1 ? &m_lastWeek : &m_lastMonth;
  const MissionArchiveItem* second = m_summaryOrder == 1 ? &m_lastMonth : &m_lastWeek;
  const bool firstPresent = m_summaryOrder == 1 ? m_lastWeekPresent : m_lastMonthPresent;
  const bool secondPresent = m_summaryOrder == 1 ? m_lastMonthPresent : m_lastWeekPresent;
  if (firstPresent) m_display[(*count)++] = *first;
  if (secondPresent) m_display[(*count)++] = *second;
}

BOOL TQV_MissionArchive::PrepareItemList(DWORD mode) {
  LoggedDriverRecord driver{};
  // The driver file is read again for both modes, so a list needs a readable file as well as a
  // login; the own-missions list compares with the driver from that file.
  if (m_driverLogged == 0 || m_display.empty() || !ReadLoggedDriver(&driver)) return FALSE;
  if (mode == ARCHIVE_LIST_OWN_MISSIONS) {
    // Only items of exactly this driver: an item with another or an empty
    // identifier belongs to nobody logged in now.
    size_t copied = 0;
    for (size_t i = 0; i < m_archiveCount && copied < m_display.size(); ++i) {
      if (SameDriver(m_archive[i], driver)) m_display[copied++] = m_archive[i];
    }
    m_displayCount = copied;
    return copied != 0;
  }
  if (mode != ARCHIVE_LIST_COMBINED) return FALSE;
  const size_t summaries = (m_lastWeekPresent ? 1 : 0) + (m_lastMonthPresent ? 1 : 0);
  // Summaries get their places first, then local missions, then downloaded ones. If the display
  // held 10 items, two summaries would leave room for 8, and 6 local missions would leave 2 for
  // the download.
  const size_t room = m_display.size() - summaries;
  const size_t local = std::min({m_addedCount, room, m_archiveCount});
  const size_t downloaded = std::min(room - local, m_downloadedCount);
  size_t count = 0;
  for (size_t i = 0; i < local; ++i) m_display[count++] = m_archive[i];
  // A placement setting of 1 puts the summaries between local and downloaded missions; otherwise
  // they end the list.
  if (m_placement == 1) AppendSummaries(&count);
  for (size_t i = 0; i < downloaded; ++i) m_display[count++] = m_downloaded[i];
  if (m_placement != 1) AppendSummaries(&count);
  if (count == 0) return FALSE;
  m_displayCount = count;
  return TRUE;
}

BOOL TQV_MissionArchive::GetArchiveItems(MissionArchiveItem* buffer, DWORD capacity, DWORD* count, BOOL* cut) {
  if (buffer == nullptr || count == nullptr || cut == nullptr) return FALSE;
  *count = 0;
  *cut = FALSE;
  // With 5 items prepared and a capacity of 3, the first 3 are copied, *count is 3 and *cut is
  // TRUE. An empty list still returns TRUE, with *count 0.
  const size_t copied = std::min<size_t>(m_displayCount, capacity);
  std::copy_n(m_display.begin(), copied, buffer);
  *cut = m_displayCount > capacity ? TRUE : FALSE;
  *count = static_cast<DWORD>(copied);
  return TRUE;
}
