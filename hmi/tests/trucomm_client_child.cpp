// Binds the head unit's library as the program does and calls one entry;
// prints the answers on standard output. Modes: construct, units,
// navigation, register [roadside].
#include <hmi/trucomm_client.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "construct";
  const bool roadside = argc > 2 && std::strcmp(argv[2], "roadside") == 0;
  TruCommClient client(roadside ? TruCommClient::Variant::Roadside : TruCommClient::Variant::Pelmaris);
  if (std::strcmp(mode, "units") == 0) {
    DWORD distance = 7, temperature = 8, contents = 9;
    const int answer = client.GetUnits(&distance, &temperature, &contents);
    std::printf("%d %u %u %u\n", answer, distance, temperature, contents);
  } else if (std::strcmp(mode, "navigation") == 0) {
    std::printf("%d\n", client.ClientArbVideoRequestToken(TRUCOMM_ITEM_NAVIGATION));
  } else if (std::strcmp(mode, "register") == 0) {
    std::printf("%d\n", client.ClientArbVideoRegisterItem(TRUCOMM_ITEM_TQV, 1000, 1, TruCommClient::PelmarisRegistration()));
  } else {
    std::printf("constructed\n");
  }
  return 0;
}
