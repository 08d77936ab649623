// The multiplexer engine: see cmux_manager.h.
#include "cmux_manager.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace framelink {
namespace {

// Carries 17 channels over one serial port. Callers put payloads into txQueue_ and wishes to open
// or close into bit masks; octets from the port pass through parser_ to OnFrame, which updates the
// masks or fills rxQueue_. WakeTask then makes Run due, and Run does the rest on the task's
// thread: it writes, calls back, settles the handshakes and frames at most one queued entry per
// pass. The masks are guarded by datLock_, the queues by rxLock_ and txLock_, the callbacks by
// cbLock_.
constexpr char kSource[] = "CMuxManager";
constexpr int kDefaultBaud = 115200;
constexpr uint32_t kHandshakeSeconds = 3;
constexpr DWORD kDrainDelay = 50;
constexpr DWORD kHandshakeDelay = 100;
constexpr DWORD kQueueDelay = 10;

bool ValidChannel(int channel) { return channel >= 0 && channel < kChannels; }

}  // namespace

CMuxManager& CMuxManager::Instance() {
  // Never destroyed: a process may end without Exit while driver threads run.
  static CMuxManager* manager = new CMuxManager;
  return *manager;
}

// Empties queues, parser and transmit buffer before the receiver and the task are attached, so
// neither meets leftovers of an earlier session. Returns -1 without a controller, the controller's
// own code when its Open fails, else the baud rate in use.
int CMuxManager::Open(int context, uint8_t port, int baud, uint8_t trace) {
  SerialController* c = SerialController::Get(port);
  if (!c) return -1;
  {
    CritLock lock(rxLock_);
    rxQueue_.clear();
  }
  {
    CritLock lock(txLock_);
    txQueue_.clear();
  }
  restartRequested_.store(false);
  tx_.fill = tx_.written = 0;
  {
    CritLock lock(datLock_);
    frameErrorLength_ = 0;
    for (int n = 0; n < kChannels; ++n) linkOption_[n].store(kLinkOptionDefault[n]);
  }
  parser_.Reset();
  SerialLineSettings settings;
  settings.baud = baud > 0 ? baud : kDefaultBaud;
  const int rc = c->Open(settings, trace);
  if (rc != 0) return rc;
  controller_.store(c);
  port_ = port;
  c->AddReceiver(this);
  {
    CritLock lock(datLock_);
    reportedMask_ = establishedMask_ = wantOpenMask_ = wantCloseMask_ = uaPendingMask_ = 0;
    handshakeDeadline_ = 0;
  }
  open_.store(true);
  delay_.store(0);
  (void)TaskManager::Instance().AddTask(this, context, 0);
  return settings.baud;
}

// The order matters: open_ first turns away new Send, Control and Clear calls, then RemoveTask
// joins the thread if this was its context's last task, and only then does the port go. The
// exchange makes a second Close skip the port.
int CMuxManager::Close() {
  open_.store(false);
  TaskManager::Instance().RemoveTask(this, GetContext());
  if (SerialController* c = controller_.exchange(nullptr)) {
    c->RemoveReceiver(this);
    c->Close();
    SerialController::Release(c->GetPort());
  }
  CritLock lock(cbLock_);
  for (auto& list : callbacks_) list.clear();
  allCallback_ = nullptr;
  return 0;
}

int CMuxManager::Status() {
  CritLock lock(datLock_);
  // Bit n stands for channel n: with channels 0 and 2 established the result is 5.
  return static_cast<int>(establishedMask_);
}

int CMuxManager::GetModem() {
  SerialController* c = controller_.load();
  if (!c) return 0;
  int bits = 0;
  const int rc = c->GetModem(&bits);
  return rc < 0 ? rc : bits;
}

int CMuxManager::SetModem(int lines, int) {
  SerialController* c = controller_.load();
  return c ? c->SetModem(lines) : 0;
}

int CMuxManager::Counts(int type) {
  switch (type) {
    case 0: {
      CritLock lock(txLock_);
      return static_cast<int>(txQueue_.size());
    }
    case 1: {
      CritLock lock(rxLock_);
      return static_cast<int>(rxQueue_.size());
    }
    // The exchange reads and zeroes the counter in one step, so an error counted meanwhile by the
    // receive thread is not lost.
    case 2: return static_cast<int>(rxOverflow_.exchange(0));
    case 3: return static_cast<int>(rxCRCError_.exchange(0));
    default: return -1;
  }
}

int CMuxManager::ErrorLog(uint8_t* buffer) {
  CritLock lock(datLock_);
  if (!buffer || frameErrorLength_ == 0) return 0;
  std::memcpy(buffer, frameError_.data(), frameError_.size());
  return frameErrorLength_;
}

