// The parser module of TQV_Pelmaris: everything the configuration files and
// the vehicle's end-of-line data say, as parsed records in memory for the
// life of the process, and the settings fillers through which every module
// reads its configuration (the configuration functions 11 to 48).
//
// One ParserModule per process, created by the configuration module and
// reachable through ParserModule::Instance. ParseAll runs once on the
// parser thread before any other module is configured; afterwards the
// fillers run on their callers' threads and only read the records, except
// function 47, which re-reads the stored mission-archive answer under its
// own lock.
#pragma once

#include <platform/types.h>

#include <tqv/config_records.h>

#include <mutex>

// Update files brought into the configuration folder at start.
inline constexpr wchar_t kUpdateDefaultSettingsFile[] = L"\\user\\TQV_Pelmaris\\Update\\DefaultSettings.xml";
inline constexpr wchar_t kUpdateUserSettingConfigFile[] = L"\\user\\TQV_Pelmaris\\Update\\UserSettingConfig.xml";

// What the parse fills, in the order of the parser module's fields. Head
// nodes hold no data themselves: their `next` is the first entry.
struct ParserRecords {
  InputDataConfigContent signalTable;    // InputDataConfig.xml
  InfoConfigContent information;         // TQVInfoConfig.xml
  ConnectionItem* connections;           // head: ConnectionsConfig.xml
  DataLoggingInstance* dataLogging;      // head: DataLoggingConfig.xml
  TxRxMedium* transmission;              // head: TXRXConfig.xml
  VehicleParameter* vehicle;             // head: VehicleConfig.xml, then end-of-line data
  TauParameter* tau;                     // first: TauConfig.xml
  PQMTable* engineMaps;                  // first: PQMConfig.xml, then end-of-line data
  HmiScoreConfig* hmi;                   // first: HmiConfig.xml
  UserSettingItem* userSettings;         // first, or none: UserSettingConfig.xml
  UserSettingItem* defaultSettings;      // first: DefaultSettings.xml
  ServiceConfigContent service;          // ServiceConfig.xml
  ArchiveResponseItem* archiveResponse;  // first: the stored answer, while function 47 runs
  DWORD telematicServices;               // stored before the parse
  DWORD vkrEnable;                       // driver-attention enable of the end-of-line data
};

class ParserModule {
 public:
  // Allocates every head and first node empty, the service end point and
  // its first item; no user settings list; both words 0.
  ParserModule();
  // The program never deletes its parser module; tests do.
  ~ParserModule();
  ParserModule(const ParserModule&) = delete;
  ParserModule& operator=(const ParserModule&) = delete;

  // The process-wide reference, set by whoever creates the module.
  static ParserModule* Instance();
  static void SetInstance(ParserModule* module);

  // Initialises COM for the calling thread (a plain S_OK only: otherwise
  // 1255, COM as it was), parses every file in its fixed order, brings in
  // the update files of the user settings, merges the end-of-line data and
  // checks that data logging and transmission agree. 1174, or the code of
  // the first failing step. Once COM is initialised it stays so for the
  // calling thread, which releases it once when it ends. Runs once per
  // module: the files fill the records the constructor made.
  [[nodiscard]] DWORD ParseAll();

  ParserRecords& Records() { return records_; }
  const ParserRecords& Records() const { return records_; }

  // ---- operations of the parse -----------------------------------------------------------
  // True when the platform's file search finds `path`.
  bool FileExists(const wchar_t* path) const;
  // Copies `source` over `destination` in one step (a temporary file beside
  // it, renamed over it) and then deletes `source`; false, with the
  // destination as it was, when anything fails.
  bool MoveSettingFile(const wchar_t* source, const wchar_t* destination) const;
  // Stores the telematic-services flag the mission module reported.
  void SetTelematicServices(DWORD flag) { records_.telematicServices = flag; }

