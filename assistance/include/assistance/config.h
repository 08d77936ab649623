// The program's tunable values, read once from "/user/PVN/PVN.cfg" before
// any other thread exists and read-only afterwards. The file supplies all
// eighteen keys or is ignored as a whole.
#pragma once

#include <platform/types.h>

#include <cstdint>
#include <cstdio>

struct AssistanceConfig {
  int32_t Timeout1;
  int32_t Timeout2;
  int32_t ConnectionTimeout;        // ms, each answer and each retry window
  double VehicleSpeedThreshold;     // km/h, moving at or above
  char CCUrl[256];                  // call-centre host
  int32_t DriverIdReadingTimeout;   // ms, the driver-card prompts
  int32_t SaveOdometerPeriod;       // ms, the state-file save timer
  int32_t HMITimeout;               // ms, an informative popup
  int32_t NumOfAttempsForUnsolicitedDM1;
  char DataDirectory[256];
  int32_t PhoneNumberTimeout;
  int32_t WatchdogPeriod;           // stored only: the watchdog period is fixed
  float KilometersOffsetGPS;        // km since the last fix the position stays good
  char CCEndPoint[256];             // path of the request line
  uint16_t SrcPort;                 // source port for the modem library
  char SMSPreamble[256];
  char SrcApp[256];
  char DstApp[256];
};

// The process-wide record.
extern AssistanceConfig g_AssistanceConfig;

inline constexpr char kAssistanceConfigFile[] = "/user/PVN/PVN.cfg";
inline constexpr int kAssistanceConfigKeys = 18;

// The eighteen defaults.
void SetAssistanceConfigDefaults(AssistanceConfig& config);

// Reads key=value lines from an open file into `config` and answers the
// number of distinct keys accepted, or -1 for a malformed line. A key that
// occurs twice overwrites its value and counts once.
int ReadAssistanceConfig(FILE* file, AssistanceConfig& config);

// Fills g_AssistanceConfig from kAssistanceConfigFile, or with the defaults
// when the file is missing, malformed or lacks a key.
void LoadAssistanceConfig();
// The same for any file and record (tests, the fuzz target).
void LoadAssistanceConfig(FILE* file, AssistanceConfig& config);
