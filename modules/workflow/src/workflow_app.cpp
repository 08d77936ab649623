// The module class of Workflow and its exports.
#include "workflow.h"

namespace workflow {

MMI::BaseLogic* WorkflowApp::LoadForm(MMI::IMMIAppNotification* host) {
  return new (std::nothrow) WorkflowLogic(host);
}

}  // namespace workflow

HU_PLUGIN_MODULE(workflow::WorkflowApp)
