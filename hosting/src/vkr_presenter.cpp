// The driver-attention presenter's stand-in.
#include "vkr_presenter.h"

DWORD CVKRPresenter::HandleMessage(UINT messageId, LPARAM data) {
  const bool command = messageId == TM_INT_CONFIGUREMODULE || messageId == TM_INT_STARTMODULE ||
                       messageId == TM_INT_STOPMODULE;
  return ScriptedMessage(messageId, data, command ? TM_SUCCESS : TM_ERR_GENERIC_ERROR);
}
