// Test support of the configuration module: the real module in the real
// shell (the other modules are placeholders) on a device root laid out by
// scripts/install-config, files of that root, and the debug lines.
#pragma once

#include "parser/parser_fixture.h"
#include "shell_fixture.h"

#include <tqv/config_records.h>
#include <tqv/ids.h>
#include <tqv/record_files.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace configtest {

using tqvtest::Call;
using tqvtest::Configuration;
using tqvtest::CountDebugText;
using tqvtest::DebugTexts;
using tqvtest::EntriesOf;
using tqvtest::JournalEntry;
using tqvtest::ShellRunner;
using tqvtest::WaitFor;
using ::LinesStartingWith;

inline constexpr char kConfigFolder[] = "user/TQV_Pelmaris/Config/";

// A shell whose configuration module is the real one; files can be changed
// below its root before Start.
class RealShell : public ShellRunner {
 public:
  RealShell() : ShellRunner(Configuration::Real) {}

  std::filesystem::path Path(const std::string& relative) const { return Root() / relative; }
  std::string Read(const std::string& relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void Write(const std::string& relative, const std::string& bytes) const {
    std::filesystem::create_directories(Path(relative).parent_path());
    std::ofstream(Path(relative), std::ios::binary | std::ios::trunc) << bytes;
  }
  // Replaces `from` by `to` in a configuration file of the set.
  void EditConfig(const std::string& file, const std::string& from, const std::string& to) const {
    std::string text = Read(kConfigFolder + file);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    Write(kConfigFolder + file, text);
  }
};

// Content identifiers of the first medium of this type that function 22 reports.
inline std::vector<LONG> MediumContents(const std::wstring& mediaType) {
  TxRxMediumSettings first{};
  std::vector<LONG> ids;
  EXPECT_EQ(CMainApplication::CallFunction(FX_GETCONFIG_TXRX, &first), TM_SUCCESS);
  for (const TxRxMediumSettings* medium = &first; medium != nullptr; medium = medium->next) {
    if (mediaType != medium->mediaType) continue;
    for (const MediumContent* content = medium->contents; content != nullptr; content = content->next) {
      ids.push_back(content->id);
    }
    break;
  }
  FreeSettings(&first);
  return ids;
}

inline DWORD Word(DWORD functionId) {
  DWORD value = 0xDEADBEEF;
  EXPECT_EQ(CMainApplication::CallFunction(functionId, &value), TM_SUCCESS) << functionId;
  return value;
}

}  // namespace configtest
