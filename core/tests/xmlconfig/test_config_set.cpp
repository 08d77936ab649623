// The default configuration set: installed by scripts/install-config on a
// fresh device root, and every file parsed by its loader.
#include <tqv/config_loaders.h>
#include <tqv/ids.h>

#include "language_documents.h"
#include "xml_fixture.h"

#include <cstdlib>
#include <map>
#include <regex>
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

TEST_F(ConfigSet, InstallGivesTheRegistryTheImagesDumpSwitchesWithoutOverwritingThem) {
  constexpr wchar_t kKey[] = L"SOFTWARE\\Ostravelt\\TRUMO\\TQV";
  for (const wchar_t* name : {L"TQVEnSetParameters", L"TQVEnEndMissionOFF"}) {
    DWORD value = 7;
    EXPECT_EQ(hu::RegReadDword(HKEY_LOCAL_MACHINE, kKey, name, value), ERROR_SUCCESS) << name;
    EXPECT_EQ(value, 0u) << name;
  }
  ASSERT_EQ(hu::RegWriteDword(HKEY_LOCAL_MACHINE, kKey, L"TQVEnSetParameters", 1), ERROR_SUCCESS);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValue(key, L"TQVEnEndMissionOFF"), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(Install(), 0);
  DWORD value = 7;
  EXPECT_EQ(hu::RegReadDword(HKEY_LOCAL_MACHINE, kKey, L"TQVEnSetParameters", value), ERROR_SUCCESS);
  EXPECT_EQ(value, 1u);  // kept
  EXPECT_EQ(hu::RegReadDword(HKEY_LOCAL_MACHINE, kKey, L"TQVEnEndMissionOFF", value), ERROR_SUCCESS);
  EXPECT_EQ(value, 0u);  // added again
}

