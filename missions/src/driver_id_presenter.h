// DriverIDPresenter: turns the ignition and driver-card events of the CAN
// module into the program's messages, reads the driver identification the
// tachograph sends, tells real from dummy drivers, serves the current
// driver (function 56) and forwards the mission-archive download request
// for a new real driver. Its daemon thread publishes synchronously, so each
// message is handled by every subscriber before it takes its next event.
//
// Threads: CAN messages on the main thread (they only set events);
// configure, start and stop on the facade command's thread; function 56 on
// the caller's thread.
#pragma once

#include <tqv/framework.h>
#include <tqv/shared_types.h>

#include <atomic>
#include <memory>

class DriverIDPresenter : public CBasePresenter {
 public:
  DriverIDPresenter();
  ~DriverIDPresenter() override;

  DWORD Init(HWND facadeWindow) override;
  DWORD HandleMessage(UINT messageId, LPARAM data) override;
  DWORD HandleFunction(DWORD functionId, void* parameter) override;
  void SetCallback(FxCallback callback) override { m_pfnCallback = callback; }
  DWORD Configure() override;
  void Deinit() override;

 private:
  // The daemon's events, in the order of its wait.
  enum Event : size_t { STOP, DRIVERID_RECEIVED, CARD_INSERTED, CARD_NOTINSERTED, KEY_ON, KEY_OFF, EVENT_COUNT };

  static DWORD WINAPI DaemonThreadProc(LPVOID parameter);
  DWORD DaemonLoop();
  void OnDriverIdReceived();
  void OnCardInserted();
  void OnCardNotInserted();
  void OnKeyOn();
  void OnKeyOff();
  void RequestDriverId();
  void RequestMissionArchive();
  bool MissionArchiveAllowed();
  void DeleteOffboardArchive();
  DWORD StopDaemon();
  void SetEventUnlessBlocked(Event event);
  void CloseEvents();
  void ForgetDriver();
  void PublishNow(UINT messageId, LPARAM data = 0) { Publish(messageId, data, TM_PUBLISH_SEND); }

  SignalValueRequest m_request{};
  SignalValueRequest m_read{};
  DWORD m_idSize = 0;
  std::unique_ptr<BYTE[]> m_readBuffer;
  std::unique_ptr<BYTE[]> m_currentDriverId;
  std::unique_ptr<BYTE[]> m_dummyDriverId;
  std::atomic<bool> m_realDriver{false};
  std::atomic<bool> m_cardEventsBlocked{true};
  bool m_configured = false;
  bool m_daemonRunning = false;
  bool m_eventsOwned = false;  // the daemon closes them when it ends
  HANDLE m_daemonThread = nullptr;
  HANDLE m_events[EVENT_COUNT] = {};
  BYTE m_requestPayload[3] = {0x6B, 0xFE, 0x00};  // request of parameter group 65131
  CRITICAL_SECTION m_driverIdLock;
  bool m_archiveEvaluated = false;
  bool m_archiveAllowed = false;
};
