// The home screen's channel-7 worker: the home view's thread pushes copies
// of received update messages, and one thread named "UpdateQueue" hands
// them to the consumer one at a time, in order. Push from any thread.
#pragma once

#include <framelink/cmux.h>
#include <platform/win32.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

namespace MMI {

class UpdateConsumer {
 public:
  virtual void ProcessUpdate(TAVRIS::CMuxInfo* info) = 0;

 protected:
  ~UpdateConsumer() = default;
};

class UpdateQueue {
 public:
  // Starts the thread.
  explicit UpdateQueue(UpdateConsumer* consumer);
  // Stops the thread (waiting a short while) and closes its handles.
  ~UpdateQueue();
  UpdateQueue(const UpdateQueue&) = delete;
  UpdateQueue& operator=(const UpdateQueue&) = delete;

  // Queues a copy of the message and its payload.
  void Push(const TAVRIS::CMuxInfo& info);

 private:
  struct Message {
    TAVRIS::CMuxInfo info;
    std::vector<uint8_t> payload;
  };
  static DWORD WINAPI ThreadProc(LPVOID self);
  void Run();

  UpdateConsumer* consumer;
  std::mutex lock;
  std::deque<Message> messages;
  HANDLE wake = nullptr;
  HANDLE thread = nullptr;
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};
};

}  // namespace MMI
