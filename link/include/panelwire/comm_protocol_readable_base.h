// The receiver interface of the channel layer: every module view, the home
// screen's update consumer and the channel relay server derive from it and
// subscribe to their channels with CommProtocol::Subscribe. ReadInfo runs
// on the channel's thread of the channel layer, never on the reader's own
// thread; the payload is valid only during the call. The enabled flag is
// set by Subscribe and cleared by Unsubscribe from any thread.
#pragma once

#include <framelink/cmux.h>
#include <platform/types.h>

#include <atomic>

namespace MMI {

class CommProtocolReadableBase {
 public:
  CommProtocolReadableBase() = default;
  CommProtocolReadableBase(const CommProtocolReadableBase& other) : m_enabled(other.m_enabled.load()) {}
  CommProtocolReadableBase& operator=(const CommProtocolReadableBase& other) {
    m_enabled.store(other.m_enabled.load());
    return *this;
  }
  virtual ~CommProtocolReadableBase() = default;

  // Handles one message; the payload must be copied if kept.
  virtual LONG ReadInfo(const TAVRIS::CMuxInfo& info) = 0;
  virtual bool IsEnabled() const { return m_enabled.load(); }
  virtual void SetEnabled(bool enabled) { m_enabled.store(enabled); }

 private:
  std::atomic<bool> m_enabled{false};
};

}  // namespace MMI
