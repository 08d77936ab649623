// The library's C exports: each makes sure the process's TqvManager exists
// and hands the call to it. The manager is destroyed (worker stopped
// first) when the layer detaches the library: before FreeLibrary unloads
// it and at process exit. That frees its mailbox slot.
#include "TQV_CMUX_API.h"
#include "tqv_manager.h"

namespace {

TqvManager& Manager() { return ProcessObject<TqvManager>::Get(); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) BOOL HuDllMain(HINSTANCE, DWORD reason) {
  if (reason == DLL_PROCESS_DETACH) ProcessObject<TqvManager>::Destroy();
  return TRUE;
}

int OpenSocket(int socket, int type, int srcPort, int dstPort, const char* server) {
  return Manager().Open_Socket(socket, type, srcPort, dstPort, server);
}

int CloseSocket(int socket) { return Manager().Close_Socket(socket); }

int SendSocket(int socket, int length, const unsigned char* data) {
  return Manager().SendSocketData(socket, length, data);
}

int ReceiveSocket(int socket, int* size, unsigned char* buffer) { return Manager().GetSocketData(socket, size, buffer); }

int GetStatusSocket(int socket) { return Manager().GetSocketStatus(socket); }

int ReceiveSMS(int* numberSize, char* number, int* textSize, char* text) {
  return Manager().GetSMS(numberSize, number, textSize, text);
}

int GetStatusGPRSConnection(int* operatorSize, char* op, int* msisdnSize, char* msisdn) {
  return Manager().GetGprsStatus(operatorSize, op, msisdnSize, msisdn);
}

int GetStatusCMUX(void) { return Manager().GetCMUXStatus(); }

int GetStatusTrip(int* state) { return Manager().GetStatusTrip(state); }

int GetPset(unsigned char* buffer76) { return Manager().GetsetP(buffer76); }

}  // extern "C"
