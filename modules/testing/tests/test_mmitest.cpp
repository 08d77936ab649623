// The plug-in skeleton through the test plug-in MMITest, loaded and driven
// by the harness's host: exports, loading, timer, channel messages, stop
// and close.
#include "harness_fixture.h"

#include <panelcore/base_app.h>
#include <panelwire/comm_protocol.h>

#include <platform/modules.h>

#include <elf.h>

#include <filesystem>

namespace harnesstest {
namespace {

namespace fs = std::filesystem;

// The defined global symbols of a shared library's dynamic symbol table and
// whether its dynamic section asks for symbolic binding.
struct DynamicSymbols {
  std::set<std::string> defined;
  bool symbolic = false;
};

// Reads the whole file into memory and overlays the 64-bit ELF structures on it, walking the
// section headers. A file that can't be opened reads as empty and gives an empty result, which
// then fails the caller's comparison of exports.
DynamicSymbols ReadDynamicSymbols(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DynamicSymbols out;
  if (image.size() < sizeof(Elf64_Ehdr)) return out;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
  for (int i = 0; i < header->e_shnum; ++i) {
    const Elf64_Shdr& s = sections[i];
    if (s.sh_type == SHT_DYNSYM) {
      // For a symbol table, sh_link is the index of the section with its strings; each st_name
      // below is an offset into that section.
      const char* names = image.data() + sections[s.sh_link].sh_offset;
      const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + s.sh_offset);
      for (size_t k = 0; k < s.sh_size / sizeof(Elf64_Sym); ++k) {
        const Elf64_Sym& sym = symbols[k];
        // The binding is the upper four bits of st_info, the type the lower four: 0x12 is binding
        // 1 (global), type 2 (function).
        const int binding = ELF64_ST_BIND(sym.st_info);
        // SHN_UNDEF marks imports, and also drops the reserved null symbol at index 0. Weak and
        // unique symbols count as exports too, since inline functions and template statics leave a
        // library that way.
        if (sym.st_shndx != SHN_UNDEF && (binding == STB_GLOBAL || binding == STB_WEAK || binding == STB_GNU_UNIQUE)) {
          out.defined.insert(names + sym.st_name);
        }
      }
    }
    if (s.sh_type == SHT_DYNAMIC) {
      const auto* entries = reinterpret_cast<const Elf64_Dyn*>(image.data() + s.sh_offset);
      for (size_t k = 0; k < s.sh_size / sizeof(Elf64_Dyn); ++k) {
        // A linker can record symbolic binding in two ways, as a tag of its own or as a bit in
        // DT_FLAGS, so either one is accepted.
        if (entries[k].d_tag == DT_SYMBOLIC) out.symbolic = true;
        if (entries[k].d_tag == DT_FLAGS && (entries[k].d_un.d_val & DF_SYMBOLIC)) out.symbolic = true;
      }
    }
  }
  return out;
}

TEST(PluginExports, EveryPluginExportsOnlyItsEntriesAndBindsSymbolically) {
  const fs::path build = MODHOST_BUILD_DIR;
  std::set<std::string> seen;
  // The names in mmi_plugins decide which libraries are read: the entry MMITest leads to
  // lib/libMMITest.so. The sets are compared for equality, so an extra export fails the test just
  // as a missing one does.
  for (const auto& entry : fs::directory_iterator(build / "mmi_plugins")) {
    const std::string name = entry.path().filename().string();
    seen.insert(name);
    const DynamicSymbols symbols = ReadDynamicSymbols(build / "lib" / ("lib" + name + ".so"));
    std::set<std::string> expected{"GetInstance", "DeInstance", "HuDllMain"};
    if (name == "Warnings") expected.insert("AddWarning");
    if (name == "Postbag") expected.insert("AddMessage");
    EXPECT_EQ(symbols.defined, expected) << name;
    EXPECT_TRUE(symbols.symbolic) << name;
  }
  // Without this, an empty plug-in directory would pass, as the loop would have nothing to check.
  EXPECT_TRUE(seen.count("MMITest") && seen.count("MMITestIdle"));
}

// Calls the library's exported entries directly instead of using host_->Load, so the test itself
// decides when the object is made and dropped.
TEST_F(HarnessTest, GetInstanceKeepsOneObjectUntilDeInstance) {
  ASSERT_TRUE(host_->Install(L"MMITest"));
  HMODULE library = LoadLibraryW(L"\\user\\DUNVEL\\Apps\\MMI\\MMITest.dll");
  ASSERT_NE(library, nullptr);
  auto getInstance = reinterpret_cast<MMI::BaseApp* (*)()>(GetProcAddressW(library, L"GetInstance"));
  auto deInstance = reinterpret_cast<void (*)()>(GetProcAddressW(library, L"DeInstance"));
  ASSERT_TRUE(getInstance && deInstance);

  deInstance();  // no object yet: nothing
  MMI::BaseApp* first = getInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(getInstance(), first);
  EXPECT_TRUE(first->Visible());
  EXPECT_EQ(first->GetStatus(), MMI::STATUS_NO_LOGIC);
  // A mark on the first object. The allocator may give the second one the same address, so
  // comparing pointers would not show that it is new; the flag being false again does.
  first->SetNoDriving(true);

  deInstance();
  MMI::BaseApp* second = getInstance();
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->GetNoDriving());  // a new object, whatever its address
  deInstance();
  // Repeated on purpose: with the object already gone, the call must do nothing.
  deInstance();
  FreeLibrary(library);
}

