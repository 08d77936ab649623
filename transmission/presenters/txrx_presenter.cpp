// TxRxPresenter: configures the transmission model from the configuration
// module, starts and stops it, loads and unloads the modem library and
// serves functions 126 to 131 and 137 to 142.
#include "data_logger_presenters.h"

#include <platform/debug.h>
#include <platform/format.h>

namespace {

constexpr wchar_t kNoTxRxConfig[] =
    L"(TxRx) ERROR - An error occurred trying to get the TxRx Configuration. Configuration aborted.\r\n";
constexpr wchar_t kNoModel[] =
    L"(TxRx) ERROR - TxRx Model Instance is not initialized, bad error. Configuration aborted.\r\n";
constexpr wchar_t kFillFailed[] =
    L"(TxRx) ERROR - An error occurred trying to initialize the TxRx Model. Configuration aborted.\r\n";
constexpr wchar_t kNoTelematics[] =
    L"(TxRx) ERROR - An error occurred trying to get the EOL Activation Flag for Telematic Services. Configuration "
    L"aborted.\r\n";
constexpr wchar_t kNoArchiveFlag[] =
    L"(TxRx) ERROR - An error occurred trying to get the Mission Archive Download Flag. Configuration aborted.\r\n";
constexpr wchar_t kNoMaxSegments[] =
    L"(TxRx) WARNING - An error occurred trying to get the Max Segments Value for Mission Archive HTTP Request. "
    L"Using the default value [%d]\r\n";
constexpr wchar_t kNoHttp[] =
    L"(TxRx) ERROR - An error occurred trying to get the HTTP configuration. Configuration aborted.\r\n";
constexpr wchar_t kQueueFailed[] = L"(TxRx) ERROR - An error occurred trying to configure the TxRx Queue.\r\n";
constexpr wchar_t kManagerFailed[] = L"(TxRx) ERROR - ConfigureTxRxManager FAILED...\r\n";
constexpr wchar_t kTelematicsOff[] =
    L"(TxRx) INFO - Based on the EOL Configuration, telematic services are disabled. GPRS Thread will not be "
    L"started.\r\n";
constexpr wchar_t kHttpFailed[] =
    L"(TxRx) ERROR - An error occurred trying to initialize the HTTP internal configuration.\r\n";
constexpr wchar_t kGprsQueueFailed[] = L"(TxRx) ERROR - An error occurred trying to configure the GPRS Queue.\r\n";
constexpr wchar_t kStopShutdownFailed[] =
    L"(TxRx) ERROR - @TM_INT_STOPMODULE - An error occurred trying to perform the shutdown...\r\n";
constexpr wchar_t kStopUnloadFailed[] =
    L"(TxRx) ERROR - @TM_INT_STOPMODULE - An error occurred trying to unload the Modem API Dll...\r\n";
constexpr wchar_t kShutdownSkipped[] = L"(TxRx) ERROR - Skipped the module shutdown...\r\n";
constexpr wchar_t kShutdownFailed[] = L"(TxRx) ERROR - An error occurred trying to perform the shutdown...\r\n";
constexpr wchar_t kUnloaded[] = L"(TxRx) INFO - Modem API Dll successfully unloaded...\r\n";
constexpr wchar_t kUnloadFailed[] = L"(TxRx) ERROR - An error occurred trying to unload the Modem API Dll...\r\n";

constexpr wchar_t kGprsNotActive[] =
    L"(TxRxGprs) WARNING - Cannot process the Mission Archive Request as the GPRS thread is not active.\r\n";

// Serves both as the starting value, for a function that succeeds without writing, and as the
// fallback when it fails.
constexpr DWORD kDefaultMaxSegments = 50;
constexpr UINT kKeyMessages[] = {TM_INT_KEYOFF, TM_INT_KEYON};

// FX_TXRX_QUEUE_FILE is serialised process-wide.
std::mutex g_queueFileLock;

// Logs the line and yields the generic error, so a failing step can leave Configure in one
// statement.
DWORD Abort(LPCWSTR line) {
  OutputDebugStringW(line);
  return TM_ERR_GENERIC_ERROR;
}

// The modem library reports success as 0. Every other result, for example 3 or -1, becomes the
// same TM_ERR_MODEMAPI_CALL_FAILED.
DWORD ModemAnswer(int32_t result) { return result == 0 ? TM_SUCCESS : TM_ERR_MODEMAPI_CALL_FAILED; }

}  // namespace

TxRxPresenter::TxRxPresenter() = default;

DWORD TxRxPresenter::Init(HWND facadeWindow) {
  m_hFacadeWindow = facadeWindow;
  m_model = std::make_unique<TXRXModel>();
  m_model->SetCallback(m_pfnCallback);
  return TM_SUCCESS;
}

