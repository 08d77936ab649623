// The parser presenter's model: the parse through function 88 and
// ParseAll, and the function table of the parser module.
#include "xml_parser_model.h"

#include "configuration_texts.h"

#include <tqv/config_loaders.h>
#include <tqv/ids.h>

#include <mutex>
#include <new>
#include <vector>

using namespace configuration_texts;

namespace {

// Every parser module the process made stays reachable: records handed out
// link into them, so none is ever freed (a test process makes several).
std::mutex g_parsersLock;
// The vector is created on the first call and never deleted, so it stays usable while static
// objects are destroyed at process exit. Creating it is thread-safe by itself, but its contents
// may be touched only with g_parsersLock held.
std::vector<ParserModule*>& Parsers() {
  static auto* parsers = new std::vector<ParserModule*>();
  return *parsers;
}

// Records the parser in the list before publishing it. The lock covers only the list and is
// released again before SetInstance runs.
ParserModule* NewPublishedParser() {
  auto* parser = new ParserModule();
  {
    std::lock_guard<std::mutex> lock(g_parsersLock);
    Parsers().push_back(parser);
  }
  ParserModule::SetInstance(parser);
  return parser;
}

// The cast is unchecked: the function identifier alone decides the type. A caller must pass a
// pointer to exactly the type its case in HandleFunction names.
template <class T>
T* As(void* parameter) {
  return static_cast<T*>(parameter);
}

// Hands the answer through unchanged, so wrapping a call in it adds a debug line on failure and
// nothing else.
DWORD Logged(DWORD answer, const wchar_t* failureLine) {
  if (answer != TM_SUCCESS) OutputDebugStringW(failureLine);
  return answer;
}

}  // namespace

// The pointer is not owned: the model has no destructor that frees it, so deleting the model
// leaves the parser module and its records in place.
XMLParserModel::XMLParserModel() : m_parser(NewPublishedParser()) {}

// `comHeld` is cleared first, so that each early return leaves the caller without a CoUninitialize
// to make.
DWORD XMLParserModel::ParseAll(bool* comHeld) {
  *comHeld = false;
  if (m_callback == nullptr) return TM_ERR_GENERIC_ERROR;
  DWORD telematicServices = 0;
  // Runs on the parser thread and has to come first, because the flag must be stored in the parser
  // module before its ParseAll starts. If the question fails, nothing is parsed and the mission
  // module's answer becomes the result.
  const DWORD flag = m_callback(FX_MISSIONFRAGMENT_GET_TELEMATICSERVICES_FLAG, &telematicServices);
  if (flag != TM_SUCCESS) return flag;
  m_parser->SetTelematicServices(telematicServices);
  // A parse can fail and still have initialised COM: of the failures, only TM_ERR_PARSE_COM leaves
  // `comHeld` false, so the caller must look at `comHeld` and not at the result.
  const DWORD result = m_parser->ParseAll();
  // Only a failed initialisation leaves COM as it was.
  *comHeld = result != TM_ERR_PARSE_COM;
  return result;
}

// Function 18 answers 1325 whenever the end-of-line data disable the
// driver-attention function, whatever the filler found.
DWORD XMLParserModel::FillVkrSettings(void* parameter) const {
  // The filler runs even when the function is disabled, so the caller's record may have been
  // written although the answer is TM_ERR_VKR_DISABLED.
  const DWORD answer = m_parser->FillVKRSetting(As<VkrModuleSettings>(parameter));
  // Starting at 0 makes disabled the default: if GetVkrEnable writes nothing, the answer is
  // TM_ERR_VKR_DISABLED.
  DWORD enable = 0;
  (void)m_parser->GetVkrEnable(&enable);
  return enable == 0 ? TM_ERR_VKR_DISABLED : answer;
}

