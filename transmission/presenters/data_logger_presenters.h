// The data-logger module of TQV_Pelmaris: its facade and three presenters.
// ResamplerPresenter drives the sampling threads and their payload loggers,
// HistoryPresenter the time-history files, the tau file and the program
// numbers, TxRxPresenter the transmission model and the modem library.
//
// Threads: module messages arrive on the main thread through the facade's
// window; functions 126 to 144 run on their caller's thread; the models'
// callbacks run on the models' threads.
#pragma once

#include <transmission/resampler_module.h>
#include <transmission/time_history.h>
#include <transmission/txrx_model.h>

#include <tqv/config_records.h>
#include <tqv/framework.h>

#include <memory>
#include <mutex>
#include <atomic>
#include <shared_mutex>

class ResamplerPresenter : public CBasePresenter {
 public:
  DWORD Init(HWND facadeWindow) override;
  DWORD HandleMessage(UINT messageId, LPARAM data) override;
  DWORD HandleFunction(DWORD functionId, void* parameter) override;
  void SetCallback(FxCallback callback) override;
  DWORD Configure() override;
  ~ResamplerPresenter() override;
  void Deinit() override;

  void SetStealth() { m_stealth = true; }

 private:
  static DWORD LoggerEvent(void* context, DWORD code, void* data);

  std::unique_ptr<ResamplerModule> m_model;
  std::unique_ptr<DataLoggingInstance> m_config;  // its link leads into the configuration
  bool m_stealth = false;
  bool m_subscribed = false;
};

class HistoryPresenter : public CBasePresenter {
 public:
  DWORD Init(HWND facadeWindow) override;
  DWORD HandleMessage(UINT messageId, LPARAM data) override;
  DWORD HandleFunction(DWORD functionId, void* parameter) override;
  void SetCallback(FxCallback callback) override { m_pfnCallback = callback; }
  DWORD Configure() override;
  ~HistoryPresenter() override;
  void Deinit() override;

  void SetStealth() { m_stealth = true; }

 private:
  static DWORD ModelEvent(void* context, DWORD code, void* data);
  DWORD WriteTau(const TauParameterRecord* record);

  std::unique_ptr<TimeHistoryModule> m_model;
  bool m_stealth = false;
  bool m_configured = false;
  std::mutex m_lock;  // serialises the program numbers and the tau record
};

class TxRxPresenter : public CBasePresenter {
 public:
  TxRxPresenter();
  DWORD Init(HWND facadeWindow) override;
  DWORD HandleMessage(UINT messageId, LPARAM data) override;
  DWORD HandleFunction(DWORD functionId, void* parameter) override;
  void SetCallback(FxCallback callback) override;
  DWORD Configure() override;
  ~TxRxPresenter() override;
  void Deinit() override;

 private:
  DWORD ModemFunction(DWORD functionId, void* parameter);
  DWORD QueueFile(QueueElement* element);
  DWORD Flag(void* parameter, DWORD value) const;
  // Module shutdown and modem unload (message 1657, function 139).
  DWORD ShutdownAndUnload(LPCWSTR shutdownFailed, LPCWSTR unloadFailed, LPCWSTR unloaded);

  std::unique_ptr<TXRXModel> m_model;
  TxRxMediumSettings m_media{};
  bool m_mediaFilled = false;
  DWORD m_telematicServices = 0;
  DWORD m_missionArchiveDownload = 0;
  DWORD m_maxSegments = 0;
  DWORD m_localConfigPriority = 0;
  bool m_gprsConfigured = false;
  // Functions 126 to 130 hold it shared while they use the modem wrapper;
  // the unload holds it alone, so no caller meets a deleted wrapper.
  std::shared_mutex m_modemLock;
  // Set before the library is unloaded: callers that keep taking the shared
  // lock would otherwise starve the unload (readers are preferred).
  std::atomic<bool> m_modemClosing{false};
};

class CDataLoggerModuleFacade : public CModuleFacade {
 public:
  enum Slot : size_t { RESAMPLER, TXRX, HISTORY };
  CDataLoggerModuleFacade();
  DWORD Command(DWORD id, void* parameter) override;
  bool StealthMode() const { return m_stealthMode; }

 private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  DWORD ConfigurePresenters();
  DWORD StartPresenters();
  DWORD StopPresenters();

  bool m_stealthMode = false;
};
