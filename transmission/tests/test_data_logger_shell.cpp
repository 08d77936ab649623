// The data-logger facade in the real shell on the shipped configuration:
// its presenters configured from the configuration module, the modem
// stand-in loaded by name, and the function table 126 to 142 as callers
// meet it.
#include "shell_fixture.h"

#include <missions/fragment_records.h>
#include <tqv/main_application.h>
#include <tqv/mission_summary.h>

#include <platform/debug.h>
#include <platform/sim.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using tqvtest::AlgorithmModule;
using tqvtest::Configuration;
using tqvtest::DataLoggerModule;
using tqvtest::MissionModule;
using tqvtest::ShellRunner;

DWORD Call(DWORD id, void* parameter) { return CMainApplication::CallFunction(id, parameter); }

class DataLoggerShell : public ::testing::Test {
 protected:
  void SetUp() override { shell_.Start(); }
  void TearDown() override { shell_.Stop(); }

  ShellRunner shell_{Configuration::Real, AlgorithmModule::Placeholder, MissionModule::Placeholder,
                     DataLoggerModule::Real};
};

TEST_F(DataLoggerShell, AnswersItsFunctionTableOnTheShippedConfiguration) {
  struct Case {
    DWORD id;
    bool withParameter;
    DWORD answer;
    DWORD value;  // the written word, when checked
  };
  const Case cases[] = {
      {FX_TXRX_GET_TRIPSTATUS, false, TM_ERR_MISSING_ARGUMENT, 0},
      {FX_TXRX_GET_TRIPSTATUS, true, TM_SUCCESS, 0},
      {FX_TXRX_SET_VRQTRIGGER, true, TM_SUCCESS, 0xFFFFFFFF},
      {FX_TXRX_SET_CALIBRATIONSTATE, true, TM_SUCCESS, 0xFFFFFFFF},
      {FX_TXRX_QUEUE_FILE, false, TM_ERR_MISSING_ARGUMENT, 0},
      {FX_HISTORY_QUEUE_FILE, true, TM_NOT_MINE, 0xFFFFFFFF},
      {FX_WRITE_TAU, false, TM_ERR_MISSING_ARGUMENT, 0},
      // The installed calibration sends only time histories over GPRS.
      {FX_TXRX_GET_GPRS_SUMMARY_FLAG, true, TM_SUCCESS, 0},
      {FX_TXRX_GET_GPRS_ENABLED, true, TM_SUCCESS, 1},
      {FX_TXRX_GET_GPRS_EVENT_FLAG, true, TM_SUCCESS, 0},
      {FX_TXRX_GET_GPRS_EVENT_FLAG, false, TM_ERR_MISSING_ARGUMENT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "function " << c.id);
    alignas(8) BYTE buffer[sizeof(QueueElement)] = {};
    if (c.value == 0xFFFFFFFF) *reinterpret_cast<DWORD*>(buffer) = 1;
    EXPECT_EQ(Call(c.id, c.withParameter ? buffer : nullptr), c.answer);
    if (c.withParameter && c.value != 0xFFFFFFFF) {
      EXPECT_EQ(*reinterpret_cast<DWORD*>(buffer), c.value);
    }
  }

  LoggerInstanceList instances{};
  ASSERT_EQ(Call(FX_RESAMPLER_GET_CONFIG, &instances), TM_SUCCESS);
  EXPECT_EQ(instances.count, 1);
  EXPECT_EQ(std::u16string(instances.entries[0].name), u"TimeHistory");

  DWORD first = 0;
  DWORD second = 0;
  ASSERT_EQ(Call(FX_HISTORY_GET_NEXT_PROGRAMID, &first), TM_SUCCESS);
  ASSERT_EQ(Call(FX_HISTORY_GET_NEXT_PROGRAMID, &second), TM_SUCCESS);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(Call(FX_HISTORY_GET_NEXT_PROGRAMID, nullptr), TM_NOT_MINE);

  QueueElement element{};
  std::wcscpy(element.filePath, L"\\tmp\\SUMMARY\\S_x_P1");
  EXPECT_EQ(Call(FX_TXRX_QUEUE_FILE, &element), TM_ERR_GENERIC_ERROR);  // no file name
}

TEST_F(DataLoggerShell, TripAndCalibrationAnswersFollowTheModemLibrary) {
  struct Case {
    const char* control;
    DWORD id;
    DWORD answer;
    DWORD value;
  };
  const Case cases[] = {
      {"trip 1", FX_TXRX_GET_TRIPSTATUS, TM_SUCCESS, 1},
      {"trip 0", FX_TXRX_GET_TRIPSTATUS, TM_SUCCESS, 0},
      {"trip 2", FX_TXRX_GET_TRIPSTATUS, TM_ERR_MODEMAPI_CALL_FAILED, 0xFFFFFFFF},
      {"clear", FX_TXRX_GET_CALIBRATION, TM_ERR_MODEMAPI_NO_CALIBRATION, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    ASSERT_EQ(hu::RunControlCommand(std::string("hnifdll ") + c.control), "OK");
    alignas(8) BYTE buffer[76] = {};
    EXPECT_EQ(Call(c.id, buffer), c.answer);
    if (c.value != 0xFFFFFFFF) {
      EXPECT_EQ(*reinterpret_cast<DWORD*>(buffer), c.value);
    }
  }
}

TEST_F(DataLoggerShell, AfterTheShutdownTheModemFunctionsFindNoLibrary) {
  EXPECT_EQ(Call(FX_TXRX_SHUTDOWN, nullptr), TM_SUCCESS);
  EXPECT_TRUE(hu::DebugCapture::Contains(L"(TxRx) INFO - Modem API Dll successfully unloaded...\r\n"));
  for (DWORD id = FX_TXRX_GET_TRIPSTATUS; id <= FX_TXRX_SET_CALIBRATIONSTATE; ++id) {
    BYTE buffer[76] = {};
    EXPECT_EQ(Call(id, nullptr), TM_ERR_MISSING_ARGUMENT) << id;
    EXPECT_EQ(Call(id, buffer), TM_ERR_MODEMAPI_NOT_LOADED) << id;
  }
}

TEST_F(DataLoggerShell, TripStatusCallsMeetTheShutdownSafely) {
  std::atomic<int> unexpected{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&] {
      for (;;) {
        DWORD trip = 0;
        const DWORD answer = Call(FX_TXRX_GET_TRIPSTATUS, &trip);
        if (answer != TM_SUCCESS && answer != TM_ERR_MODEMAPI_CALL_FAILED && answer != TM_ERR_MODEMAPI_NOT_LOADED) {
          ++unexpected;
        }
        // Once unloaded the library stays unloaded.
        if (answer == TM_ERR_MODEMAPI_NOT_LOADED) return;
      }
    });
  }
  EXPECT_EQ(Call(FX_TXRX_SHUTDOWN, nullptr), TM_SUCCESS);
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(unexpected.load(), 0);
}

}  // namespace
