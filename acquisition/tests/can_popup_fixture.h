// Test support of the instrument-cluster popups and the thread start and
// stop: a signal table with the cluster's messages on high-speed bus 1, a
// fake instrument cluster that follows that bus and answers the show
// requests, a waiter on the three "DAVE.Popup." events as the mission
// management opens them, and a creator of threads and events that can fail
// or hold back a chosen creation. The test program runs on a clock five
// times faster than the host's (its main); every wait of a test is bounded
// in host time.
#pragma once

#include "can_threads_fixture.h"

#include <canbus/ring.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace can_popup_test {

using namespace can_threads_test;

// The cluster's messages in the signal table.
inline constexpr DWORD kPbIc = 99;  // its acknowledgement, a signal
inline constexpr DWORD kPbIcMessage = 0x18FF6017;
inline constexpr DWORD kClusterRequestId = 0x18FF8117;  // ICRW_ISC1, OUT message 148, transmit mailbox 14
inline constexpr DWORD kProgramId = 0x18FF8017;         // PB_ICPT_ISC1, OUT message 149

// K15 and the cluster on high-speed bus 1; a plain message to keep the bus
// talking.
inline Setting PopupSetting() {
  Setting s;
  s.Signal(kK15, kK15Message, kHs1, 0, 2)
      .Signal(kPbIc, kPbIcMessage, kHs1, 0, 8)
      .Signal(kWide, kWideMessage, kHs1, 0, 64)
      .Message(kOutHs1, kClusterRequestId, kHs1, kDirectionOut, 8)
      .Message(kOutHs1Long, kProgramId, kHs1, kDirectionOut, 56);
  return s;
}

// Declares transmit mailbox 14 for the cluster request, as install-config does.
inline void DeclareClusterMailbox(const hu::TempDeviceRoot& root) {
  std::filesystem::create_directories(root / ".sim/can");
  std::ofstream(root / ".sim/can/j1939api.ini") << "[txmailbox]\n14=hs1:18FF8117\n";
}

// A request as the popup-notification module fills it.
inline _tagICPopupInfoStruct PopupRequest(DWORD popupId, DWORD token, const std::string& text, DWORD eventId = 0,
                                          DWORD displayValue = 0) {
  _tagICPopupInfoStruct r{};
  r.popupRecord[0] = eventId ? eventId : popupId + 10000;
  r.popupRecord[1] = popupId;
  r.popupRecord[3] = token;
  r.popupRecord[6] = displayValue;
  std::copy_n(text.begin(), std::min<size_t>(text.size(), sizeof r.text - 1), r.text);
  r.requestFlag = 1;
  return r;
}

// One frame the cluster saw on its bus, with its layer time stamp.
struct SeenFrame {
  DWORD id = 0;
  std::vector<BYTE> data;
  uint64_t stampUs = 0;
};

// Decoded by the cluster from an ICRW_ISC1 frame.
struct ClusterRequest {
  DWORD request = 0;  // 2 show, 0 restore
  DWORD indicator = 0;
  DWORD popupIndex = 0;
  DWORD displayValue = 0;
};
inline ClusterRequest DecodeClusterRequest(const std::vector<BYTE>& d) {
  ClusterRequest r;
  if (d.size() < 8) return r;
  r.request = d[0] & 0x03;
  r.displayValue = d[1] >> 4;
  r.indicator = d[4] | (d[5] & 0x0Fu) << 8;
  r.popupIndex = (d[5] >> 4) | static_cast<DWORD>(d[6]) << 4;
  return r;
}
// The popup index a PB_ICPT_ISC1 frame programs.
inline DWORD ProgrammedIndex(const std::vector<BYTE>& d) { return d.size() < 2 ? 0 : d[0] | (d[1] & 0x0Fu) << 8; }

// The instrument cluster: follows high-speed bus 1 from its own thread and
// answers every show request with a PB_IC frame as told.
class FakeCluster {
 public:
  enum class Answer { None, Acknowledge, OtherIndexes };

  FakeCluster() : ring_(hu::can::CanRing::Open(hu::SimFolder("can"), hu::can::Bus::Hs1)) {
    if (ring_) cursor_ = ring_->Attach();
    thread_ = std::thread([this] { Run(); });
  }
  ~FakeCluster() {
    stop_ = true;
    thread_.join();
  }
  bool Ready() const { return ring_ != nullptr; }

