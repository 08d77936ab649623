// Common ground of the workflow module tests: the Workflow plug-in loaded
// on the harness with the unit's channel bits 0x40 and 0x4000, the unit as
// the peer on channels 6 and 14 serving a small download of forms and one
// reply, and builders of the unit's job messages.
#pragma once

#include "macro_fixture.h"

#include <modhost/script.h>
#include <workflow/macro_store.h>

#include <platform/format.h>
#include <xaml/xr_test.h>

#include <sstream>

namespace workflowtest {

using macrotest::Bytes;
using macrotest::Cat;
using macrotest::Le;
using macrotest::Text;

constexpr uint32_t kNoon = 694267200;  // 2024-01-01 12:00:00 UTC in seconds since 2002
constexpr uint64_t kBase = MMI::MacroDefinitionStore::kBaseTicks;
constexpr uint64_t kSecond = 10000000ULL;

// "!B" with the attributes and application bytes given.
inline Bytes Form(uint8_t number, uint8_t version, uint8_t attributes, const Bytes& applications,
                  const Bytes& entries) {
  return Cat({{number, version, attributes, static_cast<uint8_t>(applications.size())}, applications,
              Le(static_cast<int64_t>(entries.size()), 2), entries});
}

// A zero-delimited text field.
inline Bytes TextEntry(uint8_t id) { return {id, 2, 0x40, 0, 0, 0, 40}; }

// A job message: id, status byte, form, time, title and the value block.
inline Bytes Job(uint32_t id, uint8_t status, uint8_t number, uint8_t version, uint32_t time, const std::string& title,
                 const Bytes& values = {}) {
  return Cat({Le(id, 4), {status, 0, number, version}, Le(time, 4), Text(title), {0}, values});
}

// A text value of a field.
inline Bytes TextValue(uint8_t id, const std::string& text) { return Cat({{id}, Text(text), {0}}); }

// A status message: id, status byte, time and an optional title.
inline Bytes Status(uint32_t id, uint8_t status, uint32_t time, const std::string& title = "") {
  Bytes out = Cat({Le(id, 4), {status}, Le(time, 4)});
  if (!title.empty()) out = Cat({out, Text(title), {0}});
  return out;
}

// The transcript line of a message the module sends on channel 6.
inline std::string Sent6(uint16_t cmd, const Bytes& payload = {}) {
  std::string line = hu::ms_format("send ch=6 cmd=%04X len=%d data=", cmd, static_cast<int>(payload.size()));
  for (size_t i = 0; i < payload.size(); ++i) line += hu::ms_format(i ? " %02x" : "%02x", payload[i]);
  return line;
}

inline const std::string kPopup =
    "popup module=12 category=%d priority=0 window=view icon=\"\\\\popupWorkflow.png\" title=\"Workflow\" "
    "text=\"%s\" buttons=%d values=%x,0,0 countdown=%d urgent=0";
inline std::string Popup(int category, const std::string& text, int countdown = 5, int buttons = 0,
                         unsigned value = 0) {
  return hu::ms_format(kPopup.c_str(), category, text.c_str(), buttons, value, countdown);
}

class WorkflowTest : public ::testing::Test {
 protected:
  // The forms of the download: 1.1 with every list field, 2.1 without the
  // workflow's attributes, 3.1 with a time-of-day field; the reply 0x81.1.
  static constexpr uint8_t kFull = 1, kPlain = 2, kTimeOfDay = 3;

  void SetUp() override {
    unsetenv("HEADUNIT_ROOT");
    host_ = std::make_unique<modhost::ModuleHost>();
    ASSERT_TRUE(host_->Error().empty()) << host_->Error();
    host_->SetRelay(false);
    model_ = MMI::Model::getInstance();
  }
  void TearDown() override { host_.reset(); }

