// Framehub: relays the unit's channels 16, 13, 12 and 3 to every client and
// the clients' requests to the unit.
#include "framehub.h"

#include "Framehub.h"

#include <panelcore/model.h>

#include <cstdlib>


namespace {

constexpr uint16_t kAnswer = CmuxMessageId('!', '@');
constexpr uint16_t kTripRequest = CmuxMessageId('$', 'A');
constexpr uint16_t kVehicleAnswer = CmuxMessageId('!', 'B');
constexpr uint16_t kVehicleData = CmuxMessageId('$', 'B');
constexpr uint8_t kChannelClosedAnswer = 0xFE;

// The relayed channels, in the order Start opens them.
constexpr TAVRIS::CMuxChannel kChannels[] = {TAVRIS::CMUX_CH_SOCKET, TAVRIS::CMUX_CH_GPRS, TAVRIS::CMUX_CH_SHELL,
                                             TAVRIS::CMUX_CH_VEHICLE};

const wchar_t kCategory[] = L"Framehub";

bool Relayed(int32_t ch) {
  for (TAVRIS::CMuxChannel c : kChannels) {
    if (ch == c) return true;
  }
  return false;
}

}  // namespace

Framehub::Framehub() {
  m_pProtocol = MMI::CommProtocol::getInstance();
  m_constrEvent = CreateEvent(nullptr, TRUE, FALSE, L"FramehubConstrEv");
  if (m_constrEvent) SetEvent(m_constrEvent);
  StartEndpoints();
}

Framehub::~Framehub() {
  StopEndpoints();  // no worker may call into a half-destroyed server
  if (m_constrEvent) {
    ResetEvent(m_constrEvent);
    CloseHandle(m_constrEvent);
  }
}

int Framehub::Start() {
  for (TAVRIS::CMuxChannel ch : kChannels) m_pProtocol->Subscribe(ch, this);
  for (TAVRIS::CMuxChannel ch : kChannels) m_pProtocol->ControlCMux(ch, true);
  SetNamedEvent("TQV_CMUX_START_PROCESS");
  return 0;
}

int Framehub::Stop() {
  for (auto it = std::rbegin(kChannels); it != std::rend(kChannels); ++it) m_pProtocol->ControlCMux(*it, false);
  for (auto it = std::rbegin(kChannels); it != std::rend(kChannels); ++it) m_pProtocol->Unsubscribe(*it, this);
  SetNamedEvent("TQV_CMUX_STOP_PROCESS");
  return 0;
}

LONG Framehub::ReadInfo(const TAVRIS::CMuxInfo& info) {
  MMI::Model::getInstance()->AddDebugLog(kCategory, L"Receive CMUX msg: cmd=%X ch=%X", info.cmd, info.ch);
  if (info.cmd == TAVRIS::CMUX_CMD_CHANNEL_CLOSED) {
    m_pProtocol->ControlCMux(static_cast<TAVRIS::CMuxChannel>(info.ch), true);
  }
  if (info.ch == TAVRIS::CMUX_CH_DEBUG) return 0;
  if (info.ch == TAVRIS::CMUX_CH_VEHICLE) {
    if (!m_tripRequested) {
      uint8_t everything[4] = {0xFF, 0xFF, 0xFF, 0xFF};
      m_pProtocol->SendCMux(TAVRIS::CMuxInfo{TAVRIS::CMUX_CH_VEHICLE, kTripRequest, 4, everything});
      m_tripRequested = true;
    }
    if (info.cmd != kVehicleAnswer && info.cmd != kVehicleData) return 0;
  }
  QueueCmuxEvent(cmux_block::kEveryClient, info, kAnswer);
  return 0;
}

// Requests reach the unit only on the four relayed channels, and only while
// the channel is open; every other request is answered "closed" at once.
LONG Framehub::OnNamedEvent(const TAVRIS::CMuxInfo& info, uint32_t id, uint16_t respCmd) {
  if (!m_pProtocol) return 0;
  const int open = m_pProtocol->StatusCMux();
  if (!Relayed(info.ch) || !((open >> info.ch) & 1)) {
    AnswerChannelClosed(id, respCmd);
    return 0;
  }
  MMI::Model::getInstance()->AddDebugLog(kCategory, L"Send CMUX msg: cmd=0x%X ch=0x%X len=%i", info.cmd, info.ch,
                                         info.length);
  if (const int result = m_pProtocol->SendCMux(info); result < 0) {
    MMI::Model::getInstance()->AddDebugLog(kCategory, L"Send CMUX msg error: %d", result);
  }
  return 0;
}

void Framehub::AnswerChannelClosed(uint32_t id, uint16_t respCmd) {
  uint8_t closed = kChannelClosedAnswer;
  QueueCmuxEvent(id, TAVRIS::CMuxInfo{TAVRIS::CMUX_CH_SOCKET, kAnswer, 1, &closed}, respCmd);
}

// ---- exports ------------------------------------------------------------

// Destroyed at process exit, before the layer leaves its kernel table (the
// handler is registered after the server first used the table).
Framehub* GetInstance() {
  return &ProcessObject<Framehub>::Get([] { std::atexit(ProcessObject<Framehub>::Destroy); });
}

int Start(Framehub* server) { return server ? server->Start() : 0; }

int Stop(Framehub* server) { return server ? server->Stop() : 0; }