int CMuxManager::Clear(int channel) {
  if (!open_.load()) return -5;
  if (!ValidChannel(channel)) return -3;
  if (channel == 0) {
    // Only a request: the task has to drain tx_ first, and tx_ belongs to its thread.
    restartRequested_.store(true);
    WakeTask();
    return 0;
  }
  auto drop = [channel](std::deque<CMuxQueueEntry>& q) {
    q.erase(std::remove_if(q.begin(), q.end(), [channel](const CMuxQueueEntry& e) { return e.channel == channel; }),
            q.end());
  };
  {
    CritLock lock(txLock_);
    drop(txQueue_);
  }
  {
    CritLock lock(rxLock_);
    drop(rxQueue_);
  }
  return 0;
}

// Records the wish and returns; 0 does not mean that the channel is open. A bit set in one mask is
// cleared in the other, so the last call wins.
int CMuxManager::Control(int channel, bool on) {
  if (!open_.load()) return -5;
  if (!ValidChannel(channel)) return -3;
  {
    CritLock lock(datLock_);
    const uint32_t bit = 1u << channel;
    if (on) {
      wantOpenMask_ |= bit;
      wantCloseMask_ &= ~bit;
    } else {
      wantOpenMask_ &= ~bit;
      wantCloseMask_ |= bit;
    }
  }
  WakeTask();
  return 0;
}

// Returns the payload length, or 0 when nothing was queued because the channel is not established
// or is closing; a command without payload is queued and also yields 0. Channel 0 needs no
// established link here. Errors are -5 closed, -3 bad argument, -6 queue full and -9 no memory.
int CMuxManager::Send(const TAVRIS::CMuxInfo* info) {
  if (!open_.load()) return -5;
  if (!info || info->ch < 0 || info->ch >= kChannels || info->length > kMaxPayload) return -3;
  {
    CritLock lock(txLock_);
    if (txQueue_.size() >= kSendQueueMax) return -6;
  }
  {
    CritLock lock(datLock_);
    const uint32_t bit = 1u << info->ch;
    if (info->ch > 0 && (!(establishedMask_ & bit) || (wantCloseMask_ & bit))) return 0;
  }
  if (info->cmd == 0 && info->length == 0) return 0;
  CMuxQueueEntry e;
  e.channel = info->ch;
  e.control = kUi;
  e.cmd = info->cmd;
  e.length = info->length;
  if (info->length > 0) {
    e.payload.reset(new (std::nothrow) uint8_t[info->length]);
    if (!e.payload) return -9;
    std::memcpy(e.payload.get(), info->pData, info->length);
  }
  {
    CritLock lock(txLock_);
    txQueue_.push_back(std::move(e));
  }
  WakeTask();
  return info->length;
}

int CMuxManager::AddCallback(int channel, ChannelCallback* callback) {
  CritLock lock(cbLock_);
  if (channel == -1) {
    allCallback_ = callback;
  } else if (ValidChannel(channel)) {
    auto& list = callbacks_[channel];
    if (std::find(list.begin(), list.end(), callback) == list.end()) list.push_back(callback);
  }
  return 0;
}

int CMuxManager::RemoveCallback(int channel, ChannelCallback* callback) {
  // Under "CmuxCB" also for -1: once this returns, the callback is not
  // running and its owner may destroy it.
  CritLock lock(cbLock_);
  if (channel == -1) {
    allCallback_ = nullptr;
  } else if (ValidChannel(channel)) {
    auto& list = callbacks_[channel];
    auto it = std::find(list.begin(), list.end(), callback);
    if (it != list.end()) list.erase(it);
  }
  return 0;
}

void CMuxManager::WakeTask() { TaskManager::Instance().Wake(GetContext(), this, 0); }

// ---- the task ----------------------------------------------------------------
void CMuxManager::WriteOut() {
  SerialController* c = controller_.load();
  if (!c || tx_.written >= tx_.fill) return;
  const int n = std::min(tx_.fill - tx_.written, kWriteChunk);
  // A closed port answers -4: the octets stay for when it is open again.
  const int accepted = c->Write(tx_.data + tx_.written, n);
  if (accepted > 0) tx_.written += accepted;
}

// Run calls this with tx_ drained. reportedMask_ is left alone, so the next Notices can tell the
// callbacks which reported channels are now closed; after that Handshake opens channel 0 anew.
void CMuxManager::Restart() {
  restartRequested_.store(false);
  {
    CritLock lock(datLock_);
    wantOpenMask_ = 1;
    establishedMask_ = wantCloseMask_ = uaPendingMask_ = sabmSentMask_ = discSentMask_ = 0;
    handshakeDeadline_ = 0;
  }
  {
    CritLock lock(txLock_);
    txQueue_.clear();
  }
  CritLock lock(rxLock_);
  rxQueue_.clear();
}

