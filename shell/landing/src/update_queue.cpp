#include "update_queue.h"

#include <panelcore/thread_utils.h>

#include <chrono>
#include <thread>

namespace MMI {

namespace {
// How long the destructor waits (host time) for the thread to end.
constexpr auto kStopWait = std::chrono::milliseconds(1000);
}  // namespace

UpdateQueue::UpdateQueue(UpdateConsumer* updateConsumer) : consumer(updateConsumer) {
  wake = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  thread = createNamedThread(&UpdateQueue::ThreadProc, this, L"UpdateQueue", 0);
  if (!thread) ended = true;
}

UpdateQueue::~UpdateQueue() {
  stop = true;
  if (wake) SetEvent(wake);
  // Host time and a flag, not a kernel wait: this runs at process exit.
  const auto until = std::chrono::steady_clock::now() + kStopWait;
  while (!ended && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (thread) CloseHandle(thread);
  if (wake && ended) CloseHandle(wake);  // a thread that did not end may still wait on it
}

void UpdateQueue::Push(const TAVRIS::CMuxInfo& info) {
  {
    std::lock_guard<std::mutex> hold(lock);
    Message message{info, {}};
    if (info.pData && info.length > 0) message.payload.assign(info.pData, info.pData + info.length);
    messages.push_back(std::move(message));
  }
  SetEvent(wake);
}

DWORD WINAPI UpdateQueue::ThreadProc(LPVOID self) {
  static_cast<UpdateQueue*>(self)->Run();
  return 0;
}

void UpdateQueue::Run() {
  while (!stop) {
    // A closed event (process exit) ends the worker instead of spinning.
    if (WaitForSingleObject(wake, INFINITE) != WAIT_OBJECT_0) break;
    for (;;) {
      Message message;
      {
        std::lock_guard<std::mutex> hold(lock);
        if (stop || messages.empty()) break;
        message = std::move(messages.front());
        messages.pop_front();
      }
      message.info.pData = message.payload.empty() ? nullptr : message.payload.data();
      consumer->ProcessUpdate(&message.info);
    }
  }
  ended = true;
}

}  // namespace MMI
