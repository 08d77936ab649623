// A module logic serving one channel; see <modules/channel_logic.h>.
#include <modules/channel_logic.h>
#include <modules/plugin_module.h>

// Keeps one channel alive for a module. startChannel subscribes the view before asking for the
// channel, and stopChannel undoes this in reverse. ReadInfo drops notices for other channels and
// passes its own to onChannelOpened or onChannelMessage.
ChannelLogic::ChannelLogic(MMI::IMMIAppNotification* host, TAVRIS::CMuxChannel channel)
    : BaseLogic(host), ownChannel(channel) {}

void ChannelLogic::startChannel(bool logged) {
  SubscribeChannel(ownChannel, view);
  OpenChannel(ownChannel);
  if (logged) LogChannelSubscribed(GetAppName());
}

void ChannelLogic::stopChannel(bool logged) {
  CloseChannel(ownChannel);
  UnsubscribeChannel(ownChannel, view);
  if (logged) LogChannelUnsubscribed(GetAppName());
}

LONG ChannelLogic::ReadInfo(const TAVRIS::CMuxInfo& info) {
  if (info.ch != ownChannel) return 0;
  if (info.cmd == TAVRIS::CMUX_CMD_CHANNEL_OPENED) {
    onChannelOpened();
  } else if (info.cmd == TAVRIS::CMUX_CMD_CHANNEL_CLOSED) {
    // A closed notice is answered with a new open request.
    OpenChannel(ownChannel);
  } else if (info.pData != nullptr && info.length > 0) {
    onChannelMessage(info);
  }
  return 0;
}
