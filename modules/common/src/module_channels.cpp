// A module's channel steps; see <modules/plugin_module.h>.
#include <modules/plugin_module.h>

#include <panelcore/model.h>
#include <panelwire/comm_protocol.h>

// Passes a module's channel steps to the shared CommProtocol object and notes subscriptions in the
// Model's log. Subscribing ties a view to a channel, while opening and closing are separate
// requests that name no view.
void SubscribeChannel(TAVRIS::CMuxChannel channel, MMI::BaseView* view) {
  MMI::CommProtocol::getInstance()->Subscribe(channel, view);
}

void UnsubscribeChannel(TAVRIS::CMuxChannel channel, MMI::BaseView* view) {
  MMI::CommProtocol::getInstance()->Unsubscribe(channel, view);
}

void OpenChannel(TAVRIS::CMuxChannel channel) { MMI::CommProtocol::getInstance()->ControlCMux(channel, true); }

void CloseChannel(TAVRIS::CMuxChannel channel) { MMI::CommProtocol::getInstance()->ControlCMux(channel, false); }

void LogChannelSubscribed(const std::wstring& moduleName) {
  // The name is used twice, as the log's first argument and inside the text.
  MMI::Model::getInstance()->AddLog(moduleName, L"%s is subscribed to CMUX", moduleName.c_str());
}

void LogChannelUnsubscribed(const std::wstring& moduleName) {
  MMI::Model::getInstance()->AddLog(moduleName, L"%s is unsubscribed from CMUX", moduleName.c_str());
}