  std::vector<std::string> Run(const std::string& script) {
    std::istringstream in(script);
    std::ostringstream out, err;
    EXPECT_EQ(modhost::RunScript(*host_, in, out, err), 0) << err.str();
    std::vector<std::string> lines;
    std::istringstream text(out.str());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    pending_.insert(pending_.end(), lines.begin(), lines.end());
    return lines;
  }
  // Transcript lines since the last call, those of scripts included.
  std::vector<std::string> Take() {
    std::vector<std::string> lines = std::move(pending_);
    pending_.clear();
    for (std::string& line : host_->Log().Take()) lines.push_back(std::move(line));
    return lines;
  }
  std::vector<std::string> Sends6() {
    std::vector<std::string> sends;
    for (std::string& line : Take())
      if (line.rfind("send ch=6 ", 0) == 0) sends.push_back(std::move(line));
    return sends;
  }
  std::vector<std::string> Popups() {
    std::vector<std::string> popups;
    for (std::string& line : Take())
      if (line.rfind("popup ", 0) == 0) popups.push_back(std::move(line));
    return popups;
  }
  void Tick(int n = 1) { host_->Tick(n); }
  void Inject6(uint16_t cmd, const Bytes& payload) { host_->Inject(6, cmd, payload); }
  void Inject14(uint16_t cmd, const Bytes& payload) { host_->Inject(14, cmd, payload); }

  static std::string Xaml(const std::string& command) { return hu::xaml::Command(command + " host=Workflow"); }
  static std::string Get(const std::string& element, const std::string& property) {
    const std::string answer = Xaml("get " + element + " " + property);
    return answer.rfind("OK ", 0) == 0 ? answer.substr(3) : (answer == "OK" ? "" : answer);
  }
  static bool Shown(const std::string& element) { return Get(element, "Visibility") == "Visible"; }
  static bool Transparent(const std::string& element) { return Get(element, "Opacity") == "0"; }
  void Click(const std::string& element) { Run("click " + element + "\n"); }