TEST_F(ConfigSet, EveryFileParsesAndDescribesTheTruck) {
  ConnectionItem connections{};
  EXPECT_EQ(LoadConnectionsConfig(kConnectionsConfigFile, &connections), TM_SUCCESS);
  std::set<LONG> connectionIds;
  std::set<LONG> inputSignals;  // what the two algorithms read from the signal table
  for (ConnectionItem* c = connections.next; c != nullptr; c = c->next) {
    connectionIds.insert(c->id);
    for (ConnectionParameter* p = c->parameters; p != nullptr; p = p->next) {
      if ((c->id == 9502 || c->id == 9504) && p->id < 10000) inputSignals.insert(p->id);
    }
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
  // The driving-style library's list sizes: inputs, four output lists, parameters.
  std::map<LONG, size_t> sizes;
  for (ConnectionItem* c = connections.next; c != nullptr; c = c->next) {
    for (ConnectionParameter* p = c->parameters; p != nullptr; p = p->next) ++sizes[c->id];
  }
  EXPECT_EQ(sizes, (std::map<LONG, size_t>{
                       {9502, 33}, {9504, 12}, {9505, 6}, {9510, 68}, {9511, 54}, {9512, 15}, {9513, 28}, {9514, 6}}));
  FreeListAfter(&connections);

  DataLoggingInstance logging{};
  EXPECT_EQ(LoadDataLoggingConfig(kDataLoggingConfigFile, &logging), TM_SUCCESS);
  ASSERT_NE(logging.next, nullptr);
  EXPECT_GT(logging.next->fragmentSize, 0);
  std::set<LONG> sampled;
  std::map<LONG, LONG> sampledLength;
  for (SamplingItem* s = logging.next->samplings; s != nullptr; s = s->next) {
    sampled.insert(s->id);
    sampledLength[s->id] = s->length;
  }
  EXPECT_EQ(sampled, (std::set<LONG>{2, 3, 4, 5, 7, 8, 151, 152}));
  FreeListAfter(&logging);

  // The signal table holds every id the other files name, with the lengths
  // the time history samples.
  InputDataConfigContent table{};
  EXPECT_EQ(LoadInputDataConfig(kInputDataConfigFile, &table), TM_SUCCESS);
  std::map<LONG, LONG> tableLength;
  std::vector<LONG> signalIds;
  for (CanSignalDefinition* s = table.signals; s != nullptr; s = s->next) {
    signalIds.push_back(s->id);
    tableLength[s->id] = s->length;
    EXPECT_NE(s->busType, 0) << s->id;
    EXPECT_EQ(s->direction, kDirectionIn) << s->id;
  }
  EXPECT_EQ(signalIds, (std::vector<LONG>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20, 21, 22, 23,
                                           24, 25, 26, 27, 28, 29, 30, 99, 18}));
  std::vector<LONG> gpsKinds;
  for (GpsSignalDefinition* g = table.gpsSignals; g != nullptr; g = g->next) {
    gpsKinds.push_back(g->gpsKind);
    tableLength[g->id] = g->length;
  }
  EXPECT_EQ(gpsKinds, (std::vector<LONG>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  for (auto [id, length] : sampledLength) EXPECT_EQ(tableLength[id], length) << id;
  std::map<LONG, std::wstring> messages;
  for (CanMessageDefinition* m = table.messages; m != nullptr; m = m->next) messages[m->id] = m->idd;
  EXPECT_EQ(messages, (std::map<LONG, std::wstring>{
                          {101, L"IDDriver"}, {102, L"DriverRequest"}, {148, L"ICRW_ISC1"}, {149, L"PB_ICPT_ISC1"}}));
  ASSERT_NE(table.auxSignals, nullptr);
  EXPECT_EQ(table.auxSignals->id, 201);
  EXPECT_EQ(table.auxSignals->next, nullptr);
  tableLength[table.auxSignals->id] = 0;
  for (LONG id : inputSignals) EXPECT_TRUE(tableLength.count(id)) << id;
  FreeContent(&table);

  InfoConfigContent info{};
  EXPECT_EQ(LoadInfoConfig(kInfoConfigFile, &info), TM_SUCCESS);
  ASSERT_NE(info.summaryItems, nullptr);
  EXPECT_EQ(info.summaryItems->onScreenReportTime, 20);
  std::vector<LONG> popups;
  std::vector<LONG> triggers;
  for (InfoParameterItem* p = info.parameterItems; p != nullptr; p = p->next) {
    popups.push_back(p->popupId);
    triggers.push_back(p->value);
  }
  // Both driver-attention warnings ask for a break (popup 995).
  EXPECT_EQ(popups, (std::vector<LONG>{955, 950, 950, 945, 935, 940, 960, 999, 999, 999, 995, 995}));
  // The anticipation and stop-approach classes raise their event when poor (-1).
  EXPECT_EQ(triggers, (std::vector<LONG>{-1, 1, 1, -1, 1, 1, 1, 0, 0, 1, 1, 1}));
  ASSERT_NE(info.valueItems, nullptr);
  EXPECT_EQ(info.valueItems->info, 10);
  ASSERT_NE(info.branchItems, nullptr);
  EXPECT_EQ(info.branchItems->info, 150);
  FreeContent(&info);

  HmiScoreConfig hmi{};
  C_ConfigurationManager manager;
  EXPECT_EQ(manager.ParseHMIConfigFile(kHmiConfigFile, &hmi), TM_SUCCESS);
  std::vector<std::wstring> scores;
  for (HmiScoreConfig* node = &hmi; node != nullptr; node = node->next) {
    scores.push_back(node->idd);
    for (HmiGaugeConfig* level : {node->Liv1, node->Liv2, node->Liv3Sx, node->Liv3Dx}) {
      for (HmiGaugeConfig* g = level; g != nullptr; g = g->next) {
        EXPECT_NE(g->GaugeName[0], L'\0') << g->HMIid;  // every text is there
        EXPECT_NE(g->Description[0], L'\0') << g->HMIid;
      }
    }
  }
  EXPECT_EQ(scores, (std::vector<std::wstring>{L"A", L"B", L"VKR"}));
  FreeHmiChain(&hmi);

  UserSettingItem defaults{};
  EXPECT_EQ(LoadUserSettingConfig(kDefaultSettingsFile, &defaults), TM_SUCCESS);
  std::vector<LONG> popupSettings;
  for (UserSettingItem* item = &defaults; item != nullptr; item = item->next) {
    popupSettings.push_back(item->id);
    EXPECT_EQ(item->pelmdisp, 1);
    // The two questions of the reset and the factory settings have no
    // cluster text.
    EXPECT_EQ(item->icdisp, item->id == 980 || item->id == 984 ? 0 : 1) << item->id;
    EXPECT_EQ(item->lock, 0);
    EXPECT_EQ(item->tx, item->id >= 920 && item->id <= 960 ? 1 : 0) << item->id;
  }
  EXPECT_EQ(popupSettings,
            (std::vector<LONG>{905, 910, 999, 920, 925, 930, 935, 940, 945, 950, 955, 960, 990, 995, 980, 984}));
  FreeListAfter(&defaults);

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
    if (p->id != 9025) {  // the library's last parameter is 0
      EXPECT_GT(p->value, 0.0f) << p->id;
    }
  }
  EXPECT_EQ(vehicleIds, (std::set<LONG>{9004, 9005, 9006, 9007, 9009, 9010, 9011, 9012, 9013, 9015, 9018, 9020, 9021,
                                        9022, 9023, 9024, 9025}));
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

// The languages the HMI offers: the suffix of its language document and
// the device language that selects it.
struct OfferedLanguage {
  const char* suffix;
  LANGID langid;
};
constexpr OfferedLanguage kOfferedLanguages[] = {
    {"_EN_UK", 2057}, {"_DE_DE", 1031}, {"_FR_FR", 1036}, {"_ES_ES", 1034}, {"_IT_IT", 1040},
    {"_PT_PT", 2070}, {"_PT_BR", 1046}, {"_NL_NL", 1043}, {"_PL_PL", 1045},
};

std::string ReadShipped(const std::string& name) {
  std::ifstream in(std::filesystem::path(TQV_CONFIG_SET_DIR) / name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using TextList = std::vector<std::pair<std::string, std::string>>;

// The gauge texts of HmiConfig.xml per language element, in document order.
std::map<std::string, TextList> GaugeTextBlocks() {
  const std::string file = ReadShipped("HmiConfig.xml");
  static const std::regex block("<(LANGID_[A-Z_]+)>([\\s\\S]*?)</\\1>");
  static const std::regex entry("<lid id=\"([^\"]+)\">([^<]*)</lid>");
  std::map<std::string, TextList> blocks;
  for (std::sregex_iterator b(file.begin(), file.end(), block), end; b != end; ++b) {
    const std::string body = (*b)[2];
    TextList& texts = blocks[(*b)[1]];
    for (std::sregex_iterator e(body.begin(), body.end(), entry); e != end; ++e) texts.emplace_back((*e)[1], (*e)[2]);
  }
  return blocks;
}

// The texts of a language document by key.
std::map<std::string, std::string> DocumentTexts(const char* suffix) {
  const tqvtest::KeyedTexts texts =
      tqvtest::DocumentTexts(ReadShipped(std::string("App").append(suffix).append(".xaml")));
  return std::map<std::string, std::string>(texts.begin(), texts.end());
}

TEST_F(ConfigSet, EveryOfferedLanguageHasItsOwnGaugeTextsWithEveryEnglishKey) {
  std::set<std::string> documents;
  for (const auto& entry : std::filesystem::directory_iterator(TQV_CONFIG_SET_DIR)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("App_") && name.ends_with(".xaml")) documents.insert(name);
  }
  std::set<std::string> offered;
  for (const OfferedLanguage& language : kOfferedLanguages) {
    offered.insert(std::string("App").append(language.suffix).append(".xaml"));
  }
  EXPECT_EQ(documents, offered) << "a language document without its gauge texts, or the reverse";

  const std::map<std::string, TextList> blocks = GaugeTextBlocks();
  ASSERT_EQ(blocks.count("LANGID_EN"), 1u);
  const TextList& english = blocks.at("LANGID_EN");
  ASSERT_EQ(english.size(), 44u);
  std::map<std::string, std::string> englishById(english.begin(), english.end());
  // Names that read the same in the language as in English.
  const std::set<std::pair<std::string, std::string>> sameAsEnglish = {{"LANGID_FR", "Anticipation"}};
  for (const OfferedLanguage& language : kOfferedLanguages) {
    const std::string tag = hu::WideToUtf8(C_ConfigurationManager::LanguageTag(language.langid));
    SCOPED_TRACE(tag);
    ASSERT_EQ(blocks.count(tag), 1u) << "no gauge texts for " << language.suffix;
    const TextList& texts = blocks.at(tag);
    ASSERT_EQ(texts.size(), english.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      const auto& [id, text] = texts[i];
      EXPECT_EQ(id, english[i].first) << "entry " << i;
      EXPECT_FALSE(text.empty()) << id;
      // Kept whole in the gauge record: a name of 49, a description of 259 characters.
      EXPECT_LE(hu::Utf8ToWide(text).size(), id.starts_with("GN_") ? 49u : 259u) << id;
      if (tag != "LANGID_EN" && text == englishById[id]) {
        EXPECT_EQ(sameAsEnglish.count({tag, text}), 1u) << id << " is left in English: " << text;
      }
    }
  }
}

class ConfigSetLanguage : public ConfigSet {
 protected:
  // Every gauge's name and description as the parser gives them with the
  // device set to `langid`: scores A and B, each level in turn.
  std::vector<std::pair<std::wstring, std::wstring>> GaugeTexts(LANGID langid) {
    std::filesystem::create_directories(root_ / ".sim");
    std::ofstream(root_ / ".sim/system.ini", std::ios::trunc) << "langid=" << langid << "\n";
    std::vector<std::pair<std::wstring, std::wstring>> texts;
    HmiScoreConfig first{};
    C_ConfigurationManager manager;
    EXPECT_EQ(manager.ParseHMIConfigFile(kHmiConfigFile, &first), TM_SUCCESS);
    for (HmiScoreConfig* node = &first; node != nullptr; node = node->next) {
      for (HmiGaugeConfig* level : {node->Liv1, node->Liv2, node->Liv3Sx, node->Liv3Dx}) {
        for (HmiGaugeConfig* g = level; g != nullptr; g = g->next) texts.emplace_back(g->GaugeName, g->Description);
      }
    }
    FreeHmiChain(&first);
    return texts;
  }
};

TEST_F(ConfigSetLanguage, TheGaugesReadInTheDeviceLanguageWithTheScoreLabelsOfItsDocument) {
  const auto english = GaugeTexts(2057);
  ASSERT_EQ(english.size(), 22u);
  for (const OfferedLanguage& language : kOfferedLanguages) {
    SCOPED_TRACE(language.suffix);
    const auto texts = GaugeTexts(language.langid);
    EXPECT_EQ(TakeLines(), std::vector<std::wstring>{});  // no text looked up in vain
    ASSERT_EQ(texts.size(), english.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_FALSE(texts[i].first.empty()) << "gauge " << i;
      EXPECT_FALSE(texts[i].second.empty()) << "gauge " << i;
      if (language.langid != 2057) {
        EXPECT_NE(texts[i].second, english[i].second) << "gauge " << i;
      }
    }
    // The first two levels of each score name the scores the summary and
    // the score pages label: fuel saving and auxiliary brake, then driving
    // anticipation and gearshifting.
    std::map<std::string, std::string> document = DocumentTexts(language.suffix);
    const char* const labels[] = {"TQV_TXT_68", "TQV_TXT_71", "TQV_TXT_69", "TQV_TXT_70"};
    for (size_t score : {0u, 11u}) {
      for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(texts[score + i].first, hu::Utf8ToWide(document[labels[i]])) << labels[i];
      }
    }
    // Each gauge of a score has a name of its own: the summary's "Driving
    // anticipation" row and its list's "Anticipation" row are two scores.
    for (size_t score : {0u, 11u}) {
      std::set<std::wstring> names;
      for (size_t i = score; i < score + 11; ++i) {
        EXPECT_TRUE(names.insert(texts[i].first).second) << "gauge " << i << " repeats " << hu::WideToUtf8(texts[i].first);
      }
    }
    // The file is UTF-8: its accented letters reach the records whole.
    if (language.langid == 1031) {
      EXPECT_NE(texts[3].second.find(L"Gänge"), std::wstring::npos) << texts[3].second;
    }
  }
}

}  // namespace
