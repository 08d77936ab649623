// Serial ports: "\$device\COMn" opened through CreateFile is a tty (a real
// adapter named by system.ini "com<n>", else <root>/dev/COMn, usually a
// pseudo-terminal's slave) put in raw mode, with the comm calls of Windows
// CE on its handle. Pseudo-terminals have no modem lines, so each port
// keeps a simulated line state that tests and "simctl <program> serial"
// drive. Called from any thread; one handle may serve a reader and a
// writer thread at once.
#pragma once

#include <platform/types.h>

#include <string>

// ---- records ---------------------------------------------------------------
typedef struct _DCB {
  DWORD DCBlength;
  DWORD BaudRate;
  DWORD fBinary : 1;
  DWORD fParity : 1;
  DWORD fOutxCtsFlow : 1;
  DWORD fOutxDsrFlow : 1;
  DWORD fDtrControl : 2;
  DWORD fDsrSensitivity : 1;
  DWORD fTXContinueOnXoff : 1;
  DWORD fOutX : 1;
  DWORD fInX : 1;
  DWORD fErrorChar : 1;
  DWORD fNull : 1;
  DWORD fRtsControl : 2;
  DWORD fAbortOnError : 1;
  DWORD fDummy2 : 17;
  WORD wReserved;
  WORD XonLim;
  WORD XoffLim;
  BYTE ByteSize;
  BYTE Parity;
  BYTE StopBits;
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  WORD wReserved1;
} DCB, *LPDCB;

typedef struct _COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
} COMMTIMEOUTS, *LPCOMMTIMEOUTS;

typedef struct _COMSTAT {
  DWORD fCtsHold : 1;
  DWORD fDsrHold : 1;
  DWORD fRlsdHold : 1;
  DWORD fXoffHold : 1;
  DWORD fXoffSent : 1;
  DWORD fEof : 1;
  DWORD fTxim : 1;
  DWORD fReserved : 25;
  DWORD cbInQue;
  DWORD cbOutQue;
} COMSTAT, *LPCOMSTAT;

// ---- constants -------------------------------------------------------------
#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define ONESTOPBIT 0
#define ONE5STOPBITS 1
#define TWOSTOPBITS 2

#define DTR_CONTROL_DISABLE 0x00
#define DTR_CONTROL_ENABLE 0x01
#define DTR_CONTROL_HANDSHAKE 0x02
#define RTS_CONTROL_DISABLE 0x00
#define RTS_CONTROL_ENABLE 0x01
#define RTS_CONTROL_HANDSHAKE 0x02
#define RTS_CONTROL_TOGGLE 0x03

#define SETXOFF 1
#define SETXON 2
#define SETRTS 3
#define CLRRTS 4
#define SETDTR 5
#define CLRDTR 6

#define MS_CTS_ON 0x0010u
#define MS_DSR_ON 0x0020u
#define MS_RING_ON 0x0040u
#define MS_RLSD_ON 0x0080u

#define PURGE_TXABORT 0x0001u
#define PURGE_RXABORT 0x0002u
#define PURGE_TXCLEAR 0x0004u
#define PURGE_RXCLEAR 0x0008u

#ifndef MAXDWORD
#define MAXDWORD 0xFFFFFFFFu
#endif

// ---- calls on a port handle ------------------------------------------------
// Each fails with ERROR_INVALID_HANDLE (6) on a handle that is no port.
BOOL SetupComm(HANDLE h, DWORD inQueue, DWORD outQueue);
BOOL GetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS timeouts);
BOOL SetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS timeouts);
BOOL GetCommState(HANDLE h, LPDCB dcb);
// An unsupported rate, byte size, parity, stop bits or a flow control that
// is not off: FALSE with 87, nothing changed.
BOOL SetCommState(HANDLE h, LPDCB dcb);
BOOL ClearCommError(HANDLE h, LPDWORD errors, LPCOMSTAT stat);
BOOL PurgeComm(HANDLE h, DWORD flags);
BOOL EscapeCommFunction(HANDLE h, DWORD function);
BOOL GetCommModemStatus(HANDLE h, LPDWORD modemStatus);

namespace hu {

// Test controls of a port by name ("COM3"), also reachable as the control
// verbs "serial COM3 modem cts=0 dsr=1 rlsd=1", "serial stall COM3 on|off"
// and "serial pace COM3 on|off". They act on the simulated state kept per
// port name, whether or not the port is open.
struct SerialModemLines {
  bool cts = true, dsr = true, rlsd = true;  // inputs (simulated)
  bool dtr = false, rts = false;             // outputs as last set
};
void SerialSetInputs(const std::string& port, bool cts, bool dsr, bool rlsd);
SerialModemLines SerialLines(const std::string& port);
// Stalled: writes accept nothing and return after their time-out.
void SerialStall(const std::string& port, bool on);
// Paced: writes move at most baud / (1 + data + parity + stop bits) octets
// per second, like the real line (default from HEADUNIT_SERIAL_PACE=1).
void SerialPace(const std::string& port, bool on);

}  // namespace hu