// Hands each function's answer back as it is. TM_NOT_MINE is kept for unknown identifiers, because
// a facade offering a function to its presenters takes it as leave to ask the next one.
DWORD XMLParserModel::HandleFunction(DWORD functionId, void* parameter) {
  ParserModule& p = *m_parser;
  switch (functionId) {
    case FX_GETCONFIG_CANMODULE: return p.FillCanManagerSetting(As<CanManagerSettings>(parameter));
    case FX_GETCONFIG_GPSMODULE: return p.FillGpsSetting(As<GpsSignalSetting>(parameter));
    case FX_GETCONFIG_DRIVERMODULE: return p.FillDriverSetting(As<DriverModuleSettings>(parameter));
    case FX_GETCONFIG_MISSIONMODULE: return p.FillMissionSetting(As<MissionModuleSettings>(parameter));
    case FX_GETCONFIG_TIMING: return p.FillTimingSetting(As<DWORD>(parameter));
    case FX_GETCONFIG_TQVMODULE: return p.FillTQVSetting(As<TqvModuleSettings>(parameter));
    case FX_GETCONFIG_VKRMODULE: return FillVkrSettings(parameter);
    // The parameter is the address of the caller's DataLoggingInstance pointer, one level of
    // indirection more than in the neighbouring cases.
    case FX_GETCONFIG_DATALOGGER: return p.FillDataLoggerSetting(As<DataLoggingInstance*>(parameter));
    case FX_GETCONFIG_TIMEHISTORY: return p.FillTimeHistorySetting(As<TimeHistorySettings>(parameter));
    case FX_GETCONFIG_TXRX: return p.FillTxRxSetting(As<TxRxMediumSettings>(parameter));
    case FX_GETCONFIG_HMIGAUGES: return p.FillHmiGauges(As<HmiScoreConfig>(parameter));
    case FX_GETCONFIG_CONNECTIONITEMS: return p.FillConnectionItems(As<InfoItemRef>(parameter));
    case FX_GETCONFIG_INFOITEMS: return p.FillInfoItems(As<InfoParameterItem>(parameter));
    case FX_GETCONFIG_VALUEITEMS: return p.FillValueItems(As<InfoValueItem>(parameter));
    case FX_GETCONFIG_REPORTTIME: return p.FillReportTime(As<DWORD>(parameter));
    case FX_GETCONFIG_USERSETTINGS: return p.FillUserSettings(As<UserSettingItem>(parameter));
    case FX_PARSER_RESTOREDEFAULT_SETTINGS: return p.RestoreDefaultSettings(As<UserSettingItem>(parameter));
    // A free function does this work, and it gets the item alone: the parser module is not
    // involved.
    case FX_PARSER_WRITEUSERSETTINGS: return WriteUserSettingFile(As<UserSettingItem>(parameter));
    case FX_GETCONFIG_TELEMATICSERVICES: return p.GetTelematicServices(As<DWORD>(parameter));
    case FX_GETCONFIG_POLLINGSUMMARY: return p.FillPollingSummary(As<DWORD>(parameter));
    case FX_GETCONFIG_VKRENABLED: return p.GetVkrEnable(As<DWORD>(parameter));
    case FX_GETCONFIG_OFFBOARDARCHIVE: return p.FillOffBoardArchive(As<DWORD>(parameter));
    case FX_GETCONFIG_SERVICEENDPOINT: return p.FillServiceEndpoint(As<ServiceEndpointSettings>(parameter));
    case FX_GETCONFIG_MAXSEGMENTARCHIVE: return p.FillMaxSegmentArchive(As<LONG>(parameter));
    case FX_GETCONFIG_VRQBASEDTRIGGER:
      return Logged(p.FillVRQBasedTrigger(As<DWORD>(parameter)), kVrqTriggerFailed);
    case FX_GETCONFIG_LOCALCONFIGPRIORITY:
      return Logged(p.FillLocalConfigPriority(As<DWORD>(parameter)), kPriorityFailed);
    case FX_GETCONFIG_ARCHIVERESPONSE: return p.FillArchiveResponse(As<ArchiveRequest>(parameter));
    case FX_GETCONFIG_BRANCHITEMS: return p.FillBranchItems(As<InfoValueItem>(parameter));
    default: return TM_NOT_MINE;
  }
}
