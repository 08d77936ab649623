// PrintoutPresenter: the presenter of the printout module. It writes the
// diagnostic CSV logs of the two algorithm libraries: a logger thread per
// library, started and stopped by the libraries' samplers through functions
// 148 to 151, writes every 10 s a row of the library's lists as the
// algorithm presenters' functions hand them over.
//
// Threads: the start and stop requests run on the samplers' threads; each
// logger runs on its own thread; the messages on the main thread.
#pragma once

#include <tqv/framework.h>

#include <atomic>

class PrintoutPresenter : public CBasePresenter {
 public:
  PrintoutPresenter();
  ~PrintoutPresenter() override;

  DWORD Init(HWND facadeWindow) override;
  DWORD HandleMessage(UINT messageId, LPARAM data) override;
  DWORD HandleFunction(DWORD functionId, void* parameter) override;
  void SetCallback(FxCallback callback) override { m_pfnCallback = callback; }
  DWORD Configure() override { return TM_SUCCESS; }
  void SetOutputWindow(HWND outputWindow) override { m_hOutputWindow = outputWindow; }
  void Deinit() override { m_hFacadeWindow = nullptr; }

  HWND OutputWindow() const { return m_hOutputWindow; }
  // Tests: whether a logger runs (0 driving style, 1 driver attention).
  bool LoggerRunning(int logger) const { return m_loggers[logger].running; }

  enum LoggerKind { LOGGER_TQV = 0, LOGGER_VKR = 1, LOGGER_COUNT };

 private:
  struct Logger {
    HANDLE stopEvent = nullptr;
    HANDLE thread = nullptr;
    std::atomic<bool> running{false};
  };
  struct LoggerStart {
    PrintoutPresenter* presenter;
    LoggerKind kind;
  };

  void StartLogger(LoggerKind kind, const void* missionId);
  void StopLogger(LoggerKind kind);
  static DWORD WINAPI LoggerThreadProc(LPVOID parameter);
  DWORD RunLogger(LoggerKind kind);

  HWND m_hOutputWindow = nullptr;  // kept; nothing is written to it
  Logger m_loggers[LOGGER_COUNT];
  LoggerStart m_starts[LOGGER_COUNT];
  std::atomic<DWORD> m_missionId{0};  // of the latest start request, shared by both loggers
};
