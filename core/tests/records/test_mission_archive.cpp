// The mission archive store: "MArc.bin" and "LoggedDriverID.bin" byte for
// byte, the archive's order and limits, and the display lists.
#include "records_fixture.h"

#include <tqv/mission_archive.h>

#include <zlib.h>

#include <sys/stat.h>

#include <cstring>

namespace recordtest {
namespace {

// Drives the mission archive through its public calls, then compares the files it leaves in the
// device root, the lists it hands back and the debug lines it prints. A typical test makes an
// archive, logs a driver in, adds missions and compares mission ids. The login has to come before
// the first mission, because a mission without a driver is refused. A second archive in the same
// test sees the missions of the first only after loading the file.
constexpr char kArchiveBin[] = "tmp/MissionArchive/MArc.bin";
constexpr char kDriverBin[] = "tmp/MissionArchive/LoggedDriverID.bin";
// Bytes per stored item. The tests copy and compare items as raw memory, so MissionArchiveItem
// must have exactly this size.
constexpr size_t kItem = 224;
// The header is 66 bytes of marker (33 UTF-16 units), 2 zero bytes, the item count at 68 and the
// checksum of the items at 72.
constexpr size_t kHeader = 76;

const std::wstring kInvalidLine = L"(TQV_MissionArchive) ERROR - Mission archive file is not valid and was ignored...\r\n";

// Uses zlib and not the program's own Crc32Compute, so that a fault there cannot agree with
// itself.
uint32_t ZlibCrc(const uint8_t* bytes, size_t length) {
  return static_cast<uint32_t>(crc32(0L, bytes, static_cast<uInt>(length)));
}

// Distance and score follow from the id, so that items differ in more than their number: id 7
// gives 10.5 and -43. All other fields stay zero until the archive fills them.
MissionArchiveItem Mission(uint32_t id, uint8_t kind = kArchiveKindMission) {
  MissionArchiveItem item{};
  item.kind = kind;
  item.missionId = id;
  item.distance = id * 1.5;
  item.fuelScore = static_cast<int32_t>(id) - 50;
  return item;
}

// The count is not checked against the list, so it must not exceed the items behind the pointer.
std::vector<uint32_t> Ids(const MissionArchiveItem* items, size_t count) {
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < count; ++i) ids.push_back(items[i].missionId);
  return ids;
}

// Both ends are included, so Range(101, 2, -1) holds 100 ids. The 64-bit counter lets a downward
// range pass below zero and stop, where an unsigned one would wrap around. The step must not be 0.
std::vector<uint32_t> Range(uint32_t from, uint32_t to, int step) {
  std::vector<uint32_t> ids;
  for (int64_t id = from; step > 0 ? id <= to : id >= to; id += step) ids.push_back(static_cast<uint32_t>(id));
  return ids;
}

// A file replaced by a new one under the same name gets another inode, so an equal number shows
// that no replacement took place. A file that cannot be examined gives 0.
ino_t Inode(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The helpers take the archive as an argument because several tests run more than one archive over
// the same device root.
class MissionArchive : public RecordsTest {
 protected:
  // The HMI's construction: save 1, placement 2, summary order 1.
  std::unique_ptr<TQV_MissionArchive> Make(DWORD save = 1, DWORD placement = 2, DWORD order = 1) {
    return std::make_unique<TQV_MissionArchive>(save, placement, order);
  }
  // Passes the length without a terminator and drops both flags. TRUE alone does not prove that
  // the id was taken, since an empty or overlong id is also answered with TRUE.
  static bool LogIn(TQV_MissionArchive& archive, const std::string& driver) {
    BOOL changed = FALSE;
    BOOL readFailure = FALSE;
    return archive.DriverID_SetLoggedInInfo(driver.data(), static_cast<DWORD>(driver.size()), &changed,
                                            &readFailure) != FALSE;
  }
  // Adds in rising order, so the highest id is the newest. A failed assertion leaves only this
  // helper, and the calling test goes on.
  static void AddRange(TQV_MissionArchive& archive, uint32_t from, uint32_t to) {
    for (uint32_t id = from; id <= to; ++id) {
      MissionArchiveItem item = Mission(id);
      ASSERT_TRUE(archive.AddMissionItem(&item)) << id;
    }
  }
  // PrepareItemList builds the list that GetArchiveItems then copies out, so the order of the two
  // calls matters. A refused list comes back empty. The default capacity of 150 holds 100 own
  // missions and 50 downloaded items.
  static std::vector<MissionArchiveItem> List(TQV_MissionArchive& archive, DWORD mode, DWORD capacity = 150) {
    std::vector<MissionArchiveItem> items(capacity);
    DWORD count = 0;
    BOOL cut = FALSE;
    if (!archive.PrepareItemList(mode)) return {};
    EXPECT_TRUE(archive.GetArchiveItems(items.data(), capacity, &count, &cut));
    items.resize(count);
    return items;
  }
  // The items stored in "MArc.bin" after its header.
  std::vector<uint32_t> FileIds() const {
    const Bytes file = Read(kArchiveBin);
    std::vector<uint32_t> ids;
    // The mission id lies 4 bytes into the item. The loop goes by the file size and not by the
    // count in the header, and it ignores an incomplete last item.
    for (size_t at = kHeader; at + kItem <= file.size(); at += kItem) ids.push_back(GetLe32(file, at + 4));
    return ids;
  }
};

TEST_F(MissionArchive, AFullArchiveKeepsTheNewestHundredAndLoadsBackEqual) {
  auto archive = Make();
  ASSERT_TRUE(std::filesystem::is_directory(root_ / "tmp/MissionArchive"));
  ASSERT_TRUE(LogIn(*archive, "ABC"));
  AddRange(*archive, 1, 101);

  const Bytes file = Read(kArchiveBin);
  // 76 header bytes and 100 items of 224 bytes make 22476.
  ASSERT_EQ(file.size(), 22476u);
  const Bytes marker = Utf16("_.-^-._MISSION_ARCHIVE_.-^-._", 33);
  EXPECT_TRUE(std::equal(marker.begin(), marker.end(), file.begin()));
  EXPECT_EQ(GetLe32(file, 68), 100u);
  EXPECT_EQ(GetLe32(file, 72), ZlibCrc(file.data() + kHeader, 100 * kItem));
  // Newest first: 101 is at the front, and mission 1 was pushed out by the limit of 100.
  EXPECT_EQ(FileIds(), Range(101, 2, -1));
  // Each item was stamped with the driver.
  const uint8_t* newest = file.data() + kHeader;
  EXPECT_EQ(GetLe32(file, kHeader + 8), 1u);
  // The text is read up to its first zero byte, so the item must hold it terminated. Its length,
  // 3, is stored separately at offset 176.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(newest + 12)), "ABC");
  EXPECT_EQ(GetLe32(file, kHeader + 176), 3u);

  auto reloaded = Make();
  // Both flags start as TRUE so that the load has to clear them.
  BOOL empty = TRUE;
  BOOL missing = TRUE;
  ASSERT_TRUE(reloaded->LoadArchive(&empty, &missing));
  EXPECT_FALSE(empty);
  EXPECT_FALSE(missing);
  // The list of own missions is filtered by the logged driver, so the login must come before it is
  // prepared.
  ASSERT_TRUE(LogIn(*reloaded, "ABC"));
  const auto own = List(*reloaded, ARCHIVE_LIST_OWN_MISSIONS);
  ASSERT_EQ(own.size(), 100u);
  EXPECT_EQ(0, std::memcmp(own.data(), file.data() + kHeader, 100 * kItem));
}

TEST_F(MissionArchive, SkipsRepeatedMissionsAndMissionsWithoutDriver) {
  auto archive = Make();
  MissionArchiveItem item = Mission(7);
  // No driver is logged in yet, so the mission is refused and not even an empty archive file
  // appears.
  EXPECT_FALSE(archive->AddMissionItem(&item));
  EXPECT_EQ(CountLine(L"(TQV_MissionArchive) WARNING - No Driver ID information...MID #7 will be skipped...\r\n"), 1u);
  EXPECT_FALSE(Exists(kArchiveBin));

  ASSERT_TRUE(LogIn(*archive, "ABC"));
  EXPECT_TRUE(archive->AddMissionItem(&item));
  EXPECT_EQ(CountLine(L"(TQV_MissionArchive) INFO - First record added to the mission archive...MID #7\r\n"), 1u);
  // Built anew, so the repeat is recognised by the mission's content and not by the object passed
  // in.
  MissionArchiveItem again = Mission(7);
  EXPECT_FALSE(archive->AddMissionItem(&again));
  EXPECT_EQ(CountLine(L"(TQV_MissionArchive) WARNING - MID #7 will be skipped due to Mission Archive Item "
                      L"Uniqueness requirement\r\n"),
            1u);
  EXPECT_EQ(FileIds(), std::vector<uint32_t>{7});
}

TEST_F(MissionArchive, TheMaximumNeverExceedsTheAreas) {
  // A maximum of 500 is accepted but still keeps only 100, 0 is refused and leaves the limit at
  // 100, and 3 keeps the three newest.
  const struct {
    DWORD set;
    BOOL answer;
    size_t kept;
  } rows[] = {{500, TRUE, 100}, {0, FALSE, 100}, {3, TRUE, 3}};
  for (const auto& row : rows) {
    std::filesystem::remove(root_ / kArchiveBin);
    auto archive = Make();
    ASSERT_TRUE(LogIn(*archive, "ABC"));
    EXPECT_EQ(archive->SetMaxItems(row.set), row.answer) << row.set;
    AddRange(*archive, 1, 101);
    EXPECT_EQ(FileIds().size(), row.kept) << row.set;
    EXPECT_EQ(FileIds().front(), 101u);
  }
}

TEST_F(MissionArchive, ADamagedArchiveIsNotLoaded) {
  {
    auto archive = Make();
    ASSERT_TRUE(LogIn(*archive, "ABC"));
    AddRange(*archive, 1, 3);
  }
  const Bytes good = Read(kArchiveBin);
  // Each row breaks another part of a valid file of three items. The flipped item byte lies at 76
  // + 448 + 100 = 624, inside the third item, where the checksum must catch it. A count of 4 asks
  // for 896 item bytes where only 672 exist.
  const struct {
    const char* what;
    std::function<Bytes()> damage;
  } rows[] = {
      {"flipped item byte", [&] { Bytes b = good; b[kHeader + 2 * kItem + 100] ^= 0x10; return b; }},
      {"flipped marker", [&] { Bytes b = good; b[2] ^= 0x01; return b; }},
      {"count beyond the items", [&] { Bytes b = good; PutLe32(b, 68, 4); return b; }},
      {"short header", [&] { return Bytes(good.begin(), good.begin() + 40); }},
      {"last item short", [&] { return Bytes(good.begin(), good.end() - 1); }},
  };
  for (const auto& row : rows) {
    Write(kArchiveBin, row.damage());
    // Drops the lines of the row before, so that the count of one below belongs to this row alone.
    hu::DebugCapture::Clear();
    auto archive = Make();
    BOOL empty = FALSE;
    BOOL missing = FALSE;
    EXPECT_FALSE(archive->LoadArchive(&empty, &missing)) << row.what;
    // Damage is reported apart from the other two failures: the file is neither empty nor missing.
    EXPECT_FALSE(empty) << row.what;
    EXPECT_FALSE(missing) << row.what;
    EXPECT_EQ(CountLine(kInvalidLine), 1u) << row.what;
    ASSERT_TRUE(LogIn(*archive, "ABC"));
    EXPECT_TRUE(List(*archive, ARCHIVE_LIST_OWN_MISSIONS).empty()) << row.what;
  }
}

TEST_F(MissionArchive, LoadReportsMissingAndEmptyFilesAndKeepsTheNewestOfALongOne) {
  auto archive = Make();
  BOOL empty = FALSE;
  BOOL missing = FALSE;
  EXPECT_FALSE(archive->LoadArchive(&empty, &missing));
  EXPECT_TRUE(missing);
  // Saving without any mission writes a valid file with no items. Loading it also answers FALSE,
  // but sets the empty flag and prints no error line.
  ASSERT_TRUE(archive->SaveArchive());
  EXPECT_FALSE(archive->LoadArchive(&empty, &missing));
  EXPECT_TRUE(empty);
  EXPECT_FALSE(missing);
  EXPECT_EQ(CountLine(kInvalidLine), 0u);

  // A valid file of 120 items, as a peer writes it.
  Bytes file = Concat({Utf16("_.-^-._MISSION_ARCHIVE_.-^-._", 33), Bytes(10, 0)});
  // Written newest first, the order in which the archive stores its items, so the 100 kept are the
  // first 100 in the file.
  for (uint32_t id = 120; id >= 1; --id) {
    MissionArchiveItem item = Mission(id);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&item);
    file.insert(file.end(), bytes, bytes + kItem);
  }
  PutLe32(file, 68, 120);
  // Must cover all 120 items, including the 20 that will be dropped, or the file would be rejected
  // as damaged.
  PutLe32(file, 72, ZlibCrc(file.data() + kHeader, 120 * kItem));
  Write(kArchiveBin, file);
  EXPECT_TRUE(archive->LoadArchive(&empty, &missing));
  // What was kept is what the next save writes.
  ASSERT_TRUE(archive->SaveArchive());
  EXPECT_EQ(FileIds(), Range(120, 21, -1));
}

TEST_F(MissionArchive, AFailedSaveKeepsThePreviousFile) {
  auto archive = Make();
  ASSERT_TRUE(LogIn(*archive, "ABC"));
  AddRange(*archive, 1, 2);
  const Bytes before = Read(kArchiveBin);
  // The temporary file of the next save cannot be made.
  std::filesystem::create_directories(root_ / "tmp/MissionArchive/MArc.bin.~new/blocked");
  MissionArchiveItem item = Mission(3);
  // Adding still answers TRUE when the file cannot be replaced. The failed write shows in the
  // answer of SaveArchive.
  EXPECT_TRUE(archive->AddMissionItem(&item));
  EXPECT_FALSE(archive->SaveArchive());
  EXPECT_EQ(Read(kArchiveBin), before);
  // Released areas never overwrite the file with an empty archive.
  std::filesystem::remove_all(root_ / "tmp/MissionArchive/MArc.bin.~new");
  // The obstacle is gone by now, so the refusals that follow come from the released areas and not
  // from the blocked temporary file.
  archive->ReleaseBuffers();
  EXPECT_FALSE(archive->SaveArchive());
  EXPECT_FALSE(archive->AddMissionItem(&item));
  EXPECT_EQ(Read(kArchiveBin), before);
}

TEST_F(MissionArchive, TheLoggedDriverFileIsWrittenOncePerDriver) {
  auto archive = Make();
  BOOL changed = TRUE;
  BOOL readFailure = FALSE;
  ASSERT_TRUE(archive->DriverID_SetLoggedInInfo("D1234", 5, &changed, &readFailure));
  // Without an earlier file there is no previous driver to differ from, so the call reports a read
  // failure and no change.
  EXPECT_FALSE(changed);
  EXPECT_TRUE(readFailure);
  EXPECT_EQ(CountLine(L"(TQV_MissionArchive) INFO - Driver ID information properly updated.\r\n"), 1u);
  EXPECT_TRUE(archive->IsLoggedDriverIDPresent());

  const Bytes file = Read(kDriverBin);
  // The layout is 62 bytes of header marker with its terminator, the driver text from 62, its
  // length at 224, the footer marker at 228 and the checksum at 292.
  ASSERT_EQ(file.size(), 296u);
  const Bytes header = Utf16("_.-^-._DRIVER_ID_HEADER_.-^-._", 30);
  const Bytes footer = Utf16("_.-^-._DRIVER_ID_FOOTER_.-^-._", 30);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
  EXPECT_TRUE(std::equal(footer.begin(), footer.end(), file.begin() + 228));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + 62)), "D1234");
  EXPECT_EQ(GetLe32(file, 224), 5u);
  // This checksum covers everything before it, markers included, while the one in the archive file
  // covers only the items.
  EXPECT_EQ(GetLe32(file, 292), ZlibCrc(file.data(), 292));

  // The same driver again: read, not rewritten.
  const ino_t inode = Inode(root_ / kDriverBin);
  auto next = Make();
  EXPECT_TRUE(next->DriverID_SetLoggedInInfo("D1234", 5, &changed, &readFailure));
  EXPECT_FALSE(changed);
  EXPECT_FALSE(readFailure);
  EXPECT_EQ(Inode(root_ / kDriverBin), inode);
  // Another driver: changed and rewritten.
  EXPECT_TRUE(next->DriverID_SetLoggedInInfo("D12345", 6, &changed, &readFailure));
  // The new id begins with the whole of the old one, so comparing only the first five characters
  // would miss the change.
  EXPECT_TRUE(changed);
  EXPECT_EQ(GetLe32(Read(kDriverBin), 224), 6u);
  // Refused: too long or empty; the state stays.
  const std::string tooLong(161, 'x');
  // Both refusals are answered with TRUE, so only the stored length, still 6, shows that nothing
  // was taken over.
  EXPECT_TRUE(next->DriverID_SetLoggedInInfo(tooLong.data(), 161, &changed, &readFailure));
  EXPECT_TRUE(next->DriverID_SetLoggedInInfo("", 0, &changed, &readFailure));
  EXPECT_EQ(GetLe32(Read(kDriverBin), 224), 6u);

  EXPECT_TRUE(next->ResetLoggedDriverID());
  EXPECT_FALSE(next->IsLoggedDriverIDPresent());
  MissionArchiveItem item = Mission(1);
  EXPECT_FALSE(next->AddMissionItem(&item));
}

