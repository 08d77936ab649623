// The modhost script language; see <modhost/script.h>.
#include <modhost/script.h>

#include <modules/working_hours.h>

#include <panelcore/driver_info.h>
#include <panelcore/model.h>

#include <platform/modules.h>
#include <platform/sim.h>
#include <platform/text.h>
#include <xaml/xr_test.h>

#include <algorithm>
#include <istream>
#include <ostream>
#include <sstream>

namespace modhost {

namespace {

// A command's words; a "quoted" word takes C escapes and keeps its blanks,
// and means its text wherever a word is read (quoted[i] says which were, for
// the payload of "inject", where "41" is text and 41 a byte).
// A '#' that begins a word starts a comment: one inside a word (the element
// path "grid/#2") or a quoted text is the word's own.
bool Split(const std::string& line, std::vector<std::string>& words, std::vector<bool>& quoted, std::string& error) {
  // Both vectors grow together, so quoted[i] belongs to words[i]. On failure they still hold the
  // words read before the open quote, and the caller must not execute them.
  words.clear();
  quoted.clear();
  size_t i = 0;
  while (i < line.size()) {
    // A carriage return counts as a blank, so scripts with CRLF line ends read the same as those
    // with LF.
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    std::string word;
    // A quote opens a text only at the start of a word. In name="A B" the quotes are ordinary
    // characters and the blank splits it in two, so a value with blanks needs the whole word
    // quoted: "name=A B".
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && i < line.size()) {
          const char e = line[i++];
          // An escape other than n, r or t stands for the character itself, which is how a quote
          // or a backslash gets into a text.
          c = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
        }
        word += c;
      }
      if (!closed) {
        error = "unterminated text";
        return false;
      }
      quoted.push_back(true);
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
      quoted.push_back(false);
    }
    // A closing quote ends the word without needing a blank after it: "ab"cd gives two words. An
    // empty quoted text is kept as an empty word.
    words.push_back(std::move(word));
  }
  return true;
}

// The whole text must be a number in the given base: "12x" and "" fail. The value may have been
// overwritten even when the result is false.
bool ParseNumber(const std::string& text, int base, long long& value) {
  if (text.empty()) return false;
  std::string digits = text;
  // The size check leaves a bare "0x" in place, which then fails because the x is left over after
  // the zero.
  if (base == 16 && digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits = digits.substr(2);
  }
  char* end = nullptr;
  value = std::strtoll(digits.c_str(), &end, base);
  return !digits.empty() && end != nullptr && *end == '\0';
}

// The first call measures and the second fills. The length is passed explicitly, so no terminator
// is counted, and an empty input gives an empty result.
std::wstring Wide(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// Like Wide, but it reads the bytes in the process's ANSI code page.
std::wstring FromAnsi(const std::string& text) {
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// Windows-1252 bytes of a channel text.
std::vector<uint8_t> Narrow(const std::string& utf8) {
  // The text goes through UTF-16, because Windows converts between two byte encodings only by way
  // of it. The target is CP_ACP: where that is 1252, the two UTF-8 bytes of "é" become the single
  // byte E9.
  const std::wstring wide = Wide(utf8);
  std::vector<uint8_t> out;
  if (wide.empty()) return out;
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  out.resize(static_cast<size_t>(n > 0 ? n : 0));
  if (n > 0) {
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), reinterpret_cast<char*>(out.data()), n,
                        nullptr, nullptr);
  }
  return out;
}