TEST_F(HarnessTest, LoadingOpensTheChannelAndLogsTheSubscription) {
  const auto before = LogLines();
  MMI::BaseApp* app = host_->Load(L"MMITest");
  ASSERT_NE(app, nullptr) << host_->Error();
  EXPECT_EQ(app->GetStatus(), MMI::STATUS_INITIALIZED);
  EXPECT_EQ(app->GetModuleID(), MMI::MMITESTID);
  EXPECT_EQ(Count(kInitializeCalls), 1);

  // Opened once subscribed; its 0xFF01 reached the logic, which asked "?A".
  EXPECT_EQ(host_->Log().All(), (std::vector<std::string>{"control ch=10 on=1", "send ch=10 cmd=413F len=0 data="}));
  EXPECT_EQ(Count(kLastCommand), TAVRIS::CMUX_CMD_CHANNEL_OPENED);

  auto after = LogLines();
  // Drops the lines that were there before loading, so that only what Load added is compared: with
  // 3 lines before and 5 after, the last 2 remain.
  after.erase(after.begin(), after.begin() + static_cast<long>(before.size()));
  std::vector<std::string> subscribed;
  for (const std::string& line : after) {
    if (line.find("CMUX") != std::string::npos) subscribed.push_back(line);
  }
  EXPECT_EQ(subscribed, (std::vector<std::string>{"01-01 12:00:00 MMITest: MMITest is subscribed to CMUX"}));
}

TEST_F(HarnessTest, TimerRunsFromTheStartOnTheUiThreadOnly) {
  // Must come before Load, so that the first three ticks meet a module that is loaded but not
  // started.
  host_->SetStartOnLoad(false);
  ASSERT_NE(host_->Load(L"MMITest"), nullptr) << host_->Error();
  host_->Tick(3);
  EXPECT_EQ(Count(kTimerCalls), 0);

  host_->State(MMI::MMITESTID, MMI::STATE_START_GUI, true);
  host_->Tick(3);
  // Exactly 3, not 6: the ticks from before the start are not made up for afterwards.
  EXPECT_EQ(Count(kTimerCalls), 3);
  EXPECT_EQ(Count(kOffThreadCalls), 0);
  // Shows that the module's UI thread is not the test's own; otherwise the zero off-thread calls
  // above would prove little.
  EXPECT_NE(Count(kUiThread), static_cast<LRESULT>(GetCurrentThreadId()));
}

TEST_F(HarnessTest, PeriodZeroGetsNoTicks) {
  ASSERT_NE(host_->Load(L"MMITestIdle"), nullptr) << host_->Error();
  host_->Tick(5);
  // MMITestIdle is queried under the same module ID as MMITest, so its view answers the same
  // counters.
  EXPECT_EQ(Count(kTimerCalls, MMI::MMITESTID), 0);
}