  // How the next show requests are answered; ackStat is PopupAckStat.
  void AnswerWith(Answer answer, DWORD ackStat = 1) {
    std::lock_guard<std::mutex> g(lock_);
    answer_ = answer;
    ackStat_ = ackStat;
  }

  std::vector<SeenFrame> Frames(DWORD id) const {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<SeenFrame> out;
    for (const SeenFrame& f : frames_) {
      if (f.id == id) out.push_back(f);
    }
    return out;
  }
  std::vector<SeenFrame> Programs() const { return Frames(kProgramId); }
  std::vector<SeenFrame> Requests() const { return Frames(kClusterRequestId); }
  // Waits until `count` frames of the identifier were seen.
  bool WaitFrames(DWORD id, size_t count, int hostMs = 10000) const {
    return WaitUntil([&] { return Frames(id).size() >= count; }, hostMs);
  }

 private:
  void Run() {
    while (!stop_ && ring_) {
      hu::can::CanRecord record;
      if (ring_->Read(cursor_, &record, 20) != hu::can::CanRing::ReadResult::Record) continue;
      SeenFrame f{record.id, std::vector<BYTE>(record.data.begin(), record.data.begin() + record.length),
                  record.stampUs};
      Answer answer;
      DWORD ackStat;
      {
        std::lock_guard<std::mutex> g(lock_);
        frames_.push_back(f);
        answer = answer_;
        ackStat = ackStat_;
      }
      if (f.id != kClusterRequestId || answer == Answer::None) continue;
      const ClusterRequest r = DecodeClusterRequest(f.data);
      if (r.request != 2) continue;
      const DWORD indicator = answer == Answer::OtherIndexes ? r.indicator + 1 : r.indicator;
      const DWORD popup = r.popupIndex;
      hu::can::FrameText ack;
      ack.id = kPbIcMessage;
      ack.extended = true;
      // IndIndex, IndActvStat 1; PopupIndex, PopupActvStat 1, PopupAckStat.
      ack.data = {static_cast<BYTE>(indicator),
                  static_cast<BYTE>((indicator >> 8 & 0x0F) | 1 << 4),
                  static_cast<BYTE>(popup),
                  static_cast<BYTE>((popup >> 8 & 0x0F) | 1 << 4 | (ackStat & 0x03) << 6),
                  0,
                  0,
                  0,
                  0};
      hu::can::Inject(hu::can::Bus::Hs1, ack);
    }
  }

  std::unique_ptr<hu::can::CanRing> ring_;
  hu::can::CanRing::Cursor cursor_;
  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;
  Answer answer_ = Answer::None;
  DWORD ackStat_ = 1;
  std::vector<SeenFrame> frames_;
  std::thread thread_;
};

// The mission management's side of the outcomes: the three named events,
// created or opened by name, and the token each carried, in order.
class OutcomeWaiter {
 public:
  struct Outcome {
    std::string event;  // "Shown", "Hidden", "Failed"
    DWORD token;
    bool operator==(const Outcome&) const = default;
  };

  OutcomeWaiter() {
    events_[0] = CreateEvent(nullptr, FALSE, FALSE, nullptr);  // stops the waiter
    const wchar_t* names[] = {L"DAVE.Popup.ShownOnICluster", L"DAVE.Popup.HiddenOnICluster",
                              L"DAVE.Popup.FailedVizReqOnICluster"};
    for (int i = 0; i < 3; ++i) events_[i + 1] = CreateEvent(nullptr, FALSE, FALSE, names[i]);
    thread_ = std::thread([this] { Run(); });
  }
  ~OutcomeWaiter() {
    SetEvent(events_[0]);
    thread_.join();
    for (HANDLE e : events_) CloseHandle(e);
  }

  std::vector<Outcome> All() const {
    std::lock_guard<std::mutex> g(lock_);
    return outcomes_;
  }
  std::vector<Outcome> Of(DWORD token) const {
    std::vector<Outcome> out;
    for (const Outcome& o : All()) {
      if (o.token == token) out.push_back(o);
    }
    return out;
  }
  // Waits until `count` outcomes arrived in all.
  bool WaitCount(size_t count, int hostMs = 10000) const {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(hostMs), [&] { return outcomes_.size() >= count; });
  }
  // Waits until the outcome of that event with that token arrived.
  bool WaitFor(const std::string& event, DWORD token, int hostMs = 10000) const {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(hostMs), [&] {
      return std::find(outcomes_.begin(), outcomes_.end(), Outcome{event, token}) != outcomes_.end();
    });
  }

 private:
  void Run() {
    const char* names[] = {"Shown", "Hidden", "Failed"};
    for (;;) {
      const DWORD r = WaitForMultipleObjects(4, events_, FALSE, INFINITE);
      if (r < WAIT_OBJECT_0 + 1 || r > WAIT_OBJECT_0 + 3) return;
      const DWORD token = GetEventData(events_[r - WAIT_OBJECT_0]);
      std::lock_guard<std::mutex> g(lock_);
      outcomes_.push_back({names[r - WAIT_OBJECT_0 - 1], token});
      changed_.notify_all();
    }
  }

  HANDLE events_[4] = {};
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<Outcome> outcomes_;
  std::thread thread_;
};

