// The parser module's records and its parse: the configuration files in
// their fixed order, the update files of the user settings, the end-of-line
// merge and the agreement of data logging and transmission.
#include <tqv/parser_module.h>

#include "eol_merge.h"
#include "parser_texts.h"

#include <tqv/config_loaders.h>
#include <tqv/ids.h>

#include <platform/atomic_file.h>

#include <atomic>
#include <functional>
#include <memory>

using namespace parser_texts;

namespace {

// Owns the parsed configuration and fills it in one run. ParseAll initialises COM, lets ParseFiles
// load file after file into records_, merges the end-of-line data into the vehicle and engine map
// lists and finally checks that logging and transmission fit together; a failed load or check ends
// the run with its code. The user settings step first moves update files into place, so that what
// it loads is already the new state. The constructor creates the list heads that the loaders fill,
// and the destructor releases them with whatever hangs behind.
std::atomic<ParserModule*> g_instance{nullptr};
// While this is null, MergeEndOfLineData uses the real merge class.
EolMergeFactory g_eolMergeFactory = nullptr;

// The content id that CarriesContent looks for when logging is checked against transmission.
constexpr LONG kContentTimeHistory = 8002;
constexpr DWORD kCopyChunkBytes = 50;

// Answers null instead of throwing when memory is out, which MergeEndOfLineData handles by
// skipping the merge.
EOLMargeModule* NewEolMerge() { return new (std::nothrow) EOLMargeModule(); }

// One configuration file of the parse, with its lines and failure code.
struct ParseStep {
  // Both lines are formats with one "%s": the success line gets the debug severity word, the
  // failure line the error one.
  const wchar_t* succeeded;
  const wchar_t* failed;
  DWORD code;
  std::function<DWORD()> parse;
};

// A file that is not there counts as deleted.
bool DeleteIfPresent(const wchar_t* path) {
  if (DeleteFileW(path)) return true;
  // Has to be read directly after the failed delete, before another call can replace the error
  // code.
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool CarriesContent(const TxRxMedium* medium, LONG id) {
  for (const MediumContent* content = medium->contents; content != nullptr; content = content->next) {
    if (content->id == id) return true;
  }
  return false;
}

// For lists whose head was allocated on its own: first the nodes behind it, then the head. Null is
// accepted, which userSettings needs as long as no user file has been loaded.
template <class Node>
void DeleteWithList(Node* node) {
  if (node == nullptr) return;
  FreeListAfter(node);
  delete node;
}

}  // namespace

void SetEolMergeFactoryForTesting(EolMergeFactory factory) { g_eolMergeFactory = factory; }

ParserModule::ParserModule() {
  // The heads exist from the start, so loaders and fillers can use them without a null test. There
  // is none for userSettings; ParseUserSettings creates it once a user file is found.
  records_.connections = new ConnectionItem{};
  records_.dataLogging = new DataLoggingInstance{};
  records_.transmission = new TxRxMedium{};
  records_.vehicle = new VehicleParameter{};
  records_.tau = new TauParameter{};
  records_.engineMaps = new PQMTable{};
  records_.hmi = new HmiScoreConfig{};
  records_.defaultSettings = new UserSettingItem{};
  records_.service.endpoint = new ServiceEndpoint{};
  records_.service.items = new ServiceItem{};
  records_.archiveResponse = new ArchiveResponseItem{};
}

ParserModule::~ParserModule() {
  ParserModule* self = this;
  // Clears the global pointer only if it still names this module, so a successor already set stays
  // in place. The exchange writes to its first argument on failure, hence the local copy of this.
  g_instance.compare_exchange_strong(self, nullptr);
  FreeContent(&records_.signalTable);
  FreeContent(&records_.information);
  DeleteWithList(records_.connections);
  DeleteWithList(records_.dataLogging);
  DeleteWithList(records_.transmission);
  DeleteWithList(records_.vehicle);
  DeleteWithList(records_.tau);
  DeleteWithList(records_.engineMaps);
  // The HMI nodes behind the first come from the C heap and need FreeHmiChain; the first came from
  // new and is deleted separately.
  if (records_.hmi != nullptr) FreeHmiChain(records_.hmi);
  delete records_.hmi;
  DeleteWithList(records_.userSettings);
  DeleteWithList(records_.defaultSettings);
  delete records_.service.endpoint;
  DeleteWithList(records_.service.items);
  DeleteWithList(records_.archiveResponse);
}

ParserModule* ParserModule::Instance() { return g_instance.load(); }
void ParserModule::SetInstance(ParserModule* module) { g_instance.store(module); }

DWORD ParserModule::ParseAll() {
  // Only a first initialisation of this thread counts: the parser thread
  // owns its COM use and releases it once when it ends.
  HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (com != S_OK) {
    // S_FALSE means COM was already initialised on this thread, yet the call still has to be
    // balanced. RPC_E_CHANGED_MODE is a failure and must not be.
    if (SUCCEEDED(com)) CoUninitialize();
    ParserErrorLine(kLoadParsingFile);
    return TM_ERR_PARSE_COM;
  }
  DWORD result = ParseFiles();
  if (result != TM_SUCCESS) return result;
  // Has to follow ParseFiles, because it works on the vehicle and engine map lists that were
  // loaded there.
  MergeEndOfLineData();
  if (!LoggingAgreesWithTransmission()) {
    ParserErrorLine(kIncorrectConfiguration);
    // The same code as for a DataLoggingConfig file that fails to parse; only the logged line
    // tells the two apart.
    return TM_ERR_PARSE_DATALOGGINGCONFIG;
  }
  return TM_SUCCESS;
}

DWORD ParserModule::ParseFiles() {
  ParserRecords& r = records_;
  // The table order is the parse order. Two codes are used twice: TQVHMIConfig shares that of
  // TQVInfoConfig, and ServiceConfig that of UserSettingConfig, so the log line names the file.
  const ParseStep steps[] = {
      {L"%s Parsing File TauConfig Succeed\r\n", L"%s ERROR - Parsing File TauConfig Error\r\n", TM_ERR_PARSE_TAUCONFIG,
       [&] { return LoadTauConfig(kTauConfigFile, r.tau); }},
      {L"%s Parsing File TQVInfoConfig Succeed\r\n", L"%s ERROR - Parsing File TQVInfoConfig Error\r\n",
       TM_ERR_PARSE_TQVINFOCONFIG, [&] { return LoadInfoConfig(kInfoConfigFile, &r.information); }},
      {L"%s Parsing File InputDataConfig Succeed\r\n", L"%s ERROR - Parsing File InputDataConfig Error\r\n",
       TM_ERR_PARSE_INPUTDATACONFIG, [&] { return LoadInputDataConfig(kInputDataConfigFile, &r.signalTable); }},
      {L"%s Parsing File ConnectionConfig Succeed\r\n", L"%s ERROR - Parsing File ConnectionConfig Error\r\n",
       TM_ERR_PARSE_CONNECTIONSCONFIG, [&] { return LoadConnectionsConfig(kConnectionsConfigFile, r.connections); }},
      {L"%s Parsing File DataLoggingConfig Succeed\r\n", L"%s ERROR - Parsing File DataLoggingConfig Error\r\n",
       TM_ERR_PARSE_DATALOGGINGCONFIG, [&] { return LoadDataLoggingConfig(kDataLoggingConfigFile, r.dataLogging); }},
      {L"%s Parsing File TQVHMIConfig Succeed\r\n", L"%s ERROR - Parsing File TQVHMIConfig Error\r\n",
       TM_ERR_PARSE_TQVINFOCONFIG,
       [&] {
         C_ConfigurationManager manager;  // a new one for every parse
         return manager.ParseHMIConfigFile(kHmiConfigFile, r.hmi);
       }},
      {L"%s Parsing File PQMConfig Succeed\r\n", L"%s ERROR - Parsing File PQMConfig Error\r\n", TM_ERR_PARSE_PQMCONFIG,
       [&] { return LoadPQMConfig(kPqmConfigFile, r.engineMaps); }},
      {L"%s Parsing File TXRXConfig Succeed\r\n", L"%s ERROR - Parsing File TXRXConfig Error\r\n",
       TM_ERR_PARSE_TXRXCONFIG, [&] { return LoadTXRXConfig(kTxRxConfigFile, r.transmission); }},
      {L"%s Parsing File VehicleConfig Succeed\r\n", L"%s ERROR - Parsing File VehicleConfig Error\r\n",
       TM_ERR_PARSE_VEHICLECONFIG, [&] { return LoadVehicleConfig(kVehicleConfigFile, r.vehicle); }},
      {L"%s Parsing File UserSettingConfig Succeed\r\n", L"%s ERROR - Parsing File UserSettingConfig Error\r\n",
       TM_ERR_PARSE_USERSETTINGS, [this] { return ParseUserSettings(); }},
      {L"%s Parsing File ServiceConfig Succeed\r\n", L"%s ERROR - Parsing File ServiceConfig Error\r\n",
       TM_ERR_PARSE_USERSETTINGS, [&] { return LoadServiceConfig(kServiceConfigFile, &r.service); }},
  };
  for (const ParseStep& step : steps) {
    // The first failure ends the parse, and the loader's own code is replaced by the step's. If
    // PQMConfig fails, the files for TXRX, vehicle, user settings and service are not read.
    if (step.parse() != TM_SUCCESS) {
      ParserErrorLine(step.failed);
      return step.code;
    }
    ParserSeverityLine(step.succeeded, kSeverityDebug);
  }
  return TM_SUCCESS;
}

// ---- the user settings -----------------------------------------------------------------------

DWORD ParserModule::ParseUserSettings() {
  // Runs before both loads below, so they already read the files that the updates brought in.
  DWORD answer = BringInUpdates();
  if (answer != TM_SUCCESS) {
    ParserErrorLine(kParsingSettingConfiguration);
    return answer;
  }
  DWORD result = LoadUserSettingConfig(kDefaultSettingsFile, records_.defaultSettings);
  // The defaults are required, the user's file is optional: without it the success of the defaults
  // is the answer.
  if (result != TM_SUCCESS || !FileExists(kUserSettingConfigFile)) return result;
  // The head is created once and used again if the settings are parsed another time.
  if (records_.userSettings == nullptr) {
    records_.userSettings = NewConfigNode<UserSettingItem>();
    if (records_.userSettings == nullptr) return TM_ERR_XML_INIT;
  }
  return LoadUserSettingConfig(kUserSettingConfigFile, records_.userSettings);
}

// An update file replaces its configuration file only when it parses as a
// settings file; one that does not stays where it is and the configuration
// folder keeps what it had.
DWORD ParserModule::BringInUpdates() {
  DWORD answer = TM_SUCCESS;
  // The three conditions run in order, and only a failed delete after a successful move sets the
  // error. An update that does not parse is logged, and the old defaults stay in use.
  if (FileExists(kUpdateDefaultSettingsFile) &&
      BringInUpdateFile(kUpdateDefaultSettingsFile, kDefaultSettingsFile, kCopyDefaultSetting) &&
      !DeleteIfPresent(kUserSettingConfigFile)) {
    // New defaults discard the user's own settings file.
    ParserErrorLine(kDeleteOldUserSetting);
    answer = TM_ERR_GENERIC_ERROR;
  }
  // Comes after the defaults on purpose: in the opposite order, new defaults would delete the user
  // settings that had just been brought in.
  if (FileExists(kUpdateUserSettingConfigFile)) {
    BringInUpdateFile(kUpdateUserSettingConfigFile, kUserSettingConfigFile, kCopyUserSetting);
    answer = TM_SUCCESS;
  }
  return answer;
}

bool ParserModule::BringInUpdateFile(const wchar_t* update, const wchar_t* target, const wchar_t* copyErrorLine) const {
  // The trial parse goes into a local record, so a bad update file does not touch records_.
  UserSettingItem scratch{};
  DWORD parsed = LoadUserSettingConfig(update, &scratch);
  // Done before the result is looked at, since a parse that fails may already have linked nodes.
  // The head itself is on the stack and must not be deleted.
  FreeListAfter(&scratch);
  // The move is tried only after a successful parse; both failures give the same log line.
  if (parsed != TM_SUCCESS || !MoveSettingFile(update, target)) {
    ParserErrorLine(copyErrorLine);
    return false;
  }
  return true;
}

bool ParserModule::FileExists(const wchar_t* path) const {
  if (path == nullptr) {
    OutputDebugStringW(kPathNotValid);
    return false;
  }
  return FileFound(path);
}

bool ParserModule::MoveSettingFile(const wchar_t* source, const wchar_t* destination) const {
  // Share mode 0 keeps others from opening the file during the copy, and the open fails if someone
  // already holds it in a conflicting way.
  HANDLE in = CreateFileW(source, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    ParserErrorLine(kOpenFileSource);
    return false;
  }
  hu::AtomicFile out{std::wstring_view(destination)};
  if (!out.IsOpen()) {
    CloseHandle(in);
    ParserErrorLine(kCreateFileDestination);
    return false;
  }
  bool copied = true;
  // Copies in pieces until a read succeeds with 0 bytes, which marks the end of the file. A source
  // of 120 bytes takes reads of 50, 50, 20 and 0.
  for (;;) {
    BYTE chunk[kCopyChunkBytes];
    DWORD read = 0;
    if (!ReadFile(in, chunk, sizeof chunk, &read, nullptr) || (read > 0 && !out.Write(chunk, read))) {
      copied = false;
      break;
    }
    if (read == 0) break;
  }
  // Must come before the delete at the end: the handle does not share delete access, so Windows
  // would refuse to remove the source while it is open.
  CloseHandle(in);
  if (!copied) return false;  // the temporary file goes with `out`
  // The destination holds the whole source before the source goes.
  return out.Commit() && DeleteIfPresent(source);
}

// ---- end-of-line data and the agreement check ------------------------------------------------------

void ParserModule::MergeEndOfLineData() {
  EolMergeFactory create = g_eolMergeFactory != nullptr ? g_eolMergeFactory : &NewEolMerge;
  std::unique_ptr<EOLMargeModule> merge(create());
  if (!merge) {
    OutputDebugStringW(kNoMergeObject);
    return;  // the driver-attention function stays off
  }
  merge->ReadVkrEnable();
  // Kept in records_, because the merge object is gone when this method ends and GetVkrEnable
  // answers later.
  records_.vkrEnable = merge->VkrEnable();
  // A missing list is logged by the merge; it never fails the parse.
  (void)merge->ApplyScalars(records_.vehicle);
  (void)merge->ApplyMaps(records_.engineMaps);
}

// The time history needs a medium that carries it, and a medium that
// carries it needs the time history.
bool ParserModule::LoggingAgreesWithTransmission() const {
  const DataLoggingInstance* first = records_.dataLogging->next;
  const TxRxMedium* media = records_.transmission->next;
  // Without logging, at least one medium must exist and none may carry 8002. One medium with only
  // 8001 agrees; adding 8002 to it, or having no medium, does not.
  if (first == nullptr) {
    bool anyMedium = false;
    bool anyHistory = false;
    for (const TxRxMedium* medium = media; medium != nullptr; medium = medium->next) {
      anyMedium = true;
      if (CarriesContent(medium, kContentTimeHistory)) {
        anyHistory = true;
      } else {
        // Written once for each medium without the time history; it does not by itself make the
        // check fail.
        ParserErrorLine(kDataLoggingDisabled);
      }
    }
    return anyMedium && !anyHistory;
  }
  // Only the first instance is tested for samplings; later ones are not looked at here.
  if (first->samplings == nullptr) return false;
  for (const TxRxMedium* medium = media; medium != nullptr; medium = medium->next) {
    // One medium that carries the time history is enough, whatever the others hold.
    if (CarriesContent(medium, kContentTimeHistory)) return true;
  }
  return false;
}

// ---- stored words ----------------------------------------------------------------------------

DWORD ParserModule::GetTelematicServices(DWORD* flag) const {
  // A null pointer is tolerated and still answers success, unlike in GetVkrEnable, which reports a
  // missing argument.
  if (flag != nullptr) *flag = records_.telematicServices;
  return TM_SUCCESS;
}

DWORD ParserModule::GetVkrEnable(DWORD* enable) const {
  if (enable == nullptr) return TM_ERR_MISSING_ARGUMENT;
  *enable = records_.vkrEnable;
  return TM_SUCCESS;
}