void CMuxManager::Invoke(int channel, TAVRIS::CMuxInfo& info) {
  // Holding the lock through the calls is what makes RemoveCallback wait for a running callback.
  CritLock lock(cbLock_);
  if (allCallback_) allCallback_->Invoke(&info);
  for (ChannelCallback* cb : callbacks_[channel]) cb->Invoke(&info);
}

void CMuxManager::Deliver() {
  for (;;) {
    CMuxQueueEntry e;
    {
      CritLock lock(rxLock_);
      if (rxQueue_.empty()) return;
      // Taken out under the lock but delivered without it, so the receive thread can go on
      // queueing during a slow callback. e owns the payload until the callbacks are done.
      e = std::move(rxQueue_.front());
      rxQueue_.pop_front();
    }
    TAVRIS::CMuxInfo info{e.channel, e.cmd, e.length, e.payload.get()};
    Invoke(e.channel, info);
  }
}

void CMuxManager::Notices() {
  uint32_t changed, now;
  {
    CritLock lock(datLock_);
    now = establishedMask_;
    // With reported 0b0011 and now 0b0101 the difference is 0b0110: channel 1 gets a closed
    // notice, channel 2 an opened one. A channel that went down and up again between two passes
    // gets none.
    changed = now ^ reportedMask_;
    reportedMask_ = now;
  }
  for (int n = 0; n < kChannels; ++n) {
    const uint32_t bit = 1u << n;
    if (!(changed & bit)) continue;
    TAVRIS::CMuxInfo info{n, static_cast<uint16_t>(now & bit ? TAVRIS::CMUX_CMD_CHANNEL_OPENED
                                                              : TAVRIS::CMUX_CMD_CHANNEL_CLOSED),
                          0, nullptr};
    Invoke(n, info);
  }
}

// Works in rounds: sends what the masks call for, then waits until the UAs are in or the deadline
// passes before a new round begins. A lapsed round only clears the deadline; a later pass sends
// again.
void CMuxManager::Handshake(DWORD& next) {
  CritLock lock(datLock_);
  if (handshakeDeadline_) {
    next = kHandshakeDelay;
    if (DriverClock::Now() > handshakeDeadline_) handshakeDeadline_ = 0;
    return;
  }
  if (!(wantOpenMask_ & 1)) return;
  sabmSentMask_ = discSentMask_ = 0;
  const uint8_t option0 = LinkOption0();
  for (int n = 0; n < kChannels; ++n) {
    // Channels 1 to 16 wait until channel 0 is established.
    if (n == 1 && !(establishedMask_ & 1)) break;
    const uint32_t bit = 1u << n;
    if ((uaPendingMask_ & bit) && BuildControlFrame(tx_, n, kUa, linkOption_[n].load(), option0)) {
      uaPendingMask_ &= ~bit;
    }
    if ((wantOpenMask_ & bit) && !(establishedMask_ & bit)) {
      // Back to the default before the frame is built, since the FCS depends on channel 0's option
      // and an earlier UA may have lowered it.
      linkOption_[n].store(kLinkOptionDefault[n]);
      if (BuildControlFrame(tx_, n, kSabm, kLinkOptionDefault[n], LinkOption0())) sabmSentMask_ |= bit;
    }
    if ((wantCloseMask_ & bit) && (establishedMask_ & bit)) {
      if (BuildControlFrame(tx_, n, kDisc, linkOption_[n].load(), option0)) discSentMask_ |= bit;
    }
  }
  if (sabmSentMask_ || discSentMask_) {
    next = kHandshakeDelay;
    handshakeDeadline_ = DriverClock::Now() + kHandshakeSeconds;
  }
}

void CMuxManager::FrameOneEntry() {
  for (;;) {
    CMuxQueueEntry e;
    {
      CritLock lock(txLock_);
      if (txQueue_.empty()) return;
      e = std::move(txQueue_.front());
      txQueue_.pop_front();
    }
    uint32_t established, wantOpen;
    {
      CritLock lock(datLock_);
      established = establishedMask_;
      wantOpen = wantOpenMask_;
    }
    // A result of 0 means the entry cannot go out, for instance because its channel closed after
    // Send; it is dropped and the next one tried.
    if (BuildDataFrame(tx_, e.channel, static_cast<uint8_t>(e.control), e.cmd, e.payload.get(), e.length,
                       established, wantOpen, LinkOption0()) > 0) {
      return;
    }
  }
}