// The model's getters a script may read, as text.
bool ModelValue(const std::string& getter, std::string& value) {
  // Names are matched exactly, case included. An unknown name returns false and leaves value as it
  // was, which the "model" command turns into an error.
  MMI::Model* m = MMI::Model::getInstance();
  using IntGetter = int (MMI::Model::*)();
  // Member pointers must match the getter's return type and signature, so this table takes only
  // plain int getters. A new one needs just a line here.
  static const std::pair<const char*, IntGetter> ints[] = {
      {"GetCMuxStatus", &MMI::Model::GetCMuxStatus},
      {"GetSpeed", &MMI::Model::GetSpeed},
      {"GetNoInputs", &MMI::Model::GetNoInputs},
      {"getNumberOfUnreadWarnings", &MMI::Model::getNumberOfUnreadWarnings},
      {"getUnreadMsg", &MMI::Model::getUnreadMsg},
      {"getSendingMsg", &MMI::Model::getSendingMsg},
      {"getUnreadJob", &MMI::Model::getUnreadJob},
      {"getGPRSStatus", &MMI::Model::getGPRSStatus},
      {"GetMMIUpdateProgress", &MMI::Model::GetMMIUpdateProgress},
      {"GetSKXUpdateProgress", &MMI::Model::GetSKXUpdateProgress},
      {"getOdoMeter", &MMI::Model::getOdoMeter},
      {"getFuelUsed", &MMI::Model::getFuelUsed},
      {"getSwitch", &MMI::Model::getSwitch},
      {"getJobDelete", &MMI::Model::getJobDelete},
      {"GetTrailerCount", &MMI::Model::GetTrailerCount},
      {"getTotalNumExceed", &MMI::Model::getTotalNumExceed},
  };
  for (const auto& [name, get] : ints) {
    if (getter == name) {
      value = std::to_string((m->*get)());
      return true;
    }
  }
  using TextGetter = std::wstring (MMI::Model::*)();
  static const std::pair<const char*, TextGetter> texts[] = {
      {"GetGPSTime", &MMI::Model::GetGPSTime},       {"GetGPSLat", &MMI::Model::GetGPSLat},
      {"GetGPSLon", &MMI::Model::GetGPSLon},         {"GetGPSAlt", &MMI::Model::GetGPSAlt},
      {"GetGPSSpeed", &MMI::Model::GetGPSSpeed},     {"GetGPSCourse", &MMI::Model::GetGPSCourse},
      {"GetGPSQuality", &MMI::Model::GetGPSQuality}, {"getLanguageCode", &MMI::Model::getLanguageCode},
  };
  for (const auto& [name, get] : texts) {
    if (getter == name) {
      // Texts are logged in quoted form, unlike the numbers.
      value = hu::JournalQuoted((m->*get)());
      return true;
    }
  }
  // These getters are converted one by one instead of through the int table.
  if (getter == "GetApplications") {
    value = std::to_string(m->GetApplications());
    return true;
  }
  if (getter == "GetGPSStatus") {
    value = std::to_string(static_cast<int>(m->GetGPSStatus()));
    return true;
  }
  if (getter == "GetActiveModuleID") {
    value = std::to_string(m->GetActiveModuleID());
    return true;
  }
  return false;
}

// A DriverInfo field by name: read as text, or written from text.
bool DriverField(MMI::DriverInfo& d, const std::string& field, const std::string* write, std::string& value) {
  // A null write means read only. With a write, value is filled from the field afterwards, so it
  // shows what was stored. An unknown field and a malformed number both return false, and the
  // caller reports them alike.
  struct IntField {
    const char* name;
    int MMI::DriverInfo::*member;
  };
  static const IntField ints[] = {
      {"seatFlag", &MMI::DriverInfo::seatFlag},         {"loginStatus", &MMI::DriverInfo::loginStatus},
      {"loginValue", &MMI::DriverInfo::loginValue},     {"selectedActivity", &MMI::DriverInfo::selectedActivity},
      {"activity", &MMI::DriverInfo::activity},         {"subactivity", &MMI::DriverInfo::subactivity},
      {"exceededCount", &MMI::DriverInfo::exceededCount},
  };
  for (const IntField& f : ints) {
    if (field != f.name) continue;
    if (write) {
      long long v = 0;
      // The number is parsed before the field is touched, so a bad one leaves the driver
      // unchanged.
      if (!ParseNumber(*write, 10, v)) return false;
      d.*f.member = static_cast<int>(v);
    }
    value = std::to_string(d.*f.member);
    return true;
  }
  struct TextField {
    const char* name;
    std::string MMI::DriverInfo::*member;
  };
  static const TextField texts[] = {{"name", &MMI::DriverInfo::name},
                                    {"pendingName", &MMI::DriverInfo::pendingName},
                                    {"activityText", &MMI::DriverInfo::activityText}};
  for (const TextField& f : texts) {
    if (field != f.name) continue;
    if (write) d.*f.member = *write;
    // The stored bytes are widened as ANSI text, since JournalQuoted is given wide text here as it
    // is for the model's getters.
    value = hu::JournalQuoted(FromAnsi(d.*f.member));
    return true;
  }
  // The working-hours fields and flags by their names ("dayDrive", "extendedDrive").
  working_hours::Field hours{};
  // The fixed tables above are searched first, so a name found there does not reach the
  // working-hours lookup.
  if (working_hours::FindField(field, hours)) {
    long long v = 0;
    if (write && !ParseNumber(*write, 10, v)) return false;
    if (write) working_hours::Value(d, hours) = static_cast<int>(v);
    value = std::to_string(working_hours::Value(d, hours));
    return true;
  }
  working_hours::Flag flag{};
  if (working_hours::FindFlag(field, flag)) {
    long long v = 0;
    if (write && !ParseNumber(*write, 10, v)) return false;
    // Any nonzero number sets the flag, and it reads back as 1: writing 5 gives 1.
    if (write) working_hours::Value(d, flag) = v != 0;
    value = std::to_string(working_hours::Value(d, flag) ? 1 : 0);
    return true;
  }
  // hoursValuesA[n], hoursValuesB[n]
  int index = -1;
  char which = 0;
  // sscanf counts only the conversions, so it returns 2 even if the closing bracket is absent; the
  // check on the last character catches that. "hoursValuesA[3]" gives which 'A' and index 3.
  if (std::sscanf(field.c_str(), "hoursValues%c[%d]", &which, &index) == 2 && field.back() == ']') {
    int* values = which == 'A' ? d.hoursValuesA : which == 'B' ? d.hoursValuesB : nullptr;
    const int count = which == 'A' ? MMI::DriverInfo::kHoursValuesA : MMI::DriverInfo::kHoursValuesB;
    // A letter other than A or B leaves values null and is refused here, before the count chosen
    // for it can matter.
    if (values == nullptr || index < 0 || index >= count) return false;
    if (write) {
      long long v = 0;
      if (!ParseNumber(*write, 10, v)) return false;
      values[index] = static_cast<int>(v);
    }
    value = std::to_string(values[index]);
    return true;
  }
  return false;
}

