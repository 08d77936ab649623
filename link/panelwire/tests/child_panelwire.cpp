// Helper program of the update tests for what must run under a scaled
// clock: the parent starts it with HEADUNIT_TIME_SCALE (read once per
// process) and HEADUNIT_ROOT set, and reads its verdict from stdout.
//   send-no-answer <image>  SendFile with nobody answering; prints the
//                           messages sent and the layer time it took
//   third-party             prints HasThirdPartyUpdate's result
//   wait-and-return         starts the channel layer, waits on an event
//                           with a time-out on the main thread and returns
//                           from main (the channel threads stop at exit)
#include "test_support.h"

#include <panelwire/mmi_update.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  using MMI::MMIUpdate;
  if (argc >= 3 && std::strcmp(argv[1], "send-no-answer") == 0) {
    MMI::CommProtocol::getInstance()->Outgoing().SetSendFunction(pwtest::Recorder::Send);
    const DWORD start = GetTickCount();
    if (!MMIUpdate::SendFile(hu::Utf8ToWide(argv[2]), true)) {
      std::printf("refused\n");
      return 1;
    }
    const bool ended = pwtest::WaitFor([] { return !MMIUpdate::SkxUpdateInProgress(); }, 20000);
    const DWORD elapsed = GetTickCount() - start;
    Sleep(5000);  // layer time: anything sent late would show now
    const auto sent = pwtest::Recorder::Get().Messages();
    std::printf("ended %d elapsed %u sent %zu first 0x%04X\n", ended ? 1 : 0, elapsed, sent.size(),
                sent.empty() ? 0u : sent[0].cmd);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "third-party") == 0) {
    std::printf("result %d\n", MMIUpdate::HasThirdPartyUpdate());
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "wait-and-return") == 0) {
    MMI::CommProtocol::getInstance();
    HANDLE never = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    std::printf("wait %u\n", static_cast<unsigned>(WaitForSingleObject(never, 10)));
    CloseHandle(never);
    return 0;
  }
  return 2;
}
