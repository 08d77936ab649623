// The TxRx presenter's configuration on a temporary root: a test function
// router plays the configuration module (media list, telematic services,
// archive flags, service end point) and journals nothing else.
#include "../presenters/data_logger_presenters.h"

#include <platform/debug.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Scenario {
  std::vector<std::wstring> media;  // "USB" / "GPRS", each carrying 8000 and 8002
  DWORD telematics;
};
Scenario g_scenario;

DWORD Router(DWORD function, void* parameter) {
  switch (function) {
    case FX_GETCONFIG_TXRX: {
      auto* medium = static_cast<TxRxMediumSettings*>(parameter);
      for (size_t i = 0; i < g_scenario.media.size(); ++i) {
        if (i > 0) medium = medium->next = new TxRxMediumSettings{};
        std::wcscpy(medium->mediaType, g_scenario.media[i].c_str());
        std::wcscpy(medium->URL, L"\\USBDisk\\TQV\\");
        medium->QueueSize = 10;
        medium->contents = new MediumContent{kContentSummary, new MediumContent{kContentTimeHistory, nullptr}};
      }
      return TM_SUCCESS;
    }
    case FX_GETCONFIG_TELEMATICSERVICES: *static_cast<DWORD*>(parameter) = g_scenario.telematics; return TM_SUCCESS;
    case FX_GETCONFIG_LOCALCONFIGPRIORITY:
    case FX_GETCONFIG_OFFBOARDARCHIVE: *static_cast<DWORD*>(parameter) = 0; return TM_SUCCESS;
    case FX_GETCONFIG_MAXSEGMENTARCHIVE: return TM_SUCCESS;  // the item is absent: the value stays
    case FX_GETCONFIG_SERVICEENDPOINT: {
      auto* service = static_cast<ServiceEndpointSettings*>(parameter);
      std::wcscpy(service->host, L"backoffice.example");
      std::wcscpy(service->endPoint, L"/tqv");
      service->valid = 1;
      return TM_SUCCESS;
    }
    default: return TM_ERR_GENERIC_ERROR;
  }
}

TEST(TxRxPresenter, ConfigurationAnswersAndTheModemLibraryFollowTheSettings) {
  struct Case {
    const char* name;
    Scenario scenario;
    DWORD configureAnswer;
    DWORD tripAnswer;
    const wchar_t* line;
  };
  const Case cases[] = {
      {"USB and GPRS, telematic services on", {{L"USB", L"GPRS"}, 1}, TM_SUCCESS, TM_SUCCESS, nullptr},
      {"GPRS only: no queue for the main thread", {{L"GPRS"}, 1}, TM_ERR_GENERIC_ERROR, TM_ERR_MODEMAPI_NOT_LOADED,
       L"(TxRx) ERROR - An error occurred trying to configure the TxRx Queue.\r\n"},
      {"telematic services off: no library", {{L"USB", L"GPRS"}, 0}, TM_SUCCESS, TM_ERR_MODEMAPI_NOT_LOADED,
       L"(TxRx) INFO - Based on the EOL Configuration, telematic services are disabled. GPRS Thread will not be "
       L"started.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hu::TempDeviceRoot root;
    hu::DebugCapture::Start();
    g_scenario = c.scenario;
    TxRxPresenter presenter;
    presenter.SetCallback(Router);
    ASSERT_EQ(presenter.Init(nullptr), TM_SUCCESS);
    EXPECT_EQ(presenter.HandleMessage(TM_INT_CONFIGUREMODULE, 0), c.configureAnswer);
    DWORD trip = 7;
    EXPECT_EQ(presenter.HandleFunction(FX_TXRX_GET_TRIPSTATUS, &trip), c.tripAnswer);
    if (c.line != nullptr) {
      EXPECT_TRUE(hu::DebugCapture::Contains(c.line));
    }
    EXPECT_EQ(presenter.HandleMessage(TM_INT_KEYON, 0), TM_ERR_REMOTECALIB_NOT_RUNNING);
    EXPECT_EQ(presenter.HandleFunction(FX_TXRX_SHUTDOWN, nullptr), TM_SUCCESS);
    presenter.Deinit();
    EXPECT_EQ(presenter.HandleFunction(FX_TXRX_SHUTDOWN, nullptr), TM_ERR_TXRX_NOT_RUNNING);
    EXPECT_TRUE(hu::DebugCapture::Contains(L"(TxRx) ERROR - Skipped the module shutdown...\r\n"));
    hu::DebugCapture::Stop();
  }
}

}  // namespace
