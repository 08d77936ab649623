// The channel relay server object: the channel layer's reader of channels
// 16, 13, 12 and 3 and the holder of the two server mailbox endpoints.
// ReadInfo runs on the channel layer's delivery threads, OnNamedEvent on the
// endpoints' workers, Start and Stop on the home screen's thread.
#pragma once

#include "cmux_event_mailbox.h"

#include <panelwire/comm_protocol.h>
#include <panelwire/comm_protocol_readable_base.h>

class Framehub : public MMI::CommProtocolReadableBase, public CmuxEventOwner {
 public:
  Framehub();
  ~Framehub() override;

  LONG ReadInfo(const TAVRIS::CMuxInfo& info) override;
  LONG OnNamedEvent(const TAVRIS::CMuxInfo& info, uint32_t id, uint16_t respCmd) override;

  int Start();
  int Stop();

 private:
  void AnswerChannelClosed(uint32_t id, uint16_t respCmd);

  MMI::CommProtocol* m_pProtocol = nullptr;
  bool m_tripRequested = false;  // the delivery thread of channel 3 only
  HANDLE m_constrEvent = nullptr;
};
