// The MMI's single access point to the multiplexer link. CommProtocol starts
// and stops Framelink, sends the messages of every thread of the MMI through
// one outgoing queue and one sending thread (channel 7, the update channel,
// before all others), and hands every received message to the readers
// subscribed to its channel, each channel on a thread of its own. It also
// writes the protocol log "LogFileCom.txt" and offers the MD5 helpers of the
// update transfer.
//
// Threads: SendCMux, Subscribe, Unsubscribe and the Framelink wrappers are
// called from any thread; ReadInfo only by Framelink's multiplexer thread
// (through the callback handed to Init). The 17 channel threads and the
// sending thread start with the object and run until the process ends.
#pragma once

#include <framelink/cmux.h>
#include <panelwire/comm_protocol_readable_base.h>
#include <panelwire/panelwire_api.h>
#include <platform/types.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace MMI {

constexpr int kCMuxChannelCount = 17;

// A ring of 256 message copies with one writer and one reader at a time
// (writers of a shared ring take the owner's lock). Counters are unsigned
// and wrap; a slot is count modulo 256.
class PANELWIRE_API CMuxMessageRing {
 public:
  static constexpr uint32_t kCapacity = 256;

  // A message copy with its own payload.
  struct Message {
    TAVRIS::CMuxInfo info{};
    std::unique_ptr<uint8_t[]> payload;
  };

  // Copies the message and its payload into the next slot. When 256 wait,
  // the message is not kept, the drop is counted and false answered.
  bool Put(const TAVRIS::CMuxInfo& info);
  // Moves the oldest message out; false when the ring is empty.
  bool Take(Message& out);
  bool IsEmpty() const;
  // Messages refused because the ring was full.
  uint32_t Dropped() const;

 private:
  Message m_slots[kCapacity];
  std::atomic<uint32_t> m_writeCount{0};
  std::atomic<uint32_t> m_readCount{0};
  std::atomic<uint32_t> m_dropped{0};
};

// One channel: its readers in subscription order and its ring, served by a
// thread named "ChannelQueue".
class PANELWIRE_API ChannelQueue {
 public:
  ChannelQueue() = default;
  ChannelQueue(const ChannelQueue&) = delete;
  ChannelQueue& operator=(const ChannelQueue&) = delete;

 private:
  friend class CommProtocol;
  struct ReaderEntry {
    CommProtocolReadableBase* reader;
    std::shared_ptr<std::atomic<bool>> enabled;  // shared with the thread's snapshot
  };

  void Subscribe(CommProtocolReadableBase* reader);
  void Unsubscribe(CommProtocolReadableBase* reader);
  void RefreshSnapshot();
  static DWORD ThreadProc(LPVOID self);
  void Run();

  std::mutex m_lock;
  std::vector<ReaderEntry> m_readers;
  std::atomic<bool> m_listChanged{false};
  CMuxMessageRing m_ring;
  HANDLE m_thread = nullptr;
  HANDLE m_wake = nullptr;                // set when a message is put
  std::atomic<bool> m_delivering{false};  // a message taken, its readers not all returned
  std::vector<ReaderEntry> m_snapshot;  // the thread's own copy
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_ended{false};
};

// The outgoing side: ring A holds channel 7, ring B every other channel;
// one thread named "OutgoingMessageQueueThread" hands them to the send
// function (Framelink's Send), ring A first.
class PANELWIRE_API OutgoingMessageQueue {
 public:
  using SendFunction = int (*)(TAVRIS::CMuxInfo* info);

  OutgoingMessageQueue() = default;
  OutgoingMessageQueue(const OutgoingMessageQueue&) = delete;
  OutgoingMessageQueue& operator=(const OutgoingMessageQueue&) = delete;

  // Replaces the send function (tests record or hold the messages here).
  void SetSendFunction(SendFunction send);
  CMuxMessageRing& RingA() { return m_ringA; }
  CMuxMessageRing& RingB() { return m_ringB; }