TEST_F(HarnessTest, InjectedMessagesReachReadInfoWhileTheChannelWaits) {
  ASSERT_NE(host_->Load(L"MMITest"), nullptr) << host_->Error();
  // Loading has already brought messages to ReadInfo, so the test counts from here instead of from
  // zero.
  const LRESULT reads = Count(kReadCalls);
  host_->Log().Take();

  host_->Inject(10, 0x4121, {0x01, 0x02});
  EXPECT_EQ(Count(kReadCalls), reads + 1);
  EXPECT_EQ(Count(kLastCommand), 0x4121);
  // Compares totals, so the reads during loading must have been held as well as the injected one.
  EXPECT_EQ(Count(kReadsHeld), Count(kReadCalls));
  EXPECT_EQ(Count(kOffThreadCalls), 0);

  // A closed channel is asked for again at once, and greeted when open.
  host_->Inject(10, TAVRIS::CMUX_CMD_CHANNEL_CLOSED, {});
  EXPECT_EQ(host_->Log().Take(),
            (std::vector<std::string>{"control ch=10 on=1", "send ch=10 cmd=413F len=0 data="}));
}

TEST_F(HarnessTest, TimerAndReadInfoNeverOverlap) {
  ASSERT_NE(host_->Load(L"MMITest"), nullptr) << host_->Error();
  const LRESULT reads = Count(kReadCalls);
  constexpr int kRounds = 300;
  std::atomic<bool> done{false};
  // Messages from another thread, as the multiplexer's thread delivers them.
  std::thread unit([&] {
    const uint8_t byte = 7;
    for (int i = 0; i < kRounds * 4; ++i) {
      TAVRIS::CMuxInfo info{10, 0x4121, 1, const_cast<uint8_t*>(&byte)};
      while (!done && !MMI::CommProtocol::getInstance()->Settled()) std::this_thread::yield();
      // Handed straight to the protocol object from this thread, bypassing the host's Inject, so
      // that deliveries compete with the ticks running on the test's thread.
      MMI::CommProtocol::getInstance()->ReadInfo(info);
    }
  });
  host_->Tick(kRounds, 1000);
  unit.join();
  done = true;
  // The counters are read only after the sender has joined and the host has settled; read earlier,
  // they could miss messages still on their way.
  host_->Settle();
  EXPECT_EQ(Count(kOverlaps), 0);
  EXPECT_EQ(Count(kOffThreadCalls), 0);
  EXPECT_EQ(Count(kTimerCalls), kRounds);
  // 300 rounds with 4 messages each make 1200 further reads, so none may be lost or merged.
  EXPECT_EQ(Count(kReadCalls), reads + kRounds * 4);
}

TEST_F(HarnessTest, StopClosesTheChannelAndCloseEndsTheModule) {
  MMI::BaseApp* app = host_->Load(L"MMITest");
  ASSERT_NE(app, nullptr) << host_->Error();
  host_->Log().Take();

  host_->State(MMI::MMITESTID, MMI::STATE_STOP_GUI);
  EXPECT_EQ(host_->Log().Take(), (std::vector<std::string>{"control ch=10 on=0"}));
  EXPECT_EQ(app->GetStatus(), MMI::STATUS_STOPPED);
  EXPECT_TRUE(Contains(LogLines(), "01-01 12:00:00 MMITest: MMITest is unsubscribed from CMUX"));

  const LRESULT reads = Count(kReadCalls);
  host_->Inject(10, 0x4121, {});
  // Once stopped, the module gets no more messages: the injected one leaves the count as it was.
  EXPECT_EQ(Count(kReadCalls), reads);

  // The close-down stops every module again before closing it.
  EXPECT_TRUE(host_->Close());
  EXPECT_EQ(host_->Log().Take(), (std::vector<std::string>{"control ch=10 on=0"}));
  EXPECT_EQ(host_->Find(MMI::MMITESTID), nullptr);
}

}  // namespace
}  // namespace harnesstest

