// The multiplexer engine: one object per process keeping the 17 channels,
// the handshakes with the unit, the queues in both directions and the
// callbacks. Run is its task on the task manager (context 1 from Init);
// OnRxOctet runs on the serial receive thread; the other operations may be
// called from any thread.
#pragma once

#include "frames.h"
#include "runtime.h"
#include "serial_controller.h"

#include <framelink/cmux.h>

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

namespace framelink {

class ChannelCallback {
 public:
  virtual ~ChannelCallback() = default;
  // info->pData is valid only during the call.
  virtual void Invoke(TAVRIS::CMuxInfo* info) = 0;
};

struct CMuxQueueEntry {
  int32_t channel = 0;
  int32_t control = 0;
  uint16_t cmd = 0;
  uint16_t length = 0;
  std::unique_ptr<uint8_t[]> payload;
};

// The multiplexer interface in its slot order.
class CMuxInterface {
 public:
  virtual ~CMuxInterface() = default;
  virtual int Open(int context, uint8_t port, int baud, uint8_t trace) = 0;
  virtual int Close() = 0;
  virtual int Status() = 0;
  virtual int GetModem() = 0;
  virtual int SetModem(int lines, int reserved) = 0;
  virtual int Counts(int type) = 0;
  virtual int ErrorLog(uint8_t* buffer) = 0;
  virtual int Clear(int channel) = 0;
  virtual int Control(int channel, bool on) = 0;
  virtual int Send(const TAVRIS::CMuxInfo* info) = 0;
  virtual int AddCallback(int channel, ChannelCallback* callback) = 0;
  virtual int RemoveCallback(int channel, ChannelCallback* callback) = 0;
};

class CMuxManager : public CMuxInterface, public ScheduledTask, public SerialReceiver, private FrameSink {
 public:
  static constexpr size_t kSendQueueMax = 34;
  static constexpr size_t kReceiveQueueMax = 51;
  static constexpr int kWriteChunk = 1000;

  static CMuxManager& Instance();

  int Open(int context, uint8_t port, int baud, uint8_t trace) override;
  int Close() override;
  int Status() override;
  int GetModem() override;
  int SetModem(int lines, int reserved) override;
  int Counts(int type) override;
  int ErrorLog(uint8_t* buffer) override;
  int Clear(int channel) override;
  int Control(int channel, bool on) override;
  int Send(const TAVRIS::CMuxInfo* info) override;
  int AddCallback(int channel, ChannelCallback* callback) override;
  int RemoveCallback(int channel, ChannelCallback* callback) override;

  int Run(int context, DWORD& next) override;
  void OnRxOctet(const SerialOctet* octet) override;

 private:
  CMuxManager() = default;
  void OnFrame(int dlci, uint8_t control, const uint8_t* info, int length) override;
  void OnFcsError(const CMuxFrameError& record) override;
  void OnUi(int channel, const uint8_t* info, int length);
  void WakeTask();
  void WriteOut();
  void Restart();
  void Deliver();
  void Notices();
  void Invoke(int channel, TAVRIS::CMuxInfo& info);
  void Handshake(DWORD& next);
  void FrameOneEntry();
  void SetLinkOption(int channel, const uint8_t* info, int length);
  uint8_t LinkOption0() const { return linkOption_[0].load(std::memory_order_acquire); }

  CritSect rxLock_{"CmuxRx"};
  CritSect txLock_{"CmuxTx"};
  CritSect cbLock_{"CmuxCB"};
  CritSect datLock_{"CmuxDat"};
  std::atomic<bool> open_{false};
  std::atomic<SerialController*> controller_{nullptr};
  int port_ = 0;
  std::vector<ChannelCallback*> callbacks_[kChannels];
  ChannelCallback* allCallback_ = nullptr;
  std::deque<CMuxQueueEntry> rxQueue_;
  std::deque<CMuxQueueEntry> txQueue_;
  // Written under "CmuxDat"; the parser reads channel 0's octet unlocked.
  std::atomic<uint8_t> linkOption_[kChannels] = {};
  FrameParser parser_;
  TxBuffer tx_;
  CMuxFrameError frameError_{};
  int frameErrorLength_ = 0;
  uint32_t reportedMask_ = 0, establishedMask_ = 0, wantOpenMask_ = 0, wantCloseMask_ = 0;
  uint32_t uaPendingMask_ = 0, sabmSentMask_ = 0, discSentMask_ = 0;
  uint32_t handshakeDeadline_ = 0;
  std::atomic<uint32_t> rxOverflow_{0}, rxCRCError_{0};
  std::atomic<bool> restartRequested_{false};
};

}  // namespace framelink