 private:
  friend class CommProtocol;
  void Queue(const TAVRIS::CMuxInfo& info);
  bool TakeFrom(CMuxMessageRing& ring, std::mutex& lock, CMuxMessageRing::Message& out);
  // TakeFrom with m_sending raised first (left raised when a message came).
  bool TakeNext(CMuxMessageRing& ring, std::mutex& lock, CMuxMessageRing::Message& out);
  void SendOne(CMuxMessageRing::Message& message);
  bool DrainA();
  static DWORD ThreadProc(LPVOID self);
  void Run();

  CMuxMessageRing m_ringA;
  CMuxMessageRing m_ringB;
  std::mutex m_lockA;
  std::mutex m_lockB;
  std::atomic<SendFunction> m_send{nullptr};
  HANDLE m_thread = nullptr;
  HANDLE m_wake = nullptr;             // set when a message is queued
  std::atomic<bool> m_sending{false};  // a message taken, the send function not returned
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_ended{false};
};

class PANELWIRE_API CommProtocol {
 public:
  // The process's instance, made by whichever thread asks first.
  static CommProtocol* getInstance();
  // How long an idle queue waits before it looks again (20 ms). The module
  // harness runs on manual time, where each look of the eighteen queues is
  // a step of the clock that every test pays for; it looks less often.
  static void SetIdleLook(DWORD ms);

  virtual ~CommProtocol();
  // Adds the reader to the channel (once) and enables it; answers 0.
  virtual int Subscribe(TAVRIS::CMuxChannel channel, CommProtocolReadableBase* reader);
  // Disables the reader on the channel at once; answers 0.
  virtual int Unsubscribe(TAVRIS::CMuxChannel channel, CommProtocolReadableBase* reader);

  // Framelink's Init with this layer's receive callback; baud 0 = 115200.
  // 0 started, 1 thread failed, 2 open failed.
  int InitCMux(int port, int baud, bool log);
  int ExitCMux();
  // Queues a copy of the message; always 0 (the sending is asynchronous).
  int SendCMux(const TAVRIS::CMuxInfo& info);
  int ControlCMux(TAVRIS::CMuxChannel channel, bool on);
  // Replaces what ControlCMux calls (Framelink's Control); null restores it.
  // Tests put a peer here.
  using ControlFunction = int (*)(TAVRIS::CMuxChannel channel, bool on);
  void SetControlFunction(ControlFunction control);
  int ClearCMux(TAVRIS::CMuxChannel channel);
  int StatusCMux();
  int CountsCMux(int type);
  // Copies Framelink's 6-octet error record into buffer: 6, or 0.
  int ErrorLogCMux(char* buffer);
  int GetCMuxModem();
  int SetCMuxModem(int value);
  // A received message (Framelink's thread): logged when the log is on,
  // then copied into its channel's ring. Answers 0.
  int ReadInfo(const TAVRIS::CMuxInfo& info);

  // MD5 of a file, read in 1024-octet blocks through the platform's
  // cryptographic service: 32 lower-case hexadecimal characters, and the
  // 16 octets in `digest` when given; empty when the file cannot be read.
  static std::wstring Md5OfFile(const std::wstring& path, uint8_t* digest = nullptr);
  // MD5 of the stream's octets from `offset` to its end; empty when the
  // stream is not open.
  static std::wstring Md5OfStream(std::ifstream& stream, std::streamoff offset, uint8_t* digest = nullptr);
  // 32 lower-case hexadecimal characters, high nibble first.
  static std::string HexOfDigest(const uint8_t* digest);

  // The outgoing side (tests replace its send function).
  OutgoingMessageQueue& Outgoing() { return m_outgoing; }
  // True when no message waits in any ring and no reader or send function
  // is running: what was received and sent so far has been handed on.
  bool Settled() const;

 private:
  CommProtocol();
  CommProtocol(const CommProtocol&) = delete;
  CommProtocol& operator=(const CommProtocol&) = delete;
  void StartThreads();
  void StopThreads();
  static void StopAtExit();
  void LogLine(const char* source, const char* format, ...);

  std::atomic<bool> m_log{false};
  std::wstring m_logFolder;
  ChannelQueue m_channels[kCMuxChannelCount];
  OutgoingMessageQueue m_outgoing;
  std::atomic<ControlFunction> m_control{nullptr};
  std::mutex m_logLock;
};

}  // namespace MMI
