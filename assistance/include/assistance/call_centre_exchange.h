// The conversation with the call centre through the modem library: the
// assistance request and its polls (the request thread), the diagnosis
// report, and the call centre's text messages. The exchange's state (the
// session, the dossier, the flags and the poll-abort semaphore) lives in
// the application object; this part runs the threads that use it.
#pragma once

#include <assistance/call_centre_texts.h>

#include <platform/win32.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class AssistanceApp;

// Results of one exchange and of its callers.
inline constexpr int kExchangeOk = 0;
inline constexpr int kExchangeNoMemory = -1;
inline constexpr int kExchangeFailed = -2;

class CallCentreExchange {
 public:
  explicit CallCentreExchange(AssistanceApp& app);
  ~CallCentreExchange();
  // Ends a running poll and waits for the request and diagnosis threads.
  void Finish();
  CallCentreExchange(const CallCentreExchange&) = delete;
  CallCentreExchange& operator=(const CallCentreExchange&) = delete;

  // Up to 5 times: 100 ms, then the modem's status; true once it is 0.
  bool ModemReady();

  // One request and its answer body; 0, -1 (no memory) or -2. A poll's
  // wait also ends (failing) on the poll-abort semaphore, and a poll gives
  // up at every step once polling is to stop or the service is off.
  int Exchange(const std::string& requestLine, const std::string& body, bool poll, std::string* answer);

  // The session and callback flag a request fills.
  struct Session {
    std::string id;
    bool callbackNumberSent = false;
  };
  int SendAssistanceRequest(DiagKind kind, Session* session);
  int PollDossier(const std::string& sessionId);

  // Starts the request thread unless a request is in progress (state 13
  // when it cannot start).
  void StartAssistanceRequest();
  // Reads and carries out the call centre's next text message.
  void ReadTextMessages();

  // The header block of a request with `bodyLength` bytes (the password
  // read from the registry now).
  std::string RequestHeader(size_t bodyLength) const;
  // The diagnosis body of the program's current values.
  std::string DiagBody(DiagKind kind, const std::string& driverPhone) const;

 private:
  void RequestThread();
  void DiagnosisThread();
  // True while `startTick` is less than ConnectionTimeout ms ago.
  static bool WithinWindow(DWORD startTick);
  bool StopPolling(bool poll) const;
  void JoinFinished();

  AssistanceApp& m_app;
  std::mutex m_smsLock;  // text-message reading and the poll-abort semaphore
  std::mutex m_threadLock;
  std::thread m_requestThread;
  std::thread m_diagnosisThread;
  std::atomic<bool> m_diagnosisRunning{false};
};