// Works before and after Init: without a model the callback is only stored, and Init passes it on.
void TxRxPresenter::SetCallback(FxCallback callback) {
  m_pfnCallback = callback;
  if (m_model) m_model->SetCallback(callback);
}

// Runs in stages: medium settings, flags, segment limit, HTTP, queue, manager, and last the modem
// library with the GPRS queue. A failure up to the manager ends the run with an error; later ones
// only leave the GPRS part switched off.
DWORD TxRxPresenter::Configure() {
  if (m_pfnCallback == nullptr) return TM_ERR_GENERIC_ERROR;
  // The old settings are released before the structure is zeroed; the other way round, what
  // FreeSettings has to release would be lost.
  if (m_mediaFilled) FreeSettings(&m_media);
  m_media = TxRxMediumSettings{};
  // Cleared at the start so that every early return leaves the mission archive functions refusing
  // requests. Only the last stage can set it again.
  m_gprsConfigured = false;
  if (m_pfnCallback(FX_GETCONFIG_TXRX, &m_media) != TM_SUCCESS) return Abort(kNoTxRxConfig);
  m_mediaFilled = true;
  if (!m_model) return Abort(kNoModel);
  for (UINT message : kKeyMessages) (void)Subscribe(message);
  if (m_model->FillTxRxSetting(&m_media) != TM_SUCCESS) return Abort(kFillFailed);
  DWORD telematics = 0;
  if (m_pfnCallback(FX_GETCONFIG_TELEMATICSERVICES, &telematics) != TM_SUCCESS) return Abort(kNoTelematics);
  // Any nonzero answer is reduced to 1, so the model receives 0 or 1.
  m_telematicServices = telematics != 0 ? 1 : 0;
  if (m_pfnCallback(FX_GETCONFIG_LOCALCONFIGPRIORITY, &m_localConfigPriority) != TM_SUCCESS) {
    return TM_ERR_GENERIC_ERROR;
  }
  m_model->SetTelematicServices(m_telematicServices);
  m_model->SetLocalConfigPriority(m_localConfigPriority);
  if (m_pfnCallback(FX_GETCONFIG_OFFBOARDARCHIVE, &m_missionArchiveDownload) != TM_SUCCESS) {
    return Abort(kNoArchiveFlag);
  }
  // Function 43 may leave the value untouched when the item is absent.
  LONG segments = kDefaultMaxSegments;
  if (m_pfnCallback(FX_GETCONFIG_MAXSEGMENTARCHIVE, &segments) != TM_SUCCESS) {
    // The failed call may already have written something, so the default is set again: a value of
    // 7 left behind by a failure still ends as 50.
    segments = kDefaultMaxSegments;
    OutputDebugStringW(hu::ms_wformat(kNoMaxSegments, kDefaultMaxSegments).c_str());
  }
  m_maxSegments = static_cast<DWORD>(segments);
  m_model->SetMaxSegmentCount(m_maxSegments);
  m_model->SetMissionArchiveDownload(m_missionArchiveDownload);
  ServiceEndpointSettings http{};
  if (m_pfnCallback(FX_GETCONFIG_SERVICEENDPOINT, &http) != TM_SUCCESS) return Abort(kNoHttp);
  // The result is kept and judged only further down, because the queue and the manager are set up
  // even when HTTP is not available.
  const bool httpReady = m_model->InitHttpConfiguration(&http);
  if (!m_model->DimensionTxRxQueue()) {
    OutputDebugStringW(kQueueFailed);
    return TM_ERR_TXRX_QUEUE_NOT_DIMENSIONED;
  }
  if (!m_model->ConfigureTxRxManager()) return Abort(kManagerFailed);
  // Disabled telematics is a valid configuration, not an error: the run succeeds but skips loading
  // the modem library and sizing the GPRS queue.
  if (m_telematicServices == 0) {
    OutputDebugStringW(kTelematicsOff);
    return TM_SUCCESS;
  }
  {
    // The exclusive lock keeps ModemFunction out while the library is being loaded. The closing
    // flag is lowered under it, so that calls are admitted again after an earlier stop. The load
    // result is not needed here, since ModemFunction asks IsModemLoaded each time.
    std::unique_lock<std::shared_mutex> lock(m_modemLock);
    m_modemClosing = false;
    (void)m_model->LoadModemLibrary();
  }
  if (!httpReady) {
    OutputDebugStringW(kHttpFailed);
    return TM_SUCCESS;
  }
  // A GPRS queue that cannot be sized does not fail the configuration; the member records it, and
  // the archive functions check it.
  m_gprsConfigured = m_model->DimensionGprsQueue();
  if (!m_gprsConfigured) OutputDebugStringW(kGprsQueueFailed);
  return TM_SUCCESS;
}

