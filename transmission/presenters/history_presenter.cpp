// HistoryPresenter: the history module's configuration, thread and model
// callbacks, the tau file (function 135) and the program numbers (136).
#include "data_logger_presenters.h"

#include <platform/debug.h>

DWORD HistoryPresenter::Init(HWND facadeWindow) {
  m_hFacadeWindow = facadeWindow;
  m_model = std::make_unique<TimeHistoryModule>(this);
  m_model->SetCallback(ModelEvent);
  return TM_SUCCESS;
}

DWORD HistoryPresenter::Configure() {
  if (m_pfnCallback == nullptr || !m_model) return TM_ERR_GENERIC_ERROR;
  TimeHistorySettings first{};
  const DWORD answer = m_pfnCallback(FX_GETCONFIG_TIMEHISTORY, &first);
  DWORD result = TM_ERR_GENERIC_ERROR;
  if (answer == TM_SUCCESS) {
    result = m_model->ConfigureTimeHistory(&first);
  } else if (answer == TM_ERR_DATALOG_EMPTYCONFIG) {
    result = TM_ERR_DATALOG_EMPTYCONFIG;
  }
  // The module keeps copies of its own.
  FreeSettings(&first);
  return result;
}

DWORD HistoryPresenter::HandleMessage(UINT messageId, LPARAM /*data*/) {
  if (!IsModuleMessage(messageId)) return TM_ERR_GENERIC_ERROR;
  switch (messageId) {
    case TM_INT_CONFIGUREMODULE: {
      const DWORD answer = Configure();
      if (answer == TM_SUCCESS) m_configured = true;
      if (answer == TM_ERR_DATALOG_EMPTYCONFIG) m_stealth = true;
      return answer == TM_SUCCESS || answer == TM_ERR_DATALOG_EMPTYCONFIG ? answer : TM_ERR_GENERIC_ERROR;
    }
    case TM_INT_STARTMODULE:
      if (m_stealth) return TM_SUCCESS;
      return m_model ? m_model->StartWriteHistory() : TM_ERR_GENERIC_ERROR;
    case TM_INT_STOPMODULE:
      if (m_stealth) return TM_SUCCESS;
      return m_model ? m_model->StopWriteHistory() : TM_ERR_GENERIC_ERROR;
    default:
      return TM_SUCCESS;
  }
}

DWORD HistoryPresenter::HandleFunction(DWORD functionId, void* parameter) {
  switch (functionId) {
    case FX_HISTORY_ADD_DETAIL:
      if (parameter == nullptr || !m_model) return TM_ERR_GENERIC_ERROR;
      return m_model->AddHistoryDetail(*static_cast<const tag_HistoryDetail*>(parameter)) ? TM_SUCCESS
                                                                                          : TM_ERR_GENERIC_ERROR;
    case FX_HISTORY_QUEUE_FILE:
      if (m_pfnCallback != nullptr) (void)m_pfnCallback(FX_TXRX_QUEUE_FILE, parameter);
      return TM_NOT_MINE;
    case FX_WRITE_TAU:
      return WriteTau(static_cast<const TauParameterRecord*>(parameter));
    case FX_HISTORY_GET_NEXT_PROGRAMID: {
      if (parameter == nullptr) return TM_NOT_MINE;
      if (!m_model) return TM_ERR_GENERIC_ERROR;
      std::lock_guard<std::mutex> lock(m_lock);
      // A number is always written (a file failure is logged): callers
      // cannot do without one.
      (void)m_model->GetNextProgramId(static_cast<DWORD*>(parameter));
      return TM_SUCCESS;
    }
    default:
      return TM_NOT_MINE;
  }
}

DWORD HistoryPresenter::WriteTau(const TauParameterRecord* record) {
  if (record == nullptr) return TM_ERR_MISSING_ARGUMENT;
  if (!m_model) return TM_ERR_NO_HISTORY_MODULE;
  if (!WriteTauFile(*record)) return TM_ERR_GENERIC_ERROR;
  if (m_stealth) return TM_SUCCESS;
  std::lock_guard<std::mutex> lock(m_lock);
  // Headers carry the record of the call before: the kept one goes into
  // the configurations before the new one takes its place.
  if (m_model->HasTauRecord()) {
    bool copied = true;
    for (size_t instance = 0; instance < kLoggerInstanceCount; ++instance) {
      TauParameter* list = m_model->InstanceTauParameters(instance);
      if (list == nullptr && instance > 0) continue;
      copied = m_model->UpdateTauParameters(list, m_model->TauRecord()) && copied;
    }
    if (!copied) return TM_SUCCESS;
  }
  m_model->KeepTauRecord(*record);
  return TM_SUCCESS;
}

DWORD HistoryPresenter::ModelEvent(void* context, DWORD code, void* data) {
  auto* self = static_cast<HistoryPresenter*>(context);
  if (self == nullptr || self->m_pfnCallback == nullptr) return TM_ERR_GENERIC_ERROR;
  switch (code) {
    case HISTORY_CB_CLEAR_FRAGMENT: return self->m_pfnCallback(FX_MISSIONFRAGMENT_CLEARFRAGMENT, data);
    case HISTORY_CB_QUEUE_FILE: return self->m_pfnCallback(FX_TXRX_QUEUE_FILE, data);
    case HISTORY_CB_GET_FRAGMENT: return self->m_pfnCallback(FX_MISSIONFRAGMENT_GET_FRAGMENTDETAILS, data);
    case HISTORY_CB_NEXT_PROGRAM_ID: return self->m_pfnCallback(FX_HISTORY_GET_NEXT_PROGRAMID, data);
    case HISTORY_CB_ONBOARD_EVENTS: return self->m_pfnCallback(FX_SETTINGS_GET_DSPOPUPS_ENABLED, data);
    default: return TM_NOT_MINE;
  }
}

void HistoryPresenter::Deinit() { m_model.reset(); }

HistoryPresenter::~HistoryPresenter() { Deinit(); }