namespace harnesstest {
namespace {

TEST_F(HarnessTest, HostAnswersAndAppliesWhatModulesAsk) {
  ASSERT_NE(host_->Load(L"MMITest"), nullptr) << host_->Error();
  host_->Log().Take();
  EXPECT_TRUE(host_->IsAppEnabled(MMI::LANDINGID));
  EXPECT_TRUE(host_->IsAppEnabled(MMI::MMITESTID));
  // Warnings is not loaded here, so it counts as disabled and has no name of its own until the
  // overrides below supply one.
  EXPECT_FALSE(host_->IsAppEnabled(MMI::WARNINGSID));
  EXPECT_EQ(host_->getAppName(MMI::MMITESTID), L"MMITest");
  EXPECT_EQ(host_->getAppName(MMI::WARNINGSID), L"Unknown");
  host_->OverrideEnabled(MMI::MMITESTID, false);
  host_->OverrideAppName(MMI::WARNINGSID, L"Warnings");
  EXPECT_FALSE(host_->IsAppEnabled(MMI::MMITESTID));
  EXPECT_EQ(host_->getAppName(MMI::WARNINGSID), L"Warnings");
  // Put back so that the rest of the test runs with the module enabled, as at the start.
  host_->OverrideEnabled(MMI::MMITESTID, true);

  // Broadcast: the bits reach the loaded module; a switch with parameter 1
  // brings it forward with 0x8002.
  host_->notifyNewState(MMI::STATE_REFRESH_TOPBAR);
  host_->Settle();
  EXPECT_EQ(Count(kLastState), static_cast<LRESULT>(MMI::STATE_REFRESH_TOPBAR));
  host_->notifyAppChange(MMI::MMITESTID, 1);
  host_->Settle();
  EXPECT_EQ(Count(kLastState), 0x8002);

  host_->SetRelay(false);
  host_->showPopup(MMI::MMITESTID, MMI::WarningMsgCategory(2), MMI::warningPriority(1),
                   host_->ViewWindow(MMI::MMITESTID), L"\\popupMMITest.png", L"Test", L"Line 1\r\n\"two\"",
                   MMI::PostbagButtons(3), 0x14000005, 0x14000006, 0, 5, MMI::PostbagUrgent(1));
  host_->Tick(1);
  // The journal was last emptied after loading, so this also shows that the queries and overrides
  // leave no line. In the popup's line the values are hexadecimal without 0x (0x14000005 becomes
  // 14000005), the module's own window is written as "view", and backslashes, quotes and line ends
  // are escaped.
  EXPECT_EQ(host_->Log().Take(),
            (std::vector<std::string>{
                "broadcast bits=0x80000", "appchange target=14 flag=1",
                "popup module=14 category=2 priority=1 window=view icon=\"\\\\popupMMITest.png\" title=\"Test\" "
                "text=\"Line 1\\r\\n\\\"two\\\"\" buttons=3 values=14000005,14000006,0 countdown=5 urgent=1"}));
}

}  // namespace
}  // namespace harnesstest

namespace harnesstest {
namespace {

// Relayed as the home screen relays it: the category's sound reaches the
// sound journal through the audio the head unit granted the host's window.
TEST_F(HarnessTest, ARelayedPopupSoundsOnTheNextTick) {
  ASSERT_NE(host_->Load(L"MMITest"), nullptr) << host_->Error();
  const auto journal = host_->Root() / ".sim/sound/calls.log";
  host_->showPopup(MMI::MMITESTID, MMI::WarningMsgCategory(1), MMI::warningPriority(0), nullptr, L"", L"Test",
                   L"Hello", MMI::PostbagButtons(1), 0, 0, 0, 0, MMI::PostbagUrgent(0));
  // Showing the popup must not sound by itself. The journal may be absent or empty at this point;
  // existence is tested first because file_size throws for a missing file.
  EXPECT_FALSE(std::filesystem::exists(journal) && std::filesystem::file_size(journal) > 0);
  host_->Tick(1);
  std::ifstream in(journal);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("PlaySound"), std::string::npos) << text;
}

}  // namespace
}  // namespace harnesstest

namespace harnesstest {
namespace {

TEST_F(HarnessTest, ASilentUnitLeavesTheChannelClosedAndDropsWhatIsSentOnIt) {
  // Set before Load, because loading is what asks for the channel.
  host_->Peer().SetSilent(10, true);
  ASSERT_NE(host_->Load(L"MMITest"), nullptr) << host_->Error();
  // The request goes out, but no opened message comes back, so the module does not send its
  // greeting 413F.
  EXPECT_EQ(host_->Log().Take(), (std::vector<std::string>{"control ch=10 on=1"}));
  EXPECT_FALSE(host_->Peer().IsOpen(10));

  host_->Inject(10, TAVRIS::CMUX_CMD_CHANNEL_OPENED, {});
  // The injected message makes the module believe the channel is open and greet, while the peer
  // still has it closed; the send is therefore journaled as dropped.
  EXPECT_EQ(host_->Log().Take(), (std::vector<std::string>{"send ch=10 cmd=413F len=0 data= dropped"}));
}

}  // namespace
}  // namespace harnesstest
