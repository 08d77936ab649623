// The CAN model's binding of the two driver libraries: dircan.dll and
// j1939api.dll loaded by name and every entry bound by ordinal, once per
// model and kept for its life, so the set-up, the bus readers and the
// writer all call the same entries. A missing library or entry leaves its
// pointer null, and a channel that needs it counts as not open. Bound and
// released on the presenter's thread; the entries are called from any.
#pragma once

#include <platform/can_drivers.h>
#include <platform/win32.h>

struct CanDriverBinding {
  HMODULE dircanModule = nullptr;
  HMODULE j1939Module = nullptr;

  PFN_DIRCAN_OPEN dircanOpen = nullptr;
  PFN_DIRCAN_CLOSE dircanClose = nullptr;
  PFN_DIRCAN_SEND dircanSend = nullptr;
  PFN_DIRCAN_WAIT dircanWait = nullptr;
  PFN_DIRCAN_READ dircanRead = nullptr;
  PFN_DIRCAN_ADD_MAILBOX dircanAdd = nullptr;
  PFN_DIRCAN_REMOVE_MAILBOX dircanRemove = nullptr;

  PFN_J1939_OPEN j1939Open = nullptr;
  PFN_J1939_CLOSE j1939Close = nullptr;
  PFN_J1939_WAIT j1939Wait = nullptr;
  PFN_J1939_READ j1939Read = nullptr;
  PFN_J1939_WRITE_TX_MAILBOX j1939WriteTxMailbox = nullptr;
  PFN_J1939_SEND j1939Send = nullptr;
  PFN_J1939_SWITCH_TRANSMISSION j1939SwitchTransmission = nullptr;
  PFN_J1939_ADD_MAILBOX j1939Add = nullptr;
  PFN_J1939_REMOVE_MAILBOX j1939Remove = nullptr;

  // Loads both libraries and binds their entries (once; later calls keep
  // the first binding).
  void Bind();
  // Frees the libraries; every entry becomes null.
  void Release();

  // Opens a channel for the set-up (open, add, remove, close): false when
  // an entry is missing or the driver answers an unusable channel.
  bool OpenDircanForSetup(DircanChannel* channel) const;
  bool OpenJ1939ForSetup(DWORD* handle) const;

 private:
  bool bound_ = false;
};
