#include <transmission/tqv_logger.h>

#include "resampler_texts.h"

#include <tqv/ids.h>
#include <tqv/section_lock.h>

#include <platform/format.h>

#include <cstring>
#include <cwchar>
#include <string>

using namespace resampler_texts;

TQVLogger::TQVLogger(void* context, DWORD instance, DWORD fragmentSize, DWORD bufferCapacity,
                     DWORD /*samplingPeriod*/, DWORD /*flushPeriod*/)
    : m_context(context), m_instance(instance), m_capacity(bufferCapacity), m_fragmentSize(fragmentSize) {
  m_buffers[0].assign(bufferCapacity, 0);
  m_buffers[1].assign(bufferCapacity, 0);
  InitializeCriticalSection(&m_lock);
  m_flushRequest = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  m_stopEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  m_flushTaken = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  m_fragmentRecord.instance = instance;
  // The device keeps "\tmp\"; an empty device root may not have it yet.
  CreateDirectoryW(kTmpFolder, nullptr);
  CreateDirectoryW(kPayloadFolder, nullptr);
  if (m_flushRequest != nullptr && m_stopEvent != nullptr && m_flushTaken != nullptr) {
    m_thread = CreateThread(nullptr, 0, ThFlasherProc, this, CREATE_SUSPENDED, nullptr);
    if (m_thread != nullptr) ResumeThread(m_thread);
  }
}

TQVLogger::~TQVLogger() {
  // The flasher reads this object: it must have ended before it goes.
  if (m_thread != nullptr && !m_threadEnded) {
    SetEvent(m_stopEvent);
    WaitForSingleObject(m_thread, INFINITE);
  }
  {
    SectionLock lock(&m_lock);
    for (HANDLE* handle : {&m_thread, &m_flushRequest, &m_stopEvent, &m_flushTaken}) {
      if (*handle != nullptr) CloseHandle(*handle);
      *handle = nullptr;
    }
  }
  DeleteCriticalSection(&m_lock);
}

void TQVLogger::SetCallback(LoggerEventCallback callback) {
  SectionLock lock(&m_lock);
  m_callback = callback;
}

DWORD TQVLogger::SetMissionId(DWORD missionId) {
  SectionLock lock(&m_lock);
  m_missionId = missionId;
  m_fragmentRecord.mission = missionId;
  m_fragmentRecord.fragment = m_fragmentCounter;
  return RaiseEvent(LOGGER_EVENT_FRAGMENT_STARTED, &m_fragmentRecord);
}

void TQVLogger::SwapBuffers() {
  SectionLock lock(&m_lock);
  m_active = 1 - m_active;
  m_fill[m_active] = 0;
}

bool TQVLogger::RequestFlush(DWORD* waitResult) {
  // A grant left over from a flush nobody waited for must not count.
  ResetEvent(m_flushTaken);
  SetEvent(m_flushRequest);
  *waitResult = WaitForSingleObject(m_flushTaken, LOGGER_ADDDATA_WAIT_MS);
  return *waitResult == WAIT_OBJECT_0;
}

DWORD TQVLogger::AddData(const BYTE* data, DWORD count) {
  if (count > m_capacity) {
    Log(hu::ms_wformat(kAddDataTooLarge, count, m_capacity));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return TM_ERR_GENERIC_ERROR;
  }
  if (data == nullptr && count != 0) return TM_ERR_GENERIC_ERROR;
  if (m_fill[m_active] + count > m_capacity) {
    SwapBuffers();
    DWORD waitResult = 0;
    if (!RequestFlush(&waitResult)) {
      Log(hu::ms_wformat(kFlushWaitFailed, kLoggerWord, waitResult));
      return 0;
    }
  }
  // Only this thread touches the active buffer; the flasher writes the other.
  if (count != 0) std::memcpy(m_buffers[m_active].data() + m_fill[m_active], data, count);
  m_fill[m_active] += count;
  return TM_SUCCESS;
}

DWORD TQVLogger::CloseFragment() {
  SwapBuffers();
  {
    SectionLock lock(&m_lock);
    m_lastFragment = true;
  }
  DWORD waitResult = 0;
  if (!RequestFlush(&waitResult)) {
    Log(hu::ms_wformat(kFlushWaitFailed, kLoggerWord, waitResult));
    return TM_ERR_GENERIC_ERROR;
  }
  return TM_SUCCESS;
}