DWORD TxRxPresenter::HandleMessage(UINT messageId, LPARAM /*data*/) {
  if (!IsModuleMessage(messageId)) return TM_ERR_GENERIC_ERROR;
  switch (messageId) {
    case TM_INT_CONFIGUREMODULE:
      // Specific codes such as TM_ERR_TXRX_QUEUE_NOT_DIMENSIONED are reduced to the generic error
      // for the message's sender.
      return Configure() == TM_SUCCESS ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
    case TM_INT_STARTMODULE:
      return m_model ? m_model->Start() : TM_ERR_TXRX_NOT_RUNNING;
    case TM_INT_KEYOFF:
    case TM_INT_KEYON:
      if (!m_model) return TM_ERR_TXRX_NOT_RUNNING;
      // The ignition state goes to the process-wide calibration daemon, which polls only while it
      // is on. Without a started daemon the answer is TM_ERR_REMOTECALIB_NOT_RUNNING.
      return TXRXModel::SignalK15(messageId == TM_INT_KEYON);
    case TM_INT_STOPMODULE:
      if (!m_model) return TM_ERR_TXRX_NOT_RUNNING;
      // The null last argument means that a successful unload writes no log line on this path,
      // unlike FX_TXRX_SHUTDOWN.
      return ShutdownAndUnload(kStopShutdownFailed, kStopUnloadFailed, nullptr);
    default:
      return TM_SUCCESS;
  }
}

// Shared by TM_INT_STOPMODULE and FX_TXRX_SHUTDOWN, which differ only in their log lines. Both
// test m_model first; it is dereferenced here without a check.
DWORD TxRxPresenter::ShutdownAndUnload(LPCWSTR shutdownFailed, LPCWSTR unloadFailed, LPCWSTR unloaded) {
  const bool stopped = m_model->Shutdown() == TM_SUCCESS;
  if (!stopped) OutputDebugStringW(shutdownFailed);
  DWORD unload = TM_SUCCESS;
  // Raised before waiting for the lock, so new modem calls are turned away at once and only those
  // already under way have to finish. Without it, a steady flow of shared holders could keep the
  // unload waiting.
  m_modemClosing = true;
  {
    std::unique_lock<std::shared_mutex> lock(m_modemLock);
    unload = m_model->UnloadModemLibrary();
  }
  if (unload != TM_SUCCESS) {
    OutputDebugStringW(unloadFailed);
  } else if (unloaded != nullptr) {
    OutputDebugStringW(unloaded);
  }
  // A shutdown that failed is not reported as success.
  return stopped ? unload : TM_ERR_GENERIC_ERROR;
}

// Common end of the simple queries. The value is computed before this runs, which is why callers
// pass 0 when there is no model; that 0 is never delivered, because the model test here returns
// first.
DWORD TxRxPresenter::Flag(void* parameter, DWORD value) const {
  if (parameter == nullptr) return TM_ERR_MISSING_ARGUMENT;
  if (!m_model) return TM_ERR_TXRX_NOT_RUNNING;
  *static_cast<DWORD*>(parameter) = value;
  return TM_SUCCESS;
}

DWORD TxRxPresenter::ModemFunction(DWORD functionId, void* parameter) {
  if (parameter == nullptr) return TM_ERR_MISSING_ARGUMENT;
  // A quick refusal that avoids queueing behind an unload in progress. It does not replace the
  // test under the lock.
  if (m_modemClosing) return TM_ERR_MODEMAPI_NOT_LOADED;
  // Shared, so several modem calls can run side by side while loading, unloading and destroying
  // the model wait for all of them. A call that passed the flag just before an unload gets the
  // lock afterwards and is stopped by the IsModemLoaded test.
  std::shared_lock<std::shared_mutex> lock(m_modemLock);
  // Without a model no library was loaded either.
  if (!m_model || !m_model->IsModemLoaded()) return TM_ERR_MODEMAPI_NOT_LOADED;
  // Valid only while the shared lock is held; it must not be kept beyond this call.
  GPRSModemWrapper* modem = m_model->Modem();
  switch (functionId) {
    case FX_TXRX_GET_TRIPSTATUS: {
      // Read into a local first, so the caller's value stays unchanged when the modem call fails.
      DWORD trip = 0;
      const int32_t result = modem->GetStatusTrip(&trip);
      if (result == 0) *static_cast<DWORD*>(parameter) = trip;
      return ModemAnswer(result);
    }
    case FX_TXRX_SET_VRQTRIGGER:
      return ModemAnswer(modem->SetVRQBasedTrigger(*static_cast<const DWORD*>(parameter)));
    case FX_TXRX_INIT_CALIBRATION:
      return ModemAnswer(modem->InitializeCalibration(parameter));
    case FX_TXRX_GET_CALIBRATION: {
      DWORD filled = 0;
      const int32_t result = modem->GetCalibration(parameter, &filled);
      if (result != 0) return TM_ERR_MODEMAPI_CALL_FAILED;
      // Two outcomes lie behind a result of 0: with filled at 0 the call worked but there are no
      // data, and the caller gets TM_ERR_MODEMAPI_NO_CALIBRATION instead of success.
      return filled != 0 ? TM_SUCCESS : TM_ERR_MODEMAPI_NO_CALIBRATION;
    }
    case FX_TXRX_SET_CALIBRATIONSTATE:
      return ModemAnswer(modem->SetCalibrationState(*static_cast<const DWORD*>(parameter)));
    default:
      return TM_NOT_MINE;
  }
}

