// ResamplerPresenter: configures the resampler from function 20, runs its
// sampling threads from mission start to mission end and passes the payload
// loggers' events on as functions 71, 72 and 133.
#include "data_logger_presenters.h"

#include <platform/debug.h>

namespace {

constexpr wchar_t kEmptyConfiguration[] =
    L"(ResamplerPresenter) WARNING - Received an empty configuration. Signalling back to enable stealth mode...\r\n";
constexpr wchar_t kConfigureFailed[] =
    L"(ResamplerPresenter) ERROR - An error occurred trying to configure the Resampler Module.\r\n";
constexpr wchar_t kStartNoModel[] =
    L"(ResamplerPresenter) ERROR - Resampler model instance is NULL, cannot process the START_MISSION "
    L"notification.\r\n";
constexpr wchar_t kStartNoData[] =
    L"(ResamplerPresenter) ERROR - An invalid input pointer has been received processing the START_MISSION "
    L"notification.\r\n";
constexpr wchar_t kEndNoModel[] =
    L"(ResamplerPresenter) ERROR - Resampler model instance is NULL, cannot process the END_MISSION "
    L"notification.\r\n";
constexpr wchar_t kShutdownFailed[] =
    L"(ResamplerPresenter) ERROR - An error occurred while shutting-down the Resampler model threads set.\r\n";

// Configure subscribes to this list and Deinit unsubscribes from it, so a message added here is
// covered on both sides.
constexpr UINT kMissionMessages[] = {TM_INT_STARTMISSION, TM_INT_ENDMISSION};

}  // namespace

// The callback stored so far may still be null here; SetCallback hands a later one to the model.
// LoggerEvent receives this object as its context, so the presenter has to stay alive for as long
// as the model can raise events.
DWORD ResamplerPresenter::Init(HWND facadeWindow) {
  m_hFacadeWindow = facadeWindow;
  m_model = std::make_unique<ResamplerModule>();
  m_model->SetCallback(m_pfnCallback);
  m_model->SetLoggerCallback(LoggerEvent, this);
  return TM_SUCCESS;
}

void ResamplerPresenter::SetCallback(FxCallback callback) {
  m_pfnCallback = callback;
  if (m_model) m_model->SetCallback(callback);
}

// Fetches the configuration, passes it to the model and only then subscribes to the mission
// messages, so a refused configuration adds no subscription.
DWORD ResamplerPresenter::Configure() {
  if (m_pfnCallback == nullptr || !m_model) return TM_ERR_GENERIC_ERROR;
  DataLoggingInstance* first = nullptr;
  const DWORD answer = m_pfnCallback(FX_GETCONFIG_DATALOGGER, &first);
  // Ownership is taken before the answer is checked, so an instance handed back together with an
  // error is still held and released by m_config.
  m_config.reset(first);
  // The empty configuration keeps its own code because HandleMessage switches to stealth on
  // exactly this value.
  if (answer == TM_ERR_DATALOG_EMPTYCONFIG) {
    OutputDebugStringW(kEmptyConfiguration);
    return TM_ERR_DATALOG_EMPTYCONFIG;
  }
  if (answer != TM_SUCCESS) {
    OutputDebugStringW(kConfigureFailed);
    return TM_ERR_GENERIC_ERROR;
  }
  if (!m_model->Configure(m_config.get())) return TM_ERR_GENERIC_ERROR;
  for (UINT message : kMissionMessages) (void)Subscribe(message);
  m_subscribed = true;
  return TM_SUCCESS;
}

DWORD ResamplerPresenter::HandleMessage(UINT messageId, LPARAM data) {
  if (!IsModuleMessage(messageId)) return TM_ERR_GENERIC_ERROR;
  switch (messageId) {
    case TM_INT_CONFIGUREMODULE: {
      const DWORD answer = Configure();
      // From here on TM_INT_STOPMODULE succeeds without touching the model, and the configuration
      // query answers with the empty-configuration code.
      if (answer == TM_ERR_DATALOG_EMPTYCONFIG) m_stealth = true;
      return answer;
    }
    case TM_INT_STARTMODULE:
      // No thread starts here; this only reports whether the model accepted a configuration.
      // Sampling begins with TM_INT_STARTMISSION.
      return m_model && m_model->IsConfigured() ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
    case TM_INT_STARTMISSION: {
      if (!m_model) {
        OutputDebugStringW(kStartNoModel);
        return TM_ERR_GENERIC_ERROR;
      }
      // The message carries the address of a DWORD in its LPARAM, so it is tested for null before
      // being read.
      const auto* mission = reinterpret_cast<const DWORD*>(data);
      if (mission == nullptr) {
        OutputDebugStringW(kStartNoData);
        return TM_ERR_MISSING_ARGUMENT;
      }
      // The mission has to be set before the threads start, or they could begin with the previous
      // value.
      m_model->SetMission(*mission);
      return m_model->StartThreads() ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
    }
    case TM_INT_ENDMISSION:
      if (!m_model) {
        OutputDebugStringW(kEndNoModel);
        return TM_ERR_GENERIC_ERROR;
      }
      return m_model->StopThreads() ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
    case TM_INT_STOPMODULE: {
      if (m_stealth || !m_model) return TM_SUCCESS;
      const DWORD answer = m_model->Shutdown();
      if (answer != TM_SUCCESS) OutputDebugStringW(kShutdownFailed);
      return answer;
    }
    default:
      return TM_SUCCESS;
  }
}

DWORD ResamplerPresenter::HandleFunction(DWORD functionId, void* parameter) {
  if (functionId != FX_RESAMPLER_GET_CONFIG) return TM_NOT_MINE;
  if (parameter == nullptr) return TM_NOT_MINE;
  // Tested before the model, so a caller in stealth learns that the configuration was empty
  // instead of getting a generic error.
  if (m_stealth) return TM_ERR_DATALOG_EMPTYCONFIG;
  if (!m_model) return TM_ERR_GENERIC_ERROR;
  return m_model->GetInstanceInfo(static_cast<ResamplerInstanceInfo*>(parameter)) ? TM_SUCCESS
                                                                                  : TM_ERR_GENERIC_ERROR;
}

// Static entry point for the loggers: the context is the pointer given in Init. The event's data
// goes through unchanged, and the callback's answer becomes the logger's answer.
DWORD ResamplerPresenter::LoggerEvent(void* context, DWORD code, void* data) {
  auto* self = static_cast<ResamplerPresenter*>(context);
  if (self == nullptr || self->m_pfnCallback == nullptr) return TM_ERR_GENERIC_ERROR;
  switch (code) {
    case LOGGER_EVENT_FRAGMENT_ENDED: return self->m_pfnCallback(FX_MISSIONFRAGMENT_ENDFRAGMENT, data);
    case LOGGER_EVENT_FRAGMENT_STARTED: return self->m_pfnCallback(FX_MISSIONFRAGMENT_STARTFRAGMENT, data);
    case LOGGER_EVENT_FILE_FINISHED: return self->m_pfnCallback(FX_HISTORY_ADD_DETAIL, data);
    default: return TM_ERR_GENERIC_ERROR;
  }
}

// Can run repeatedly, as the destructor calls it again: the flag and the null tests turn a second
// pass into a no-op. The configuration goes last because the model was given a raw pointer into
// it.
void ResamplerPresenter::Deinit() {
  if (m_subscribed) {
    for (UINT message : kMissionMessages) Unsubscribe(message);
    m_subscribed = false;
  }
  if (m_model) {
    m_model->Release();
    m_model.reset();
  }
  m_config.reset();
}

ResamplerPresenter::~ResamplerPresenter() { Deinit(); }