// Runs one script against a host: Run reads and splits the lines, Execute carries out one command,
// and Flush moves what the host logged to the output. The host and both streams are held by
// reference and must outlive the runner. The only state kept between commands is front_.
class Runner {
 public:
  Runner(ModuleHost& host, std::ostream& out, std::ostream& err) : host_(host), out_(out), err_(err) {}

  // Returns 0 when the whole script ran and 1 at the first failing line; the lines after it are
  // not read. Blank and comment lines are counted too, so the number reported is the one an editor
  // shows.
  int Run(std::istream& in) {
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      std::string error;
      std::vector<std::string> words;
      std::vector<bool> quoted;
      bool ok = Split(line, words, quoted, error);
      // Execute reads w[0] unconditionally, so a line without words must not reach it.
      if (ok && !words.empty()) ok = Execute(words, quoted, error);
      // Flushing before the error check puts out what a failing command had already logged, ahead
      // of its error message.
      Flush();
      if (!ok) {
        err_ << "modhost: line " << number << ": " << error << "\n";
        return 1;
      }
    }
    // Picks up what was logged after the last line's flush, or before a script with no lines at
    // all.
    Flush();
    return 0;
  }

 private:
  void Flush() {
    for (const std::string& l : host_.Log().Take()) out_ << l << "\n";
    out_.flush();
  }

  // The page a command drives: the module last brought forward, else the
  // one loaded last.
  std::string Page() const { return hu::WideToUtf8(front_); }

  bool Execute(const std::vector<std::string>& w, const std::vector<bool>& quoted, std::string& error) {
    const std::string& verb = w[0];
    const size_t n = w.size();
    // Scratch numbers that the conditions below fill while matching. Each branch tests the verb
    // together with its argument count and number format, so a malformed command falls through to
    // the end: "tick -1" is reported as an unknown command, not as a bad number.
    long long a = 0, b = 0, c = 0;
    if (verb == "clock" && n >= 2) {
      std::string text = w[1];
      // The words are joined again with single blanks, so a time written as date and clock needs
      // no quotes.
      for (size_t i = 2; i < n; ++i) text += " " + w[i];
      auto utc = ParseUtc(text);
      if (!utc) return Fail(error, "bad UTC: " + text);
      host_.SetUtc(*utc);
      return true;
    }
    // The status is read as hexadecimal: "status 10" sets 16.
    if (verb == "status" && n == 2 && ParseNumber(w[1], 16, a)) {
      host_.SetCMuxStatus(static_cast<int>(a));
      return true;
    }
    if (verb == "load" && n >= 2) {
      unsigned mask = 0;
      bool noDriving = false;
      // Options are checked before anything is loaded, so a bad one leaves the host as it was. The
      // mask is hexadecimal: mask=1F is 31. A mask that does not parse ends up as a bad option
      // too.
      for (size_t i = 2; i < n; ++i) {
        if (w[i].rfind("mask=", 0) == 0 && ParseNumber(w[i].substr(5), 16, a)) {
          mask = static_cast<unsigned>(a);
        } else if (w[i] == "nodriving") {
          noDriving = true;
        } else {
          return Fail(error, "bad load option " + w[i]);
        }
      }
      const std::wstring name = Wide(w[1]);
      if (!host_.Load(name, mask, noDriving)) return Fail(error, host_.Error());
      // Set only after a successful load, so a failed one does not redirect later page commands.
      front_ = name;
      return true;
    }
    // The module is given in decimal and the state in hexadecimal, as it is a set of bits.
    if (verb == "state" && (n == 3 || (n == 4 && w[3] == "post")) && ParseNumber(w[1], 10, a) &&
        ParseNumber(w[2], 16, b)) {
      const auto id = static_cast<MMI::ModuleID>(a);
      if (!host_.Find(id)) return Fail(error, "module " + w[1] + " is not loaded");
      host_.State(id, static_cast<MMI::STATE>(b), n == 4);
      // Only a state with the show bit changes the page being driven; hiding a module leaves
      // front_ naming it.
      if (b & MMI::STATE_SHOW) front_ = host_.Find(id)->name;
      return true;
    }
    // tick <n> [<period ms>]: the period defaults to a second.
    if (verb == "tick" && (n == 2 || n == 3) && ParseNumber(w[1], 10, a) && a >= 0 &&
        (n == 2 || (ParseNumber(w[2], 10, b) && b > 0))) {
      host_.Tick(static_cast<int>(a), n == 3 ? static_cast<DWORD>(b) : 1000);
      return true;
    }
    if (verb == "peer" && n == 3 && ParseNumber(w[1], 10, a) && (w[2] == "open" || w[2] == "silent")) {
      host_.Peer().SetSilent(static_cast<int>(a), w[2] == "silent");
      return true;
    }
    if (verb == "relay" && n == 2 && (w[1] == "on" || w[1] == "off")) {
      host_.SetRelay(w[1] == "on");
      return true;
    }
    // The channel is decimal and limited to 0 to 16, while the second number is hexadecimal. The
    // payload may be empty.
    if (verb == "inject" && n >= 3 && ParseNumber(w[1], 10, a) && a >= 0 && a <= 16 && ParseNumber(w[2], 16, b)) {
      std::vector<uint8_t> payload;
      for (size_t i = 3; i < n; ++i) {
        if (quoted[i]) {
          const auto bytes = Narrow(w[i]);
          // Quoted words and bytes can be mixed and are appended in order: "41" followed by a bare
          // 41 gives the bytes 34 31 41.
          payload.insert(payload.end(), bytes.begin(), bytes.end());
        } else if (w[i].size() == 2 && ParseNumber(w[i], 16, c)) {
          payload.push_back(static_cast<uint8_t>(c));
        } else {
          return Fail(error, "bad payload byte " + w[i]);
        }
      }
      host_.Inject(static_cast<int>(a), static_cast<uint16_t>(b), payload);
      return true;
    }
    if (verb == "click" && n >= 2) {
      const std::string rest = Rest(w, 1);
      const std::string answer = hu::xaml::Command("click " + rest + Host(rest));
      // The host is settled before the answer is judged, so this happens for a failed click as
      // well.
      host_.Settle();
      if (answer.rfind("OK", 0) != 0) return Fail(error, answer);
      return true;
    }
    // The message number is decimal, but its parameter is hexadecimal.
    if (verb == "post" && n == 4 && ParseNumber(w[1], 10, a) && ParseNumber(w[2], 10, b) &&
        ParseNumber(w[3], 16, c)) {
      const auto id = static_cast<MMI::ModuleID>(a);
      if (!host_.ViewWindow(id)) return Fail(error, "module " + w[1] + " has no view");
      host_.Post(id, static_cast<UINT>(b), static_cast<WPARAM>(c));
      return true;
    }
    if (verb == "get" && n >= 3) {
      const std::string& element = w[1];
      const std::string rest = Rest(w, 3);
      // Only the words after the property are searched for "host=", so a script naming another
      // page must put it there.
      const std::string answer = hu::xaml::Command("get " + element + " " + w[2] + (rest.empty() ? "" : " " + rest) +
                                                   Host(rest));
      std::string value = "<missing>";
      // A bare "OK" is a property that exists but is empty; "OK abc" gives "abc". Any other answer
      // is logged as "<missing>" and the command still succeeds, so a script can record that an
      // element is absent.
      if (answer == "OK") value.clear();
      if (answer.rfind("OK ", 0) == 0) value = answer.substr(3);
      host_.Log().Add("get " + element + "." + w[2] + "=" + value);
      return true;
    }
    if (verb == "model" && n == 2) {
      std::string value;
      if (!ModelValue(w[1], value)) return Fail(error, "unknown getter " + w[1]);
      host_.Log().Add("model " + w[1] + "=" + value);
      return true;
    }
    if (verb == "driver" && n == 3 && ParseNumber(w[1], 10, a)) {
      MMI::DriverInfo* driver = MMI::Model::getInstance()->getDriverInfo(static_cast<unsigned>(a));
      if (!driver) return Fail(error, "no driver " + w[1]);
      // The first '=' separates field and value, so "name=a=b" writes "a=b". "name=" writes an
      // empty text, while a numeric field refuses an empty value. Without '=' the field is only
      // read.
      const size_t eq = w[2].find('=');
      const std::string field = w[2].substr(0, eq);
      const std::string written = eq == std::string::npos ? "" : w[2].substr(eq + 1);
      std::string value;
      if (!DriverField(*driver, field, eq == std::string::npos ? nullptr : &written, value)) {
        return Fail(error, "bad driver field " + w[2]);
      }
      // A write announces the change and logs nothing itself; a read logs the value and announces
      // nothing.
      if (eq != std::string::npos) {
        // As the login module announces its change, on the host's thread.
        host_.RunOnHostThread([&] { driver->Update(1); });
        host_.Settle();
      } else {
        host_.Log().Add("driver " + w[1] + " " + field + "=" + value);
      }
      return true;
    }
    if (verb == "call" && n == 4 && w[1] == "AddWarning" && ParseNumber(w[2], 10, a)) {
      LoadedModule* warnings = host_.Find(MMI::WARNINGSID);
      if (!warnings) return Fail(error, "Warnings is not loaded");
      // The function is looked up by name in the loaded module, so the PFN_AddWarning type must
      // match what the module exports.
      auto add = reinterpret_cast<PFN_AddWarning>(GetProcAddressW(warnings->library, L"AddWarning"));
      if (!add) return Fail(error, "Warnings exports no AddWarning");
      const std::wstring text = Wide(w[3]);
      // The lambda refers to locals of this block, so the call has to be finished before the block
      // is left.
      host_.RunOnHostThread([&] { add(static_cast<MMI::ModuleID>(a), text); });
      host_.Settle();
      return true;
    }
    if (verb == "render" && n == 2) {
      // The empty path makes Host add the current page whenever there is one; the picture's file
      // name is not searched for a host of its own.
      const std::string answer = hu::xaml::Command("render " + w[1] + Host(""));
      if (answer.rfind("OK", 0) != 0) return Fail(error, answer);
      return true;
    }
    if (verb == "dump" && n <= 2) {
      const std::string path = n == 2 ? w[1] : "LayoutRoot";
      const std::string answer = hu::xaml::Command("dump " + path + Host(path));
      if (answer.rfind("OK", 0) != 0) return Fail(error, answer);
      // Skips "OK" and the separator after it. The minimum matters for a bare "OK": it is two
      // characters long, and substr(3) would throw.
      std::istringstream lines(answer.substr(std::min(answer.size(), size_t{3})));
      for (std::string line; std::getline(lines, line);) host_.Log().Add("dump " + line);
      return true;
    }
    if (verb == "close" && n == 1) {
      if (!host_.Close()) return Fail(error, "a module did not close");
      return true;
    }
    // Also reached by known verbs with wrong arguments. The dots show that arguments were given
    // without repeating them.
    return Fail(error, "unknown command: " + w[0] + (n > 1 ? " ..." : ""));
  }

  // Joins the words from the given index on with single blanks; an index past the end gives an
  // empty string. Quotes are not restored, so the driver sees only the text itself.
  static std::string Rest(const std::vector<std::string>& w, size_t from) {
    std::string rest;
    for (size_t i = from; i < w.size(); ++i) {
      if (!rest.empty()) rest.push_back(' ');
      rest.append(w[i]);
    }
    return rest;
  }

  // " host=<page>" unless the path names its host itself.
  std::string Host(const std::string& path) const {
    // With no page loaded or shown yet, nothing is added. The result starts with a blank so that
    // it can be appended straight to a command.
    if (path.find("host=") != std::string::npos || front_.empty()) return "";
    return " host=" + Page();
  }

  // Returns false so that a command can record its error and leave in one statement.
  static bool Fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
  }

  ModuleHost& host_;
  std::ostream& out_;
  std::ostream& err_;
  // Name of the module that page commands address by default; empty until the first load or show.
  // Both overwrite it, so the latest one counts.
  std::wstring front_;
};

}  // namespace

int RunScript(ModuleHost& host, std::istream& in, std::ostream& out, std::ostream& err) {
  // Each call makes a new runner, so front_ starts empty even if the host still has modules from
  // an earlier script: page commands have no default page until this script loads or shows one.
  return Runner(host, out, err).Run(in);
}

}  // namespace modhost