  // ---- acquisition and timing (functions 11, 12, 14, 15, 16) --------------------------------
  [[nodiscard]] DWORD FillCanManagerSetting(CanManagerSettings* settings) const;
  [[nodiscard]] DWORD FillGpsSetting(GpsSignalSetting* first) const;
  [[nodiscard]] DWORD FillDriverSetting(DriverModuleSettings* settings) const;
  [[nodiscard]] DWORD FillMissionSetting(MissionModuleSettings* settings) const;
  [[nodiscard]] DWORD FillTimingSetting(DWORD* signalId) const;

  // ---- the algorithms (functions 17, 18, 24, 25, 26, 27, 48) -----------------------------------
  [[nodiscard]] DWORD FillTQVSetting(TqvModuleSettings* settings) const;
  [[nodiscard]] DWORD FillVKRSetting(VkrModuleSettings* settings) const;
  [[nodiscard]] DWORD FillConnectionItems(InfoItemRef* first) const;  // 24
  [[nodiscard]] DWORD FillInfoItems(InfoParameterItem* first) const;  // 25
  [[nodiscard]] DWORD FillValueItems(InfoValueItem* first) const;     // 26
  [[nodiscard]] DWORD FillReportTime(DWORD* seconds) const;           // 27
  [[nodiscard]] DWORD FillBranchItems(InfoValueItem* first) const;    // 48

  // ---- logging, transmission, HMI and service (functions 20 to 23, 38 to 47) ----------------
  // The copy of the first instance is the caller's; its sampling list and
  // link lead into the configuration.
  [[nodiscard]] DWORD FillDataLoggerSetting(DataLoggingInstance** copy) const;   // 20
  [[nodiscard]] DWORD FillTimeHistorySetting(TimeHistorySettings* first) const;  // 21
  [[nodiscard]] DWORD FillTxRxSetting(TxRxMediumSettings* first) const;          // 22
  // Copies the HMI chain into the caller's (release with FreeHmiChain).
  [[nodiscard]] DWORD FillHmiGauges(HmiScoreConfig* first) const;                    // 23
  [[nodiscard]] DWORD GetTelematicServices(DWORD* flag) const;                       // 38
  [[nodiscard]] DWORD FillPollingSummary(DWORD* seconds) const;                      // 39
  [[nodiscard]] DWORD GetVkrEnable(DWORD* enable) const;                             // 40
  [[nodiscard]] DWORD FillOffBoardArchive(DWORD* enabled) const;                     // 41
  [[nodiscard]] DWORD FillServiceEndpoint(ServiceEndpointSettings* settings) const;  // 42
  [[nodiscard]] DWORD FillMaxSegmentArchive(LONG* segments) const;                   // 43
  [[nodiscard]] DWORD FillVRQBasedTrigger(DWORD* enabled) const;                     // 44
  [[nodiscard]] DWORD FillLocalConfigPriority(DWORD* priority) const;                // 45
  // Reads "\tmp\MissionArchive\HTTPArchive.xml" afresh at every call.
  [[nodiscard]] DWORD FillArchiveResponse(ArchiveRequest* request);  // 47

 private:
  DWORD ParseFiles();
  DWORD ParseUserSettings();
  DWORD BringInUpdates();
  bool BringInUpdateFile(const wchar_t* update, const wchar_t* target, const wchar_t* copyErrorLine) const;
  void MergeEndOfLineData();
  bool LoggingAgreesWithTransmission() const;
  const ServiceItem* FindServiceItem(LONG id) const;
  DWORD ReadArchiveResponse();
  DWORD FillArchiveSlots(ArchiveRequest* request) const;
  void ReleaseArchiveResponse();

  ParserRecords records_{};
  std::mutex archiveLock_;  // function 47 replaces the archive response
};

class EOLMargeModule;
// Tests only: how ParseAll creates its end-of-line merge object (null
// restores the default); a factory answering null shows a failed creation.
using EolMergeFactory = EOLMargeModule* (*)();
void SetEolMergeFactoryForTesting(EolMergeFactory factory);