DWORD TQVLogger::Stop() {
  if (m_thread == nullptr || m_stopEvent == nullptr) return TM_ERR_GENERIC_ERROR;
  SetEvent(m_stopEvent);
  switch (WaitForSingleObject(m_thread, LOGGER_STOP_WAIT_MS)) {
    case WAIT_OBJECT_0:
      m_threadEnded = true;
      return TM_SUCCESS;
    case WAIT_TIMEOUT:
      return TM_ERR_THREAD_WAIT_TIMEOUT;
    default:
      return TM_ERR_THREAD_WAIT_FAILED;
  }
}

DWORD WINAPI TQVLogger::ThFlasherProc(LPVOID parameter) { return static_cast<TQVLogger*>(parameter)->FlasherLoop(); }

DWORD TQVLogger::FlasherLoop() {
  const HANDLE handles[2] = {m_stopEvent, m_flushRequest};
  for (;;) {
    const DWORD signalled = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (signalled == WAIT_OBJECT_0) {
      Log(hu::ms_wformat(kFlasherStop, kLoggerWord));
      return 0;
    }
    if (signalled != WAIT_OBJECT_0 + 1) {
      const DWORD error = GetLastError();
      Log(hu::ms_wformat(kFlasherWaitFailed, kLoggerWord, error));
      return TM_ERR_WAIT_MULTIPLE_FAILED;
    }
    SectionLock lock(&m_lock);
    // The producer may go on filling the other buffer while this one is
    // written; its next swap waits for the lock.
    SetEvent(m_flushTaken);
    Flush();
  }
}

bool TQVLogger::OpenPayloadFile(HANDLE* file) {
  if (m_path[0] == L'\0') {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    const int minuteOfDay = now.wHour * 60 + now.wMinute;
    const std::wstring path =
        hu::ms_wformat(kPayloadName, kPayloadFolder, m_instance, m_missionId, m_fragmentCounter, minuteOfDay);
    wcsncpy(m_path, path.c_str(), MAX_PATH - 1);
    m_path[MAX_PATH - 1] = L'\0';
  }
  *file = CreateFileW(m_path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (*file == INVALID_HANDLE_VALUE) return false;
  SetFilePointer(*file, 0, nullptr, FILE_END);
  return true;
}

void TQVLogger::Flush() {
  HANDLE file = INVALID_HANDLE_VALUE;
  // An unopenable file keeps the fragment open; these bytes are lost.
  if (!OpenPayloadFile(&file)) return;
  const DWORD inactive = 1 - m_active;
  const DWORD toWrite = m_fill[inactive];
  DWORD written = 0;
  const BOOL ok = WriteFile(file, m_buffers[inactive].data(), toWrite, &written, nullptr);
  if (!ok || written < toWrite) {
    const DWORD error = GetLastError();
    Log(hu::ms_wformat(kFlasherWriteFailed, kLoggerWord, error, written, toWrite));
    // The fragment goes on in a new file at the next flush.
    m_path[0] = L'\0';
  }
  // Written once: a stray request never writes the same bytes again.
  m_fill[inactive] = 0;
  const DWORD size = GetFileSize(file, nullptr);
  CloseHandle(file);
  if (size < m_fragmentSize && !m_lastFragment) return;
  CloseCurrentFragment();
  m_path[0] = L'\0';
  m_lastFragment = false;
}

void TQVLogger::CloseCurrentFragment() {
  m_fragmentRecord.mission = m_missionId;
  m_fragmentRecord.fragment = m_fragmentCounter;
  tag_HistoryDetail detail{};
  wcsncpy(detail.payloadPath, m_path, HISTORY_PATH_CHARS - 1);
  detail.instance = m_instance;
  detail.mission = m_missionId;
  detail.fragment = m_fragmentCounter;
  detail.lastFragment = m_lastFragment ? 1 : 0;
  // The answers change nothing: the fragment is closed either way.
  RaiseEvent(LOGGER_EVENT_FRAGMENT_ENDED, &m_fragmentRecord);
  RaiseEvent(LOGGER_EVENT_FILE_FINISHED, &detail);
  if (m_lastFragment) {
    m_fragmentCounter = 1;
    return;
  }
  ++m_fragmentCounter;
  m_fragmentRecord.fragment = m_fragmentCounter;
  RaiseEvent(LOGGER_EVENT_FRAGMENT_STARTED, &m_fragmentRecord);
}

DWORD TQVLogger::RaiseEvent(DWORD code, void* data) {
  if (m_callback == nullptr) return TM_ERR_GENERIC_ERROR;
  return m_callback(m_context, code, data);
}
