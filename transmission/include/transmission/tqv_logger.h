// The payload logger of one data-logger instance. Its sampling thread
// appends each packed tick with AddData into a double buffer; the logger's
// flasher thread appends every full buffer to the current payload file in
// "\tmp\PAYLOAD\", closes the fragment when the file reaches the fragment
// size or the mission ends, and reports it through the event callback
// (codes LOGGER_EVENT_*). Created and deleted by the resampler module.
//
// Threads: AddData and CloseFragment on the sampling thread only;
// SetMissionId, Stop and the destructor on the resampler's owner; the
// events are raised on the flasher thread (SetMissionId's on its caller)
// with the logger's lock held, so a callback must not call back into the
// same logger.
#pragma once

#include <missions/fragment_records.h>
#include <tqv/shared_types.h>

#include <platform/win32.h>

#include <vector>

// The event callback of the resampler presenter: context, code, data.
typedef DWORD (*LoggerEventCallback)(void* context, DWORD code, void* data);

inline constexpr DWORD LOGGER_EVENT_FRAGMENT_ENDED = 4;    // data: FragmentRecord
inline constexpr DWORD LOGGER_EVENT_FRAGMENT_STARTED = 5;  // data: FragmentRecord
inline constexpr DWORD LOGGER_EVENT_FILE_FINISHED = 6;     // data: tag_HistoryDetail

// The fragment record of the fragment events (functions 71 and 72).
using FragmentRecord = FragmentRequestRecord;

inline constexpr DWORD LOGGER_ADDDATA_WAIT_MS = 10000;
inline constexpr DWORD LOGGER_STOP_WAIT_MS = 30000;

class TQVLogger {
 public:
  // The sampling and flush periods are kept for the caller and not used.
  TQVLogger(void* context, DWORD instance, DWORD fragmentSize, DWORD bufferCapacity, DWORD samplingPeriod,
            DWORD flushPeriod);
  ~TQVLogger();
  TQVLogger(const TQVLogger&) = delete;
  TQVLogger& operator=(const TQVLogger&) = delete;

  void SetCallback(LoggerEventCallback callback);

  // Stores the mission and raises LOGGER_EVENT_FRAGMENT_STARTED for the
  // current fragment; answers the callback's answer (1177 without one).
  DWORD SetMissionId(DWORD missionId);

  // 1174 stored; 1177 more bytes than a buffer holds (last error 122); 0
  // when the flasher did not take the full buffer within 10000 ms (the
  // bytes are dropped).
  [[nodiscard]] DWORD AddData(const BYTE* data, DWORD count);
  // Hands the collected bytes to the flasher as the mission's last
  // fragment: 1174, or 1177 when the flasher did not take them in time.
  [[nodiscard]] DWORD CloseFragment();
  // Ends the flasher thread: 1174; 1190 it did not end within 30000 ms;
  // 1189 the wait failed; 1177 no thread.
  [[nodiscard]] DWORD Stop();

 private:
  static DWORD WINAPI ThFlasherProc(LPVOID parameter);
  DWORD FlasherLoop();
  void SwapBuffers();
  [[nodiscard]] bool RequestFlush(DWORD* waitResult);
  void Flush();  // the lock is held
  bool OpenPayloadFile(HANDLE* file);
  void CloseCurrentFragment();
  DWORD RaiseEvent(DWORD code, void* data);

  void* m_context;
  LoggerEventCallback m_callback = nullptr;
  DWORD m_instance;
  DWORD m_missionId = 0;
  DWORD m_fragmentCounter = 1;
  FragmentRecord m_fragmentRecord{};
  CRITICAL_SECTION m_lock;
  HANDLE m_flushRequest = nullptr;
  HANDLE m_stopEvent = nullptr;
  HANDLE m_flushTaken = nullptr;
  HANDLE m_thread = nullptr;
  std::vector<BYTE> m_buffers[2];
  DWORD m_fill[2] = {0, 0};
  DWORD m_active = 0;
  DWORD m_capacity;
  DWORD m_fragmentSize;
  wchar_t m_path[MAX_PATH] = {};
  bool m_lastFragment = false;
  bool m_threadEnded = false;
};