// Takes an element only when both its path and its name are non-empty, and holds the process-wide
// lock until the main thread has been woken.
DWORD TxRxPresenter::QueueFile(QueueElement* element) {
  if (element == nullptr) return TM_ERR_MISSING_ARGUMENT;
  if (!m_model) return TM_ERR_TXRX_NOT_RUNNING;
  std::lock_guard<std::mutex> lock(g_queueFileLock);
  if (element->filePath[0] == L'\0' || element->fileName[0] == L'\0') return TM_ERR_GENERIC_ERROR;
  if (!m_model->QueueFile(element)) return TM_ERR_GENERIC_ERROR;
  // Woken only after the element is in the queue, so the thread finds it when it looks.
  m_model->WakeMainThread();
  return TM_SUCCESS;
}

DWORD TxRxPresenter::HandleFunction(DWORD functionId, void* parameter) {
  switch (functionId) {
    case FX_TXRX_GET_TRIPSTATUS:
    case FX_TXRX_SET_VRQTRIGGER:
    case FX_TXRX_INIT_CALIBRATION:
    case FX_TXRX_GET_CALIBRATION:
    case FX_TXRX_SET_CALIBRATIONSTATE:
      return ModemFunction(functionId, parameter);
    case FX_TXRX_QUEUE_FILE:
      return QueueFile(static_cast<QueueElement*>(parameter));
    case FX_TXRX_GET_GPRS_SUMMARY_FLAG:
      return Flag(parameter, m_model ? m_model->GetGprsSummaryFlag() : 0);
    case FX_TXRX_GET_PENDING_COUNT:
      return Flag(parameter, m_model ? m_model->GetPendingCount() : 0);
    case FX_TXRX_GET_MISSIONARCHIVE_FLAG:
      return Flag(parameter, m_missionArchiveDownload != 0 ? 1 : 0);
    case FX_TXRX_GET_GPRS_ENABLED:
      return Flag(parameter, m_model ? m_model->GetGprsEnabledFlag() : 0);
    case FX_TXRX_GET_GPRS_EVENT_FLAG:
      return Flag(parameter, m_model ? m_model->GetGprsEventFlag() : 0);
    case FX_TXRX_GET_MISSIONARCHIVE_STATE:
      // This test precedes the parameter check in Flag, so without GPRS even a null parameter gets
      // the generic error.
      if (!m_gprsConfigured) {
        OutputDebugStringW(kGprsNotActive);
        return TM_ERR_GENERIC_ERROR;
      }
      return Flag(parameter, GetMissionArchiveState());
    case FX_TXRX_SEND_MISSIONARCHIVE_REQUEST:
      // Nothing is queued without GPRS: not reported as success.
      if (!m_gprsConfigured) {
        OutputDebugStringW(kGprsNotActive);
        return TM_ERR_GENERIC_ERROR;
      }
      if (!m_model) return TM_ERR_TXRX_NOT_RUNNING;
      return QueueMissionArchiveRequest() ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
    case FX_TXRX_SHUTDOWN:
      if (!m_model) {
        OutputDebugStringW(kShutdownSkipped);
        return TM_ERR_TXRX_NOT_RUNNING;
      }
      return ShutdownAndUnload(kShutdownFailed, kUnloadFailed, kUnloaded);
    default:
      return TM_NOT_MINE;
  }
}

// Raises the closing flag and destroys the model under the exclusive lock, since ModemFunction
// reads m_model under the shared one. The medium settings follow, because the model was filled
// from them. A repeated call finds nothing left to do, which the destructor relies on.
void TxRxPresenter::Deinit() {
  if (m_model) {
    m_modemClosing = true;
    std::unique_lock<std::shared_mutex> lock(m_modemLock);
    m_model.reset();
  }
  if (m_mediaFilled) {
    FreeSettings(&m_media);
    m_mediaFilled = false;
  }
}

TxRxPresenter::~TxRxPresenter() { Deinit(); }
