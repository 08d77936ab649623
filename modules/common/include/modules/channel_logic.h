// The logic of a module that serves one channel of the telematics unit:
// the view's channel reader receives it from the module's start until the
// GUI stops, the channel is asked for again whenever the multiplexer
// reports it closed, and only the channel's own messages reach the module.
//
// A module logic derives from ChannelLogic instead of BaseLogic, calls
// startChannel from onInitialize and stopChannel on STATE_STOP_GUI, and
// implements onChannelOpened and onChannelMessage.
//
// Threads: everything here runs on the module's UI thread (its hooks).
#pragma once

#include <panelcore/base_logic.h>

class ChannelLogic : public MMI::BaseLogic {
 public:
  // Messages of other channels are passed over; "closed" opens the channel
  // again, "opened" goes to onChannelOpened and a message with a payload to
  // onChannelMessage. Always 0.
  LONG ReadInfo(const TAVRIS::CMuxInfo& info) final;

 protected:
  ChannelLogic(MMI::IMMIAppNotification* host, TAVRIS::CMuxChannel channel);

  // Subscribes the view to the channel and asks for it; when logged, then
  // "<name> is subscribed to CMUX" under the module name.
  void startChannel(bool logged = true);
  // Closes the channel and unsubscribes the view; when logged, then
  // "<name> is unsubscribed from CMUX".
  void stopChannel(bool logged = true);

  // The multiplexer reports the channel established.
  virtual void onChannelOpened() = 0;
  // A message of the channel with at least one payload octet.
  virtual void onChannelMessage(const TAVRIS::CMuxInfo& info) = 0;

  const TAVRIS::CMuxChannel ownChannel;
};
