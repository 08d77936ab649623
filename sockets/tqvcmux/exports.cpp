// The library's C exports: each makes sure the process's TqvManager exists
// and hands the call to it. The manager is destroyed when the library is
// unloaded or the process ends, which frees its mailbox slot.
#include "TQV_CMUX_API.h"
#include "tqv_manager.h"

#include <cstdlib>
#include <mutex>

namespace {

std::mutex g_lock;
TqvManager* g_manager = nullptr;

// Runs at FreeLibrary's unload of this library and at process exit, before
// the layer leaves its kernel table (registered after the manager used it).
void DestroyManager() {
  std::lock_guard<std::mutex> guard(g_lock);
  delete g_manager;
  g_manager = nullptr;
}

TqvManager& Manager() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_manager) {
    g_manager = new TqvManager();
    std::atexit(DestroyManager);
  }
  return *g_manager;
}

}  // namespace

extern "C" {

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