  bool Logged(const std::string& part) const {
    std::ifstream in(host_->Root() / "user/DUNVEL/Logs/LogFile.txt");
    for (std::string line; std::getline(in, line);)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  uint8_t UserLanguage() {
    const auto languages = MMI::MacroDefinitionStore::readLanguageList(model_->GetCustomerFilePath() +
                                                                       L"MacroLanguages.txt");
    auto it = std::find(languages.begin(), languages.end(), model_->getLanguageCode());
    return static_cast<uint8_t>(it == languages.end() ? 0 : it - languages.begin());
  }

  // Loads the module with both channels open; the store is not complete.
  void Load() {
    Run("status 4040\nload Workflow\n");
    Tick(2);  // the opens are answered; the store asks for its list
  }

  // The unit serves the whole download; then the module asks for the job
  // list at its next tick.
  void Download() {
    const uint8_t language = UserLanguage();
    // form 1: 1 date and time, 2 and 3 lines, 4 position, 5 name.
    const Bytes full = Form(kFull, 1, 12, {0, 1, 2, 3, 4, 5},
                            Cat({macrotest::WideEntry(1, 6, 5, 0, 0x7FFFFFFF, 0), TextEntry(2), TextEntry(3),
                                 TextEntry(4), TextEntry(5)}));
    const Bytes plain = Form(kPlain, 1, 0x5A, {0, 1, 2}, Cat({TextEntry(2)}));
    const Bytes timeOfDay = Form(kTimeOfDay, 1, 12, {0, 1, 2},
                                 Cat({macrotest::WideEntry(1, 5, 3, 0, 86399, 0), TextEntry(2)}));
    // 0x81 "OK": field 1, a number with two decimals; 0x82 and 0x83 carry
    // the picture number 7 in their application entry 1.
    const Bytes ok = Form(0x81, 1, 12, {0, 7}, macrotest::WideEntry(1, 1, 4, 0, 99999, 2));
    // 0x82 "Arrived": a number without a position, a date (format 1), a
    // time (format 5, past the list), a date and time (format 3), a choice
    // with impossible limits, a required text, digits, a field only shown
    // and one not shown.
    const Bytes arrived =
        Form(0x82, 1, 12, {0, 7},
             Cat({macrotest::WideEntry(1, 1, 4, 0, 99999, 2), macrotest::WideEntry(2, 4, 2, 0, 0, 1),
                  macrotest::WideEntry(3, 5, 3, 0, 0, 5), macrotest::WideEntry(4, 6, 5, 0, 0, 3),
                  macrotest::SmallEntry(5, 8, 1, 0, 50), Bytes{6, 2, 0x40, 0x10, 0, 0, 20},
                  macrotest::SmallEntry(7, 3, 0, 0, 10), macrotest::WideEntry(8, 1, 4, 0, 100, 0, 0x08),
                  macrotest::WideEntry(9, 1, 4, 0, 100, 0, 0x0C)}));
    // 0x83 "Left": a number, a choice of two of ten texts (from the third),
    // a check field and a text of at most 20 characters.
    const Bytes left = Form(0x83, 1, 12, {0, 7},
                            Cat({macrotest::WideEntry(1, 1, 4, 0, 99999, 2), macrotest::SmallEntry(2, 8, 1, 3, 2),
                                 macrotest::SmallEntry(3, 10, 1, 0, 1), macrotest::SmallEntry(4, 2, 0, 0, 20)}));
    Inject14(0x4121, {kFull, 1, kPlain, 1, kTimeOfDay, 1, 0x81, 1, 0x82, 1, 0x83, 1});
    for (const Bytes& definition : {full, plain, timeOfDay, ok, arrived, left}) Inject14(0x4221, definition);
    const struct {
      uint8_t number;
      const char* name;
    } texts[] = {{kFull, "Delivery"}, {kPlain, "Pickup"}, {kTimeOfDay, "Service"},
                 {0x81, "OK"},        {0x82, "Arrived"},  {0x83, "Left"}};
    for (const auto& t : texts) {
      Inject14(0x4421, {t.number, 1, 1, language});
      if (t.number == 0x82) {
        std::string choices;
        for (int i = 0; i < 10; ++i) choices += std::string(i ? 1 : 0, '\0') + static_cast<char>('A' + i);
        std::vector<Bytes> positions;
        for (uint8_t id = 2; id <= 9; ++id) positions.push_back({id, static_cast<uint8_t>(id - 1), 4, 8});
        Inject14(0x4521, macrotest::TextDefinition(t.number, 1, 1, language, t.name,
                                                   "Date:\t\rTime:\t\rWhen:\t\rWhy:\t\rNote:\t\rCode:\t\r"
                                                   "Shown:\t\rHidden:\t",
                                                   choices, positions));
        continue;
      }
      if (t.number == 0x83) {
        std::string choices;
        for (int i = 0; i < 10; ++i) choices += std::string(1, static_cast<char>('A' + i)) + "\t" +
                                                std::to_string(10 + i) + std::string(1, '\0');
        Inject14(0x4521, macrotest::TextDefinition(t.number, 1, 1, language, t.name,
                                                   "Amount:\t\rReason:\t\rDone:\t\rNote:\t", choices,
                                                   {{1, 1, 10, 8}, {2, 2, 10, 10}, {3, 3, 10, 3}, {4, 4, 10, 20}}));
        continue;
      }
      Inject14(0x4521, macrotest::TextDefinition(t.number, 1, 1, language, t.name, "Line\tvalue", "",
                                                 {{1, 1, 6, 10}}));
    }
    // Form 1 has the one reply 0x81; form 3 three, of which 0x84 is not held.
    Inject14(0x4721, {0x81, kFull, 1, 0x82, kTimeOfDay, 1, 0x83, kTimeOfDay, 1, 0x84, kTimeOfDay, 1});
    Inject14(0x4821, {0x81, kFull, 1, 1, 1, 1, 1, 1});
    for (uint8_t reply : {0x82, 0x83, 0x84}) Inject14(0x4821, {reply, kTimeOfDay, 1, 1, 1, 0});
    Take();
  }

  // Downloaded, the list asked for and answered with the jobs given (each
  // fetched with its "!C"); the page then shows the list.
  void Synchronise(const std::vector<std::pair<uint32_t, Bytes>>& jobs = {}) {
    Load();
    Download();
    Tick(1);
    ASSERT_EQ(Sends6(), std::vector<std::string>{Sent6(0x413F)});
    Bytes list;
    for (const auto& [id, message] : jobs) list = Cat({list, Le(id, 4), {message[4]}});
    if (jobs.empty()) {
      Inject6(0x4021, {0});
    } else {
      Inject6(0x4121, list);
      for (const auto& job : jobs) Inject6(0x4321, job.second);
    }
    Take();
  }

  std::unique_ptr<modhost::ModuleHost> host_;
  MMI::Model* model_ = nullptr;
  std::vector<std::string> pending_;
};

}  // namespace workflowtest
