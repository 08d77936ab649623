// The socket library's one object per process: a client endpoint of the
// mailbox that sends the exports' requests to the relay server, waits for
// the unit's answers and keeps what the unit pushes (packets, SMS, link,
// GPRS, trip and unit-flag state). Exports run on the callers' threads;
// OnNamedEvent on the mailbox worker.
#pragma once

#include "cmux_event_mailbox.h"

#include <array>
#include <atomic>
#include <deque>
#include <string>
#include <vector>

// Holds a client endpoint that turns asynchronous messages into blocking calls. An export's
// request is sent through a helper and waits on an event, while the mailbox worker hands arriving
// messages to the Handle functions, which update the state shared by both sides. Waiting flags,
// events and answers link a request to its reply. State per socket is indexed 0 to kSockets - 1,
// and state per general request by General. Single values are atomic, but the queues and strings
// are not, so access to them from two threads needs a lock.
class TqvManager : public CmuxEventMailbox {
 public:
  static constexpr int kSockets = 4;
  static constexpr int kMaxPackets = 50;
  static constexpr int kMaxPacket = 1500;
  static constexpr int kMaxSendData = 1460;
  static constexpr int kMaxSms = 50;
  static constexpr int kUnitFlags = 19;

  TqvManager();
  ~TqvManager() override;

  LONG OnNamedEvent(const TAVRIS::CMuxInfo& info, uint32_t id, uint16_t respCmd) override;

  int Open_Socket(int socket, int type, int srcPort, int dstPort, const char* server);
  int Close_Socket(int socket);
  int SendSocketData(int socket, int length, const unsigned char* data);
  int GetSocketData(int socket, int* size, unsigned char* buffer);
  int GetSocketStatus(int socket);
  int GetSMS(int* numberSize, char* number, int* textSize, char* text);
  int GetGprsStatus(int* operatorSize, char* op, int* msisdnSize, char* msisdn);
  int GetCMUXStatus();
  int GetStatusTrip(int* state);
  // No size is passed, so the buffer's length cannot be checked here: 76 bytes is kUnitFlags words
  // of four bytes, 19 * 4 = 76.
  int GetsetP(unsigned char* buffer76);

 private:
  // These values index the general events, mutexes and waiting flags. kGeneralCount sizes those
  // arrays, so a new kind belongs before it.
  enum General { kGprs = 0, kCMux = 1, kPset = 2, kGeneralCount = 3 };

  struct Sms {
    std::string number;
    std::string text;
  };

  // Requests.
  int SendCMux(int general, const TAVRIS::CMuxInfo& info, uint16_t respCmd);
  int SendSocketCMux(int socket, const TAVRIS::CMuxInfo& info, uint16_t respCmd);
  int SendCMuxNoResponse(const TAVRIS::CMuxInfo& info);
  // Taking the flag, event and answer by reference lets one wait serve both general and socket
  // requests.
  int WaitForAnswer(std::atomic<bool>& waiting, HANDLE event, std::atomic<int>& value,
                    const TAVRIS::CMuxInfo& info, uint16_t respCmd);
  void SetResponse(int general, int value);
  void SetSocketResponse(int socket, int value);
  bool TakeSocketMutex(int socket);
  void GiveUpSocket(int socket);
  void DiscardPackets(int socket);
  void SignalData(int socket);

  // Messages of the unit.
  void HandleSocketAnswer(const TAVRIS::CMuxInfo& info);
  void HandleSocketData(const TAVRIS::CMuxInfo& info);
  void HandleStatus(const TAVRIS::CMuxInfo& info);
  void HandleSMS(const TAVRIS::CMuxInfo& info);
  void HandleGPRSInfo(const TAVRIS::CMuxInfo& info);
  void HandleGPRSOperatorName(const TAVRIS::CMuxInfo& info);
  void HandlePset(const TAVRIS::CMuxInfo& info);
  void HandleVehicleData(const TAVRIS::CMuxInfo& info);

  uint32_t OwnId() const { return ThreadId(); }

  std::deque<Sms> m_smsQueue;
  // Each packet is its own vector, so its length and boundaries stay with it in the queue.
  std::array<std::deque<std::vector<uint8_t>>, kSockets> m_PacketList;
  std::array<std::atomic<int>, kSockets> m_SocketStatus{};
  // Starts at -1, which lies outside the socket indexes 0 to 3.
  std::atomic<int> m_statusRequestSocket{-1};
  std::atomic<int> m_generalResponse{-2};
  std::array<std::atomic<int>, kSockets> m_socketResponse{};
  // Windows requires this to be initialised before its first use and deleted after its last; the
  // declaration alone does neither.
  CRITICAL_SECTION m_dataLock;
  std::atomic<int> m_cmuxStatus{0};
  std::string m_msisdn;
  std::string m_operatorName;
  std::atomic<int> m_gprsConnection{0};
  std::atomic<int> m_tripState{0};
  std::atomic<bool> m_tripKnown{false};
  // Each word is atomic by itself, not the set: without a lock, a reader during an update can see
  // old and new words mixed.
  std::array<std::atomic<uint32_t>, kUnitFlags> m_unitFlags{};
  std::atomic<bool> m_unitFlagsValid{false};

  std::array<HANDLE, kSockets> m_socketSem{};
  std::array<HANDLE, kGeneralCount> m_generalEvent{};
  std::array<HANDLE, kGeneralCount> m_generalMutex{};
  std::array<HANDLE, kSockets> m_socketApiEvent{};
  std::array<HANDLE, kSockets> m_socketMutex{};
  std::array<HANDLE, kSockets> m_dataEvent{};
  HANDLE m_packetEvent = nullptr;
  HANDLE m_smsEvent = nullptr;
  HANDLE m_startOfTripEvent = nullptr;
  HANDLE m_endOfTripEvent = nullptr;
  HANDLE m_serverEvent = nullptr;
  std::atomic<bool> m_serverSeen{false};

  std::array<std::atomic<bool>, kSockets> m_socketAssigned{};
  std::array<std::atomic<bool>, kGeneralCount> m_generalWaiting{};
  std::array<std::atomic<bool>, kSockets> m_socketWaiting{};
};

// Splits comma-separated text into its fields (empty ones counted).
std::vector<std::string> SplitFields(const uint8_t* data, size_t length);
// A field's leading signed decimal number: "12abc" is 12, "" is 0.
int FieldNumber(const std::string& field);
