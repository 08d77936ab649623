// Loading and binding the CAN driver libraries.
#include <acquisition/can_driver_binding.h>

namespace {

// Loads the two CAN driver libraries at run time and looks up their entry points by ordinal,
// leaving a pointer null when its library or export is absent. Bind must come before the two
// set-up opens, which test the pointers they depend on. Release unloads the libraries and returns
// the object to its unbound state.
template <class Proc>
Proc Entry(HMODULE module, WORD ordinal) {
  if (!module) return nullptr;
  return reinterpret_cast<Proc>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
}

}  // namespace

void CanDriverBinding::Bind() {
  if (bound_) return;
  // The flag is set before loading, so a library that fails to load is not tried again until
  // Release has reset the object.
  bound_ = true;
  dircanModule = LoadLibrary(L"dircan.dll");
  dircanOpen = Entry<PFN_DIRCAN_OPEN>(dircanModule, DIRCAN_ORDINAL_OPEN);
  dircanClose = Entry<PFN_DIRCAN_CLOSE>(dircanModule, DIRCAN_ORDINAL_CLOSE);
  dircanSend = Entry<PFN_DIRCAN_SEND>(dircanModule, DIRCAN_ORDINAL_SEND);
  dircanWait = Entry<PFN_DIRCAN_WAIT>(dircanModule, DIRCAN_ORDINAL_WAIT);
  dircanRead = Entry<PFN_DIRCAN_READ>(dircanModule, DIRCAN_ORDINAL_READ);
  dircanAdd = Entry<PFN_DIRCAN_ADD_MAILBOX>(dircanModule, DIRCAN_ORDINAL_ADD_MAILBOX);
  dircanRemove = Entry<PFN_DIRCAN_REMOVE_MAILBOX>(dircanModule, DIRCAN_ORDINAL_REMOVE_MAILBOX);

  j1939Module = LoadLibrary(L"j1939api.dll");
  j1939Open = Entry<PFN_J1939_OPEN>(j1939Module, J1939_ORDINAL_OPEN);
  j1939Close = Entry<PFN_J1939_CLOSE>(j1939Module, J1939_ORDINAL_CLOSE);
  j1939Wait = Entry<PFN_J1939_WAIT>(j1939Module, J1939_ORDINAL_WAIT);
  j1939Read = Entry<PFN_J1939_READ>(j1939Module, J1939_ORDINAL_READ);
  j1939WriteTxMailbox = Entry<PFN_J1939_WRITE_TX_MAILBOX>(j1939Module, J1939_ORDINAL_WRITE_TX_MAILBOX);
  j1939Send = Entry<PFN_J1939_SEND>(j1939Module, J1939_ORDINAL_SEND);
  j1939SwitchTransmission = Entry<PFN_J1939_SWITCH_TRANSMISSION>(j1939Module, J1939_ORDINAL_SWITCH_TRANSMISSION);
  j1939Add = Entry<PFN_J1939_ADD_MAILBOX>(j1939Module, J1939_ORDINAL_ADD_MAILBOX);
  j1939Remove = Entry<PFN_J1939_REMOVE_MAILBOX>(j1939Module, J1939_ORDINAL_REMOVE_MAILBOX);
}

// Assigning a fresh object drops the module handles and procedure pointers, which would otherwise
// refer to unloaded code, and lets a later Bind load again.
void CanDriverBinding::Release() {
  if (dircanModule) FreeLibrary(dircanModule);
  if (j1939Module) FreeLibrary(j1939Module);
  *this = CanDriverBinding{};
}

bool CanDriverBinding::OpenDircanForSetup(DircanChannel* channel) const {
  // Close, add and remove are required as well as open, so no channel is opened that the set-up
  // could neither use nor close.
  if (!dircanOpen || !dircanClose || !dircanAdd || !dircanRemove) return false;
  *channel = dircanOpen(DIRCAN_OPEN_MODE);
  return CanChannelUsable(channel->w0);
}

bool CanDriverBinding::OpenJ1939ForSetup(DWORD* handle) const {
  if (!j1939Open || !j1939Close || !j1939Add || !j1939Remove) return false;
  *handle = j1939Open(J1939_OPEN_MODE);
  return CanChannelUsable(*handle);
}
