// The texts of the call-centre exchange: the request header and request
// lines, the diagnosis and polling bodies, the element extraction that
// reads the call centre's answers, and the reading of its text messages.
// Plain functions over the caller's values; no state.
#pragma once

#include <assistance/fault_store.h>

#include <platform/types.h>

#include <string>
#include <vector>

inline constexpr char kFccpVersion[] = "1.7.8";
// The password of the call centre's Basic authorization when the registry
// holds none.
inline constexpr char kDefaultCallCentrePassword[] = "parsk";

// The nine header lines, each ended by CR LF but the last (the library
// ends the block).
struct RequestHeaderFields {
  std::string host;       // CCUrl
  std::string vin;
  std::string password;
  size_t bodyLength = 0;  // bytes
  std::string srcApp;
  std::string dstApp;
  SYSTEMTIME now{};       // UTC
};
std::string BuildRequestHeader(const RequestHeaderFields& fields);

// "<endpoint> HTTP/1.1" for a request or diagnosis report, "... HTTP/1.0"
// for a poll.
std::string BuildRequestLine(const char* endpoint, bool poll);

// Base64 (standard alphabet, "=" padding) of `text`.
std::string Base64Text(const std::string& text);

// `text` with & < > " ' as references; ordinary text comes back unchanged.
std::string XmlEscaped(const std::string& text);

// Two-letter code of a language identifier ("EN" for any not listed).
const char* RequestLanguageCode(WORD langId);

enum DiagKind : int { kDiagAssistanceRequest = 0, kDiagSolicited = 1 };

// What a diagnosis body reports besides the faults and phone numbers.
struct DiagBodyFields {
  std::string vin;
  SYSTEMTIME now{};  // UTC
  double latitude = 0;
  double longitude = 0;
  float altitude = 0;           // above sea level
  float altitudeEllipsoid = 0;
  int fixQuality = 0;
  SYSTEMTIME fixTime{};         // UTC of the last fix
  double odometerAtFix = -1;
  WORD langId = 0;
  double odometer = -1;
  double odometerAtActivation = -1;
};
std::string BuildDiagBody(DiagKind kind, const DiagBodyFields& fields, const std::string& driverPhone,
                          const std::string& fleetPhone, const std::vector<FaultRecord>& faults);
std::string BuildPollingBody(const std::string& sessionId);

// An odometer as the bodies carry it: truncated toward zero, -1 unknown.
int OdometerValue(double km);

// The value of element `name` in an answer: the first opening tag and the
// first closing tag anywhere in `text`, the span between them at most 259
// characters, the value the characters after the opening tag up to the
// next "<" or apostrophe, at least one. Written to `out` cut to size - 1.
bool ExtractElement(const char* text, const char* name, char* out, size_t size);

// A text message the call centre sent, as the program acts on it. The
// first test that applies decides.
enum class TextCommand {
  None,
  Eta,        // arrival time: etaText "hh:mm"
  Closed,     // dossier closed: dossier (may be absent)
  Dossier,    // dossier news: dossier, feedback field
  NoNumber,
  Activate,
  Deactivate,
  Diagnosis,
};
struct TextMessage {
  TextCommand command = TextCommand::None;
  std::string etaText;
  bool hasDossier = false;
  std::string dossier;   // at most 30 characters
  bool hasFeedback = false;
  std::string feedback;  // "OK", "UP" or another word
};
inline constexpr size_t kDossierChars = 30;
// A text message is read up to its first zero byte, at most this many.
inline constexpr size_t kTextMessageChars = 163;

// What `text` asks, given whether the service is on and a request runs.
TextMessage ReadTextMessage(const char* text, bool serviceOn, bool requestInProgress);
