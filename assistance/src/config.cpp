// "/user/PVN/PVN.cfg": one key=value pair per line, all eighteen keys or
// nothing. A line longer than the 512-byte buffer is read in pieces, each
// taken as a line of its own.
#include <assistance/config.h>

#include "text_field.h"

#include <platform/files.h>
#include <platform/format.h>
#include <platform/text.h>

#include <array>
#include <bitset>
#include <cstring>

// The settings shared by the whole program. LoadAssistanceConfig() without arguments fills them
// from the file or with the defaults.
AssistanceConfig g_AssistanceConfig;

namespace {

// Stores one value by key; answers the key's index, or -1 for an unknown key.
int StoreValue(AssistanceConfig& config, const char* key, const char* value) {
  auto is = [key](const char* name) { return std::strcmp(key, name) == 0; };
  // The returned numbers are bit positions in the set that ReadAssistanceConfig counts. Each key
  // needs its own, below kAssistanceConfigKeys: a shared number would keep the count short and
  // force the defaults, and one too large would make bitset::set throw.
  if (is("Timeout1")) { config.Timeout1 = hu::atoi(value); return 0; }
  if (is("Timeout2")) { config.Timeout2 = hu::atoi(value); return 1; }
  if (is("ConnectionTimeout")) { config.ConnectionTimeout = hu::atoi(value); return 2; }
  if (is("VehicleSpeedThreshold")) { config.VehicleSpeedThreshold = hu::atof(value); return 3; }
  if (is("CCUrl")) { CopyField(config.CCUrl, value); return 4; }
  if (is("DriverIdReadingTimeout")) { config.DriverIdReadingTimeout = hu::atoi(value); return 5; }
  if (is("SaveOdometerPeriod")) { config.SaveOdometerPeriod = hu::atoi(value); return 6; }
  if (is("HMITimeout")) { config.HMITimeout = hu::atoi(value); return 7; }
  if (is("NumOfAttempsForUnsolicitedDM1")) { config.NumOfAttempsForUnsolicitedDM1 = hu::atoi(value); return 8; }
  if (is("DataDirectory")) { CopyField(config.DataDirectory, value); return 9; }
  if (is("PhoneNumberTimeout")) { config.PhoneNumberTimeout = hu::atoi(value); return 10; }
  if (is("WatchdogPeriod")) { config.WatchdogPeriod = hu::atoi(value); return 11; }
  if (is("KilometersOffsetGPS")) { config.KilometersOffsetGPS = static_cast<float>(hu::atof(value)); return 12; }
  if (is("CCEndPoint")) { CopyField(config.CCEndPoint, value); return 13; }
  if (is("SrcPort")) { config.SrcPort = static_cast<uint16_t>(hu::atoi(value)); return 14; }
  if (is("SMSPreamble")) { CopyField(config.SMSPreamble, value); return 15; }
  if (is("SrcApp")) { CopyField(config.SrcApp, value); return 16; }
  if (is("DstApp")) { CopyField(config.DstApp, value); return 17; }
  // An unknown key is no error; its line is skipped and doesn't count.
  return -1;
}

}  // namespace

void SetAssistanceConfigDefaults(AssistanceConfig& config) {
  // Clearing the record first removes what a broken file may already have stored, so defaults and
  // file values never mix.
  config = AssistanceConfig{};
  config.Timeout1 = 20000;
  config.Timeout2 = 20000;
  config.ConnectionTimeout = 10000;
  config.VehicleSpeedThreshold = 4.0;
  CopyField(config.CCUrl, "192.0.2.1");
  config.DriverIdReadingTimeout = 30000;
  config.SaveOdometerPeriod = 40000;
  config.HMITimeout = 5000;
  config.NumOfAttempsForUnsolicitedDM1 = 3;
  CopyField(config.DataDirectory, "/PVN/");
  config.PhoneNumberTimeout = 20000;
  config.WatchdogPeriod = 30000;
  config.KilometersOffsetGPS = 10.0f;
  CopyField(config.CCEndPoint, "/conv/conv.ccp");
  config.SrcPort = 2007;
  CopyField(config.SMSPreamble, "ascr");
  CopyField(config.SrcApp, "pvn_client");
  CopyField(config.DstApp, "pvn");
}

int ReadAssistanceConfig(FILE* file, AssistanceConfig& config) {
  // A set rather than a counter, so that a repeated key counts once, with its last value kept.
  // Seventeen different keys and one repeat give 17, which is not enough.
  std::bitset<kAssistanceConfigKeys> seen;
  char line[512];
  while (std::fgets(line, sizeof(line), file) != nullptr) {
    // Keys and values are cut to the record's 255-character fields.
    char key[256] = {};
    char value[256] = {};
    // The value ends at the first white space, so "Timeout1=500 ms" stores 500. A blank line, a
    // line without "=" or a key without a value ends the reading with -1, and the caller falls
    // back to the defaults.
    if (hu::ms_sscanf(line, "%255[^'=']=%255s", key, value) != 2) return -1;
    int index = StoreValue(config, key, value);
    if (index >= 0) seen.set(static_cast<size_t>(index));
  }
  return static_cast<int>(seen.count());
}

void LoadAssistanceConfig(FILE* file, AssistanceConfig& config) {
  // A file that couldn't be opened counts as -1, so it takes the same way to the defaults as a
  // broken or incomplete one.
  int accepted = file != nullptr ? ReadAssistanceConfig(file, config) : -1;
  if (accepted < kAssistanceConfigKeys) SetAssistanceConfigDefaults(config);
}

void LoadAssistanceConfig() {
  FILE* file = hu::fopen(kAssistanceConfigFile, "r");
  LoadAssistanceConfig(file, g_AssistanceConfig);
  // The overload with a FILE argument leaves the file open, so it is closed here, where it was
  // opened.
  if (file != nullptr) std::fclose(file);
}
