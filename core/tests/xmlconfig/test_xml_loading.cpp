// The shared loading steps: load failures with their two lines, the size
// limit on outside files, and COM left balanced by the loaders.
#include <tqv/config_loaders.h>
#include <tqv/ids.h>
#include <tqv/xml_document.h>

#include "xml_fixture.h"

#include <thread>

namespace {

using LoadingTest = XmlParserTest;

// Covers a file that is absent and one that is cut off inside a tag; both give the same code. The
// texts are spelled out because they differ in detail: one line says "Dom Load", the other "DOM
// Load", and the label reads ConnectionConfig although the file is ConnectionsConfig.xml.
TEST_F(LoadingTest, AMissingFileAnswers1226WithExactlyTheTwoLoadLines) {
  TxRxMedium head{};
  EXPECT_EQ(LoadTXRXConfig(L"\\user\\TQV_Pelmaris\\Config\\TXRXConfig.xml", &head), TM_ERR_XML_LOAD);
  EXPECT_EQ(TakeLines(), (std::vector<std::wstring>{L"ERROR TQV PARSER MODULE :  Error Load file\r\n",
                                                    L"ERROR TQV PARSER MODULE :  Dom Load   File : TXRXConfig \r\n"}));
  EXPECT_EQ(head.next, nullptr);

  ConnectionItem connections{};
  EXPECT_EQ(LoadConnectionsConfig(Write("ConnectionsConfig.xml", "<Connections><x").c_str(), &connections), TM_ERR_XML_LOAD);
  EXPECT_EQ(TakeLines(),
            (std::vector<std::wstring>{L"ERROR TQV PARSER MODULE :  Error Load file\r\n",
                                       L"ERROR TQV PARSER MODULE :  DOM Load   File : ConnectionConfig \r\n"}));
}

TEST_F(LoadingTest, EveryLoaderNamesItsFileInTheLoadFailureLine) {
  TauParameter tau{};
  PQMTable pqm{};
  VehicleParameter vehicle{};
  DataLoggingInstance logging{};
  ServiceEndpoint endpoint{};
  ServiceItem item{};
  ServiceConfigContent service{&endpoint, &item};
  ArchiveResponseItem archive{};
  const wchar_t* missing = L"\\user\\none.xml";
  struct Case {
    DWORD result;
    const wchar_t* label;
  } cases[] = {
      {LoadTauConfig(missing, &tau), L" File : TauConfig "},
      {LoadPQMConfig(missing, &pqm), L" File : PQMConfig "},
      {LoadVehicleConfig(missing, &vehicle), L" File : VehicleConfig "},
      {LoadDataLoggingConfig(missing, &logging), L" File : DataLogConfig "},
      {LoadServiceConfig(missing, &service), L" File : ServiceConfig "},
      {LoadArchiveResponse(missing, &archive), L" File : Archive response "},
  };
  std::vector<std::wstring> lines = TakeLines();
  ASSERT_EQ(lines.size(), 2 * std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].result, TM_ERR_XML_LOAD);
    EXPECT_EQ(lines[2 * i + 1], Err(L"Dom Load ", cases[i].label));
  }
}

// The document is well formed, so its size alone makes the load fail. The result looks like any
// other load failure, with the same code and two lines, and no item is counted.
TEST_F(LoadingTest, AnArchiveAnswerAboveOneMebibyteIsNotLoaded) {
  std::string items;
  while (items.size() < 2 * 1024 * 1024) {
    items += "<item distance=\"1.5\" fuelScore=\"80\" auxBrakeScore=\"70\" missionId=\"1\"/>\n";
  }
  std::filesystem::create_directories(root_ / "tmp/MissionArchive");
  // The stream is a temporary that closes at the end of the statement, so the whole file is on
  // disk before the loader opens it.
  std::ofstream(root_ / "tmp/MissionArchive/HTTPArchive.xml", std::ios::binary)
      << "<r><archive driverId=\"D1\">" << items << "</archive></r>";
  ArchiveResponseItem first{};
  EXPECT_EQ(LoadArchiveResponse(kArchiveResponseFile, &first), TM_ERR_XML_LOAD);
  EXPECT_EQ(TakeLines(),
            (std::vector<std::wstring>{L"ERROR TQV PARSER MODULE :  Error Load file\r\n",
                                       L"ERROR TQV PARSER MODULE :  Dom Load   File : Archive response \r\n"}));
  EXPECT_EQ(first.count, 0u);
}

// COM is initialised per thread, so a new thread gives the counts a known start. The vehicle file
// fails on purpose, to check that the error path cleans up like the two successful loads.
TEST(XmlLoading, LoadersLeaveComBalancedAndNoDomObjectAlive) {
  hu::TempDeviceRoot root;
  std::filesystem::create_directories(root / "user");
  std::ofstream(root / "user/tau.xml") << "<TauConfig><TauParams><prm idd=\"Gear count\" id=\"9032\">12</prm>"
                                          "</TauParams></TauConfig>";
  std::ofstream(root / "user/vehicle.xml") << "<V><P><p id=\"9004\">1</p></P></V>";  // fails: no idd
  std::ofstream(root / "user/pqm.xml") << "<PQMConfig><Tables><t idd=\"MTM\" id=\"9017\">1,2;</t></Tables>"
                                          "</PQMConfig>";
  // Objects may already be alive in the process, so the end is compared with this number and not
  // with zero.
  long liveBefore = hu::LiveComObjects();
  std::thread parser([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    TauParameter tau{};
    VehicleParameter vehicle{};
    PQMTable pqm{};
    EXPECT_EQ(LoadTauConfig(L"\\user\\tau.xml", &tau), TM_SUCCESS);
    EXPECT_EQ(LoadVehicleConfig(L"\\user\\vehicle.xml", &vehicle), TM_ERR_XML_MISSING_ATTRIBUTE);
    EXPECT_EQ(LoadPQMConfig(L"\\user\\pqm.xml", &pqm), TM_SUCCESS);
    // The one initialisation left is the thread's own; each loader has undone what it added.
    EXPECT_EQ(hu::ComInitCount(), 1);
    CoUninitialize();
    EXPECT_EQ(hu::ComInitCount(), 0);
    EXPECT_EQ(hu::ComExtraUninitializeCount(), 0);
    FreeListAfter(&vehicle);
  });
  // The thread must have ended before the count is read, and it uses local variables by reference.
  parser.join();
  EXPECT_EQ(hu::LiveComObjects(), liveBefore);
}

}  // namespace
