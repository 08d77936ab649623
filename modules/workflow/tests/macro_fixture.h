// Common ground of the macro store tests: a harness host on a fresh device
// root whose scripted unit answers channel 14, the store opened on it with
// the unit's channel-14 bit set, and builders of the unit's messages.
#pragma once

#include <modhost/module_host.h>
#include <workflow/macro_store.h>

#include <panelcore/model.h>
#include <panelcore/settings_list.h>
#include <platform/format.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace macrotest {

using Bytes = std::vector<uint8_t>;

constexpr int kChannel = 14;

inline Bytes Le(int64_t value, int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A field entry of a number, date or time type (minimum, maximum, decimals).
inline Bytes WideEntry(uint8_t id, uint8_t type, uint8_t valueLength, int32_t minimum, int32_t maximum,
                       uint8_t decimals, uint8_t flags = 0, uint8_t defaultSource = 0) {
  return Cat({{id, type, static_cast<uint8_t>(0xB0 | valueLength), flags, defaultSource}, Le(minimum, 4),
              Le(maximum, 4), {decimals}});
}

// A field entry with one-byte limits (types 2, 3, 8, 9, 10).
inline Bytes SmallEntry(uint8_t id, uint8_t type, uint8_t valueLength, uint8_t minimum, uint8_t maximum,
                        uint8_t defaultSource = 0) {
  return {id, type, static_cast<uint8_t>(0x40 | valueLength), 0, defaultSource, minimum, maximum};
}

// "!B": number, version, attributes, applications, the field entries.
inline Bytes FieldDefinition(uint8_t number, uint8_t version, const Bytes& entries, const Bytes& applications = {}) {
  return Cat({{number, version, 0x5A, static_cast<uint8_t>(applications.size())}, applications,
              Le(static_cast<int64_t>(entries.size()), 2), entries});
}

// "!E": name, static text, field texts and positions {id, line + 1, column + 1, width}.
inline Bytes TextDefinition(uint8_t number, uint8_t version, uint8_t textVersion, uint8_t language,
                            const std::string& name, const std::string& staticText, const std::string& fieldTexts,
                            const std::vector<Bytes>& positions = {}) {
  Bytes out = Cat({{number, version, textVersion, language}, Text(name), {0},
                   Le(static_cast<int64_t>(staticText.size()), 2), Text(staticText),
                   Le(static_cast<int64_t>(fieldTexts.size()), 2), Text(fieldTexts),
                   {static_cast<uint8_t>(positions.size())}});
  for (const Bytes& position : positions) out.insert(out.end(), position.begin(), position.end());
  return out;
}

// The transcript line of a message the store sends.
inline std::string Sent(uint16_t cmd, const Bytes& payload = {}) {
  std::string line = hu::ms_format("send ch=14 cmd=%04X len=%d data=", cmd, static_cast<int>(payload.size()));
  for (size_t i = 0; i < payload.size(); ++i) line += hu::ms_format(i ? " %02x" : "%02x", payload[i]);
  return line;
}

class MacroStoreTest : public ::testing::Test {
 protected:
  static constexpr const wchar_t* kCustomerFolder = L"\\user\\DUNVEL\\Customer\\";

  void SetUp() override {
    unsetenv("HEADUNIT_ROOT");
    host_ = std::make_unique<modhost::ModuleHost>();
    ASSERT_TRUE(host_->Error().empty()) << host_->Error();
    model_ = MMI::Model::getInstance();
    model_->SetCustomerFilePath(kCustomerFolder);
  }
  void TearDown() override {
    if (store_) store_->closeChannel();
    host_.reset();
  }

  void WriteLanguages(const std::string& content) {
    const std::filesystem::path folder = host_->Root() / "user/DUNVEL/Customer";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "MacroLanguages.txt", std::ios::binary) << content;
  }

  // Builds the store, opens channel 14 at the unit and lets the open be
  // answered (state 0, counter 1).
  void Open() {
    store_ = MMI::MacroDefinitionStore::getInstance();
    host_->SetCMuxStatus(0x4000);
    store_->openChannel();
    host_->Settle();
    host_->Peer().DeliverAnswers();
    host_->Settle();
    host_->Log().Take();
  }

  void SetStatus(int status) {
    host_->SetCMuxStatus(status);
    model_->ResetCMuxStatus();
    host_->SetCMuxStatus(status);
  }

  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) store_->tick();
    host_->Settle();
  }

  void Inject(uint16_t cmd, const Bytes& payload) { host_->Inject(kChannel, cmd, payload); }

  // The messages sent since the last call.
  std::vector<std::string> Sends() {
    std::vector<std::string> sends;
    for (std::string& line : host_->Log().Take())
      if (line.rfind("send ", 0) == 0) sends.push_back(std::move(line));
    return sends;
  }

  // The texts of the MMI log's lines ("<category>: <text>").
  std::vector<std::string> LogLines() const {
    std::ifstream in(host_->Root() / "user/DUNVEL/Logs/LogFile.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line.size() > 15 ? line.substr(15) : line);
    return lines;
  }
  bool Logged(const std::string& line) const {
    const auto lines = LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  void SetTimezone(int minutes) {
    MMI::SettingsList edited(true);
    edited.setTZ(minutes);
    model_->saveSettings(&edited);
  }

  // The user's language number in the store's list.
  int UserLanguage() {
    const auto languages = store_->getLanguages();
    auto it = std::find(languages.begin(), languages.end(), model_->getLanguageCode());
    return it == languages.end() ? -1 : static_cast<int>(it - languages.begin());
  }

  std::unique_ptr<modhost::ModuleHost> host_;
  MMI::Model* model_ = nullptr;
  MMI::MacroDefinitionStore* store_ = nullptr;
};

}  // namespace macrotest
