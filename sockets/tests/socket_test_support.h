// The socket service's black-box harness: a temporary device root, the
// telematics unit on <root>/dev/COM3 (the independent multiplexer peer),
// Sockbench as the MMI side, and clients as real processes (sockclient,
// Sockprobe) or the raw mailbox peer in this process.
#pragma once

#include <platform/registry.h>
#include <platform/testing.h>
#include <platform/win32.h>

#include "child_process.h"
#include "mux_peer.h"
#include "raw_peer.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace socktest {

using Bytes = std::vector<uint8_t>;
using rawpeer::Cmd;

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline std::string Hex(const Bytes& b) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t c : b) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}

// A message the unit received on a channel: its identifier and payload.
struct UnitMessage {
  int dlci;
  uint16_t cmd;
  Bytes payload;
};

// The telematics unit: answers every SABM with a UA (DM on refused
// channels) and keeps every other frame it receives.
class Unit {
 public:
  explicit Unit(const std::filesystem::path& link) : pty_(link) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~Unit() {
    stop_ = true;
    thread_.join();
  }
  bool ok() const { return pty_.ok(); }

  void Refuse(int dlci, bool refuse) {
    std::lock_guard<std::mutex> g(lock_);
    if (refuse) {
      refused_.insert(dlci);
    } else {
      refused_.erase(dlci);
    }
  }
  void Answer(uint16_t onCmd, int dlci, uint16_t cmd, const Bytes& payload) {
    std::lock_guard<std::mutex> g(lock_);
    answers_[{dlci, onCmd}] = {dlci, cmd, payload};
  }
  void Silence(uint16_t onCmd, int dlci) {
    std::lock_guard<std::mutex> g(lock_);
    answers_.erase({dlci, onCmd});
  }
  // A UI frame from the unit.
  void Send(int dlci, uint16_t cmd, const Bytes& payload) { Write(peer::Ui(dlci, cmd, payload, pty_.option0)); }
  void Disconnect(int dlci) { Write(peer::Frame(dlci, 0x53, {})); }

  std::vector<int> Sabms() {
    std::lock_guard<std::mutex> g(lock_);
    return sabms_;
  }
  std::vector<UnitMessage> Messages() {
    std::lock_guard<std::mutex> g(lock_);
    return messages_;
  }
  // Messages of one channel and identifier.
  std::vector<Bytes> Payloads(int dlci, uint16_t cmd) {
    std::vector<Bytes> out;
    for (const UnitMessage& m : Messages()) {
      if (m.dlci == dlci && m.cmd == cmd) out.push_back(m.payload);
    }
    return out;
  }
  // Position of the n-th (0-based) SABM in the order of everything received.
  std::vector<std::pair<char, int>> Order() {
    std::lock_guard<std::mutex> g(lock_);
    return order_;
  }

 private:
  void Write(const Bytes& b) {
    std::lock_guard<std::mutex> g(writeLock_);
    pty_.Write(b);
  }
  void Serve() {
    while (!stop_) {
      auto f = pty_.ReadFrame(100);
      if (!f) continue;
      const int dlci = f->dlci;
      const uint8_t control = f->control & 0xEF;
      if (control == 0x2F) {  // SABM
        bool refuse;
        {
          std::lock_guard<std::mutex> g(lock_);
          sabms_.push_back(dlci);
          order_.push_back({'S', dlci});
          refuse = refused_.count(dlci) > 0;
        }
        if (refuse) {
          Write(peer::Frame(dlci, 0x1F, {}, dlci == 0));
        } else if (dlci == 0) {
          Write({0xF9, 0x03, 0x73, 0x01, 0xD7, 0xF9});
        } else {
          Write(peer::Frame(dlci, 0x73, {}));
        }
      } else if (control == 0x43) {  // DISC
        Write(peer::Frame(dlci, 0x73, {}, dlci == 0));
      } else if (control == 0x03 && f->info.size() >= 2) {  // UI
        UnitMessage m{dlci, static_cast<uint16_t>(f->info[0] | f->info[1] << 8), Bytes(f->info.begin() + 2, f->info.end())};
        std::optional<UnitMessage> answer;
        {
          std::lock_guard<std::mutex> g(lock_);
          messages_.push_back(m);
          order_.push_back({'M', dlci});
          auto it = answers_.find({dlci, m.cmd});
          if (it != answers_.end()) answer = it->second;
        }
        if (answer) Send(answer->dlci, answer->cmd, answer->payload);
      }
    }
  }