TEST_F(MissionArchive, OwnMissionsAreThoseOfExactlyTheLoggedDriver) {
  auto archive = Make();
  ASSERT_TRUE(LogIn(*archive, "AB"));
  AddRange(*archive, 1, 2);
  ASSERT_TRUE(LogIn(*archive, "ABC"));
  AddRange(*archive, 3, 5);
  // Items of "AB" begin like "ABC" but are not its.
  EXPECT_EQ(Ids(List(*archive, ARCHIVE_LIST_OWN_MISSIONS).data(), 3), (std::vector<uint32_t>{5, 4, 3}));
  EXPECT_EQ(List(*archive, ARCHIVE_LIST_OWN_MISSIONS).size(), 3u);
  ASSERT_TRUE(LogIn(*archive, "AB"));
  EXPECT_EQ(Ids(List(*archive, ARCHIVE_LIST_OWN_MISSIONS).data(), 2), (std::vector<uint32_t>{2, 1}));
  // "A" begins both stored ids but equals neither, so its list has to be empty.
  ASSERT_TRUE(LogIn(*archive, "A"));
  EXPECT_TRUE(List(*archive, ARCHIVE_LIST_OWN_MISSIONS).empty());
  EXPECT_FALSE(archive->PrepareItemList(3));
}

TEST_F(MissionArchive, TheArchiveResponseTakesAtMostFiftyItemsAndTheLastSummaryOfAKind) {
  auto archive = Make();
  ASSERT_TRUE(LogIn(*archive, "ABC"));
  // Of the two last-week summaries the later one, 602, replaces 601. Mission 9 has kind 7, which
  // the list does not show.
  std::vector<MissionArchiveItem> answer = {Mission(500), Mission(601, kArchiveKindLastWeek), Mission(501),
                                            Mission(602, kArchiveKindLastWeek), Mission(9, 7)};
  ASSERT_TRUE(archive->SetArchiveResponse(answer.data(), static_cast<DWORD>(answer.size())));
  EXPECT_EQ(Ids(List(*archive, ARCHIVE_LIST_COMBINED).data(), 3), (std::vector<uint32_t>{500, 501, 602}));

  // One item above the limit of 50. Like the empty and the null answer after it, it is refused
  // whole and leaves the earlier response in place.
  std::vector<MissionArchiveItem> tooMany(51, Mission(900));
  EXPECT_FALSE(archive->SetArchiveResponse(tooMany.data(), 51));
  EXPECT_FALSE(archive->SetArchiveResponse(tooMany.data(), 0));
  EXPECT_FALSE(archive->SetArchiveResponse(nullptr, 3));
  EXPECT_EQ(Ids(List(*archive, ARCHIVE_LIST_COMBINED).data(), 3), (std::vector<uint32_t>{500, 501, 602}));
}

