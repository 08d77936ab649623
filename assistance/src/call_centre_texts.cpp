/*
 * Builds the texts sent to the call centre and reads those that come back. A request is assembled
 * from a request line, a header with basic authorisation and either a diagnosis body or a polling
 * body; ExtractElement then picks single values out of a reply, and ReadTextMessage turns a text
 * message into a command with its data. The functions keep no state between calls and work only on
 * their arguments. BuildDiagBody appends one element per fault record, and its dates share the
 * digit format of the fault file through FormatFaultTime.
 */
#include <assistance/call_centre_texts.h>

#include <platform/format.h>

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

std::string UtcDigits(const SYSTEMTIME& t) {
  char text[15];
  // Writes 14 digits and the terminator, which fill the 15 characters exactly: 5 March 2024,
  // 07:08:09 becomes 20240305070809.
  FormatFaultTime(t, text);
  return text;
}

// The fields of a text split at "!" (empty fields kept).
std::vector<std::string> BangFields(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t bang = text.find('!', start);
    // At the last field bang is npos, and the huge length makes substr run to the end of the text.
    // "A!!B" gives "A", "" and "B"; an empty text gives one empty field, so the result is never
    // empty.
    fields.push_back(text.substr(start, bang - start));
    if (bang == std::string::npos) return fields;
    start = bang + 1;
  }
}

bool Contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

std::string FaultElement(const FaultRecord& r) {
  // The temporary strings behind the c_str() pointers live until the end of the whole statement,
  // so they are still valid while the text is formatted.
  std::string s = hu::ms_format(
      "<di stillActive=\"%s\" timeAtLastOccurrence=\"%s\" occurrenceCount=\"%d\" ecuID=\"%d\" "
      "odometerAtLastOccurrence=\"%d\">\n",
      r.stillActive ? "1" : "0", UtcDigits(r.lastOccurrence).c_str(), static_cast<int>(r.occurrenceCounter), r.ecuId,
      OdometerValue(r.odometer));
  s += "<DTC>\n";
  s += hu::ms_format("<SPN>%d</SPN>\n<FMI>%d</FMI>\n<OC>%d</OC>\n<CM>%d</CM>\n", static_cast<int>(r.spn), r.fmi, r.oc,
                     r.cm);
  s += "</DTC>\n<VehicleParams>\n";
  // Names and units are paired with the values by index alone, so kVehicleParams and engineValues
  // must keep the same order.
  for (int i = 0; i < kEngineValueCount; ++i) {
    s += hu::ms_format("<VehicleParam Param=\"%s\" Unit=\"%s\">%g</VehicleParam>\n", kVehicleParams[i].name,
                       kVehicleParams[i].unit, r.engineValues[i]);
  }
  s += "</VehicleParams>\n</di>\n";
  return s;
}

}  // namespace

std::string BuildRequestHeader(const RequestHeaderFields& f) {
  const SYSTEMTIME& t = f.now;
  // The last field ends without a line break, so neither that break nor the blank line before the
  // body is part of the result. The VIN serves as user name, X-Vin and DeviceID alike. The time is
  // printed as given, without conversion.
  return hu::ms_format(
      "Host: %s\r\nAuthorization: Basic %s\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n"
      "X-SrcApp: %s\r\nX-DstApp: %s\r\nX-TimeStamp: %04d-%02d-%02d %02d:%02d:%02d\r\nX-Vin: %s\r\nDeviceID: %s",
      f.host.c_str(), Base64Text(hu::ms_format("%s:%s", f.vin.c_str(), f.password.c_str())).c_str(),
      static_cast<int>(f.bodyLength), f.srcApp.c_str(), f.dstApp.c_str(), t.wYear, t.wMonth, t.wDay, t.wHour,
      t.wMinute, t.wSecond, f.vin.c_str(), f.vin.c_str());
}

std::string BuildRequestLine(const char* endpoint, bool poll) {
  // The result has no method word: "/conv/conv.ccp" gives "/conv/conv.ccp HTTP/1.0" for a poll and
  // ends in HTTP/1.1 otherwise.
  return hu::ms_format(poll ? "%s HTTP/1.0" : "%s HTTP/1.1", endpoint);
}

