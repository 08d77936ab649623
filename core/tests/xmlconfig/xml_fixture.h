// Test support of the XML parsers: a fresh device root, COM initialised on
// the test's thread, fixture files written below the root, and the debug
// lines the loaders write.
#pragma once

#include <platform/testing.h>
#include <platform/win32.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class XmlParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    comAtStart_ = hu::ComInitCount();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), comAtStart_ == 0 ? S_OK : S_FALSE);
    hu::DebugCapture::Start();
  }
  void TearDown() override {
    hu::DebugCapture::Stop();
    CoUninitialize();
    EXPECT_EQ(hu::ComInitCount(), comAtStart_);
    EXPECT_EQ(hu::ComExtraUninitializeCount(), 0);
  }

  // Writes `xml` (UTF-8) as the device file \user\TQV_Pelmaris\Config\<name>
  // and answers its device path.
  std::wstring Write(const std::string& name, const std::string& xml) {
    std::filesystem::path host = root_ / ("user/TQV_Pelmaris/Config/" + name);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << xml;
    return L"\\user\\TQV_Pelmaris\\Config\\" + hu::Utf8ToWide(name);
  }

  // The captured debug texts, in order, cleared for the next step.
  std::vector<std::wstring> TakeLines() {
    std::vector<std::wstring> out;
    for (const hu::DebugLine& line : hu::DebugCapture::Lines()) out.push_back(line.text);
    hu::DebugCapture::Clear();
    return out;
  }

  hu::TempDeviceRoot root_;
  int comAtStart_ = 0;
};

inline std::wstring Err(const std::wstring& words, const std::wstring& label) {
  return L"ERROR TQV PARSER MODULE :  " + words + L" " + label + L"\r\n";
}
