// Test support of the GPS stand-ins: NMEA text with checksums written by
// the test itself, the position record the mapping rules promise built
// field by field at its offsets (an independent writer), and the journal
// of the Location Framework stand-in.
#pragma once

#include <lfapi/lfapi.h>
#include <nmea/nmea.h>

#include <platform/testing.h>
#include <platform/win32.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace lfapi_test {

// "$<body>*hh" with the body's checksum.
inline std::string Sentence(const std::string& body) {
  unsigned sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  return "$" + body + tail;
}

inline std::string Lines(const std::vector<std::string>& sentences) {
  std::string text;
  for (const std::string& s : sentences) text += s + "\r\n";
  return text;
}

// The epoch of the mapping test: a 3D fix at 48.1173 N, 11.516666 E.
inline const char kGga[] = "GPGGA,123519.25,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
inline const char kRmc[] = "GPRMC,123519.25,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W";
inline const char kGsa[] = "GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1";

// A record as the tests expect it, written field by field.
struct ExpectedRecord {
  BYTE bytes[GPS_POSITION_BYTES] = {};
  ExpectedRecord() {
    U32(0, 1);
    U32(4, 344);
  }
  ExpectedRecord& U32(size_t at, uint32_t v) {
    std::memcpy(bytes + at, &v, 4);
    return *this;
  }
  ExpectedRecord& F32(size_t at, float v) {
    std::memcpy(bytes + at, &v, 4);
    return *this;
  }
  ExpectedRecord& F64(size_t at, double v) {
    std::memcpy(bytes + at, &v, 8);
    return *this;
  }
  ExpectedRecord& Utc(WORD y, WORD mo, WORD dow, WORD d, WORD h, WORD mi, WORD s, WORD ms) {
    const WORD parts[] = {y, mo, dow, d, h, mi, s, ms};
    std::memcpy(bytes + 16, parts, sizeof parts);
    return *this;
  }
};

// The record of the mapping test's epoch.
inline ExpectedRecord FullFixRecord() {
  ExpectedRecord r;
  r.U32(8, 0xE5F)
      .Utc(1994, 3, 3, 23, 12, 35, 19, 250)  // 23 March 1994 was a Wednesday
      .F64(32, 48 + 7.038 / 60)
      .F64(40, 11 + 31.0 / 60)
      .F32(48, 22.4f)
      .F32(52, 84.4f)
      .F32(64, 545.4f)
      .U32(72, 1)
      .U32(76, 2)
      .F32(88, 0.9f)
      .F32(92, 2.1f)
      .U32(96, 8);
  return r;
}

// Index of the first byte that differs, or -1.
inline int FirstDifference(const BYTE* a, const BYTE* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<int>(i);
  }
  return -1;
}

// The stand-in's journal lines without time, process and thread columns.
inline std::vector<std::string> JournalCalls() {
  std::vector<std::string> calls;
  std::ifstream in(hu::SimFolder("LFAPI") / "calls.log");
  for (std::string line; std::getline(in, line);) {
    size_t p = line.find(' ');
    for (int i = 0; i < 2 && p != std::string::npos; ++i) p = line.find(' ', p + 1);
    if (p != std::string::npos) calls.push_back(line.substr(p + 1));
  }
  return calls;
}

inline size_t JournalCount(const std::string& prefix) {
  size_t n = 0;
  for (const std::string& c : JournalCalls()) n += c.rfind(prefix, 0) == 0;
  return n;
}

// A device root with an NMEA file as the process's receiver.
class LfapiTest : public ::testing::Test {
 protected:
  void UseNmea(const std::string& text) {
    const std::filesystem::path file = root_ / "track.nmea";
    std::ofstream(file, std::ios::binary) << text;
    setenv("HEADUNIT_NMEA", file.c_str(), 1);
  }
  void TearDown() override { unsetenv("HEADUNIT_NMEA"); }

  // Opens and registers an auto-reset event for positions.
  HANDLE OpenRegistered(HANDLE* event) {
    HANDLE location = LocationOpen(1, 0, 0);
    *event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    second_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(LocationRegisterForReport(location, *event, second_, &LOCATION_REPORT_TYPE_POSITION, 0), 0u);
    return location;
  }

  DWORD Fetch(HANDLE location, BYTE (&report)[LOCATION_REPORT_BYTES], DWORD ms = 0) {
    DWORD size = LOCATION_REPORT_BYTES;
    return LocationGetReport(location, &LOCATION_REPORT_TYPE_POSITION, ms, report, &size, 0);
  }

  hu::TempDeviceRoot root_;
  HANDLE second_ = nullptr;
};

}  // namespace lfapi_test