std::string Base64Text(const std::string& text) {
  // Four characters for each started group of three bytes, plus one for the terminator that
  // EVP_EncodeBlock writes. Five bytes need 4 * 2 + 1 = 9.
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  // The returned length leaves out the terminator, so this cuts it off: 9 becomes 8 in the example
  // above. An empty text gives an empty result.
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::string XmlEscaped(const std::string& text) {
  std::string escaped;
  // Each input character is looked at once, so the ampersand of a replacement is not escaped
  // again. Both kinds of quote are replaced because the results are put inside quoted attributes.
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&apos;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

const char* RequestLanguageCode(WORD langId) {
  switch (langId) {
    case 1031: return "DE";
    case 1034: return "ES";
    case 1036: return "FR";
    case 1040: return "IT";
    case 1043: return "NL";
    case 1045: return "PL";
    // Both Portuguese ids share one code here, while LanguageCode, which names the language file,
    // keeps them apart.
    case 1046:
    case 2070: return "PT";
    default: return "EN";
  }
}

int OdometerValue(double km) {
  // NaN has to be caught first: its comparisons are all false, so the clamp would pass it on to
  // the cast.
  if (std::isnan(km)) return -1;
  // Converting a double outside the range of int is undefined, hence the clamp before the cast.
  // 12345.9 gives 12345, and infinity gives INT_MAX.
  return static_cast<int>(std::clamp(std::trunc(km), static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

std::string BuildDiagBody(DiagKind kind, const DiagBodyFields& f, const std::string& driverPhone,
                          const std::string& fleetPhone, const std::vector<FaultRecord>& faults) {
  std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";
  s += hu::ms_format("<FCCP ver=\"%s\" deviceId=\"%s\">\n", kFccpVersion, XmlEscaped(f.vin).c_str());
  s += "<diag-set>\n";
  // The kind changes nothing but this attribute; a kind other than the assistance request is sent
  // as solicited. The tag stays open until the phone numbers have been added.
  s += hu::ms_format("<diag eventType=\"%s\" gmt=\"%s\"",
                     kind == kDiagAssistanceRequest ? "AssistanceRequest" : "DiagSolicited", UtcDigits(f.now).c_str());
  s += hu::ms_format(
      " x=\"%g\" y=\"%g\" a=\"%g\" h=\"%g\" gps=\"%d\" timeAtGPSFix=\"%s\" odometerAtGPSFix=\"%d\" language=\"%s\" "
      "odometer=\"%d\" odometerAtServiceActivation=\"%d\"",
      f.latitude, f.longitude, static_cast<double>(f.altitude), static_cast<double>(f.altitudeEllipsoid), f.fixQuality,
      UtcDigits(f.fixTime).c_str(), OdometerValue(f.odometerAtFix), RequestLanguageCode(f.langId), OdometerValue(f.odometer),
      OdometerValue(f.odometerAtActivation));
  s += hu::ms_format(" driverPhoneNumber=\"%s\" fleetPhoneNumber=\"%s\"", XmlEscaped(driverPhone).c_str(),
                     XmlEscaped(fleetPhone).c_str());
  s += ">\n";
  // The elements follow the order of the vector, so the caller decides which fault comes first.
  for (const FaultRecord& r : faults) s += FaultElement(r);
  s += "</diag>\n</diag-set>\n</FCCP>\n";
  return s;
}

std::string BuildPollingBody(const std::string& sessionId) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<PollingRequest idRequest=\"1\">\n"
         "<GetObjectBySession sessionId=\"" +
         XmlEscaped(sessionId) + "\"/>\n</PollingRequest>";
}

bool ExtractElement(const char* text, const char* name, char* out, size_t size) {
  if (!text || !name || !out || size == 0) return false;
  const std::string open = std::string("<") + name + ">";
  const std::string close = std::string("</") + name + ">";
  const char* first = std::strstr(text, open.c_str());
  // This finds the first closing tag of the whole text, so one that stands before the opening tag
  // makes the call fail. The opening tag must match exactly, without attributes.
  const char* last = std::strstr(text, close.c_str());
  if (!first || !last || last < first) return false;
  const size_t span = static_cast<size_t>(last - first) + close.size();
  // The span covers both tags. With a four-letter name they take 6 + 7 = 13 characters, which
  // leaves 246 for the content.
  if (span > 259) return false;
  // The value: after the opening tag, up to the next "<" or apostrophe.
  const char* value = first + open.size();
  const size_t n = std::strcspn(value, "<'");
  if (n == 0) return false;
  // A value too long for the buffer is cut to size - 1 characters and still counts as found. On
  // every failure out stays untouched.
  const size_t kept = std::min(n, size - 1);
  std::memcpy(out, value, kept);
  out[kept] = '\0';
  return true;
}

TextMessage ReadTextMessage(const char* raw, bool serviceOn, bool requestInProgress) {
  TextMessage m;
  if (!raw) return m;
  // strnlen stops at kTextMessageChars, so a raw buffer that is filled to that length needs no
  // terminator.
  const std::string text(raw, strnlen(raw, kTextMessageChars));
  const std::vector<std::string> fields = BangFields(text);
  // The words are searched anywhere in the text, so the order of the tests decides when several
  // occur: ETA comes before CLOSED and DOSSIER, and those before the rest.
  if (Contains(text, "ETA") && serviceOn) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (fields.size() >= 3 && hu::ms_sscanf(fields[2].c_str(), "%04d%02d%02d%02d%02d%02d", &year, &month, &day, &hour,
                                            &minute, &second) == 6) {
      m.command = TextCommand::Eta;
      // The third field holds the date; 20240305143000 gives "14:30".
      m.etaText = hu::ms_format("%02d:%02d", hour, minute);
    }
    // A text with ETA ends here even when its date can't be read; it then carries no command and
    // isn't tried against the other words.
    return m;
  }
  if ((Contains(text, "CLOSED") || Contains(text, "DOSSIER")) && serviceOn) {
    m.command = Contains(text, "CLOSED") ? TextCommand::Closed : TextCommand::Dossier;
    if (fields.size() >= 2) {
      m.hasDossier = true;
      m.dossier = fields[1].substr(0, kDossierChars);
    }
    // Feedback belongs to DOSSIER alone. If CLOSED occurs as well, the command is Closed and a
    // third field is ignored.
    if (m.command == TextCommand::Dossier && fields.size() >= 3) {
      m.hasFeedback = true;
      m.feedback = fields[2];
    }
    return m;
  }
  // serviceOn gates each command: activation is taken only while the service is off, the others
  // only while it is on. A diagnosis is also refused while a request is in progress. A text that
  // fits none returns the default message.
  if (Contains(text, "NONUM") && serviceOn) {
    m.command = TextCommand::NoNumber;
  } else if (Contains(text, "ACTIVE_YES") && !serviceOn) {
    m.command = TextCommand::Activate;
  } else if (Contains(text, "ACTIVE_NO") && serviceOn) {
    m.command = TextCommand::Deactivate;
  } else if ((Contains(text, "GET_DIAG") || Contains(text, "GETDIAG")) && serviceOn && !requestInProgress) {
    m.command = TextCommand::Diagnosis;
  }
  return m;
}