TEST_F(MissionArchive, TheCombinedListFollowsTheSettingsOfItsConstruction) {
  // Row {2, 1} expects the summaries after the downloaded items, last week before last month. Row
  // {1, 2} expects them ahead of the downloaded items and in reverse order.
  const struct {
    DWORD placement, order;
    bool summaries;
    std::vector<uint32_t> tail;  // what follows this run's 100 missions
  } rows[] = {
      // 48 downloaded items (1000...) and both summaries: 100 + 48 + 2.
      {2, 1, true, [] { auto t = Range(1000, 1047, 1); t.push_back(2001); t.push_back(2002); return t; }()},
      {1, 2, true, [] { std::vector<uint32_t> t{2002, 2001}; auto d = Range(1000, 1047, 1); t.insert(t.end(), d.begin(), d.end()); return t; }()},
      // 50 downloaded items and no summary: 100 + 50.
      {2, 1, false, Range(1000, 1049, 1)},
  };
  for (const auto& row : rows) {
    std::filesystem::remove(root_ / kArchiveBin);
    auto archive = Make(1, row.placement, row.order);
    ASSERT_TRUE(LogIn(*archive, "ABC"));
    AddRange(*archive, 1, 100);
    std::vector<MissionArchiveItem> answer;
    // Stops at 1047 when two summaries follow, so each response has exactly the 50 items allowed.
    for (uint32_t id = 1000; id < (row.summaries ? 1048u : 1050u); ++id) answer.push_back(Mission(id));
    if (row.summaries) {
      answer.push_back(Mission(2001, kArchiveKindLastWeek));
      answer.push_back(Mission(2002, kArchiveKindLastMonth));
    }
    ASSERT_TRUE(archive->SetArchiveResponse(answer.data(), static_cast<DWORD>(answer.size())));
    const auto list = List(*archive, ARCHIVE_LIST_COMBINED);
    ASSERT_EQ(list.size(), 150u);
    std::vector<uint32_t> expected = Range(100, 1, -1);
    expected.insert(expected.end(), row.tail.begin(), row.tail.end());
    EXPECT_EQ(Ids(list.data(), list.size()), expected) << row.placement << row.order;
  }
}

