// The persistent-storage library stand-in, black box: loaded by name as
// the storage access loads it, observed through its store and journal.
#include <dps/dps.h>

#include "journal_test_support.h"

#include <platform/modules.h>
#include <platform/sim.h>
#include <platform/testing.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Loads the library by name, binds its two entries and checks them from outside: by their answers,
// the files below the device root and the journal lines. Each test has its own temporary root, so
// it starts with an empty store and journal. Injected answers are not part of that root, so
// TearDown clears them, and does so before freeing the library, whose unloading may take the
// control target away.
class DpsLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = LoadLibraryW(L"dps.dll");
    ASSERT_NE(library_, nullptr) << "libdps.so not found beside the tests";
    read_ = reinterpret_cast<PFN_DpsReadData>(GetProcAddressA(library_, "DpsReadData"));
    write_ = reinterpret_cast<PFN_DpsWriteData>(GetProcAddressA(library_, "DpsWriteData"));
    ASSERT_NE(read_, nullptr);
    ASSERT_NE(write_, nullptr);
  }
  void TearDown() override {
    hu::RunControlCommand("dps clear");
    FreeLibrary(library_);
  }

  // A missing file reads as an empty string, so comparing with the expected bytes fails instead of
  // crashing.
  std::string Stored(const std::string& rel) const {
    std::ifstream in(root_ / rel, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> Journal() const { return hu::test::JournalCalls(root_ / ".sim/dps/calls.log"); }

  hu::TempDeviceRoot root_;
  HMODULE library_ = nullptr;
  PFN_DpsReadData read_ = nullptr;
  PFN_DpsWriteData write_ = nullptr;
};

TEST_F(DpsLibrary, WrittenBlockReadsBackAndLivesInItsKeyFile) {
  std::array<BYTE, 440> block{};
  // Multiples of 7 cut to a byte (36 gives 252, 37 gives 3) repeat only after 256 steps, so
  // shifted or swapped bytes would show.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<BYTE>(i * 7);
  DWORD word = 0xFFFF;
  ASSERT_EQ(write_(L"OV/EOLTrumo", block.data(), 440, &word), 1);

  std::array<BYTE, 440> back{};
  EXPECT_EQ(read_(L"OV/EOLTrumo", back.data(), 440, nullptr), 1);  // the word may be absent
  EXPECT_EQ(back, block);
  EXPECT_EQ(Stored("dps/OV/EOLTrumo"), std::string(block.begin(), block.end()));
  // No temporary file may stay beside the value after a successful write.
  EXPECT_FALSE(fs::exists(root_ / "dps/OV/EOLTrumo.~new"));
  // The lines come in call order; the last "null" of the read is its absent word.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"DpsWriteData \"OV/EOLTrumo\" 440 ptr ptr -> 1",
                                                 "DpsReadData \"OV/EOLTrumo\" 440 ptr null -> 1"}));
}

TEST_F(DpsLibrary, ReadLongerThanTheStoredValueFailsAndLeavesTheBufferAlone) {
  std::array<BYTE, 440> block{};
  block.fill(0x41);
  ASSERT_EQ(write_(L"OV/EOLTrumo", block.data(), 440, nullptr), 1);
  // One byte longer than the stored value, and filled with 0xEE, which differs from the stored
  // 0x41, so even a partial copy would be noticed.
  std::array<BYTE, 441> buffer{};
  buffer.fill(0xEE);
  EXPECT_EQ(read_(L"OV/EOLTrumo", buffer.data(), 441, nullptr), 0);
  for (BYTE b : buffer) ASSERT_EQ(b, 0xEE);
  // A shorter read gives the value's first bytes; a key never written fails.
  std::array<BYTE, 2> head{};
  EXPECT_EQ(read_(L"OV/EOLTrumo", head.data(), 2, nullptr), 1);
  EXPECT_EQ(head[0], 0x41);
  EXPECT_EQ(read_(L"OV/BootReason", head.data(), 2, nullptr), 0);
}

TEST_F(DpsLibrary, KeysOutsideTheRuleAreRefusedAndTouchNoFile) {
  const BYTE value[4] = {1, 2, 3, 4};
  // Each key breaks the rule in its own way: a climb to the parent, no name, a lower-case prefix,
  // another prefix, a second slash, a space, a leading slash.
  for (const wchar_t* key : {L"OV/../x", L"OV/", L"ov/Ident", L"XX/Ident", L"OV/a/b", L"OV/a b", L"/OV/Ident"}) {
    EXPECT_EQ(write_(key, value, 4, nullptr), 0) << hu::WideToUtf8(key);
    BYTE buffer[4] = {};
    EXPECT_EQ(read_(key, buffer, 4, nullptr), 0) << hu::WideToUtf8(key);
  }
  EXPECT_EQ(write_(nullptr, value, 4, nullptr), 0);
  EXPECT_FALSE(fs::exists(root_ / "x"));
  EXPECT_FALSE(fs::exists(root_ / "dps/x"));
  // Not even the store's folder appears, because the key is checked before any folder is created.
  EXPECT_FALSE(fs::exists(root_ / "dps"));
}

TEST_F(DpsLibrary, InjectedAnswersReplaceTheStoreUntilCleared) {
  const BYTE value[2] = {3, 1};
  ASSERT_EQ(write_(L"OV/BootReason", value, 2, nullptr), 1);
  ASSERT_EQ(hu::RunControlCommand("dps fail DpsReadData 0"), "OK");
  ASSERT_EQ(hu::RunControlCommand("dps fail DpsWriteData 0"), "OK");
  // Differs from the stored 3 and 1, so the check below can tell an untouched buffer from a filled
  // one.
  BYTE buffer[2] = {0xAA, 0xAA};
  EXPECT_EQ(read_(L"OV/BootReason", buffer, 2, nullptr), 0);
  EXPECT_EQ(buffer[0], 0xAA);
  const BYTE other[2] = {9, 9};
  EXPECT_EQ(write_(L"OV/BootReason", other, 2, nullptr), 0);
  EXPECT_EQ(Stored("dps/OV/BootReason"), std::string("\x03\x01", 2));

  ASSERT_EQ(hu::RunControlCommand("dps clear"), "OK");
  // Reading the first value again shows that the injection has ended and that the refused write
  // changed nothing.
  EXPECT_EQ(read_(L"OV/BootReason", buffer, 2, nullptr), 1);
  EXPECT_EQ(buffer[0], 3);
  EXPECT_EQ(hu::RunControlCommand("dps fail Nothing 1"), "ERROR unknown entry");
}

}  // namespace