// Creates the model's threads and events as the platform does, except the
// n-th thread or event (counted from 1, 0 none), which fails; threads of one
// procedure can be held back until Release.
class TestCreator : public CanObjectCreator {
 public:
  TestCreator() : gate_(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}
  ~TestCreator() override {
    Release();
    CloseHandle(gate_);
  }
  void FailThread(int n) { failThread_ = n; }
  void FailEvent(int n) { failEvent_ = n; }
  void Hold(LPTHREAD_START_ROUTINE procedure) { held_ = procedure; }
  void Release() { SetEvent(gate_); }
  // Every event handle the model got, and the procedures of the threads
  // it got, in order.
  std::vector<HANDLE> Events() const {
    std::lock_guard<std::mutex> g(lock_);
    return events_;
  }
  std::vector<LPTHREAD_START_ROUTINE> Procedures() const {
    std::lock_guard<std::mutex> g(lock_);
    return procedures_;
  }

  HANDLE NewThread(LPTHREAD_START_ROUTINE procedure, LPVOID argument, DWORD flags) override {
    if (++threads_ == failThread_) return nullptr;
    std::lock_guard<std::mutex> g(lock_);
    procedures_.push_back(procedure);
    if (procedure != held_) return CanObjectCreator::NewThread(procedure, argument, flags);
    trampolines_.push_back(std::make_unique<Trampoline>(Trampoline{procedure, argument, gate_}));
    return CanObjectCreator::NewThread(&Held, trampolines_.back().get(), flags);
  }
  HANDLE NewEvent(LPCWSTR name) override {
    if (++eventCount_ == failEvent_) return nullptr;
    HANDLE e = CanObjectCreator::NewEvent(name);
    std::lock_guard<std::mutex> g(lock_);
    events_.push_back(e);
    return e;
  }

 private:
  struct Trampoline {
    LPTHREAD_START_ROUTINE procedure;
    LPVOID argument;
    HANDLE gate;
  };
  static DWORD WINAPI Held(LPVOID p) {
    auto* t = static_cast<Trampoline*>(p);
    WaitForSingleObject(t->gate, INFINITE);
    return t->procedure(t->argument);
  }

  HANDLE gate_;
  std::atomic<int> threads_{0}, eventCount_{0};
  int failThread_ = 0, failEvent_ = 0;
  LPTHREAD_START_ROUTINE held_ = nullptr;
  mutable std::mutex lock_;
  std::vector<HANDLE> events_;
  std::vector<LPTHREAD_START_ROUTINE> procedures_;
  std::vector<std::unique_ptr<Trampoline>> trampolines_;
};

// A closed handle no longer answers a wait.
inline bool Closed(HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_FAILED; }

// Runs `during` while nodes keep sending frames ({bus, frame} each), so a
// reader of those buses returns from its 5000 ms driver wait at once and
// notices a stop without waiting it out.
template <class F>
auto WhileBusesTalk(const std::vector<std::pair<hu::can::Bus, std::string>>& frames, F during) {
  std::atomic<bool> done{false};
  std::thread talker([&] {
    while (!done) {
      for (const auto& [bus, frame] : frames) InjectHere(bus, frame);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  auto result = during();
  done = true;
  talker.join();
  return result;
}
// Plain frames of registered messages of the test tables, one per bus.
inline const std::vector<std::pair<hu::can::Bus, std::string>> kTalkOnAllBuses = {
    {hu::can::Bus::Hs1, "18FF5017#00"}, {hu::can::Bus::Hs2, "18FEF100#00"}, {hu::can::Bus::Ls, "321#00"}};

// Captured lines that contain `part`.
inline size_t LinesWith(const std::wstring& part) {
  size_t n = 0;
  for (const hu::DebugLine& l : hu::DebugCapture::Lines()) n += l.text.find(part) != std::wstring::npos;
  return n;
}

}  // namespace can_popup_test
