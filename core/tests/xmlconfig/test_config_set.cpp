// The default configuration set: installed by scripts/install-config on a
// fresh device root, and every file parsed by its loader.
#include <tqv/config_loaders.h>
#include <tqv/ids.h>

#include "xml_fixture.h"

#include <cstdlib>
#include <set>

namespace {

class ConfigSet : public XmlParserTest {
 protected:
  void SetUp() override {
    XmlParserTest::SetUp();
    ASSERT_EQ(Install(), 0);
  }
  int Install() {
    std::string command = std::string("bash '") + TQV_INSTALL_CONFIG + "' '" + root_.path().string() + "'";
    return std::system(command.c_str());
  }
};

TEST_F(ConfigSet, InstallCreatesTheHeadUnitFoldersAndNeverOverwritesAnInstalledSet) {
  for (const char* folder : {"tmp", "user/diag", "user/TQV_Pelmaris/Update", "user/TQV_Pelmaris/Config"}) {
    EXPECT_TRUE(std::filesystem::is_directory(root_ / folder)) << folder;
  }
  size_t shipped = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TQV_CONFIG_SET_DIR)) {
    if (entry.path().extension() != ".xml") continue;
    ++shipped;
    EXPECT_TRUE(std::filesystem::exists(root_ / "user/TQV_Pelmaris/Config" / entry.path().filename()))
        << entry.path().filename();
  }
  EXPECT_GE(shipped, 7u);

  std::filesystem::path tau = root_ / "user/TQV_Pelmaris/Config/TauConfig.xml";
  std::ofstream(tau, std::ios::trunc) << "<learned/>";
  ASSERT_EQ(Install(), 0);
  std::ifstream in(tau);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "<learned/>");
}

TEST_F(ConfigSet, EveryFileParsesAndDescribesTheTruck) {
  ConnectionItem connections{};
  EXPECT_EQ(LoadConnectionsConfig(kConnectionsConfigFile, &connections), TM_SUCCESS);
  std::set<LONG> connectionIds;
  for (ConnectionItem* c = connections.next; c != nullptr; c = c->next) {
    connectionIds.insert(c->id);
    EXPECT_NE(c->parameters, nullptr) << c->id;
    for (ConnectionParameter* p = c->parameters; p != nullptr; p = p->next) {
      EXPECT_NE(p->dataType, kDataTypeOther) << c->id << "/" << p->id;
      if (c->id >= 9510 && c->id <= 9513) {
        EXPECT_GE(p->id, 200);
        EXPECT_LE(p->id, 399);
        EXPECT_NE(p->itemType[0], L'\0');
      }
    }
  }
  EXPECT_EQ(connectionIds, (std::set<LONG>{9502, 9504, 9505, 9510, 9511, 9512, 9513, 9514}));
  FreeListAfter(&connections);

  DataLoggingInstance logging{};
  EXPECT_EQ(LoadDataLoggingConfig(kDataLoggingConfigFile, &logging), TM_SUCCESS);
  ASSERT_NE(logging.next, nullptr);
  EXPECT_GT(logging.next->fragmentSize, 0);
  std::set<LONG> sampled;
  for (SamplingItem* s = logging.next->samplings; s != nullptr; s = s->next) sampled.insert(s->id);
  EXPECT_EQ(sampled, (std::set<LONG>{2, 3, 4, 5, 7, 8, 151, 152}));
  FreeListAfter(&logging);

  TxRxMedium media{};
  EXPECT_EQ(LoadTXRXConfig(kTxRxConfigFile, &media), TM_SUCCESS);
  ASSERT_NE(media.next, nullptr);
  EXPECT_EQ(std::wstring(media.next->mediaType), L"GPRS");
  EXPECT_EQ(media.next->Compression, 1);
  std::vector<LONG> gprs;
  for (MediumContent* c = media.next->contents; c != nullptr; c = c->next) gprs.push_back(c->id);
  EXPECT_EQ(gprs, (std::vector<LONG>{8000, 8001, 8002}));
  ASSERT_NE(media.next->next, nullptr);
  EXPECT_EQ(std::wstring(media.next->next->mediaType), L"USB");
  FreeListAfter(&media);

  VehicleParameter vehicle{};
  EXPECT_EQ(LoadVehicleConfig(kVehicleConfigFile, &vehicle), TM_SUCCESS);
  std::set<LONG> vehicleIds;
  for (VehicleParameter* p = vehicle.next; p != nullptr; p = p->next) {
    vehicleIds.insert(p->id);
    EXPECT_GT(p->value, 0.0f) << p->id;
  }
  EXPECT_EQ(vehicleIds, (std::set<LONG>{9004, 9005, 9006, 9007, 9009, 9010, 9011, 9012, 9013, 9015, 9018}));
  FreeListAfter(&vehicle);

  TauParameter tau{};
  EXPECT_EQ(LoadTauConfig(kTauConfigFile, &tau), TM_SUCCESS);
  std::vector<LONG> tauIds;
  for (TauParameter* p = &tau; p != nullptr; p = p->next) tauIds.push_back(p->id);
  EXPECT_EQ(tauIds, (std::vector<LONG>{9032, 9001, 9031}));
  EXPECT_EQ(std::wstring(tau.text), L"12");
  FreeListAfter(&tau);

  auto* pqm = new PQMTable{};
  EXPECT_EQ(LoadPQMConfig(kPqmConfigFile, pqm), TM_SUCCESS);
  EXPECT_EQ(pqm->id, 9016);
  EXPECT_EQ(std::wstring(pqm->idd), L"PQM");
  ASSERT_NE(pqm->next, nullptr);
  EXPECT_EQ(pqm->next->id, 9017);
  EXPECT_EQ(std::wstring(pqm->next->idd), L"MTM");
  FreeListAfter(pqm);
  delete pqm;

  ServiceEndpoint endpoint{};
  ServiceItem items{};
  ServiceConfigContent service{&endpoint, &items};
  EXPECT_EQ(LoadServiceConfig(kServiceConfigFile, &service), TM_SUCCESS);
  EXPECT_NE(std::wstring(endpoint.host).find(L"example.invalid"), std::wstring::npos);
  EXPECT_EQ(endpoint.retryCodeCount, 4u);
  std::vector<std::pair<LONG, LONG>> settings;
  for (ServiceItem* i = &items; i != nullptr; i = i->next) settings.emplace_back(i->id, i->value);
  EXPECT_EQ(settings, (std::vector<std::pair<LONG, LONG>>{{5001, 15}, {5002, 1}, {5003, 0}, {5004, 20}, {5005, 0}}));
  FreeListAfter(&items);

  EXPECT_EQ(TakeLines(), std::vector<std::wstring>{});
}

}  // namespace
