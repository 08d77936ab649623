// "/user/PVN/PVN.cfg": one table of files and the record they leave.
#include <assistance/config.h>

#include <platform/testing.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Holds bare pointers and owns nothing, so a string passed in through c_str() must outlive the
// list that refers to it.
struct KeyLine {
  const char* key;
  const char* value;
};

// Eighteen keys with values other than the defaults.
const std::vector<KeyLine> kAllKeys = {
    {"Timeout1", "11"},          {"Timeout2", "22"},
    {"ConnectionTimeout", "33"}, {"VehicleSpeedThreshold", "5.5"},
    {"CCUrl", "cc.example"},     {"DriverIdReadingTimeout", "44"},
    {"SaveOdometerPeriod", "55"}, {"HMITimeout", "66"},
    {"NumOfAttempsForUnsolicitedDM1", "7"}, {"DataDirectory", "/data/"},
    {"PhoneNumberTimeout", "88"}, {"WatchdogPeriod", "99"},
    {"KilometersOffsetGPS", "10.1"}, {"CCEndPoint", "/ep"},
    {"SrcPort", "1234"},         {"SMSPreamble", "pre"},
    {"SrcApp", "src"},           {"DstApp", "dst"},
};

// Writes the keys in list order and keeps doubled ones, since both order and repetition are under
// test.
std::string Lines(const std::vector<KeyLine>& keys, const char* eol = "\r\n") {
  std::string text;
  for (const KeyLine& k : keys) text += std::string(k.key) + "=" + k.value + eol;
  return text;
}

// Leaves seventeen of the eighteen keys, one too few for the file to be accepted.
std::vector<KeyLine> Without(const char* key) {
  std::vector<KeyLine> keys;
  for (const KeyLine& k : kAllKeys)
    if (std::strcmp(k.key, key) != 0) keys.push_back(k);
  return keys;
}

// Takes the list by value, so kAllKeys stays as it is and calls can be nested. A key that is not
// in the list changes nothing.
std::vector<KeyLine> With(std::vector<KeyLine> keys, const char* key, const char* value) {
  for (KeyLine& k : keys)
    if (std::strcmp(k.key, key) == 0) k.value = value;
  return keys;
}

class ConfigTest : public ::testing::Test {
 protected:
  // Replaces any earlier file. Binary mode keeps the line ends exactly as given, and the temporary
  // stream is closed at the end of the statement, so the text is complete on disk before Load
  // reads it.
  void Write(const std::string& text) {
    std::filesystem::create_directories(root_ / "user/PVN");
    std::ofstream(root_ / "user/PVN/PVN.cfg", std::ios::binary) << text;
  }
  // Clears the global record first, so that a value seen afterwards comes from this load and not
  // from an earlier one. The result is a copy and stays valid when the next load overwrites the
  // global.
  AssistanceConfig Load() {
    std::memset(&g_AssistanceConfig, 0, sizeof(g_AssistanceConfig));
    LoadAssistanceConfig();
    return g_AssistanceConfig;
  }
  static AssistanceConfig Defaults() {
    AssistanceConfig config;
    SetAssistanceConfigDefaults(config);
    return config;
  }
  // GoogleTest builds a new fixture for each test, so each one starts with its own root and
  // without a configuration file.
  hu::TempDeviceRoot root_;
};

// Compares field by field, because a memcmp would also look at padding and at bytes behind a
// string's terminator. A new configuration field has to be added here by hand, or differences in
// it go unnoticed.
void ExpectSame(const AssistanceConfig& a, const AssistanceConfig& b) {
  EXPECT_EQ(a.Timeout1, b.Timeout1);
  EXPECT_EQ(a.Timeout2, b.Timeout2);
  EXPECT_EQ(a.ConnectionTimeout, b.ConnectionTimeout);
  EXPECT_EQ(a.VehicleSpeedThreshold, b.VehicleSpeedThreshold);
  EXPECT_STREQ(a.CCUrl, b.CCUrl);
  EXPECT_EQ(a.DriverIdReadingTimeout, b.DriverIdReadingTimeout);
  EXPECT_EQ(a.SaveOdometerPeriod, b.SaveOdometerPeriod);
  EXPECT_EQ(a.HMITimeout, b.HMITimeout);
  EXPECT_EQ(a.NumOfAttempsForUnsolicitedDM1, b.NumOfAttempsForUnsolicitedDM1);
  EXPECT_STREQ(a.DataDirectory, b.DataDirectory);
  EXPECT_EQ(a.PhoneNumberTimeout, b.PhoneNumberTimeout);
  EXPECT_EQ(a.WatchdogPeriod, b.WatchdogPeriod);
  EXPECT_EQ(a.KilometersOffsetGPS, b.KilometersOffsetGPS);
  EXPECT_STREQ(a.CCEndPoint, b.CCEndPoint);
  EXPECT_EQ(a.SrcPort, b.SrcPort);
  EXPECT_STREQ(a.SMSPreamble, b.SMSPreamble);
  EXPECT_STREQ(a.SrcApp, b.SrcApp);
  EXPECT_STREQ(a.DstApp, b.DstApp);
}

