// The parser presenter: start sequence, parser thread, remote-calibration
// functions and the configuration functions of its model.
#include "xml_parser_presenter.h"

#include "configuration_texts.h"
#include <tqv/section_lock.h>
#include "remote_calibration.h"

#include <tqv/ids.h>

#include <new>

using namespace configuration_texts;

namespace {

// The version the default calibration record carries.
constexpr DWORD kVersion[kCalibrationVersionWords] = {5, 9, 3, 9};
// Differs from TM_SUCCESS, so a facade that sends a start, stop or configure command counts this
// answer as a failure of the presenter.
constexpr DWORD kUnexpectedMessage = 0xFFFFFFFF;

}  // namespace

// The lock lives as long as the presenter, not the model, so the calibration functions can take it
// before Init and after Deinit.
XMLParserPresenter::XMLParserPresenter() { InitializeCriticalSection(&m_calibrationLock); }

XMLParserPresenter::~XMLParserPresenter() {
  Deinit();
  DeleteCriticalSection(&m_calibrationLock);
}

// Works whether the callback was set before or after: one stored earlier is handed to the new
// model here, a later one is forwarded by SetCallback.
DWORD XMLParserPresenter::Init(HWND facadeWindow) {
  m_hFacadeWindow = facadeWindow;
  m_model = new (std::nothrow) XMLParserModel();
  if (m_model == nullptr) return TM_ERR_GENERIC_ERROR;
  m_model->SetCallback(m_pfnCallback);
  return TM_SUCCESS;
}

void XMLParserPresenter::SetCallback(FxCallback callback) {
  m_pfnCallback = callback;
  if (m_model != nullptr) m_model->SetCallback(callback);
}

// May run twice, as it does when the destructor follows an explicit call, because the pointer is
// cleared after the delete. From then on configuration functions answer TM_NOT_MINE, while the
// calibration functions still work.
void XMLParserPresenter::Deinit() {
  delete m_model;
  m_model = nullptr;
}

DWORD XMLParserPresenter::HandleMessage(UINT messageId, LPARAM) {
  if (messageId == TM_INT_STARTMODULE) return Start();
  // No other module message is meant for this presenter.
  if (IsModuleMessage(messageId)) DebugBreak();
  return kUnexpectedMessage;
}

// ---- start and parser thread -------------------------------------------------------------------------

DWORD XMLParserPresenter::Start() {
  {
    // The record is restored before the thread exists, so the merge finds it ready. The block ends
    // the lock before CreateThread, since the new thread takes the same lock in MergeCalibration.
    SectionLock lock(&m_calibrationLock);
    // A failure here is only logged: the parser thread starts all the same.
    const DWORD restored =
        BinaryRemoteCalibrationDataDeserialize(kVersion[0], kVersion[1], kVersion[2], kVersion[3], &m_calibration);
    if (restored != RECORD_OK) {
      OutputDebugStringW(kCalibrationUnreadable);
    } else {
      OutputDebugStringW(m_calibration.received.Get() != 0 ? kCalibrationReceived : kCalibrationDefault);
    }
  }
  m_parserThread = CreateThread(nullptr, 0, ParserThreadProc, this, 0, nullptr);
  if (m_parserThread == nullptr) {
    DebugBreak();
    return TM_ERR_GENERIC_ERROR;
  }
  // Closing the handle does not end the thread; it only gives up the means to wait for it.
  CloseHandle(m_parserThread);
  m_parserThread = nullptr;
  return TM_SUCCESS;
}

// The order is fixed: parse and merge, fetch the callback, report function 8, then release COM.
// Everything after the callback uses locals only.
DWORD WINAPI XMLParserPresenter::ParserThreadProc(LPVOID parameter) {
  auto* presenter = static_cast<XMLParserPresenter*>(parameter);
  bool comHeld = false;
  DWORD result = presenter->ParseAndMerge(&comHeld);
  // Function 8 may delete the presenter: its callback is taken now.
  const FxCallback callback =
      presenter->m_model != nullptr ? presenter->m_model->Callback() : presenter->m_pfnCallback;
  // Passes the address of a local, so the receiver may use the result only while this call lasts.
  if (callback != nullptr) callback(FX_INT_CONFIG_PARSED, &result);
  // Must run on this thread, where the parse initialised COM, and comes after function 8, so COM
  // stays up while the modules are configured and started.
  if (comHeld) CoUninitialize();
  return result;
}