TEST_F(MissionArchive, TheCombinedListShowsOnlyThisRunsMissions) {
  {
    auto earlier = Make();
    ASSERT_TRUE(LogIn(*earlier, "ABC"));
    AddRange(*earlier, 1, 5);
  }
  auto archive = Make();
  ASSERT_TRUE(archive->LoadArchive(nullptr, nullptr));
  ASSERT_TRUE(LogIn(*archive, "ABC"));
  // The five loaded missions belong to an earlier run and no response was set, so there is nothing
  // to show and the list is refused.
  EXPECT_FALSE(archive->PrepareItemList(ARCHIVE_LIST_COMBINED));
  AddRange(*archive, 6, 7);
  EXPECT_EQ(Ids(List(*archive, ARCHIVE_LIST_COMBINED).data(), 2), (std::vector<uint32_t>{7, 6}));
  EXPECT_EQ(List(*archive, ARCHIVE_LIST_COMBINED).size(), 2u);
}

TEST_F(MissionArchive, GetArchiveItemsCutsToTheCapacity) {
  auto archive = Make();
  ASSERT_TRUE(LogIn(*archive, "ABC"));
  AddRange(*archive, 1, 12);
  ASSERT_TRUE(archive->PrepareItemList(ARCHIVE_LIST_OWN_MISSIONS));
  std::vector<MissionArchiveItem> buffer(10);
  DWORD count = 0;
  BOOL cut = FALSE;
  // Twelve missions meet room for ten: the newest ten, 12 down to 3, are copied and the cut flag
  // is set.
  ASSERT_TRUE(archive->GetArchiveItems(buffer.data(), 10, &count, &cut));
  EXPECT_EQ(count, 10u);
  EXPECT_TRUE(cut);
  EXPECT_EQ(Ids(buffer.data(), count), Range(12, 3, -1));
  // The count is a required output, and the call is refused without it.
  EXPECT_FALSE(archive->GetArchiveItems(buffer.data(), 10, nullptr, &cut));
}

}  // namespace
}  // namespace recordtest
