// The history presenter with its real module and thread on a temporary
// root; a test function router serves the neighbours (time-history
// settings, fragment details, queue, clear, on-board events) and sends
// the presenter's own functions back to it, as the program's router does.
#include "../presenters/data_logger_presenters.h"

#include <tqv/mission_summary.h>

#include <platform/testing.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Router is a plain function without a context argument, so it finds the presenter here. A test
// sets the pointer before it installs the callback and clears it after Deinit, because calls can
// arrive in between.
HistoryPresenter* g_presenter = nullptr;
// Guards g_queued, which the router fills while the test polls it from its own thread.
std::mutex g_lock;
std::vector<std::wstring> g_queued;

// Plays the program's router: answers the functions of the neighbours itself and hands the rest
// back to the presenter, so the presenter reaches its own functions by the usual way round.
DWORD Router(DWORD function, void* parameter) {
  switch (function) {
    case FX_GETCONFIG_TIMEHISTORY: {
      auto* first = static_cast<TimeHistorySettings*>(parameter);
      std::wcscpy(first->name, L"Main");
      first->signals = new SampledSignalLists{};
      TauParameter** link = &first->tauParameters;
      // Each round fills the pointer that ends the list, then steps to the new node's next, which
      // is null from the value initialisation. The list has three blank nodes, ended by null.
      for (int i = 0; i < 3; ++i) {
        *link = new TauParameter{};
        link = &(*link)->next;
      }
      return TM_SUCCESS;
    }
    case FX_TXRX_QUEUE_FILE: {
      std::lock_guard<std::mutex> lock(g_lock);
      // Stores a copy of the path as a wide string, so the test does not depend on how long the
      // queue element lives.
      g_queued.push_back(static_cast<QueueElement*>(parameter)->filePath);
      return TM_SUCCESS;
    }
    case FX_MISSIONFRAGMENT_GET_FRAGMENTDETAILS:
    case FX_MISSIONFRAGMENT_CLEARFRAGMENT:
      return TM_SUCCESS;
    case FX_SETTINGS_GET_DSPOPUPS_ENABLED:
      return TM_ERR_GENERIC_ERROR;
    default:
      return g_presenter->HandleFunction(function, parameter);
  }
}

// Makes texts that name their call and position: tag R1_ gives idd0 with id 9000 and value R1_0,
// then idd1 with 9001 and R1_1.
TauParameterRecord Tau(const std::wstring& tag) {
  TauParameterRecord record{};
  for (size_t i = 0; i < TAU_ENTRIES; ++i) {
    std::wcscpy(record.entries[i].idd, (L"idd" + std::to_wstring(i)).c_str());
    record.entries[i].id = 9000 + static_cast<DWORD>(i);
    std::wcscpy(record.entries[i].value, (tag + std::to_wstring(i)).c_str());
  }
  return record;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sends two tau records, then one history detail, and looks into the file the presenter queues.
// The header must hold the first record although the second is already on disk.
TEST(HistoryPresenter, HeadersCarryTheTauValuesOfTheCallBeforeTheLatest) {
  hu::TempDeviceRoot root;
  fs::create_directories(root / "user/TQV_Pelmaris/Config");
  fs::create_directories(root / "tmp/PAYLOAD");
  {
    // The unnamed stream is destroyed at the end of the statement, so the payload is flushed and
    // closed before the presenter can read it.
    std::ofstream(root / "tmp/PAYLOAD/p") << "payload";
  }
  {
    std::lock_guard<std::mutex> lock(g_lock);
    // The list is global and outlives a test, so entries of an earlier run must go before this one
    // waits for its own.
    g_queued.clear();
  }
  HistoryPresenter presenter;
  g_presenter = &presenter;
  presenter.SetCallback(Router);
  ASSERT_EQ(presenter.Init(nullptr), TM_SUCCESS);
  ASSERT_EQ(presenter.HandleMessage(TM_INT_CONFIGUREMODULE, 0), TM_SUCCESS);
  ASSERT_EQ(presenter.HandleMessage(TM_INT_STARTMODULE, 0), TM_SUCCESS);

  // A call without a record is refused and must not count as a call: the header below still holds
  // R1_, the one before R2_.
  EXPECT_EQ(presenter.HandleFunction(FX_WRITE_TAU, nullptr), TM_ERR_MISSING_ARGUMENT);
  TauParameterRecord first = Tau(L"R1_");
  TauParameterRecord second = Tau(L"R2_");
  ASSERT_EQ(presenter.HandleFunction(FX_WRITE_TAU, &first), TM_SUCCESS);
  ASSERT_EQ(presenter.HandleFunction(FX_WRITE_TAU, &second), TM_SUCCESS);
  EXPECT_NE(Slurp(root / "user/TQV_Pelmaris/Config/TauConfig.xml").find(">R2_0</prm>"), std::string::npos);

  tag_HistoryDetail detail{};
  std::wcscpy(detail.payloadPath, L"\\tmp\\PAYLOAD\\p");
  detail.mission = 3;
  detail.fragment = 1;
  detail.lastFragment = 1;
  ASSERT_EQ(presenter.HandleFunction(FX_HISTORY_ADD_DETAIL, &detail), TM_SUCCESS);
  // The file is made on the module's thread. The assertion also makes sure that front() below is
  // not called on an empty list.
  ASSERT_TRUE(hu::WaitUntil([] {
    std::lock_guard<std::mutex> lock(g_lock);
    return !g_queued.empty();
  }));
  std::wstring queued;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    queued = g_queued.front();
  }
  const std::string file = Slurp(hu::MapDevicePath(queued));
  EXPECT_NE(file.find("<prm idd=\"idd0\" id=\"9000\">R1_0</prm><prm idd=\"idd1\" id=\"9001\">R1_1</prm>"),
            std::string::npos)
      << file;
  EXPECT_EQ(file.find("R2_"), std::string::npos);
  // Stop and Deinit come before the pointer is cleared, since the router sends calls to the
  // presenter through it.
  EXPECT_EQ(presenter.HandleMessage(TM_INT_STOPMODULE, 0), TM_SUCCESS);
  presenter.Deinit();
  g_presenter = nullptr;
}

TEST(HistoryPresenter, ProgramNumbersAreHandedOutEvenWhenPidBinIsDamaged) {
  hu::TempDeviceRoot root;
  HistoryPresenter presenter;
  g_presenter = &presenter;
  presenter.SetCallback(Router);
  ASSERT_EQ(presenter.Init(nullptr), TM_SUCCESS);
  DWORD first = 0;
  ASSERT_EQ(presenter.HandleFunction(FX_HISTORY_GET_NEXT_PROGRAMID, &first), TM_SUCCESS);
  fs::create_directories(root / "tmp");
  // Damages the file between two requests. The second number must still be the first plus one, so
  // it may not be taken from these 76 bytes.
  std::ofstream(root / "tmp/PID.bin", std::ios::binary) << std::string(76, '\xFF');
  DWORD second = 0;
  EXPECT_EQ(presenter.HandleFunction(FX_HISTORY_GET_NEXT_PROGRAMID, &second), TM_SUCCESS);
  EXPECT_EQ(second, first + 1);
  // A null argument is answered here with TM_NOT_MINE, unlike FX_WRITE_TAU, which reports a
  // missing argument.
  EXPECT_EQ(presenter.HandleFunction(FX_HISTORY_GET_NEXT_PROGRAMID, nullptr), TM_NOT_MINE);
  presenter.Deinit();
  g_presenter = nullptr;
}

}  // namespace
