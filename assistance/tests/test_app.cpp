// The application object in process: the popup timer, the worker's
// five-object wait, the GPS update with the save timer, activation and
// deactivation.
#include "app_fixture.h"

#include <platform/byte_order.h>

#include <cstdio>
#include <cstdlib>

namespace pvnapp {
namespace {

using CoreTest = AppTest;

TEST_F(CoreTest, OnlyTheLatestPopupTimerSignalsAndACancelledOneNever) {
  ASSERT_TRUE(Launch());
  AssistanceApp& app = App();
  app.SetState(14);
  app.SetState(2);
  app.StartPopupTimer(1000);
  app.StartPopupTimer(3000);
  Advance(1000);
  EXPECT_EQ(app.CurrentState(), 2);
  Advance(1999);
  EXPECT_EQ(app.CurrentState(), 2);
  Advance(1);
  EXPECT_EQ(app.CurrentState(), 14);
  EXPECT_EQ(app.WorkerWakes(), std::vector<int>{2});

  app.SetState(2);
  app.StartPopupTimer(1000);
  app.CancelPopupTimer();
  app.CancelPopupTimer();  // the handle is closed once
  Advance(5000);
  EXPECT_EQ(app.CurrentState(), 2);
  EXPECT_EQ(app.WorkerWakes(), std::vector<int>{2});
}

TEST_F(CoreTest, TheBackgroundMessageCancelsAPopupTimerAndShowsTheMainMenu) {
  ASSERT_TRUE(Launch());
  AssistanceApp& app = App();
  app.SetState(20);
  app.StartPopupTimer(1000);
  PostMessage(app.MessageWindow(), 0x5409, 83, 0);
  ASSERT_TRUE(hu::WaitUntil([&] { return app.CurrentState() == 1; }, kWaitMs));
  EXPECT_FALSE(app.PopupTimerArmed());
  Advance(2000);
  EXPECT_EQ(app.CurrentState(), 1);
  EXPECT_TRUE(Visible("MainMenu"));
}

TEST_F(CoreTest, SignalsGivenTogetherAreTakenInOrderOnePerWakeUp) {
  ASSERT_TRUE(Launch());
  AssistanceApp& app = App();
  // The card is given before the screen lock is held: a worker still on its
  // way to the wait would otherwise park on the lock without waking for it.
  app.m_busMonitor.SetCardPresent(true);
  ASSERT_TRUE(hu::WaitUntil([&] { return app.WorkerWakes() == std::vector<int>{3}; }, kWaitMs));
  // With a card present the worker takes the screen lock before each wait;
  // holding it keeps the worker out of its wait while everything is
  // signalled. A worker already back in its wait wakes once for the command,
  // the lowest object, and then parks on the lock like the other.
  std::unique_lock<std::recursive_mutex> screen(app.m_screenLock);
  app.m_pendingCommand = kCmdInformation;
  ReleaseSemaphore(app.m_hCommandSemaphore, 1, nullptr);
  SetEvent(app.m_hNewLocationEvent);
  ReleaseSemaphore(app.m_hTimeoutSemaphore, 1, nullptr);
  ReleaseSemaphore(app.m_busMonitor.CardSemaphore(), 1, nullptr);
  app.m_busMonitor.SetDriverId("DRV1");
  screen.unlock();
  ASSERT_TRUE(hu::WaitUntil([&] { return app.WorkerWakes().size() == 6; }, kWaitMs));
  Advance(0);
  EXPECT_EQ(app.WorkerWakes(), (std::vector<int>{3, 0, 1, 2, 3, 4}));
}

TEST_F(CoreTest, TheCardPromptMovesOnWithTheCardNotWithTheWorkersTimeOut) {
  ASSERT_TRUE(Launch());
  AssistanceApp& app = App();
  ASSERT_TRUE(Click("btnPhoneSetup"));
  ASSERT_TRUE(WaitState(14));
  ASSERT_TRUE(Click("btnDriverSetup"));
  ASSERT_TRUE(WaitState(20));
  // The manual clock stands still: neither the worker's wait nor the
  // prompt's timer can end by time, only the card's wake-up moves on.
  ASSERT_TRUE(FramesUntil("0CFE6CEE#0010000000000000", [&] { return app.m_busMonitor.CardPresent(); }));
  EXPECT_TRUE(WaitState(21)) << app.CurrentState();
  ASSERT_TRUE(FramesUntil("18FE6BEE#4452563132332A58", [&] { return app.m_busMonitor.DriverKnown(); }));  // "DRV123*X"
  EXPECT_TRUE(WaitState(18)) << app.CurrentState();
}

TEST_F(CoreTest, ANumberSavedAfterTheCardWentCostsNoDriverHisNumber) {
  ASSERT_TRUE(Launch());
  AssistanceApp& app = App();
  const char* cardIn = "0CFE6CEE#0010000000000000";
  const char* cardOut = "0CFE6CEE#0000000000000000";
  auto driver = [&](const char* di, const char* id) {
    ASSERT_TRUE(FramesUntil(cardIn, [&] { return app.m_busMonitor.CardPresent(); }));
    ASSERT_TRUE(FramesUntil(di, [&] { return app.m_busMonitor.DriverId() == id; }));
  };
  auto type = [&](const char* digits) {
    for (const char* d = digits; *d != '\0'; ++d) ASSERT_TRUE(Click(std::string("btnNum") + *d));
  };
  auto openEditor = [&] {
    ASSERT_TRUE(Click("btnPhoneSetup"));
    ASSERT_TRUE(WaitState(14));
    ASSERT_TRUE(Click("btnDriverSetup"));
    ASSERT_TRUE(WaitState(18));
  };
  driver("18FE6BEE#445256412A", "DRVA");  // "DRVA*"
  openEditor();
  type("111");
  ASSERT_TRUE(Click("btnNumSave"));
  ASSERT_TRUE(WaitState(19));
  ASSERT_TRUE(Click("btnFull"));
  ASSERT_TRUE(WaitState(1));
  ASSERT_TRUE(FramesUntil(cardOut, [&] { return !app.m_busMonitor.CardPresent(); }));
  driver("18FE6BEE#445256422A", "DRVB");
  openEditor();
  type("222");
  // The card goes while the editor is open: Save asks for it again.
  ASSERT_TRUE(FramesUntil(cardOut, [&] { return !app.m_busMonitor.CardPresent(); }));
  EXPECT_EQ(app.m_busMonitor.DriverId(), "");
  const std::string before = ReadText(root_ / "user/PVN/DriverPhone.db");
  ASSERT_TRUE(Click("btnNumSave"));
  EXPECT_TRUE(WaitState(20)) << app.CurrentState();
  EXPECT_EQ(ReadText(root_ / "user/PVN/DriverPhone.db"), before);
  driver("18FE6BEE#445256422A", "DRVB");
  ASSERT_TRUE(WaitState(18));
  type("222");
  ASSERT_TRUE(Click("btnNumSave"));
  ASSERT_TRUE(WaitState(19));
  const std::string saved = ReadText(root_ / "user/PVN/DriverPhone.db");
  EXPECT_EQ(saved.find("\n\n"), std::string::npos);
  EXPECT_EQ(saved.rfind("111\nDRVA\n222\nDRVB\nna\n", 0), 0u) << saved.substr(0, 40);

  ASSERT_TRUE(Restart());
  DriverPhoneTable& phones = App().m_driverPhones;
  ASSERT_NE(FindDriverPhone(phones, "DRVA"), nullptr);
  EXPECT_STREQ(FindDriverPhone(phones, "DRVA")->phone, "111");
  ASSERT_NE(FindDriverPhone(phones, "DRVB"), nullptr);
  EXPECT_STREQ(FindDriverPhone(phones, "DRVB")->phone, "222");
  EXPECT_EQ(phones.nextSlot, 2u);
}

// A complete configuration with a short save period.
void WriteConfig(const std::filesystem::path& root, int savePeriod) {
  std::ofstream out(root / "user/PVN/PVN.cfg");
  out << "Timeout1=20000\nTimeout2=20000\nConnectionTimeout=10000\nVehicleSpeedThreshold=4\nCCUrl=192.0.2.1\n"
         "DriverIdReadingTimeout=30000\nSaveOdometerPeriod="
      << savePeriod
      << "\nHMITimeout=5000\nNumOfAttempsForUnsolicitedDM1=3\nDataDirectory=/PVN/\nPhoneNumberTimeout=20000\n"
         "WatchdogPeriod=30000\nKilometersOffsetGPS=10\nCCEndPoint=/conv/conv.ccp\nSrcPort=2007\nSMSPreamble=ascr\n"
         "SrcApp=pvn_client\nDstApp=pvn\n";
}

std::string Nmea(const std::string& body) {
  unsigned sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  return "$" + body + tail + "\r\n";
}

class GpsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // A void epoch, then a fix one second later, with its date.
    const std::filesystem::path track = root_ / "track.nmea";
    std::ofstream(track, std::ios::binary)
        << Nmea("GPGGA,120000.00,,,,,0,00,,,M,,M,,") << Nmea("GPRMC,120000.00,V,,,,,,,090324,,")
        << Nmea("GPGGA,120001.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")
        << Nmea("GPRMC,120001.00,A,4807.038,N,01131.000,E,0.0,0.0,090324,,");
    setenv("HEADUNIT_NMEA", track.c_str(), 1);
    WriteConfig(root_.path(), 60000);
  }
  void TearDown() override {
    AppTest::TearDown();
    unsetenv("HEADUNIT_NMEA");
  }
};

