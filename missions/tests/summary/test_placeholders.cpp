// The data-logger and popup placeholders' answers that the summary relies
// on: program counters from "PID.bin", queued files, and popups that every
// asked target takes.
#include "summary_fixture.h"

#include <placeholders.h>
#include <tqv/record_files.h>

#include <fstream>

namespace summarytest {
namespace {

// Every call goes through a presenter built for that call and destroyed on return. What carries
// over from one call to the next, such as the program counter or the queue, therefore has to live
// in the device's files or in the placeholder namespace, not in the object.
class Placeholders : public ::testing::Test {
 protected:
  void SetUp() override {
    hu::placeholder::ResetScript();
    hu::placeholder::ClearQueuedFiles();
    hu::DebugCapture::Start();
    std::filesystem::create_directories(root_ / "tmp");
  }
  void TearDown() override { hu::placeholder::ResetScript(); }
  DWORD Call(const std::string& presenter, DWORD function, void* parameter) {
    std::unique_ptr<CScriptedPresenter> placeholder(NewPlaceholderPresenter(presenter));
    return placeholder->HandleFunction(function, parameter);
  }

  hu::TempDeviceRoot root_;
};

TEST_F(Placeholders, ProgramCounterCountsInPidFile) {
  DWORD counter = 0;
  ASSERT_EQ(Call("HistoryPresenter", FX_HISTORY_GET_NEXT_PROGRAMID, &counter), TM_SUCCESS);
  EXPECT_EQ(counter, 1u);
  // The file holds the number to give next, not the one last given: after the first answer of 1 it
  // already stores 2.
  IdentifierRecord record{};
  ASSERT_EQ(BinaryIdentifierDataDeserialize(IDENTIFIER_TYPE_PROGRAM, &record), RECORD_OK);
  EXPECT_EQ(record.identifier.Get(), 2u);
  EXPECT_EQ(std::filesystem::file_size(root_ / "tmp/PID.bin"), 76u);
  ASSERT_EQ(Call("HistoryPresenter", FX_HISTORY_GET_NEXT_PROGRAMID, &counter), TM_SUCCESS);
  EXPECT_EQ(counter, 2u);
  // A null argument is answered with TM_NOT_MINE here, unlike the queue and popup functions below,
  // which report a missing argument.
  EXPECT_EQ(Call("HistoryPresenter", FX_HISTORY_GET_NEXT_PROGRAMID, nullptr), TM_NOT_MINE);

  // A damaged counter fails once (the reports take 0), then counts on
  // from 1; so does one that would turn negative.
  std::fstream file(root_ / "tmp/PID.bin", std::ios::in | std::ios::out | std::ios::binary);
  // The file is opened for both reading and writing because output alone would truncate it. Just
  // this one of its 76 bytes changes, and the close makes sure the presenter reads the damaged
  // content.
  file.seekp(68);
  file.put('\x7F');
  file.close();
  EXPECT_EQ(Call("HistoryPresenter", FX_HISTORY_GET_NEXT_PROGRAMID, &counter), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(CountDebug(L"(HistoryHeader) ERROR - PID File de-serialization failed...reported error code is 23\r\n"),
            1u);
  for (DWORD expected : {1u, 2u}) {
    ASSERT_EQ(Call("HistoryPresenter", FX_HISTORY_GET_NEXT_PROGRAMID, &counter), TM_SUCCESS);
    EXPECT_EQ(counter, expected);
  }
  // The limit itself can still be stored, but the next request refuses it with its own error code,
  // 13 instead of 23. That failure also resets the count, so the request after it gets 1.
  record.identifier.Set(kIdentifierLimit);
  ASSERT_EQ(BinaryIdentifierDataSerialize(IDENTIFIER_TYPE_PROGRAM, &record), RECORD_OK);
  EXPECT_EQ(Call("HistoryPresenter", FX_HISTORY_GET_NEXT_PROGRAMID, &counter), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(CountDebug(L"(HistoryHeader) ERROR - PID File de-serialization failed...reported error code is 13\r\n"),
            1u);
  ASSERT_EQ(Call("HistoryPresenter", FX_HISTORY_GET_NEXT_PROGRAMID, &counter), TM_SUCCESS);
  EXPECT_EQ(counter, 1u);
}

TEST_F(Placeholders, QueueKeepsFilesWithTheirProgramCounter) {
  // The element's programCounter stays zero here. The 1234 found in the queue at the end must
  // therefore come from the "_P1234" ending of the name.
  QueueElement element{};
  std::wcscpy(element.filePath, L"\\tmp\\SUMMARY\\S_0_M1_2024-03-05T081502Z_P1234");
  std::wcscpy(element.fileName, L"S_0_M1_2024-03-05T081502Z_P1234");
  element.missionNumber = 1;
  element.reportType = REPORT_TYPE_SUMMARY;
  EXPECT_EQ(Call("TxRxPresenter", FX_TXRX_QUEUE_FILE, &element), TM_SUCCESS);
  // Each refused element is a copy of the accepted one with a single aspect changed, so the
  // refusal can be put down to that change.
  QueueElement noName = element;
  noName.fileName[0] = L'\0';
  EXPECT_EQ(Call("TxRxPresenter", FX_TXRX_QUEUE_FILE, &noName), TM_ERR_GENERIC_ERROR);
  // The temporary copy of an interrupted write is never sent.
  QueueElement temporary = element;
  std::wcscat(temporary.filePath, L".~new");
  std::wcscat(temporary.fileName, L".~new");
  EXPECT_EQ(Call("TxRxPresenter", FX_TXRX_QUEUE_FILE, &temporary), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(Call("TxRxPresenter", FX_TXRX_QUEUE_FILE, nullptr), TM_ERR_MISSING_ARGUMENT);

  EXPECT_TRUE(std::filesystem::is_directory(root_ / "tmp/SUMMARY")) << "made with the transmission presenter";
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "tmp/EVENT"));
  const std::vector<QueueElement> queued = hu::placeholder::QueuedFiles();
  // Four calls were made and one was accepted; a refused element must leave no entry behind.
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].programCounter, 1234u);
  EXPECT_EQ(std::wstring(queued[0].fileName), element.fileName);
  EXPECT_EQ(queued[0].missionNumber, 1u);
}

TEST_F(Placeholders, PopupIsTakenByEveryAskedTarget) {
  struct Case {
    DWORD cluster, display, answer, target;
  };
  for (const Case& c : {Case{1, 1, TM_SUCCESS, 3}, Case{1, 0, TM_SUCCESS, 1}, Case{0, 1, TM_SUCCESS, 2},
                        Case{0, 0, TM_ERR_POPUP_NO_TARGET, 0}}) {
    for (DWORD function : {FX_POPUP_SHOW_EVENT, FX_POPUP_SHOW_EVENT_2}) {
      // The words are zeroed for each call, so a target left by the call before cannot pass for an
      // answer. Words 4 and 7 ask for the cluster and the display, and word 13 receives the sum of
      // the takers: 1 for the cluster, 2 for the display, 3 for both.
      DWORD words[14] = {};
      words[4] = c.cluster;
      words[7] = c.display;
      EXPECT_EQ(Call("PopupNotificationPresenter", function, words), c.answer);
      EXPECT_EQ(words[13], c.target);
    }
  }
  EXPECT_EQ(Call("PopupNotificationPresenter", FX_POPUP_IC_CONTEXT_RESTORE, nullptr), TM_SUCCESS);
  EXPECT_EQ(Call("PopupNotificationPresenter", FX_POPUP_SHOW_EVENT, nullptr), TM_ERR_MISSING_ARGUMENT);
  size_t journalled = 0;
  for (const auto& entry : hu::placeholder::Journal()) {
    journalled += entry.name == "PopupNotificationPresenter" && entry.call == hu::placeholder::Call::Function;
  }
  // Four cases with two functions make 8 calls, and the two null calls bring them to 10. Refused
  // calls are journalled as well.
  EXPECT_EQ(journalled, 10u);
}

}  // namespace
}  // namespace summarytest
