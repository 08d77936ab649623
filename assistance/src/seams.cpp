// The worker's two steps that the call-centre exchange and the driver's
// commands fill in: nothing to do until they exist.
#include <assistance/assistance_app.h>

void AssistanceApp::RunCommand() { m_pendingCommand = kCmdNone; }

void AssistanceApp::ReadTextMessages() {}