TEST_F(GpsTest, OnlyAFixIsKeptAndTheSaveTimerWritesIt) {
  ASSERT_TRUE(Launch());
  AssistanceApp& app = App();
  {
    std::lock_guard<std::mutex> hold(app.m_positionLock);
    app.m_position.currentOdometer = 1234.5;  // as the bus monitor keeps it
  }
  Advance(0);
  // The void epoch came first and was not kept.
  ASSERT_TRUE(hu::WaitUntil([&] { return app.WorkerWakes().size() >= 1; }, kWaitMs));
  {
    std::lock_guard<std::mutex> hold(app.m_positionLock);
    EXPECT_EQ(app.m_position.FixQuality(), 0);
    EXPECT_EQ(app.m_position.odometerAtLastFix, -1);
  }
  Advance(1000);
  ASSERT_TRUE(hu::WaitUntil([&] { return app.WorkerWakes().size() >= 2; }, kWaitMs));
  {
    std::lock_guard<std::mutex> hold(app.m_positionLock);
    EXPECT_EQ(app.m_position.FixQuality(), 1);
    EXPECT_EQ(app.m_position.odometerAtLastFix, 1234.5);
    EXPECT_NEAR(app.m_position.Latitude(), 48 + 7.038 / 60, 1e-9);
    EXPECT_FLOAT_EQ(app.m_position.AltitudeEllipsoid(), 545.4f + 46.9f);
  }
  EXPECT_EQ(app.WorkerWakes(), (std::vector<int>{1, 1}));
  EXPECT_FALSE(std::filesystem::exists(root_ / "user/PVN/PVNData.db"));  // the update saves nothing

  Advance(59000);  // the save timer's period from the start
  ASSERT_TRUE(hu::WaitUntil([&] { return std::filesystem::exists(root_ / "user/PVN/PVNData.db"); }, kWaitMs));
  const std::string saved = ReadText(root_ / "user/PVN/PVNData.db");
  EXPECT_NE(saved.find("LastGPSFix_Time|20240309120001\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("LastGPSFixLat|48.117300\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("LastGPSFix_Alt|545.400024\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("LastGPSFixAltEl|592.300049\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("LastGPSFixQuality|1\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("OdometerAtLastFix|1234.500000\r\n"), std::string::npos) << saved;
}

TEST_F(GpsTest, WhileTheServiceIsOffTheSaveTimerSavesNothing) {
  Install("");  // "Active" stays as it was: a fresh key without it
  std::ofstream(root_ / "registry/HKLM.reg", std::ios::trunc) << "[SOFTWARE\\Ostravelt\\ThirdPartyApp\\PVN]\n";
  ASSERT_TRUE(Launch());
  EXPECT_FALSE(App().IsActive());
  Advance(60000);
  Advance(60000);
  EXPECT_FALSE(std::filesystem::exists(root_ / "user/PVN/PVNData.db"));
}

TEST_F(CoreTest, ActivationAndDeactivation) {
  std::ofstream(root_ / "registry/HKLM.reg", std::ios::trunc) << "[SOFTWARE\\Ostravelt\\ThirdPartyApp\\PVN]\n";
  ASSERT_TRUE(Launch());
  AssistanceApp& app = App();
  EXPECT_FALSE(app.IsActive());
  EXPECT_TRUE(app.m_busMonitor.Paused());
  EXPECT_EQ(Count(HeadUnit(), "AppIsReady"), 0u);

  app.Activate();
  EXPECT_TRUE(app.IsActive());
  EXPECT_FALSE(app.m_busMonitor.Paused());
  EXPECT_EQ(Count(HeadUnit(), "AppIsReady"), 1u);
  EXPECT_NE(Registry().find("\"Active\"=dword:00000001"), std::string::npos) << Registry();

  {
    std::lock_guard<std::mutex> hold(app.m_positionLock);
    app.m_position.SetFixQuality(2);
    app.m_position.odometerAtLastFix = 10;
    app.m_position.odometerAtServiceActivation = 5;
  }
  app.Deactivate();
  EXPECT_FALSE(app.IsActive());
  EXPECT_TRUE(app.m_busMonitor.Paused());
  EXPECT_EQ(ReadText(root_ / "user/PVN/Dm1.db"), "0\r\n");
  const std::string saved = ReadText(root_ / "user/PVN/PVNData.db");
  EXPECT_NE(saved.find("LastGPSFixQuality|0\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("OdometerAtLastFix|-1.000000\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("OdometerAtServiceActivation|-1.000000\r\n"), std::string::npos) << saved;
  EXPECT_EQ(Count(HeadUnit(), "ClientArbVideoReleaseToken 83"), 1u);
  EXPECT_NE(Registry().find("\"Active\"=dword:00000000"), std::string::npos) << Registry();
}

}  // namespace
}  // namespace pvnapp
