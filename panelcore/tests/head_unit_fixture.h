// Common ground of the tests that meet the head unit: the model with its
// code base, the head unit's library stand-in found where every program
// finds it (<build>/lib) and steered through its state file and control
// verbs, its journal and the sound journal, the MMI log, and a window on
// the test thread that receives the head unit's notices.
#pragma once

#include "panelcore_fixture.h"

#include <panelcore/application_status.h>
#include <panelcore/model.h>

#include <platform/sim.h>

#include <cstdlib>
#include <algorithm>
#include <functional>
#include <optional>

namespace panelcoretest {

// Sets an environment variable for the test's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

class HeadUnitTest : public PanelcoreTest {
 protected:
  void SetUp() override {
    PanelcoreTest::SetUp();
    // The status object is one per process and keeps the texts and the
    // window of the test before: each test starts without one.
    MMI::ApplicationStatus::cleanupInstanceAS();
    MakeFolder("user/DUNVEL/Logs");
    MMI::Model::getInstance()->SetCodeBase(kCodeBase);
  }
  void TearDown() override {
    if (window_) DestroyWindow(window_);
    PanelcoreTest::TearDown();
  }

  void WriteState(const std::string& lines) const { WriteBytes(".sim/trucomm3p/state.ini", lines); }

  // Loads the stand-in as the binding will (the same module), so its
  // control verbs answer before the binding's first call.
  static void LoadStandIn() { ASSERT_NE(LoadLibraryW(L"TruComm3P.dll"), nullptr); }

  // "<call> <args> -> <result>" lines of a journal, from every thread.
  std::vector<std::string> JournalOf(const std::string& standIn) const {
    std::vector<std::string> calls;
    std::istringstream in(ReadBytes(".sim/" + standIn + "/calls.log"));
    std::string stamp, pid, tid, rest;
    while (in >> stamp >> pid >> tid && std::getline(in, rest)) calls.push_back(rest.substr(1));
    return calls;
  }

  // The head unit's calls journalled since the last look.
  std::vector<std::string> NewTrumoCalls() {
    std::vector<std::string> all = JournalOf("trucomm3p");
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seenCalls_, all.size())),
                                   all.end());
    seenCalls_ = all.size();
    return fresh;
  }

  // "<category>: <text>" of each MMI log entry, without its time stamp.
  std::vector<std::string> LogEntries() const {
    std::vector<std::string> entries;
    std::istringstream in(ReadBytes("user/DUNVEL/Logs/LogFile.txt"));
    std::string line;
    while (std::getline(in, line)) entries.push_back(line.size() > 15 ? line.substr(15) : line);
    return entries;
  }

  // The entries written since the last look.
  std::vector<std::string> NewLogEntries() {
    std::vector<std::string> all = LogEntries();
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seenLog_, all.size())),
                                   all.end());
    seenLog_ = all.size();
    return fresh;
  }

  // A window on the test thread; `onNotice` sees the head unit's notices
  // (0x5401 to 0x5418) when the test pumps.
  HWND NoticeWindow(std::function<void(UINT, WPARAM)> onNotice = {}) {
    onNotice_ = std::move(onNotice);
    WNDCLASS wc{};
    wc.lpfnWndProc = &HeadUnitTest::NoticeProc;
    wc.lpszClassName = L"HeadUnitNotices";
    (void)RegisterClass(&wc);
    window_ = CreateWindow(L"HeadUnitNotices", L"MMI", WS_POPUP, 0, 0, 800, 480, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtr(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return window_;
  }

  // Dispatches what waits in the test thread's queue.
  static void Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }

  std::string Number(HWND window) const { return std::to_string(reinterpret_cast<intptr_t>(window)); }

  HWND window_ = nullptr;

 private:
  static LRESULT CALLBACK NoticeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<HeadUnitTest*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (self && msg >= 0x5401 && msg <= 0x5418 && self->onNotice_) self->onNotice_(msg, wParam);
    return DefWindowProc(hwnd, msg, wParam, lParam);
  }

  std::function<void(UINT, WPARAM)> onNotice_;
  size_t seenCalls_ = 0;
  size_t seenLog_ = 0;
};

}  // namespace panelcoretest
