// The sending side of MMIUpdate: one firmware transfer at a time, on the
// send thread "MMIUpdate Send Thread", paced by the unit's answers through
// the auto-reset event "ResponseEvent". Every wait of the send thread also
// watches a stop event (checked first), so a new SendFile or the library's
// unload stops a transfer and joins its thread; no thread is terminated.
#pragma once

#include <framelink/cmux.h>
#include <panelwire/mmi_update.h>
#include <platform/win32.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace MMI {

class MMIUpdate::SendFileHelper {
 public:
  SendFileHelper();
  ~SendFileHelper();
  SendFileHelper(const SendFileHelper&) = delete;
  SendFileHelper& operator=(const SendFileHelper&) = delete;

  bool SendFile(const std::wstring& path, bool firmware);
  void Response(int value);
  void Accept(unsigned number);
  bool InProgress();

 private:
  enum class Wait { Answer, TimedOut, Stopped };

  bool EnsureEvents();
  void StopSendThread();
  std::vector<uint8_t> BuildStart();
  static DWORD SendThreadProc(LPVOID self);
  void SendThread();
  Wait WaitAnswer(DWORD ms);
  bool Pause(DWORD ms);
  bool SendChunks(FILE* file, bool& answered);
  void SendOnChannel(uint16_t cmd, const std::vector<uint8_t>& payload);
  static void StopAtExit();

  std::atomic<uint32_t> m_chunkNumber{0};
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_abort{false};
  bool m_firmware = false;
  std::atomic<int> m_error{0};
  HANDLE m_responseEvent = nullptr;
  HANDLE m_sendThread = nullptr;
  CRITICAL_SECTION m_prepare;
  TAVRIS::CMuxInfo m_message{};
  std::vector<uint8_t> m_buffer;
  std::wstring m_path;
  uint32_t m_headerSize = 0;
  uint32_t m_chunkSize = 0;
  uint32_t m_transferId = 0;
  HANDLE m_stopEvent = nullptr;
  std::atomic<bool> m_threadEnded{false};
  std::mutex m_eventsLock;
};

}  // namespace MMI
