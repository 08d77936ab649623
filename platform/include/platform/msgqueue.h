// Point-to-point message queues, power notifications and device
// notifications with Windows CE meanings. Queues live in the layer's shared
// kernel table, so the power state (system-wide) reaches the queues of every
// process; a read handle is waitable and signalled while the queue holds a
// message. Called from any thread of any process (and by simctl).
#pragma once

#include <platform/types.h>

#include <cstddef>

// ---- message queues ----------------------------------------------------------
#define MSGQUEUE_NOPRECOMMIT 0x00000001u
#define MSGQUEUE_ALLOW_BROKEN 0x00000002u
#define MSGQUEUE_MSG_ALERT 0x00000001u

typedef struct MSGQUEUEOPTIONS_OS {
  DWORD dwSize;         // sizeof(MSGQUEUEOPTIONS)
  DWORD dwFlags;        // MSGQUEUE_NOPRECOMMIT, MSGQUEUE_ALLOW_BROKEN
  DWORD dwMaxMessages;  // 0: as many as the queue storage holds
  DWORD cbMaxMessage;
  BOOL bReadAccess;     // TRUE: the handle reads, FALSE: it writes
} MSGQUEUEOPTIONS, *LPMSGQUEUEOPTIONS, *PMSGQUEUEOPTIONS;

// A named queue that exists is opened (183); its size limits are kept.
HANDLE CreateMsgQueue(LPCWSTR name, LPMSGQUEUEOPTIONS options);
// Takes the oldest message. Time-out: FALSE, 1460; buffer too small:
// FALSE, 122 (the message stays); no writer left and the queue not
// ALLOW_BROKEN: FALSE, 233.
BOOL ReadMsgQueue(HANDLE h, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead, DWORD milliseconds,
                  DWORD* flags);
// Waits up to milliseconds for room. Message longer than the queue's
// maximum: FALSE, 122; time-out: FALSE, 1460.
BOOL WriteMsgQueue(HANDLE h, LPVOID buffer, DWORD dataSize, DWORD milliseconds, DWORD flags);
BOOL CloseMsgQueue(HANDLE h);

// ---- power ----------------------------------------------------------------------
#define POWER_STATE_ON 0x00010000u
#define POWER_STATE_OFF 0x00020000u
#define POWER_STATE_CRITICAL 0x00040000u
#define POWER_STATE_BOOT 0x00080000u
#define POWER_STATE_IDLE 0x00100000u
#define POWER_STATE_SUSPEND 0x00200000u
#define POWER_STATE_RESET 0x00800000u

#define PBT_TRANSITION 0x00000001u
#define PBT_RESUME 0x00000002u
#define PBT_POWERSTATUSCHANGE 0x00000004u
#define PBT_POWERINFOCHANGE 0x00000100u
#define POWER_NOTIFY_ALL 0xFFFFFFFFu
#define POWER_NAME 0x00000001u
#define POWER_FORCE 0x00001000u

// The message a power transition writes into each registered queue:
// u32 Message (PBT_TRANSITION), u32 Flags (the new state's flags),
// u32 Length (bytes of the name with its terminating 0), then the state's
// name as UTF-16LE.
typedef struct _POWER_BROADCAST {
  DWORD Message;
  DWORD Flags;
  DWORD Length;
  char16_t SystemPowerState[1];
} POWER_BROADCAST, *PPOWER_BROADCAST;
// Three u32 before the name: its offset pins the others.
static_assert(offsetof(POWER_BROADCAST, SystemPowerState) == 12);

typedef enum _CEDEVICE_POWER_STATE {
  PwrDeviceUnspecified = -1,
  D0 = 0,
  D1,
  D2,
  D3,
  D4,
  PwrDeviceMaximum
} CEDEVICE_POWER_STATE;

// Answers a notification handle (NULL on failure); flags select the
// messages (only PBT_TRANSITION is ever sent).
HANDLE RequestPowerNotifications(HANDLE msgQueue, DWORD flags);
BOOL StopPowerNotifications(HANDLE notifications);
// Answers ERROR_SUCCESS; the name is cut to nameChars (with its 0).
DWORD GetSystemPowerState(LPWSTR name, DWORD nameChars, PDWORD flags);
// Sets the system-wide state (flags; name, or one derived from the flags)
// and writes a transition to every registered queue of every process.
// Recorded in the "power" journal with its result.
DWORD SetSystemPowerState(LPCWSTR name, DWORD stateFlags, DWORD options);
// Recorded in the "power" journal; the handle only releases the record.
HANDLE SetPowerRequirement(PVOID device, CEDEVICE_POWER_STATE deviceState, ULONG deviceFlags,
                           PVOID systemState, ULONG stateFlags);
DWORD ReleasePowerRequirement(HANDLE h);

// ---- device notifications ----------------------------------------------------------
// Serial ports: {2C3D239D-D718-42A6-A446-290BE1886FD0}.
inline constexpr GUID kSerialDeviceClass = {0x2C3D239D, 0xD718, 0x42A6,
                                            {0xA4, 0x46, 0x29, 0x0B, 0xE1, 0x88, 0x6F, 0xD0}};

// The message a device arrival or removal writes: u32 size of the whole
// record, u32 attached (1 arrival, 0 removal), u32 bytes of the name with
// its terminating 0, then the name ("COM3", no colon) as UTF-16LE.
typedef struct _DEVDETAIL {
  DWORD cbSize;
  BOOL fAttached;
  DWORD cbName;
  char16_t szName[1];
} DEVDETAIL, *PDEVDETAIL;
static_assert(offsetof(DEVDETAIL, szName) == 12);

// Watches <root>/dev/ for the serial class: the ports present now first,
// then arrivals and removals as they happen. NULL (87) for another class.
HANDLE RequestDeviceNotifications(const GUID* deviceClass, HANDLE msgQueue, BOOL all);
BOOL StopDeviceNotifications(HANDLE notifications);
