// Fuzz target: any text as the call centre's answer body, read for the
// session, the feedback and the dossier number into their fields.
#include <assistance/call_centre_texts.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  char session[256];
  char feedback[8];
  char dossier[kDossierChars + 1];
  if (ExtractElement(text.c_str(), "SessionId", session, sizeof session) && std::strlen(session) >= sizeof session)
    __builtin_trap();
  if (ExtractElement(text.c_str(), "Feedback", feedback, sizeof feedback) && std::strlen(feedback) >= sizeof feedback)
    __builtin_trap();
  if (ExtractElement(text.c_str(), "IdDossier", dossier, sizeof dossier) && std::strlen(dossier) > kDossierChars)
    __builtin_trap();
  (void)BuildPollingBody(session);
  return 0;
}
