// Test support of the parser module: a fresh device root laid out by
// scripts/install-config, ParseAll run on a thread of its own as the parser
// thread runs it, files written below the root, and the debug lines.
#pragma once

#include <tqv/ids.h>
#include <tqv/parser_module.h>

#include <platform/testing.h>
#include <platform/win32.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

inline constexpr wchar_t kEolKey[] = L"SOFTWARE\\Ostravelt\\TRUMO\\TQV";

class ParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string command = std::string("bash '") + TQV_INSTALL_CONFIG + "' '" + root_.path().string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    hu::DebugCapture::Start();
  }
  void TearDown() override {
    hu::DebugCapture::Stop();
    SetEolMergeFactoryForTesting(nullptr);
  }

  // ParseAll on a new thread, which then releases COM once as the parser
  // thread does; that thread must end with COM balanced.
  DWORD Parse() {
    DWORD result = 0;
    int comLeft = -1;
    int extraReleases = -1;
    std::thread parserThread([&] {
      result = parser_.ParseAll();
      if (result != TM_ERR_PARSE_COM) CoUninitialize();
      comLeft = hu::ComInitCount();
      extraReleases = hu::ComExtraUninitializeCount();
    });
    parserThread.join();
    EXPECT_EQ(comLeft, 0);
    EXPECT_EQ(extraReleases, 0);
    return result;
  }

  // Writes a file below the device root ("user/diag/RLI_A133.bin").
  void WriteFile(const std::string& relative, const std::string& bytes) {
    std::filesystem::path host = root_ / relative;
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary | std::ios::trunc) << bytes;
  }
  void WriteConfig(const std::string& name, const std::string& xml) {
    WriteFile("user/TQV_Pelmaris/Config/" + name, xml);
  }
  std::string ReadFile(const std::string& relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& relative) const { return std::filesystem::exists(root_ / relative); }

  void EnableEolLog(DWORD value = 1) {
    ASSERT_EQ(hu::RegWriteDword(HKEY_LOCAL_MACHINE, kEolKey, L"EolLogEnabled", value), ERROR_SUCCESS);
  }

  hu::TempDeviceRoot root_;
  ParserModule parser_;
  ParserRecords& records_ = parser_.Records();
};

// The captured debug texts, in order.
inline std::vector<std::wstring> Lines() {
  std::vector<std::wstring> out;
  for (const hu::DebugLine& line : hu::DebugCapture::Lines()) out.push_back(line.text);
  return out;
}
inline size_t CountLine(const std::wstring& text) {
  size_t count = 0;
  for (const std::wstring& line : Lines()) count += line == text ? 1 : 0;
  return count;
}
// The captured lines that begin with `prefix`.
inline std::vector<std::wstring> LinesStartingWith(const std::wstring& prefix) {
  std::vector<std::wstring> out;
  for (const std::wstring& line : Lines()) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

inline std::wstring ParserError(const std::wstring& text) { return L"ERROR TQV PARSER MODULE :  " + text + L"\r\n"; }

// A node for a hand-built list of the configuration records (the parser
// module frees them with its lists).
template <class Node>
Node* Append(Node*& head) {
  Node** link = &head;
  while (*link != nullptr) link = &(*link)->next;
  *link = new Node{};
  return *link;
}
