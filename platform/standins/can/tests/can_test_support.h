// Test support of the CAN stand-ins: both driver libraries loaded by name
// and bound by ordinal as the callers bind them, the journals read back,
// and the canbus tool run as a process of its own.
#pragma once

#include <platform/can_drivers.h>
#include <platform/testing.h>
#include <platform/win32.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace can_test {

template <class Proc>
Proc Bind(HMODULE module, WORD ordinal) {
  return reinterpret_cast<Proc>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
}

struct J1939 {
  HMODULE module = LoadLibraryW(L"j1939api.dll");
  PFN_J1939_OPEN open = Bind<PFN_J1939_OPEN>(module, J1939_ORDINAL_OPEN);
  PFN_J1939_CLOSE close = Bind<PFN_J1939_CLOSE>(module, J1939_ORDINAL_CLOSE);
  PFN_J1939_WAIT wait = Bind<PFN_J1939_WAIT>(module, J1939_ORDINAL_WAIT);
  PFN_J1939_READ read = Bind<PFN_J1939_READ>(module, J1939_ORDINAL_READ);
  PFN_J1939_WRITE_TX_MAILBOX write = Bind<PFN_J1939_WRITE_TX_MAILBOX>(module, J1939_ORDINAL_WRITE_TX_MAILBOX);
  PFN_J1939_SEND send = Bind<PFN_J1939_SEND>(module, J1939_ORDINAL_SEND);
  PFN_J1939_SWITCH_TRANSMISSION switchTx =
      Bind<PFN_J1939_SWITCH_TRANSMISSION>(module, J1939_ORDINAL_SWITCH_TRANSMISSION);
  PFN_J1939_ADD_MAILBOX add = Bind<PFN_J1939_ADD_MAILBOX>(module, J1939_ORDINAL_ADD_MAILBOX);
  PFN_J1939_REMOVE_MAILBOX remove = Bind<PFN_J1939_REMOVE_MAILBOX>(module, J1939_ORDINAL_REMOVE_MAILBOX);
  PFN_J1939_WAIT_ONE waitOne = Bind<PFN_J1939_WAIT_ONE>(module, J1939_ORDINAL_WAIT_ONE);
  PFN_J1939_LIST_MAILBOXES list = Bind<PFN_J1939_LIST_MAILBOXES>(module, J1939_ORDINAL_LIST_MAILBOXES);
  PFN_J1939_MAILBOX_ENTRY entry = Bind<PFN_J1939_MAILBOX_ENTRY>(module, J1939_ORDINAL_MAILBOX_ENTRY);
  ~J1939() {
    if (module) FreeLibrary(module);
  }
  bool complete() const {
    return module && open && close && wait && read && write && send && switchTx && add && remove && waitOne &&
           list && entry;
  }
};

struct Dircan {
  HMODULE module = LoadLibraryW(L"dircan.dll");
  PFN_DIRCAN_OPEN open = Bind<PFN_DIRCAN_OPEN>(module, DIRCAN_ORDINAL_OPEN);
  PFN_DIRCAN_CLOSE close = Bind<PFN_DIRCAN_CLOSE>(module, DIRCAN_ORDINAL_CLOSE);
  PFN_DIRCAN_SEND send = Bind<PFN_DIRCAN_SEND>(module, DIRCAN_ORDINAL_SEND);
  PFN_DIRCAN_WAIT wait = Bind<PFN_DIRCAN_WAIT>(module, DIRCAN_ORDINAL_WAIT);
  PFN_DIRCAN_READ read = Bind<PFN_DIRCAN_READ>(module, DIRCAN_ORDINAL_READ);
  PFN_DIRCAN_ADD_MAILBOX add = Bind<PFN_DIRCAN_ADD_MAILBOX>(module, DIRCAN_ORDINAL_ADD_MAILBOX);
  PFN_DIRCAN_REMOVE_MAILBOX remove = Bind<PFN_DIRCAN_REMOVE_MAILBOX>(module, DIRCAN_ORDINAL_REMOVE_MAILBOX);
  ~Dircan() {
    if (module) FreeLibrary(module);
  }
  bool complete() const { return module && open && close && send && wait && read && add && remove; }
};

// The journal lines of a stand-in, without the time, process and thread
// columns: "<ordinal>:<name> <args> -> <result>".
inline std::vector<std::string> JournalCalls(const std::string& standIn) {
  std::vector<std::string> calls;
  std::ifstream in(hu::SimFolder(standIn) / "calls.log");
  for (std::string line; std::getline(in, line);) {
    size_t p = line.find(' ');
    for (int i = 0; i < 2 && p != std::string::npos; ++i) p = line.find(' ', p + 1);
    if (p != std::string::npos) calls.push_back(line.substr(p + 1));
  }
  return calls;
}

// Journal lines of one ordinal.
inline std::vector<std::string> JournalCalls(const std::string& standIn, const std::string& ordinalPrefix) {
  std::vector<std::string> out;
  for (const std::string& c : JournalCalls(standIn)) {
    if (c.rfind(ordinalPrefix, 0) == 0) out.push_back(c);
  }
  return out;
}

struct ToolRun {
  int exitCode = -1;
  std::string output;  // stdout and stderr
};

// Runs a program of <build>/bin with arguments (single-quoted for the
// shell) and waits for it.
inline ToolRun RunTool(const std::string& program, const std::vector<std::string>& args) {
  std::string command = "'";  // appended, not "'" + temporary: GCC 12 misreads that as an overlapping copy
  command += hu::TestProgram(program).string() + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " 2>&1";
  ToolRun run;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return run;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) run.output.append(buf, n);
  const int status = pclose(p);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace can_test