TEST_F(ConfigTest, DefaultsAreTheDocumentedValues) {
  AssistanceConfig d = Load();  // no file
  EXPECT_EQ(d.Timeout1, 20000);
  EXPECT_EQ(d.ConnectionTimeout, 10000);
  EXPECT_EQ(d.VehicleSpeedThreshold, 4.0);
  EXPECT_STREQ(d.CCUrl, "192.0.2.1");
  EXPECT_EQ(d.DriverIdReadingTimeout, 30000);
  EXPECT_EQ(d.SaveOdometerPeriod, 40000);
  EXPECT_EQ(d.HMITimeout, 5000);
  EXPECT_EQ(d.NumOfAttempsForUnsolicitedDM1, 3);
  EXPECT_STREQ(d.DataDirectory, "/PVN/");
  EXPECT_EQ(d.WatchdogPeriod, 30000);
  EXPECT_EQ(d.KilometersOffsetGPS, 10.0f);
  EXPECT_STREQ(d.CCEndPoint, "/conv/conv.ccp");
  EXPECT_EQ(d.SrcPort, 2007);
  EXPECT_STREQ(d.SMSPreamble, "ascr");
  EXPECT_STREQ(d.SrcApp, "pvn_client");
  EXPECT_STREQ(d.DstApp, "pvn");
}

TEST_F(ConfigTest, FilesAndTheRecordTheyLeave) {
  std::vector<KeyLine> reversed(kAllKeys.rbegin(), kAllKeys.rend());
  // Still eighteen lines, but only seventeen known keys: the unknown one does not make up for the
  // missing one.
  std::vector<KeyLine> seventeenAndUnknown = Without("HMITimeout");
  seventeenAndUnknown.push_back({"Unknown", "1"});
  // Seventeen distinct keys, one of them twice: counted once, so defaults.
  std::vector<KeyLine> doubled = Without("CCUrl");
  doubled.push_back({"HMITimeout", "67"});
  std::vector<KeyLine> leadingBlank = Without("CCUrl");
  leadingBlank.push_back({" CCUrl", "x"});

  AssistanceConfig all = Load();
  Write(Lines(kAllKeys));
  all = Load();

  struct Row {
    const char* name;
    std::string text;
    bool defaults;  // else: the values of kAllKeys, with `check` below
  };
  // Loading is all or nothing. One bad line spoils a file that has all eighteen keys, whether it
  // stands first, as "=x" does, or last. In the final row "CCUrl=" and 594 characters make 600
  // bytes, and the second piece read holds no key at all.
  const std::vector<Row> rows = {
      {"all keys, any order, LF only", Lines(reversed, "\n"), false},
      {"seventeen and an unknown key", Lines(seventeenAndUnknown), true},
      {"seventeen distinct keys, one doubled", Lines(doubled), true},
      {"a key with a leading blank is unknown", Lines(leadingBlank), true},
      {"an empty line after eighteen good ones", Lines(kAllKeys) + "\r\n", true},
      {"a line without a value", Lines(kAllKeys) + "Timeout1=\r\n", true},
      {"=x", "=x\r\n" + Lines(kAllKeys), true},
      {"a 600-byte line is read as two pieces", Lines(kAllKeys) + "CCUrl=" + std::string(594, 'u') + "\r\n", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Write(row.text);
    ExpectSame(Load(), row.defaults ? Defaults() : all);
  }
}

TEST_F(ConfigTest, ValueConversions) {
  Write(Lines(kAllKeys));
  AssistanceConfig all = Load();
  // 10.1 has no exact binary form, so the float literal is needed; compared with the double 10.1
  // the check would fail. 5.5 is exact in both types.
  EXPECT_EQ(all.KilometersOffsetGPS, 10.1f);
  EXPECT_EQ(all.VehicleSpeedThreshold, 5.5);
  EXPECT_STREQ(all.CCUrl, "cc.example");

  Write(Lines(With(With(With(kAllKeys, "SMSPreamble", "abcd efgh"), "SrcPort", "70000"), "ConnectionTimeout",
                   "12ab")));
  AssistanceConfig c = Load();
  // The string value ends at the first blank.
  EXPECT_STREQ(c.SMSPreamble, "abcd");
  // The port is kept in 16 bits, so 70000 wraps around to 70000 - 65536 = 4464.
  EXPECT_EQ(c.SrcPort, 4464);
  // Digits count up to the first other character. The line is still a good one, otherwise the
  // defaults would apply and give 10000.
  EXPECT_EQ(c.ConnectionTimeout, 12);

  // A doubled key overwrites: the later value wins.
  std::vector<KeyLine> twice = kAllKeys;
  // All eighteen keys are present besides the doubled one, so the file is accepted, unlike the
  // doubled row in the table above.
  twice.push_back({"HMITimeout", "67"});
  Write(Lines(twice));
  EXPECT_EQ(Load().HMITimeout, 67);
}

TEST_F(ConfigTest, LongValuesAreCutToTheField) {
  std::string longValue(300, 'v');
  // An overlong value is cut and not refused: 300 characters become 255 plus the terminator, and
  // the rest of the file still counts.
  Write(Lines(With(With(kAllKeys, "CCUrl", longValue.c_str()), "SrcApp", longValue.c_str())));
  AssistanceConfig c = Load();
  EXPECT_EQ(std::string(c.CCUrl), std::string(255, 'v'));
  EXPECT_EQ(std::string(c.SrcApp), std::string(255, 'v'));
  // DstApp is read right after the long SrcApp line, so this shows that the cut-off part did not
  // spill into the next key.
  EXPECT_STREQ(c.DstApp, "dst");
}

}  // namespace