int CMuxManager::Run(int, DWORD& next) {
  WriteOut();
  if (restartRequested_.load()) {
    next = kDrainDelay;
    // Waiting for the drain keeps a restart from cutting a frame in half on the line.
    if (tx_.written < tx_.fill) return 0;
    Restart();
    return 0;
  }
  Deliver();
  Notices();
  // tx_ is refilled only once it is empty, so a slow port holds back new frames but not the
  // callbacks above.
  if (tx_.written < tx_.fill) {
    next = kDrainDelay;
    return 0;
  }
  tx_.fill = tx_.written = 0;
  Handshake(next);
  FrameOneEntry();
  WriteOut();
  if (tx_.written < tx_.fill) {
    next = kDrainDelay;
  } else {
    CritLock lock(txLock_);
    if (!txQueue_.empty()) next = kQueueDelay;
  }
  return 0;
}

// ---- receiving ---------------------------------------------------------------
void CMuxManager::OnRxOctet(const SerialOctet* octet) { parser_.Feed(octet->octet, LinkOption0(), *this); }

void CMuxManager::OnFcsError(const CMuxFrameError& record) {
  {
    CritLock lock(datLock_);
    frameError_ = record;
    frameErrorLength_ = static_cast<int>(record.size());
  }
  rxCRCError_.fetch_add(1);
}

void CMuxManager::SetLinkOption(int channel, const uint8_t* info, int length) {
  const uint8_t first = length > 0 ? info[0] : 0;
  // The option can only go down from the default: on channel 0, a received 5 gives 1 and a
  // received 0 gives 0. The other defaults are 0, so those channels stay at 0.
  linkOption_[channel].store(std::min(first, kLinkOptionDefault[channel]));
}

void CMuxManager::OnFrame(int dlci, uint8_t control, const uint8_t* info, int length) {
  if (!ValidChannel(dlci)) return;
  const uint32_t bit = 1u << dlci;
  switch (control) {
    case kSabm: {
      {
        CritLock lock(datLock_);
        if (dlci == 0) {
          wantCloseMask_ = 0;
          // A SABM on channel 0 restarts the link, so the other channels lose their established
          // state.
          establishedMask_ = 1;
        } else {
          wantCloseMask_ &= ~bit;
          establishedMask_ |= bit;
        }
        SetLinkOption(dlci, info, length);
        uaPendingMask_ |= bit;
      }
      WakeTask();
      return;
    }
    case kDisc: {
      {
        CritLock lock(datLock_);
        if (dlci == 0) {
          wantOpenMask_ = 0;
          establishedMask_ = 0;
        } else {
          // Dropping the wish as well keeps Handshake from reopening the channel at once.
          wantOpenMask_ &= ~bit;
          establishedMask_ &= ~bit;
        }
        uaPendingMask_ |= bit;
      }
      WakeTask();
      return;
    }
    case kUa: {
      bool cleared = false;
      {
        CritLock lock(datLock_);
        // Outside a running round a UA answers nothing and is ignored, which also covers one
        // arriving after the deadline was cleared.
        if (!handshakeDeadline_) return;
        if (sabmSentMask_ & bit) establishedMask_ |= bit;
        if (discSentMask_ & bit) establishedMask_ &= ~bit;
        sabmSentMask_ &= ~bit;
        discSentMask_ &= ~bit;
        if (!sabmSentMask_ && !discSentMask_) {
          handshakeDeadline_ = 0;
          cleared = true;
        }
        SetLinkOption(dlci, info, length);
      }
      if (cleared) WakeTask();
      return;
    }
    case kUi: OnUi(dlci, info, length); return;
    default: return;
  }
}

void CMuxManager::OnUi(int channel, const uint8_t* info, int length) {
  if (channel > 0) {
    CritLock lock(datLock_);
    const uint32_t bit = 1u << channel;
    // A wanted channel already counts, as data may arrive before its UA has been handled.
    if (!(wantOpenMask_ & bit) && !(establishedMask_ & bit)) return;
  }
  CMuxQueueEntry e;
  e.channel = channel;
  if (channel > 0 && length >= 2) {
    // Low octet first: 0x34 0x12 gives cmd 0x1234. A shorter frame keeps cmd 0 and its octet as
    // payload.
    e.cmd = static_cast<uint16_t>(info[0] | (info[1] << 8));
    info += 2;
    length -= 2;
  }
  e.length = static_cast<uint16_t>(length);
  bool full;
  {
    CritLock lock(rxLock_);
    full = rxQueue_.size() >= kReceiveQueueMax;
  }
  if (full) {
    const uint32_t count = rxOverflow_.fetch_add(1) + 1;
    Report(kWarning, kConfig, kSource,
           "Overflow=" + std::to_string(count) + " channel=" + std::to_string(channel) +
               " length=" + std::to_string(length));
    return;
  }
  if (length > 0) {
    e.payload.reset(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
    if (!e.payload) return;
    // info points into the parser's buffer, which later octets overwrite.
    std::memcpy(e.payload.get(), info, static_cast<size_t>(length));
  }
  {
    CritLock lock(rxLock_);
    rxQueue_.push_back(std::move(e));
  }
  WakeTask();
}

}  // namespace framelink
