/* The socket and SMS library of the telematics unit for programs outside
 * the MMI: four sockets (TCP or UDP), received SMS, and the GPRS, link,
 * trip and unit-flag status. The library talks to the relay server in the
 * MMI process through the mailbox; it never touches the serial link.
 * Programs load it by name ("TQV_CMUX_API.dll") and look each entry up.
 *
 * Every function may be called from any thread of any process. Sockets are
 * numbered 1 to 4; a socket belongs to one process at a time. Arrivals are
 * announced through the named events "TQV_CMUX_DATA_ON_SOCKET1" to
 * "TQV_CMUX_DATA_ON_SOCKET4", "TQV_CMUX_UDP_TCP_PACKET_RECEIVED",
 * "TQV_CMUX_SMS_RECEIVED", "TQV_CMUX_START_OF_TRIP" and
 * "TQV_CMUX_END_OF_TRIP". Texts handed out carry no terminator: their
 * sizes say how many bytes were copied. */
#pragma once

#if defined(TQV_CMUX_API_BUILD)
#define TQV_CMUX_EXPORT __attribute__((visibility("default")))
#else
#define TQV_CMUX_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* type 0 TCP, 1 UDP; source port 0..65535, destination port 1..65535.
 * 0 open; -1 bad argument or refused; -2 lock time-out or no answer;
 * -3 held by another process or the unit has no socket. */
TQV_CMUX_EXPORT int OpenSocket(int socket, int type, int srcPort, int dstPort, const char* server);
/* 0 closed; -1 bad socket or refused; -2 no answer; -3 not held here. */
TQV_CMUX_EXPORT int CloseSocket(int socket);
/* length 1..1460. 0 sent; -1 bad argument or refused; -2 not held or no
 * answer; -3 the socket is gone (given up). */
TQV_CMUX_EXPORT int SendSocket(int socket, int length, const unsigned char* data);
/* *size in: buffer size, at least 1500; out: bytes delivered (0: none). */
TQV_CMUX_EXPORT int ReceiveSocket(int socket, int* size, unsigned char* buffer);
/* 0 closed, 1 UDP, 2 TCP, -2 other or no answer; -1 bad socket. */
TQV_CMUX_EXPORT int GetStatusSocket(int socket);
/* Waits 1 s, then hands out the oldest SMS: 0 (sizes 0 when none);
 * -1 a null argument or a buffer too small (the SMS stays queued). */
TQV_CMUX_EXPORT int ReceiveSMS(int* numberSize, char* number, int* textSize, char* text);
/* The GPRS connection value of the last vehicle record, with the operator
 * name and MSISDN; -1 a null argument or a buffer too small; -2 time-out. */
TQV_CMUX_EXPORT int GetStatusGPRSConnection(int* operatorSize, char* op, int* msisdnSize, char* msisdn);
/* 0 no relay server yet; 1 the unit answered; -1 no answer. */
TQV_CMUX_EXPORT int GetStatusCMUX(void);
/* 0 when the trip state is known, else -1; the state is written always. */
TQV_CMUX_EXPORT int GetStatusTrip(int* state);
/* Nineteen little-endian 32-bit unit flags into 76 bytes: 0 when valid. */
TQV_CMUX_EXPORT int GetPset(unsigned char* buffer76);

#ifdef __cplusplus
}
#endif
