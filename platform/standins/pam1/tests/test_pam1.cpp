// The "PAM1:" power manager device as a program sees it: opened through
// CreateFile, the two visualization codes and their answers, the journal,
// and the control verbs that script the next answer of a code.
#include <platform/sim.h>
#include <platform/testing.h>
#include <platform/win32.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

struct Answer {
  BOOL ok;
  DWORD output;  // the word written, or the last error on failure
};

Answer Call(HANDLE device, DWORD code) {
  DWORD output = 8;
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(device, code, nullptr, 0, &output, sizeof output, &returned, nullptr);
  if (!ok) return {FALSE, GetLastError()};
  EXPECT_EQ(returned, sizeof output);
  return {TRUE, output};
}

std::vector<std::string> JournalLines(const hu::TempDeviceRoot& root) {
  std::vector<std::string> lines;
  std::ifstream in(root / ".sim/pam1/calls.log");
  std::string stamp, pid, tid, rest;
  while (in >> stamp >> pid >> tid && std::getline(in, rest)) lines.push_back(rest.substr(1));
  return lines;
}

TEST(Pam1, AnswersTheVisualizationCodesAsScripted) {
  hu::TempDeviceRoot root;
  HANDLE device = CreateFileW(L"PAM1:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  struct Step {
    const char* control;  // null: none before the call
    DWORD code;
    Answer expected;
  } steps[] = {
      {nullptr, 0x300, {TRUE, 7}},
      {nullptr, 0x400, {TRUE, 9}},
      {nullptr, 0x500, {FALSE, ERROR_INVALID_PARAMETER}},
      {"pam1 answer 0x300 8", 0x300, {TRUE, 8}},
      {nullptr, 0x300, {TRUE, 7}},  // one answer only
      {"pam1 fail 0x400 31", 0x400, {FALSE, 31}},
      {nullptr, 0x400, {TRUE, 9}},
  };
  for (const Step& step : steps) {
    if (step.control != nullptr) {
      ASSERT_EQ(hu::RunControlCommand(step.control), "OK") << step.control;
    }
    const Answer answer = Call(device, step.code);
    EXPECT_EQ(answer.ok, step.expected.ok) << std::hex << step.code;
    EXPECT_EQ(answer.output, step.expected.output) << std::hex << step.code;
  }
  // A word too small for the answer.
  BYTE small = 0;
  EXPECT_FALSE(DeviceIoControl(device, 0x300, nullptr, 0, &small, 1, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(device);

  EXPECT_EQ(JournalLines(root),
            (std::vector<std::string>{"CreateFile PAM1: -> open", "DeviceIoControl 0x300 -> 7",
                                      "DeviceIoControl 0x400 -> 9", "DeviceIoControl 0x500 -> error 87",
                                      "DeviceIoControl 0x300 -> 8", "DeviceIoControl 0x300 -> 7",
                                      "DeviceIoControl 0x400 -> error 31", "DeviceIoControl 0x400 -> 9",
                                      "DeviceIoControl 0x300 -> error 87"}));
  EXPECT_EQ(hu::RunControlCommand("pam1 answer 0x300"), "ERROR usage: fail <entry> <result>");
  EXPECT_EQ(hu::RunControlCommand("pam1 answer on 7"), "ERROR bad code");
}

}  // namespace
