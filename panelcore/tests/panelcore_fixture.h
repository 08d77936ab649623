// Common ground of the MMI core tests: a temporary device root with the
// registry file, system.ini and files below it, the layer's debug capture,
// and the layer clock set to a known UTC time. The model is one per
// process: each test starts with none made, as a fresh process does.
#pragma once

#include <panelcore/testing.h>

#include <platform/testing.h>
#include <platform/win32.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace panelcoretest {

constexpr wchar_t kCodeBase[] = L"\\user\\DUNVEL\\Apps\\MMI\\";
constexpr wchar_t kSettingsKey[] = L"Harbinet";
constexpr wchar_t kHarbinetKey[] = L"SOFTWARE\\Ostravelt\\ThirdPartyApp\\HARBINET";

class PanelcoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MMI::testing::ReplaceModel();
    hu::DebugCapture::Start();
  }
  void TearDown() override { hu::DebugCapture::Stop(); }

  // Host path of a device-relative file ("user/DUNVEL/Logs/LogFile.txt").
  std::filesystem::path Host(const std::string& rel) const { return root_ / rel; }

  void WriteBytes(const std::string& rel, const std::string& bytes) const {
    std::filesystem::create_directories(Host(rel).parent_path());
    std::ofstream(Host(rel), std::ios::binary) << bytes;
  }

  std::string ReadBytes(const std::string& rel) const {
    std::ifstream in(Host(rel), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  void MakeFolder(const std::string& rel) const { std::filesystem::create_directories(Host(rel)); }

  void WriteSystemIni(const std::string& lines) const { WriteBytes(".sim/system.ini", lines); }

  // A setting of the "Harbinet" key as the registry holds it.
  static void SeedSetting(const std::wstring& name, const std::wstring& value) {
    ASSERT_EQ(hu::RegWriteString(HKEY_LOCAL_MACHINE, kSettingsKey, name, value), ERROR_SUCCESS);
  }

  static std::wstring StoredSetting(const std::wstring& name) {
    std::wstring text;
    if (hu::RegReadString(HKEY_LOCAL_MACHINE, kSettingsKey, name, text) != ERROR_SUCCESS) return L"<missing>";
    return text;
  }

  // Type and byte length of a registry value; 0, 0 when missing.
  static std::pair<DWORD, DWORD> ValueShape(const wchar_t* key, const wchar_t* name) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return {0, 0};
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(k, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) type = bytes = 0;
    RegCloseKey(k);
    return {type, bytes};
  }

  // Sets the layer's UTC clock.
  static void SetClock(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second = 0) {
    SYSTEMTIME st{};
    st.wYear = year;
    st.wMonth = month;
    st.wDay = day;
    st.wHour = hour;
    st.wMinute = minute;
    st.wSecond = second;
    ASSERT_TRUE(SetSystemTime(&st));
  }

  // The debug lines captured so far, in order.
  static std::vector<std::wstring> DebugLines() {
    std::vector<std::wstring> lines;
    for (const hu::DebugLine& line : hu::DebugCapture::Lines()) lines.push_back(line.text);
    return lines;
  }

  static size_t CountDebugLines(const std::wstring& text) {
    size_t count = 0;
    for (const std::wstring& line : DebugLines()) count += line == text ? 1 : 0;
    return count;
  }

  hu::TempDeviceRoot root_;
};

}  // namespace panelcoretest