  peer::Pty pty_;
  std::mutex lock_;
  std::mutex writeLock_;
  std::set<int> refused_;
  std::map<std::pair<int, uint16_t>, UnitMessage> answers_;
  std::vector<int> sabms_;
  std::vector<UnitMessage> messages_;
  std::vector<std::pair<char, int>> order_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A program of the harness with its output lines.
struct Program {
  hu_test::Child child;
  std::string name;
};

class SocketService : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HEADUNIT_BINPATH", hu::TestProgram("simctl").parent_path().c_str(), 1);
    ASSERT_EQ(ERROR_SUCCESS, hu::RegWriteString(HKEY_LOCAL_MACHINE, L"Drivers\\Active\\01", L"Name", L"COM3:"));
  }
  void TearDown() override {
    for (Program* p : programs_) {
      if (p->child.pid > 0) {
        kill(p->child.pid, SIGKILL);
        hu_test::Reap(p->child);
      }
    }
  }

  // The unit on COM3, created before Sockbench starts.
  Unit& StartUnit() {
    unit_ = std::make_unique<Unit>(root_ / "dev/COM3");
    EXPECT_TRUE(unit_->ok());
    return *unit_;
  }

  Program& Start(const std::string& name, const std::vector<std::string>& environment = {}, bool input = false) {
    owned_.push_back(std::make_unique<Program>());
    Program& p = *owned_.back();
    p.name = name;
    p.child = hu_test::StartProgram(name, {}, environment, input);
    programs_.push_back(&p);
    EXPECT_GT(p.child.pid, 0) << name;
    return p;
  }

  // A sockclient on time 10 times faster, ready: an answer then has 10 s to
  // come, which holds on a loaded machine under the thread checker. A client
  // that only ever sees time-outs may run faster still.
  Program& Client(int timeScale = 10) {
    Program& p = Start("sockclient", {"HEADUNIT_TIME_SCALE=" + std::to_string(timeScale)}, true);
    EXPECT_EQ("ready\n", hu_test::ReadLine(p.child, 20000));
    return p;
  }
  std::string Call(Program& p, const std::string& line, int timeoutMs = 30000) {
    hu_test::WriteLine(p.child, line);
    std::string answer = hu_test::ReadLine(p.child, timeoutMs);
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
  }
  std::string Next(Program& p, int timeoutMs = 30000) {
    std::string answer = hu_test::ReadLine(p.child, timeoutMs);
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
  }

  // One control command of a program through simctl; its answer line(s).
  std::string Simctl(const std::string& program, const std::string& command) {
    std::vector<std::string> args{program};
    std::istringstream words(command);
    for (std::string w; words >> w;) args.push_back(w);
    hu_test::Child c = hu_test::StartProgram("simctl", args);
    std::string out, line;
    while (!(line = hu_test::ReadLine(c, 15000)).empty()) out += line;
    hu_test::Reap(c);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // Sockbench running with its dialog served.
  Program& Bench(const std::vector<std::string>& environment = {}) {
    Program& p = Start("Sockbench", environment);
    EXPECT_TRUE(hu::WaitUntil([&] { return Simctl("Sockbench", "dialog get 1001") == "Open"; }, 20000));
    return p;
  }
  // Sockbench with the port open and the server started.
  Program& RelayUp() {
    Program& p = Bench();
    EXPECT_EQ("OK", Simctl("Sockbench", "dialog set 1002 COM3"));
    EXPECT_EQ("OK", Simctl("Sockbench", "dialog click 1001"));
    EXPECT_EQ("Close", Simctl("Sockbench", "dialog get 1001"));
    EXPECT_EQ("OK", Simctl("Sockbench", "dialog click 1000"));
    EXPECT_EQ("Stop Server", Simctl("Sockbench", "dialog get 1000"));
    // Up once the unit has seen the four channels opened.
    EXPECT_TRUE(hu::WaitUntil([&] { return unit_->Sabms().size() >= 5; }, 20000));
    return p;
  }

  void Kill(Program& p) {
    kill(p.child.pid, SIGKILL);
    hu_test::Reap(p.child);
  }

  hu::TempDeviceRoot root_;
  std::unique_ptr<Unit> unit_;
  std::vector<std::unique_ptr<Program>> owned_;
  std::vector<Program*> programs_;
};

}  // namespace socktest