// The priority is asked for even when the parse failed. Priority 0 merges the calibration, any
// other value such as 1 keeps the local configuration, and a failed query also skips the merge.
DWORD XMLParserPresenter::ParseAndMerge(bool* comHeld) {
  if (m_model == nullptr) return TM_ERR_GENERIC_ERROR;
  const DWORD result = m_model->ParseAll(comHeld);
  DWORD priority = 0;
  if (m_model->HandleFunction(FX_GETCONFIG_LOCALCONFIGPRIORITY, &priority) != TM_SUCCESS) {
    OutputDebugStringW(kPriorityUnknown);
  } else if (priority != 0) {
    OutputDebugStringW(kNoMerge);
  } else {
    MergeCalibration();
  }
  // The merge's answer never changes the parse result.
  return result;
}

// Writes the calibration into the parser module's own records. The lock is held for the whole
// merge, so functions 49 to 51 wait until it has ended. The caller must have made sure that the
// model exists.
void XMLParserPresenter::MergeCalibration() {
  SectionLock lock(&m_calibrationLock);
  OutputDebugStringW(kMerging);
  const DWORD merged = FillSettings(m_model->Parser()->Records(), &m_calibration);
  OutputDebugStringW(merged == TM_SUCCESS ? kMergeDone : kMergeFailed);
}

// ---- functions ---------------------------------------------------------------------------------------

DWORD XMLParserPresenter::HandleFunction(DWORD functionId, void* parameter) {
  switch (functionId) {
    // These three come before the model check because they need only the record and its lock.
    case FX_REMOTECALIB_RESET: return ResetCalibration();
    case FX_REMOTECALIB_GET: return GetCalibration(static_cast<RemoteCalibrationRecord*>(parameter));
    case FX_REMOTECALIB_SET: return SetCalibration(static_cast<RemoteCalibrationRecord*>(parameter));
    default: break;
  }
  if (m_model == nullptr) return TM_NOT_MINE;
  return m_model->HandleFunction(functionId, parameter);
}

// The record in memory changes only when its file was written.
DWORD XMLParserPresenter::ResetCalibration() {
  SectionLock lock(&m_calibrationLock);
  // The serializer gets a copy, since it sets flags in the record it is given. If writing fails,
  // the copy is dropped and m_calibration keeps matching the last stored state.
  RemoteCalibrationRecord stored = m_calibration;
  if (BinaryRemoteCalibrationDataSerialize(&stored, 1, 0) != RECORD_OK) return TM_ERR_CALIBRATION_WRITE;
  m_calibration = stored;
  return TM_SUCCESS;
}

DWORD XMLParserPresenter::GetCalibration(RemoteCalibrationRecord* record) {
  if (record == nullptr) return TM_ERR_MISSING_ARGUMENT;
  // Copying under the lock keeps a caller from seeing a record half replaced by SetCalibration.
  SectionLock lock(&m_calibrationLock);
  *record = m_calibration;
  return TM_SUCCESS;
}

DWORD XMLParserPresenter::SetCalibration(RemoteCalibrationRecord* record) {
  if (record == nullptr) return TM_ERR_MISSING_ARGUMENT;
  {
    SectionLock lock(&m_calibrationLock);
    // Both flags are set in the caller's record as well.
    if (BinaryRemoteCalibrationDataSerialize(record, 1, 1) != RECORD_OK) return TM_ERR_CALIBRATION_WRITE;
    // Reached only after the file was written, and copies the record with the flags the serializer
    // has just set.
    m_calibration = *record;
  }
  OutputDebugStringW(kCalibrationStored);
  // Sent after the lock is released. It is posted, so the caller gets its answer without waiting
  // for the subscribers.
  Publish(TM_INT_PROPER_SHUTDOWN, 0, TM_PUBLISH_POST);
  return TM_SUCCESS;
}
