// Test support of the CAN model: CAN manager settings built row by row as
// the configuration module hands them over, a temporary device root with
// the real driver stand-ins (loaded by the model by name), and the
// stand-ins' journals.
#pragma once

#include <acquisition/can_model.h>

#include "can_test_support.h"

#include <platform/testing.h>
#include <tqv/config_records.h>

#include <gtest/gtest.h>

#include <deque>

namespace can_model_test {

inline constexpr LONG kHs1 = kBusTypeVdb;
inline constexpr LONG kHs2 = kBusTypeFms;
inline constexpr LONG kLs = kBusTypeQuorl;

// A CAN manager setting: signal and message rows, linked in the order given.
class Setting {
 public:
  Setting& Signal(LONG id, DWORD msgid, LONG busType, LONG startbit = 0, LONG length = 8, LONG msgLength = 8,
                  double factor = 1, double offset = 0, LONG timeKind = kTimeKindNone) {
    CanSettingNode n{};
    n.msgid = msgid;
    n.id = id;
    n.busType = busType;
    n.startbit = startbit;
    n.length = length;
    n.msgLength = msgLength;
    n.factor = factor;
    n.offset = offset;
    n.direction = kDirectionIn;
    n.timeKind = timeKind;
    signals_.push_back(n);
    return *this;
  }
  Setting& Message(LONG id, DWORD msgid, LONG busType, LONG direction, LONG msgLength = 8) {
    CanSettingNode n{};
    n.msgid = msgid;
    n.id = id;
    n.busType = busType;
    n.msgLength = msgLength;
    n.direction = direction;
    messages_.push_back(n);
    return *this;
  }
  const CanManagerSettings* Get() {
    Link(signals_);
    Link(messages_);
    settings_.signals = signals_.empty() ? nullptr : &signals_.front();
    settings_.messages = messages_.empty() ? nullptr : &messages_.front();
    return &settings_;
  }

 private:
  static void Link(std::deque<CanSettingNode>& nodes) {
    for (size_t i = 0; i < nodes.size(); ++i) nodes[i].next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
  }
  std::deque<CanSettingNode> signals_, messages_;
  CanManagerSettings settings_{};
};

// Every test gets its own device root: its own buses, journals and
// injected answers (the control targets live in the loaded stand-ins).
class CanModelTest : public ::testing::Test {
 protected:
  void TearDown() override {
    (void)hu::RunControlCommand("j1939api clear");
    (void)hu::RunControlCommand("dircan clear");
  }
  // Control commands reach a stand-in only while it is loaded: the test
  // holds both for its whole run.
  hu::TempDeviceRoot root_;
  can_test::J1939 j1939_;
  can_test::Dircan dircan_;
};

}  // namespace can_model_test
