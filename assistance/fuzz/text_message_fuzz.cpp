// Fuzz target: any bytes as a text message of the call centre, read with
// the service on and off.
#include <assistance/call_centre_texts.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The modem's buffer: 164 bytes, the last always zero.
  std::vector<char> buffer(kTextMessageChars + 1, '\0');
  for (size_t i = 0; i < size && i < kTextMessageChars; ++i) buffer[i] = static_cast<char>(data[i]);
  for (bool on : {true, false}) {
    const TextMessage m = ReadTextMessage(buffer.data(), on, false);
    if (m.dossier.size() > kDossierChars) __builtin_trap();
    if (m.command == TextCommand::Eta && m.etaText.empty()) __builtin_trap();
  }
  return 0;
}
