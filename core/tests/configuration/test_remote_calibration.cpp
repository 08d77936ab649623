// The remote-calibration merge rule by rule, and functions 49 to 51 in the
// running program.
#include "configuration_fixture.h"

#include <configuration/remote_calibration.h>

#include <platform/debug.h>

#include <cstring>

namespace configtest {
namespace {

// Tests the calibration merge at two levels. The first half calls FillSettings directly on
// hand-built lists of media and service items, and checks the changed lists, the log lines and the
// answer. The second half goes through functions 49 to 51 in a started shell, where storing a
// record writes the file, updates the module's copy and posts a shutdown message. The order of
// that message is proved with the journal and a hook on the HMI presenter, which must subscribe
// before the record is stored.
const std::wstring kStoredLine =
    L"(XMLParser) INFO - Remote Calibration Data successfully serialized. Calling the proper shutdown "
    L"procedure...\r\n";

// ---- FillSettings on hand-built records ------------------------------------------------------------

// Records of a parser module with hand-built media and service items.
class Merge : public ::testing::Test {
 protected:
  void SetUp() override { hu::DebugCapture::Start(); }

  // Appends a medium behind the ones already there. The walk starts at the next pointer of the
  // first medium, so the records must already hold one, and that one is left alone.
  static void AddMedium(ParserRecords& records, const wchar_t* mediaType, const std::vector<LONG>& contents) {
    TxRxMedium** link = &records.transmission->next;
    while (*link != nullptr) link = &(*link)->next;
    *link = new TxRxMedium{};
    std::wcscpy((*link)->mediaType, mediaType);
    // Keeping a pointer to the last link appends each identifier in the given order and needs no
    // special case for the first; an empty vector leaves the contents null.
    MediumContent** content = &(*link)->contents;
    for (LONG id : contents) {
      *content = new MediumContent{id, nullptr};
      content = &(*content)->next;
    }
  }
  // Reuses the item the records already hold as 5001 and hangs 5002 and 5003 behind it. Their
  // value 7 is neither 0 nor 1, so a value written by the merge can be told from one left alone.
  static void AddServiceItems(ParserRecords& records) {
    ServiceItem* item = records.service.items;
    item->id = 5001;
    item->value = 15;
    item->next = new ServiceItem{5002, 7, {}, nullptr};
    item->next->next = new ServiceItem{5003, 7, {}, nullptr};
  }
  // Reads the second medium of the list, which is the first one a test added with AddMedium.
  static std::vector<LONG> Contents(const ParserRecords& records) {
    std::vector<LONG> ids;
    for (const MediumContent* c = records.transmission->next->contents; c != nullptr; c = c->next) {
      ids.push_back(c->id);
    }
    return ids;
  }
  // Returns -1 for an identifier that is not in the list, a value no test here expects.
  static LONG Item(const ParserRecords& records, LONG id) {
    for (const ServiceItem* item = records.service.items; item != nullptr; item = item->next) {
      if (item->id == id) return item->value;
    }
    return -1;
  }
  // Sets the words and the received flag and leaves marker, version and CRC at zero, because
  // FillSettings does not ask for them. The received flag decides which opening line the merge
  // logs.
  static RemoteCalibrationRecord Record(std::array<uint32_t, 4> words, uint32_t received = 1) {
    RemoteCalibrationRecord record{};
    for (size_t i = 0; i < words.size(); ++i) record.block.words[i].Set(words[i]);
    record.received.Set(received);
    return record;
  }
};

struct MergeRow {
  const char* name;
  const wchar_t* mediaType;
  std::array<uint32_t, 4> words;
  std::vector<LONG> before, after;
  std::vector<std::wstring> lines;  // the content lines, in order
  DWORD answer;
};

// Word 0 governs summary (8000 on, 8005 off); events (8001 on, 8006 off) need words 0 and 1 both
// set. TM_SUCCESS requires that the GPRS medium held a summary and an events entry, in either
// order; one of them alone gives TM_ERR_MISSING_ARGUMENT even though its change is made.
TEST_F(Merge, EachRuleOfTheGprsMedium) {
  const std::wstring summaryOff =
      L"(FillSettings) INFO - Disabling summary for the GPRS Instance based on 'TQV Service' Remote Calibration "
      L"values.\r\n";
  const std::wstring eventsOffService =
      L"(FillSettings) INFO - Disabling events for the GPRS Instance based on 'TQV Service' Remote Calibration "
      L"values.\r\n";
  const std::wstring eventsOffReporting =
      L"(FillSettings) INFO - Disabling events for the GPRS Instance based on 'RT Event Reporting' Remote "
      L"Calibration values.\r\n";
  const std::wstring summaryOn =
      L"(FillSettings) INFO - Enabling summary for the GPRS Instance based on 'TQV Service' Remote Calibration "
      L"values.\r\n";
  const std::wstring eventsOn =
      L"(FillSettings) INFO - Enabling events for the GPRS Instance based on 'RT Event Reporting' Remote "
      L"Calibration values.\r\n";
  // A line is logged for a change and not for a state. In "service on" 8005 becomes 8000 with one
  // line, while 8006 already matches word 1 being 0 and stays silent. In the row with 8006 and
  // 8001 the second entry alone changes, so two equal identifiers give one line.
  const MergeRow rows[] = {
      {"service off", L"GPRS", {0, 0, 0, 0}, {8000, 8001, 8002}, {8005, 8006, 8002}, {summaryOff, eventsOffService},
       TM_SUCCESS},
      {"reporting off", L"GPRS", {1, 0, 0, 0}, {8001, 8000}, {8006, 8000}, {eventsOffReporting}, TM_SUCCESS},
      {"service on", L"GPRS", {1, 0, 0, 0}, {8005, 8006}, {8000, 8006}, {summaryOn}, TM_SUCCESS},
      {"both on", L"GPRS", {1, 1, 0, 0}, {8005, 8006}, {8000, 8001}, {summaryOn, eventsOn}, TM_SUCCESS},
      // Events stay off while the service is off, whatever the reporting word says.
      {"service off, reporting on", L"GPRS", {0, 1, 0, 0}, {8006, 8001}, {8006, 8006}, {eventsOffService},
       TM_ERR_MISSING_ARGUMENT},
      {"only summary seen", L"GPRS", {1, 1, 0, 0}, {8000}, {8000}, {}, TM_ERR_MISSING_ARGUMENT},
      // Only a media type of exactly "GPRS" is the GPRS medium.
      {"USB", L"USB", {0, 0, 0, 0}, {8000, 8001}, {8000, 8001}, {}, TM_ERR_MISSING_ARGUMENT},
      {"empty type", L"", {0, 0, 0, 0}, {8000, 8001}, {8000, 8001}, {}, TM_ERR_MISSING_ARGUMENT},
      {"beginning of GPRS", L"GP", {0, 0, 0, 0}, {8000, 8001}, {8000, 8001}, {}, TM_ERR_MISSING_ARGUMENT},
      {"longer than GPRS", L"GPRS2", {0, 0, 0, 0}, {8000, 8001}, {8000, 8001}, {}, TM_ERR_MISSING_ARGUMENT},
  };
  for (const MergeRow& row : rows) {
    // A new module for each row, since Contents reads the first added medium and would otherwise
    // keep showing that of the first row.
    ParserModule parser;
    AddMedium(parser.Records(), row.mediaType, row.before);
    // The service items are complete in every row, so an error answer can come from the medium
    // alone.
    AddServiceItems(parser.Records());
    hu::DebugCapture::Clear();
    RemoteCalibrationRecord record = Record(row.words);
    EXPECT_EQ(FillSettings(parser.Records(), &record), row.answer) << row.name;
    EXPECT_EQ(Contents(parser.Records()), row.after) << row.name;
    std::vector<std::wstring> contentLines;
    for (const std::wstring& line : LinesStartingWith(L"(FillSettings) INFO - ")) {
      // The merge also logs archive and trigger lines; they are left out here and checked in the
      // next test.
      if (line.find(L"GPRS Instance") != std::wstring::npos) contentLines.push_back(line);
    }
    EXPECT_EQ(contentLines, row.lines) << row.name;
  }
}

TEST_F(Merge, ServiceItemsAreSetEvenWithoutGprsMedium) {
  ParserModule parser;
  ParserRecords& records = parser.Records();
  AddMedium(records, L"USB", {8000, 8001});
  AddServiceItems(records);
  // Both rows run on the same records. The first takes 5002 and 5003 from 7 to 1, the second takes
  // them from 1 to 0. Its trigger word is 2, which shows that a word other than 0 does not switch
  // the trigger on by itself.
  const struct {
    std::array<uint32_t, 4> words;
    LONG archive, trigger;
    std::wstring archiveLine, triggerLine;
  } rows[] = {
      {{0, 0, 1, 1}, 1, 1, L"(FillSettings) INFO - Enabling offboard archive based on Remote Calibration values.\r\n",
       L"(FillSettings) INFO - Enabling extended triggering mode based on Remote Calibration values.\r\n"},
      {{0, 0, 0, 2}, 0, 0, L"(FillSettings) INFO - Disabling offboard archive based on Remote Calibration values.\r\n",
       L"(FillSettings) INFO - Enabling base triggering mode based on Remote Calibration values.\r\n"},
  };
  for (const auto& row : rows) {
    hu::DebugCapture::Clear();
    // With the received flag 0 the opening line speaks of default values, even though the words
    // are not all zero.
    RemoteCalibrationRecord record = Record(row.words, 0);
    EXPECT_EQ(FillSettings(records, &record), TM_ERR_MISSING_ARGUMENT);
    EXPECT_EQ(Item(records, 5002), row.archive);
    EXPECT_EQ(Item(records, 5003), row.trigger);
    // Item 5001 is outside the merge and keeps its value.
    EXPECT_EQ(Item(records, 5001), 15);
    EXPECT_EQ(LinesStartingWith(L"(FillSettings)"),
              (std::vector<std::wstring>{L"(FillSettings) INFO - Performing merge operation based on the default "
                                         L"values for Remote Calibration affected parameters.\r\n",
                                         row.archiveLine, row.triggerLine}));
  }
  EXPECT_EQ(Contents(records), (std::vector<LONG>{8000, 8001}));
}

TEST_F(Merge, CompleteConfigurationSucceedsAndMissingPiecesAnswer1194) {
  ParserModule parser;
  ParserRecords& records = parser.Records();
  AddMedium(records, L"GPRS", {8000, 8001});
  AddServiceItems(records);
  RemoteCalibrationRecord record = Record({1, 1, 1, 1});
  EXPECT_EQ(FillSettings(records, &record), TM_SUCCESS);
  EXPECT_EQ(CountDebugText(L"(FillSettings) INFO - Performing merge operation based on latest received Remote "
                           L"Calibration parameters.\r\n"),
            1u);
  EXPECT_EQ(FillSettings(records, nullptr), TM_ERR_MISSING_ARGUMENT);
  // Takes the service items away for one call, while the GPRS medium stays complete, so the error
  // is due to the items.
  ServiceItem* items = std::exchange(records.service.items, nullptr);
  EXPECT_EQ(FillSettings(records, &record), TM_ERR_MISSING_ARGUMENT);
  // Put back so that the module has its list again when it is destroyed.
  records.service.items = items;
}

// Two rounds of a posted message through the HMI facade's window: a
// publication posted before arrived at its subscribers by then.
void FlushPostedMessages(RealShell& shell, CScriptedPresenter* presenter) {
  constexpr UINT kFlush = 1701;
  // The wait compares the total number of flush entries in the journal with the round, so the
  // journal must hold none on entry: call this once per started shell. A failed ASSERT leaves this
  // helper, not the test that called it.
  for (int round = 1; round <= 2; ++round) {
    PostMessage(shell.Facade(FACADE_HMI)->FacadeWindow(), kFlush, reinterpret_cast<WPARAM>(presenter), 0);
    ASSERT_TRUE(WaitFor([&] {
      return EntriesOf(hu::placeholder::Journal(), Call::Message, kFlush).size() == static_cast<size_t>(round);
    }));
  }
}

// ---- functions 49 to 51 --------------------------------------------------------------------------------

RemoteCalibrationRecord NewCalibration(uint32_t word) {
  // Leaves both flags and the CRC at zero; function 51 fills them in when it stores the record.
  RemoteCalibrationRecord record{};
  PlaceRecordMarker(record.marker, kRemoteCalibrationMarker);
  for (size_t i = 0; i < 4; ++i) record.block.words[i].Set(word);
  return record;
}

std::string Bytes(const RemoteCalibrationRecord& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

TEST(RemoteCalibrationFunctions, SetStoresTheRecordAndPostsTheShutdownAfterReturning) {
  RealShell shell;
  shell.Start();
  CScriptedPresenter* hmi = shell.Presenter(FACADE_HMI, "C_HMI_Presenter");
  ASSERT_NE(hmi, nullptr);
  // Without the subscription the shutdown message would not reach this presenter, and the wait
  // below would time out.
  ASSERT_EQ(hmi->Subscribe(TM_INT_PROPER_SHUTDOWN), TM_SUCCESS);

  // Function 51 is called on the main thread, as a module message's handler
  // does: a posted 1807 can only arrive after it returned.
  constexpr UINT kCallSet = 1700;
  // The hook captures the record and the answer by reference, so both must outlive the handling of
  // the message.
  RemoteCalibrationRecord record = NewCalibration(1);
  DWORD answer = 0;
  hu::placeholder::SetMessageHook(hmi->Name(), kCallSet, [&](CScriptedPresenter& self, DWORD, LPARAM) {
    answer = CMainApplication::CallFunction(FX_REMOTECALIB_SET, &record);
    // Written after the call has returned, this entry marks the moment of return in the same
    // journal that notes the delivery of messages.
    hu::placeholder::AddJournal(self.Name(), Call::Function, FX_REMOTECALIB_SET, 0);
    return TM_SUCCESS;
  });
  // The message travels through the window's queue, so the hook runs on the shell's thread; the
  // presenter pointer in WPARAM names the receiver.
  PostMessage(shell.Facade(FACADE_HMI)->FacadeWindow(), kCallSet, reinterpret_cast<WPARAM>(hmi), 0);
  ASSERT_TRUE(WaitFor([] {
    return !EntriesOf(hu::placeholder::Journal(), Call::Message, TM_INT_PROPER_SHUTDOWN).empty();
  }));
  EXPECT_EQ(answer, TM_SUCCESS);

  const auto journal = hu::placeholder::Journal();
  // Both positions start one past the end. If the return entry were missing, returned would stay
  // at the size and the comparison below would fail.
  size_t returned = journal.size();
  size_t delivered = journal.size();
  for (size_t i = 0; i < journal.size(); ++i) {
    if (journal[i].call == Call::Function && journal[i].id == FX_REMOTECALIB_SET) returned = i;
    if (journal[i].call == Call::Message && journal[i].id == TM_INT_PROPER_SHUTDOWN) {
      delivered = i;
      EXPECT_EQ(journal[i].name, "C_HMI_Presenter");
      EXPECT_EQ(journal[i].threadId, shell.ShellThreadId());
    }
  }
  EXPECT_LT(returned, delivered);
  EXPECT_EQ(CountDebugText(kStoredLine), 1u);

  // Both flags set, in the caller's record, the file and the module's copy.
  EXPECT_EQ(record.pending.Get(), 1u);
  EXPECT_EQ(record.received.Get(), 1u);
  // Comparing all bytes shows that the CRC was written back to the caller's record too.
  EXPECT_EQ(shell.Read("tmp/RemoteCalibration.bin"), Bytes(record));
  RemoteCalibrationRecord copy{};
  EXPECT_EQ(CMainApplication::CallFunction(FX_REMOTECALIB_GET, &copy), TM_SUCCESS);
  EXPECT_EQ(Bytes(copy), Bytes(record));

  // Function 49 clears the pending flag and keeps the record received.
  EXPECT_EQ(CMainApplication::CallFunction(FX_REMOTECALIB_RESET, nullptr), TM_SUCCESS);
  const std::string file = shell.Read("tmp/RemoteCalibration.bin");
  ASSERT_EQ(file.size(), 172u);
  // The pending flag sits at 84, behind 68 bytes of marker area and 16 of version, and the
  // received flag at 88. Both are little-endian words, so the first byte holds the value.
  EXPECT_EQ(file[84], 0);
  EXPECT_EQ(file[88], 1);
  EXPECT_EQ(CMainApplication::CallFunction(FX_REMOTECALIB_GET, &copy), TM_SUCCESS);
  EXPECT_EQ(Bytes(copy), file);
}

TEST(RemoteCalibrationFunctions, AFailedStoreKeepsEverythingAsItWas) {
  RealShell shell;
  shell.Start();
  CScriptedPresenter* hmi = shell.Presenter(FACADE_HMI, "C_HMI_Presenter");
  ASSERT_NE(hmi, nullptr);
  ASSERT_EQ(hmi->Subscribe(TM_INT_PROPER_SHUTDOWN), TM_SUCCESS);
  // The module's copy before the failing calls, to compare with the one after them.
  RemoteCalibrationRecord before{};
  ASSERT_EQ(CMainApplication::CallFunction(FX_REMOTECALIB_GET, &before), TM_SUCCESS);

  // "\tmp\" becomes a plain file: nothing can be written below it.
  std::filesystem::remove_all(shell.Path("tmp"));
  shell.Write("tmp", "not a folder");
  RemoteCalibrationRecord record = NewCalibration(1);
  EXPECT_EQ(CMainApplication::CallFunction(FX_REMOTECALIB_SET, &record), TM_ERR_CALIBRATION_WRITE);
  // Clearing the pending flag also has to rewrite the file, so it fails in the same way.
  EXPECT_EQ(CMainApplication::CallFunction(FX_REMOTECALIB_RESET, nullptr), TM_ERR_CALIBRATION_WRITE);
  RemoteCalibrationRecord after{};
  EXPECT_EQ(CMainApplication::CallFunction(FX_REMOTECALIB_GET, &after), TM_SUCCESS);
  EXPECT_EQ(Bytes(after), Bytes(before));
  EXPECT_EQ(CountDebugText(kStoredLine), 0u);
  // Nothing was posted.
  FlushPostedMessages(shell, hmi);
  EXPECT_TRUE(EntriesOf(hu::placeholder::Journal(), Call::Message, TM_INT_PROPER_SHUTDOWN).empty());

  EXPECT_EQ(CMainApplication::CallFunction(FX_REMOTECALIB_GET, nullptr), TM_ERR_MISSING_ARGUMENT);
  EXPECT_EQ(CMainApplication::CallFunction(FX_REMOTECALIB_SET, nullptr), TM_ERR_MISSING_ARGUMENT);
}

}  // namespace
}  // namespace configtest
