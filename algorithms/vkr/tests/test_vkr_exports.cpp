// Black-box tests of VKR_Pelmaris_DLL: the built library is loaded by name
// and called as the host calls it. The library keeps one static model per
// process, so every scenario runs in a fresh child process that loads its
// own copy and sends back what it observed; the assertions run here. The
// test process itself never loads the library.
#include <algo/algo_types.h>
#include <platform/modules.h>
#include <platform/testing.h>
#include <platform/win32.h>

#include "vkr_scenario.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vkrtest;
namespace fs = std::filesystem;

// Checks the library through its exported C functions only. Each test passes a body to
// InFreshProcess, which forks, loads the library in the child, runs the body and pipes the
// collected bytes back to the parent, where the expectations are evaluated. Blob carries untyped
// bytes, so the parent has to read the same types in the same order as the child wrote them. The
// scenario tests build on RunScenario, which turns a per-step input function into a trace of
// outputs. Steps last 40 ms, so 25 steps make a second.
constexpr char kLibraryName[] = "VKR_Pelmaris_DLL";
using FrameBytes = std::array<unsigned char, 216>;

// The built library's file, for reading its symbol table: HEADUNIT_LIBPATH
// as CTest sets it, else the build's lib folder beside the tests folder.
fs::path LibraryFile() {
  std::string dirs;
  // An unset variable leaves the list empty, the loop below finds nothing and the path relative to
  // the executable is used.
  if (const char* env = std::getenv("HEADUNIT_LIBPATH")) dirs = env;
  std::stringstream list(dirs);
  for (std::string dir; std::getline(list, dir, ':');) {
    const fs::path candidate = fs::path(dir) / (std::string("lib") + kLibraryName + ".so");
    if (fs::exists(candidate)) return candidate;
  }
  // Going up twice from the executable drops the file name and the tests folder: /b/tests/t gives
  // /b, then /b/lib.
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "lib" /
         (std::string("lib") + kLibraryName + ".so");
}

// The exports, bound by name.
struct Vkr {
  // The pointers are filled by name through a cast, so the compiler cannot compare these
  // signatures with the library. A changed export has to be changed here by hand.
  int (*GetLastError)(AlgoErrorRecord*);
  int (*GetVersionNumber)();
  int (*GetBuildNumber)();
  int (*GetSizeListVarX_In)();
  int (*GetSizeListVarX_Out)();
  int (*GetListVarX_In)(int, VarX*);
  int (*Initialize)();
  int (*Reset)(int);
  int (*SetParameters)();
  int (*Step)(int, const VarX*, int, VarX*);
  int (*GetSizeBuffState)();
  int (*GetState)(unsigned char*, int);
  int (*RestoreState)(const unsigned char*, int);

  // Reads the record left by the latest call, so it has to be taken before the next export is
  // called.
  AlgoErrorRecord LastError() const {
    AlgoErrorRecord r;
    GetLastError(&r);
    return r;
  }
};

// F is deduced from the struct member, which gives the cast its target type. A missing name ends
// the child with code 3, which the parent reports as a failed status.
template <class F>
void Bind(HMODULE module, const char* name, F& fn) {
  FARPROC proc = GetProcAddress(module, name);
  if (proc == nullptr) {
    fprintf(stderr, "missing export %s\n", name);
    _exit(3);
  }
  fn = reinterpret_cast<F>(proc);
}

// Runs in the child only. Exit code 2 tells a failed load apart from a missing export. The handle
// is not kept, as the library stays loaded until the child ends.
Vkr LoadVkr() {
  HMODULE module = LoadLibraryW(L"VKR_Pelmaris_DLL.dll");
  if (module == nullptr) {
    fprintf(stderr, "cannot load VKR_Pelmaris_DLL.dll: error %u\n", GetLastError());
    _exit(2);
  }
  Vkr v{};
  Bind(module, "VKR_GetLastError", v.GetLastError);
  Bind(module, "VKR_GetVersionNumber", v.GetVersionNumber);
  Bind(module, "VKR_GetBuildNumber", v.GetBuildNumber);
  Bind(module, "VKR_GetSizeListVarX_In", v.GetSizeListVarX_In);
  Bind(module, "VKR_GetSizeListVarX_Out", v.GetSizeListVarX_Out);
  Bind(module, "VKR_GetListVarX_In", v.GetListVarX_In);
  Bind(module, "VKR_Initialize", v.Initialize);
  Bind(module, "VKR_Reset", v.Reset);
  Bind(module, "VKR_SetParameters", v.SetParameters);
  Bind(module, "VKR_Step", v.Step);
  Bind(module, "VKR_GetSizeBuffState", v.GetSizeBuffState);
  Bind(module, "VKR_GetState", v.GetState);
  Bind(module, "VKR_RestoreState", v.RestoreState);
  return v;
}

// What a child observed, as plain bytes.
class Blob {
 public:
  // Copies the object's raw bytes, so T must be trivially copyable and hold no pointers the parent
  // would follow. Both sides are the same program, hence the layouts agree.
  template <class T>
  void Put(const T& v) {
    bytes_.append(reinterpret_cast<const char*>(&v), sizeof(T));
  }
  // Reads on from where the previous Get stopped. If too few bytes are left, for instance after a
  // child died early, the test fails and a zeroed value is returned without moving the position.
  template <class T>
  T Get() {
    T v{};
    if (pos_ + sizeof(T) > bytes_.size()) {
      ADD_FAILURE() << "child sent too little";
      return v;
    }
    std::memcpy(&v, bytes_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return v;
  }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

// Runs body in a child process with a freshly loaded library; answers what
// the body put into its blob.
Blob InFreshProcess(const std::function<void(Vkr&, Blob&)>& body) {
  // Created before the fork so the child inherits the setup. Its destructor runs only in the
  // parent, after the child has been waited for, because the child leaves through _exit.
  hu::TempDeviceRoot root;
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe";
    return {};
  }
  const pid_t pid = fork();
  // The parent has not loaded the library, so the child's copy of the process contains no model
  // yet and its load starts from a zeroed one. The body's captures refer to the child's copy of
  // memory, and changes to them do not reach the parent.
  if (pid == 0) {
    close(fds[0]);
    Vkr lib = LoadVkr();
    Blob blob;
    body(lib, blob);
    const std::string& b = blob.bytes();
    // write may accept only part of the data, so the loop continues from the count already sent.
    // Once the pipe is full it blocks until the parent reads.
    for (size_t done = 0; done < b.size();) {
      const ssize_t n = write(fds[1], b.data() + done, b.size() - done);
      if (n <= 0) _exit(4);
      done += static_cast<size_t>(n);
    }
    close(fds[1]);
    // _exit skips exit handlers and stdio flushing, which belong to the parent's test run and
    // would otherwise happen a second time here.
    _exit(0);
  }
  // The parent must close its own write end. While it stays open, read never reports end of file
  // and the loop below would hang.
  close(fds[1]);
  Blob blob;
  char buf[65536];
  // Drains the pipe before waiting for the child. A trace of 6000 steps is far larger than a
  // default pipe buffer, so waiting first would leave both processes blocked on each other.
  for (ssize_t n; (n = read(fds[0], buf, sizeof(buf))) > 0;) blob.bytes().append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // The codes set in this file are 2 for a failed load, 3 for a missing export, 4 for a failed
  // write and 5 for the second library. A crash ends by signal and fails WIFEXITED.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return blob;
}

// One call's answer and the error record it left.
struct Call {
  int rc;
  AlgoErrorRecord record;
};
// The export call is the argument, so it has finished before the body reads the record. That keeps
// the answer and its record together.
void PutCall(Blob& b, const Vkr& lib, int rc) { b.Put(Call{rc, lib.LastError()}); }

// The next call the child sent answered rc and recorded rc with text.
void ExpectAnswer(Blob& b, int rc, const char* text) {
  // Fits only calls whose return value equals the recorded code. Queries that return a number,
  // such as 12 with code 1, are compared against a table of their own.
  const Call c = b.Get<Call>();
  EXPECT_EQ(c.rc, rc) << text;
  EXPECT_EQ(c.record.code, static_cast<uint32_t>(rc)) << text;
  EXPECT_STREQ(c.record.text, text);
}

// The outputs of one step, as the host reads them.
struct StepOut {
  int rc;
  // Taken from output 0, followed by outputs 1 to 5 in order. The level is 50 with warning 1, 100
  // with warning 2 and otherwise 0 in these scenarios.
  double index;
  uint8_t warning1;
  uint8_t warning2;
  uint32_t level;
  uint32_t state;
  uint16_t gear;
};
// Compares field by field because the struct has padding. The index is compared exactly, without a
// tolerance, since a restored run has to repeat bit for bit.
bool operator==(const StepOut& a, const StepOut& b) {
  return a.rc == b.rc && a.index == b.index && a.warning1 == b.warning1 &&
         a.warning2 == b.warning2 && a.level == b.level && a.state == b.state && a.gear == b.gear;
}

// The output list starts zeroed, so a refused step, which writes nothing, shows up as zeros with a
// nonzero rc. Each output is read from the slot that matches its type code.
StepOut DoStep(const Vkr& lib, InputList& in) {
  OutputList out{};
  const int rc = lib.Step(12, in.data(), 6, out.data());
  return {rc, out[0].valDouble, out[1].valU8, out[2].valU8, out[3].valU32, out[4].valU32, out[5].valU16};
}

using InputsFor = std::function<void(int step, InputList&)>;

// Steps 1 ... count of a scenario in a fresh process; trace[k] is step k + 1.
std::vector<StepOut> RunScenario(int count, const InputsFor& inputsFor) {
  Blob blob = InFreshProcess([&](Vkr& lib, Blob& b) {
    // One list serves the whole run, so an input changed at one step keeps its value until the
    // function sets it again.
    InputList in = SteadyRoad();
    for (int s = 1; s <= count; ++s) {
      inputsFor(s, in);
      b.Put(DoStep(lib, in));
    }
  });
  std::vector<StepOut> trace(static_cast<size_t>(count));
  for (auto& t : trace) t = blob.Get<StepOut>();
  return trace;
}

// Leaves the list as SteadyRoad filled it.
void Steady(int, InputList&) {}
// Depends on the step number alone, so replaying a range of steps feeds the same steering values
// again.
void Triangle(int s, InputList& in) { in[0] = Double(TriangleRadians(s)); }

// ---- exports -------------------------------------------------------------------

TEST(VkrExports, OnlyTheThirteenExportsAndTheEntryPointAreVisible) {
  std::ifstream file(LibraryFile(), std::ios::binary);
  ASSERT_TRUE(file) << LibraryFile();
  const std::string image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_GE(image.size(), sizeof(Elf64_Ehdr));
  Elf64_Ehdr eh;
  std::memcpy(&eh, image.data(), sizeof(eh));
  ASSERT_EQ(std::memcmp(eh.e_ident, ELFMAG, SELFMAG), 0);
  ASSERT_EQ(eh.e_ident[EI_CLASS], ELFCLASS64);
  // Copies the header out with memcpy because the file image gives no alignment guarantee for an
  // Elf64_Shdr.
  auto section = [&](size_t k) {
    Elf64_Shdr sh;
    std::memcpy(&sh, image.data() + eh.e_shoff + k * eh.e_shentsize, sizeof(sh));
    return sh;
  };
  std::set<std::string> names;
  for (size_t k = 0; k < eh.e_shnum; ++k) {
    const Elf64_Shdr sh = section(k);
    // The dynamic symbol table is the one the loader resolves names from, so it shows what other
    // modules can see.
    if (sh.sh_type != SHT_DYNSYM) continue;
    // For a symbol table, sh_link is the index of the section that holds its names.
    const Elf64_Shdr strings = section(sh.sh_link);
    // Starts at the second entry, since entry 0 of an ELF symbol table is a reserved null symbol.
    for (size_t off = sh.sh_entsize; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sh.sh_entsize) {
      Elf64_Sym sym;
      std::memcpy(&sym, image.data() + sh.sh_offset + off, sizeof(sym));
      if (sym.st_shndx == SHN_UNDEF) continue;  // imports
      const int bind = ELF64_ST_BIND(sym.st_info);
      if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
      names.insert(image.data() + strings.sh_offset + sym.st_name);
    }
  }
  const std::set<std::string> expected = {
      "VKR_GetLastError",    "VKR_GetVersionNumber", "VKR_GetBuildNumber", "VKR_GetSizeListVarX_In",
      "VKR_GetSizeListVarX_Out", "VKR_GetListVarX_In", "VKR_Initialize",  "VKR_Reset",
      "VKR_SetParameters",   "VKR_Step",             "VKR_GetSizeBuffState", "VKR_GetState",
      "VKR_RestoreState",    "HuDllMain"};
  // Comparing whole sets catches both a missing export and an internal symbol that leaks out.
  EXPECT_EQ(names, expected);
}

TEST(VkrExports, QueriesAnswerTheirNumbersAndRecordTheirTexts) {
  Blob b = InFreshProcess([](Vkr& lib, Blob& out) {
    out.Put(lib.LastError());  // before any other call
    PutCall(out, lib, lib.GetVersionNumber());
    PutCall(out, lib, lib.GetBuildNumber());
    PutCall(out, lib, lib.GetSizeListVarX_In());
    PutCall(out, lib, lib.GetSizeListVarX_Out());
    PutCall(out, lib, lib.GetSizeBuffState());
    PutCall(out, lib, lib.Initialize());
    PutCall(out, lib, lib.Initialize());
    PutCall(out, lib, lib.SetParameters());
    PutCall(out, lib, lib.Reset(7));
  });
  const AlgoErrorRecord initial = b.Get<AlgoErrorRecord>();
  const AlgoErrorRecord zero{};
  EXPECT_EQ(std::memcmp(&initial, &zero, sizeof(zero)), 0);
  // The return value and the recorded code are listed separately because the queries return their
  // number but record 1. The size of 216 is the 196-byte state block plus 16 bytes of header and a
  // 4-byte trailer. The rows follow the order of the calls above.
  const struct { int rc; uint32_t code; const char* text; } expected[] = {
      {1, 1, "Version Number has been returned."},
      {143, 1, "Build Number has been returned."},
      {12, 1, "SIZE_LIST_VAR_X_IN has been returned."},
      {6, 1, "SIZE_LIST_VAR_X_OUT has been returned."},
      {216, 1, "Size BuffState returned OK"},
      {1, 1, "BN_143 test off=0.0 dvol=40 (2012_09_18) VN_1 (VKR 2.9.1)"},
      {1, 1, "BN_143 test off=0.0 dvol=40 (2012_09_18) VN_1 (VKR 2.9.1)"},
      {10, 10, "VKR_SetParameters not available"},
      {0, 0, "VKR_Reset 001 finished OK"},
  };
  for (const auto& e : expected) {
    const Call c = b.Get<Call>();
    EXPECT_EQ(c.rc, e.rc) << e.text;
    EXPECT_EQ(c.record.code, e.code) << e.text;
    EXPECT_STREQ(c.record.text, e.text);
  }
}

TEST(VkrExports, InitializeLeavesARunningModelAlone) {
  Blob b = InFreshProcess([](Vkr& lib, Blob& out) {
    InputList in = SteadyRoad();
    // Thirty steps go past step 26, where the gear first becomes 4, so a restart by VKR_Initialize
    // would show as gear 0.
    for (int s = 1; s <= 30; ++s) DoStep(lib, in);
    FrameBytes before, after;
    lib.GetState(before.data(), 216);
    PutCall(out, lib, lib.Initialize());
    lib.GetState(after.data(), 216);
    out.Put(before == after);
    out.Put(DoStep(lib, in).gear);
  });
  EXPECT_EQ(b.Get<Call>().rc, 1);
  EXPECT_TRUE(b.Get<bool>()) << "VKR_Initialize changed the state block";
  EXPECT_EQ(b.Get<uint16_t>(), 4) << "the gear learnt before VKR_Initialize is kept";
}

TEST(VkrExports, InputListGetsTypeCodesAndValidFlagsOnly) {
  Blob b = InFreshProcess([](Vkr& lib, Blob& out) {
    InputList list;
    // The filler makes any byte the library writes visible, including bytes it should leave alone.
    std::memset(list.data(), 0xAA, sizeof(list));
    const InputList before = list;
    PutCall(out, lib, lib.GetListVarX_In(11, list.data()));
    out.Put(std::memcmp(list.data(), before.data(), sizeof(list)) == 0);
    PutCall(out, lib, lib.GetListVarX_In(12, list.data()));
    out.Put(list);
  });
  ExpectAnswer(b, 11, "SIZE_VAR_X IN");
  EXPECT_TRUE(b.Get<bool>()) << "a refused list is left alone";
  ExpectAnswer(b, 0, "VKR_GetListVarX_In has been returned OK");
  const InputList list = b.Get<InputList>();
  const uint32_t types[12] = {9, 9, 1, 1, 5, 9, 9, 9, 6, 5, 5, 5};
  for (int k = 0; k < 12; ++k) {
    EXPECT_EQ(list[k].typeCode, types[k]) << k;
    EXPECT_EQ(list[k].valid, 1u) << k;
    VarX rest = list[k];
    // Puts the filler back into the two words the call may write. The comparison of the whole
    // struct then covers everything else.
    rest.typeCode = rest.valid = 0xAAAAAAAAu;
    VarX filled;
    std::memset(&filled, 0xAA, sizeof(filled));
    EXPECT_EQ(std::memcmp(&rest, &filled, sizeof(rest)), 0) << "identifier or value touched: " << k;
  }
}

TEST(VkrExports, StepRefusesWrongCountsAndTypesWithoutWritingOutputs) {
  struct Case {
    int nIn;
    int nOut;
    int badType;  // input given type 9 (or 1 where 9 is expected), -1 none
    const char* text;
  };
  // Static storage lets the captureless lambda and the parent's loop use the same table.
  static const Case cases[] = {{11, 6, -1, "SIZE_VAR_X IN"},
                               {12, 5, -1, "SIZE_VAR_X OUT"},
                               {12, 6, 4, "TYPE IN 4"},
                               {12, 6, 0, "TYPE IN 0"},
                               {12, 6, 11, "TYPE IN 11"}};
  Blob b = InFreshProcess([](Vkr& lib, Blob& out) {
    for (const Case& c : cases) {
      InputList in = SteadyRoad();
      // Flips to a code that is wrong for the slot: input 0 goes from 9 to 1, while inputs 4 and
      // 11 go from 5 to 9.
      if (c.badType >= 0) in[c.badType].typeCode = in[c.badType].typeCode == 9 ? 1 : 9;
      OutputList outputs;
      std::memset(outputs.data(), 0xAA, sizeof(outputs));
      const OutputList before = outputs;
      PutCall(out, lib, lib.Step(c.nIn, in.data(), c.nOut, outputs.data()));
      out.Put(std::memcmp(outputs.data(), before.data(), sizeof(outputs)) == 0);
    }
  });
  for (const Case& c : cases) {
    ExpectAnswer(b, 11, c.text);
    EXPECT_TRUE(b.Get<bool>()) << "outputs written for " << c.text;
  }
}

TEST(VkrExports, StepFillsTypesValidFlagsAndValueSlotsOnly) {
  Blob b = InFreshProcess([](Vkr& lib, Blob& out) {
    InputList in = SteadyRoad();
    OutputList outputs;
    std::memset(outputs.data(), 0xAA, sizeof(outputs));
    PutCall(out, lib, lib.Step(12, in.data(), 6, outputs.data()));
    out.Put(outputs);
  });
  ExpectAnswer(b, 0, "VKR_Step Successfully");
  const OutputList outputs = b.Get<OutputList>();
  const uint32_t types[6] = {9, 1, 1, 6, 6, 5};
  for (int k = 0; k < 6; ++k) {
    const auto* raw = reinterpret_cast<const unsigned char*>(&outputs[k]);
    EXPECT_EQ(outputs[k].typeCode, types[k]) << k;
    EXPECT_EQ(outputs[k].valid, 1u) << k;
    EXPECT_EQ(outputs[k].signalId, 0xAAAAAAAAu) << k;
    // These bytes lie between the value slots and belong to no output, so the filler has to
    // survive in them for all six.
    for (int pad : {13, 14, 15, 18, 19}) EXPECT_EQ(raw[pad], 0xAA) << k << " byte " << pad;
  }
  EXPECT_EQ(outputs[0].valDouble, 0.0);
  EXPECT_EQ(outputs[4].valU32, 1u);  // waiting
  // No gear yet, as the first once-a-second update comes only at step 26.
  EXPECT_EQ(outputs[5].valU16, 0u);
}

TEST(VkrExports, EachAlgorithmLibraryKeepsItsOwnErrorRecord) {
  Blob b = InFreshProcess([](Vkr& lib, Blob& out) {
    HMODULE tqv = LoadLibraryW(L"TQV_Pelmaris_DLL.dll");
    // Code 5 marks the second library as the one that failed to load.
    if (tqv == nullptr) _exit(5);
    int (*tqvLastError)(AlgoErrorRecord*) = nullptr;
    int (*tqvVersion)() = nullptr;
    Bind(tqv, "TQV_GetLastError", tqvLastError);
    Bind(tqv, "TQV_GetVersionNumber", tqvVersion);
    InputList in = SteadyRoad();
    // The order matters. This step fills one record, the other library's record must still be zero
    // after it, and the version query that follows must not disturb the first record.
    out.Put(DoStep(lib, in).rc);
    AlgoErrorRecord other;
    tqvLastError(&other);
    out.Put(other);  // untouched by the driver-attention step
    out.Put(tqvVersion());
    out.Put(lib.LastError());  // untouched by the driving-style query
  });
  EXPECT_EQ(b.Get<int>(), 0);
  const AlgoErrorRecord tqvRecord = b.Get<AlgoErrorRecord>();
  const AlgoErrorRecord zero{};
  EXPECT_EQ(std::memcmp(&tqvRecord, &zero, sizeof(zero)), 0);
  EXPECT_EQ(b.Get<int>(), 2);
  const AlgoErrorRecord vkrRecord = b.Get<AlgoErrorRecord>();
  EXPECT_EQ(vkrRecord.code, 0u);
  EXPECT_STREQ(vkrRecord.text, "VKR_Step Successfully");
}

// ---- saved state ------------------------------------------------------------------

std::vector<unsigned char> Frame(uint32_t total, uint32_t type, uint32_t version) {
  std::vector<unsigned char> f(total, 0);
  // Writes the lowest byte first, so 0xBCEFFECB appears in the buffer as CB FE EF BC.
  auto put = [&](size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[off + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  put(0, 0xBCEFFECBu);
  put(4, total);
  put(8, type);
  // A frame needs 20 bytes to hold the version word at 12 and the trailer in its last four. In
  // anything shorter the two would overlap.
  if (total >= 20) put(12, version);
  put(total - 4, 0xCFBEEBFCu);
  return f;
}

TEST(VkrExports, GetStateFramesVersionAndStateBlock) {
  Blob b = InFreshProcess([](Vkr& lib, Blob& out) {
    InputList in = SteadyRoad();
    DoStep(lib, in);
    // 200 bytes would hold the state block but not the 216-byte frame, so the call has to refuse.
    std::vector<unsigned char> small(200, 0x55);
    PutCall(out, lib, lib.GetState(small.data(), 200));
    out.Put(std::count(small.begin(), small.end(), 0x55) == 200);
    unsigned char frame[216];
    PutCall(out, lib, lib.GetState(frame, 216));
    out.Put(frame);
    unsigned char again[216];
    lib.GetState(again, 216);
    // Reading the state must not advance or alter the model.
    out.Put(std::memcmp(frame, again, 216) == 0);
  });
  ExpectAnswer(b, 21, "err 1");
  EXPECT_TRUE(b.Get<bool>()) << "a refused buffer is left alone";
  ExpectAnswer(b, 0, "Galvexo State get sucessfully.");
  const auto frame = b.Get<FrameBytes>();
  // In order: start marker, total length 0xD8 = 216, type 0x1001 and version 1, each as a
  // little-endian word.
  const unsigned char head[16] = {0xCB, 0xFE, 0xEF, 0xBC, 0xD8, 0, 0, 0, 0x01, 0x10, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(frame.data(), head, 16), 0);
  const unsigned char tail[4] = {0xFC, 0xEB, 0xBE, 0xCF};
  EXPECT_EQ(std::memcmp(frame.data() + 212, tail, 4), 0);
  // Byte 16 is the first byte after the header, which is offset 0 of the state block.
  EXPECT_EQ(frame[16], 2) << "mode: running after the first step";
  EXPECT_TRUE(b.Get<bool>()) << "two reads in a row differ";
}

TEST(VkrExports, RestoreStateChecksFrameTypeSizeAndVersion) {
  struct Case {
    std::vector<unsigned char> buffer;
    int rc;
    const char* text;
  };
  std::vector<Case> cases;
  // Version 2 is refused in both of the first two cases, but the error depends on the size: 21 for
  // this length and 13 for 216 bytes.
  cases.push_back({Frame(204828, 0x1001, 2), 21, "GetPayLoad, Error version"});
  cases.push_back({Frame(216, 0x1001, 2), 13, "Debug_CheckMemParameters failed"});
  cases.push_back({Frame(216, 0x1002, 1), 22, "Type Wrong"});
  const auto whole = Frame(216, 0x1001, 1);
  // The iterator pair copies the first 19 bytes, one fewer than a header and trailer need
  // together.
  cases.push_back({{whole.begin(), whole.begin() + 19}, 21, "ParseGenericBuffer"});
  auto badLength = Frame(216, 0x1001, 1);
  // Makes the length word say 217 while the buffer holds 216 bytes.
  badLength[4] = 0xD9;
  cases.push_back({badLength, 21, "ParseGenericBuffer"});
  auto badTrailer = Frame(216, 0x1001, 1);
  // Clears the last byte of the trailer, 0xCF, and leaves the rest of the frame valid.
  badTrailer[215] = 0;
  cases.push_back({badTrailer, 21, "ParseGenericBuffer"});
  // The accepted frame must come last. It replaces the state with a zeroed block, and each refused
  // case before it is compared with the state saved at the start.
  cases.push_back({Frame(216, 0x1001, 1), 0, "Galvexo_RestoreState OK"});

  Blob b = InFreshProcess([&](Vkr& lib, Blob& out) {
    InputList in = SteadyRoad();
    // Gives the model a state that differs from zero, otherwise restoring the zeroed block would
    // look like no change.
    for (int k = 0; k < 30; ++k) DoStep(lib, in);
    unsigned char before[216];
    lib.GetState(before, 216);
    for (const Case& c : cases) {
      PutCall(out, lib, lib.RestoreState(c.buffer.data(), static_cast<int>(c.buffer.size())));
      unsigned char now[216];
      lib.GetState(now, 216);
      out.Put(std::memcmp(before, now, 216) == 0);
    }
  });
  for (const Case& c : cases) {
    ExpectAnswer(b, c.rc, c.text);
    const bool unchanged = b.Get<bool>();
    // One check covers both directions: a refused frame leaves the state as it was, and the
    // accepted one must change it.
    EXPECT_EQ(unchanged, c.rc != 0) << c.text;
  }
}

// ---- scenarios --------------------------------------------------------------------

TEST(VkrScenario, SteadyStraightRoadReachesMonitoringAfter180Seconds) {
  const auto trace = RunScenario(6000, Steady);
  for (int s = 1; s <= 6000; ++s) {
    const StepOut& o = trace[s - 1];
    ASSERT_EQ(o.rc, 0);
    // Step 1 is still waiting. Steady then lasts from step 2 to step 4501, which is 4500 steps of
    // 40 ms or 180 s, and monitoring starts at step 4502.
    const uint32_t state = s == 1 ? 1u : (s <= 4501 ? 2u : 3u);
    ASSERT_EQ(o.state, state) << "step " << s;
    // The gear is taken over once a second, so 25 steps pass before step 26 shows it.
    ASSERT_EQ(o.gear, s <= 25 ? 0 : 4) << "step " << s;
    ASSERT_EQ(o.index, 0.0) << "step " << s;
    ASSERT_EQ(o.warning1 | o.warning2, 0) << "step " << s;
    ASSERT_EQ(o.level, 0u) << "step " << s;
  }
}

TEST(VkrScenario, SlowDrivingKeepsWaiting) {
  // Runs well past step 4502, where the steady road would already be monitored, to show that this
  // speed never starts the 180 s.
  const auto trace = RunScenario(6000, [](int, InputList& in) { in[1] = Double(54.0); });
  for (int s = 1; s <= 6000; ++s) ASSERT_EQ(trace[s - 1].state, 1u) << "step " << s;
}

TEST(VkrScenario, FlagInputEndsTheSteadyPhase) {
  const auto trace = RunScenario(8000, [](int s, InputList& in) {
    // The flag stays set for the rest of the run because the list is kept between steps. The state
    // falls back to waiting in the same step, at 3000.
    if (s >= 3000) in[2] = U8(1);
  });
  for (int s = 2; s <= 8000; ++s) ASSERT_EQ(trace[s - 1].state, s < 3000 ? 2u : 1u) << "step " << s;
}

TEST(VkrScenario, SteeringTriangleRaisesTheIndexAndWarningOne) {
  // Long enough for the slower of the two timers: the index is above 75 by step 7000, and 3000
  // more steps still end before 10100.
  const auto trace = RunScenario(10100, Triangle);
  auto at = [&](int s) { return trace[s - 1]; };
  for (int s = 2; s <= 10100; ++s) ASSERT_EQ(at(s).state, s < 4502 ? 2u : 3u) << "step " << s;
  // Exact expected values, so a change in filter rounding or integration order is noticed. The
  // pair 6126 and 6127 brackets the crossing of 50, from which the warning steps below are
  // counted.
  const struct { int step; double index; } indexes[] = {{4503, 0.0295238234102726},
                                                        {5000, 15.048388481140137},
                                                        {6000, 46.0765495300293},
                                                        {6126, 49.97151184082031},
                                                        {6127, 50.002376556396484},
                                                        {7000, 76.56494140625}};
  for (const auto& e : indexes) EXPECT_EQ(at(e.step).index, e.index) << "step " << e.step;

  // Warning 1 from the 3001st step with the index at or above 50.
  EXPECT_EQ(at(9126).warning1, 0);
  EXPECT_EQ(at(9126).level, 0u);
  // The index first reaches 50 at step 6127, and 6127 + 3000 = 9127.
  EXPECT_EQ(at(9127).warning1, 1);
  EXPECT_EQ(at(9127).level, 50u);
  // Warning 2 follows 3000 steps after the index reached 75, and hides 1.
  int first75 = 0;
  for (int s = 6127; s <= 10100 && first75 == 0; ++s)
    if (at(s).index >= 75.0) first75 = s;
  ASSERT_GT(first75, 0);
  // The count of 3000 steps holds only if the index does not drop below 75 in between, so that is
  // confirmed before the timer is checked.
  for (int s = first75; s <= 10100; ++s) ASSERT_GE(at(s).index, 75.0) << "step " << s;
  ASSERT_LE(first75 + 3000, 10100);
  EXPECT_EQ(at(first75 + 2999).warning2, 0);
  EXPECT_EQ(at(first75 + 3000).warning2, 1);
  // Only the stronger warning is reported, and the level moves from 50 to 100 with it.
  EXPECT_EQ(at(first75 + 3000).warning1, 0);
  EXPECT_EQ(at(first75 + 3000).level, 100u);
}

TEST(VkrScenario, WarningsAreReportedOnlyWhileMonitoring) {
  // One step with flag input 2 set ends monitoring; the timers keep their
  // counts while the attention chain pauses, but waiting (1) and steady (2)
  // report no warning.
  const auto trace = RunScenario(9300, [](int s, InputList& in) {
    Triangle(s, in);
    // Written at every step so that the flag is cleared again at 9202. Setting it only at 9201
    // would leave it on.
    in[2] = U8(s == 9201 ? 1 : 0);
  });
  // Warning 1 is on since step 9127, so the interruption that follows really takes a warning away.
  EXPECT_EQ(trace[9200 - 1].warning1, 1);
  for (int s = 9201; s <= 9300; ++s) {
    // Steady returns one step after the flag, but monitoring needs another 4500 steps, far beyond
    // the end of this run.
    ASSERT_EQ(trace[s - 1].state, s == 9201 ? 1u : 2u) << "step " << s;
    ASSERT_EQ(trace[s - 1].warning1 | trace[s - 1].warning2, 0) << "step " << s;
    ASSERT_EQ(trace[s - 1].level, 0u) << "step " << s;
  }
}

TEST(VkrScenario, CurrentGearFollowsSelectorAndHalfGears) {
  struct Case {
    const char* what;
    int16_t kind;
    uint16_t selector;
    uint16_t half9;
    uint16_t gearAt26;
  };
  // In the split gearbox selector 3 stands for gears 5 and 6, and input 9 picks between them;
  // 0xFFFB is -5 as a signed value. With kind 2 the selector is the gear itself. Reverse is -1 and
  // reads as 65535 in the unsigned output, and only the low byte of 0x0103 counts, giving 3.
  const Case cases[] = {{"split, low half", 4, 3, 0xFFFB, 5},
                        {"split, high half", 4, 3, 130, 6},
                        {"plain gearbox", 2, 7, 0xFFFB, 7},
                        {"reverse", 2, 0xFFFF, 0xFFFB, 65535},
                        {"low byte of the selector", 2, 0x0103, 0xFFFB, 3}};
  for (const Case& c : cases) {
    // The run ends with the first gear update, so index 24 is the last step before it and index 25
    // is the update itself.
    const auto trace = RunScenario(26, [&](int, InputList& in) {
      in[1] = Double(40.0);
      in[11] = U16(static_cast<uint16_t>(c.kind));
      in[4] = U16(c.selector);
      in[9] = U16(c.half9);
    });
    EXPECT_EQ(trace[24].gear, 0) << c.what;
    EXPECT_EQ(trace[25].gear, c.gearAt26) << c.what;
  }
  const auto trace = RunScenario(51, [](int s, InputList& in) {
    in[1] = Double(40.0);
    in[11] = U16(4);
    in[4] = U16(3);
    // The half gear changes at step 27, just after an update, so the new gear has to wait for the
    // next one at step 51.
    in[9] = U16(s > 26 ? 130 : 0xFFFB);
  });
  EXPECT_EQ(trace[49].gear, 5);
  EXPECT_EQ(trace[50].gear, 6);
}

TEST(VkrScenario, ResetRestartsMonitoringAndGear) {
  Blob b = InFreshProcess([](Vkr& lib, Blob& out) {
    InputList in = SteadyRoad();
    // Step 5000 lies within monitoring, so the reset has to undo both the state and the gear.
    for (int s = 1; s <= 5000; ++s) DoStep(lib, in);
    PutCall(out, lib, lib.Reset(0));
    for (int s = 5001; s <= 9600; ++s) out.Put(DoStep(lib, in));
  });
  const Call reset = b.Get<Call>();
  EXPECT_EQ(reset.rc, 0);
  for (int s = 5001; s <= 9600; ++s) {
    const StepOut o = b.Get<StepOut>();
    // After the reset, step 5001 behaves like step 1. The usual limits move by 5000: monitoring
    // from 4502 + 5000 = 9502 and the gear from 26 + 5000 = 5026.
    const uint32_t state = s == 5001 ? 1u : (s < 9502 ? 2u : 3u);
    ASSERT_EQ(o.state, state) << "step " << s;
    ASSERT_EQ(o.gear, s < 5026 ? 0 : 4) << "step " << s;
  }
}

TEST(VkrScenario, RestoredStateContinuesExactly) {
  Blob b = InFreshProcess([](Vkr& lib, Blob& out) {
    InputList in = SteadyRoad();
    // Saves in the middle of monitoring, with the index at about 15, so the filters and the
    // integral hold values worth restoring.
    for (int s = 1; s <= 5000; ++s) {
      Triangle(s, in);
      DoStep(lib, in);
    }
    unsigned char saved[216];
    PutCall(out, lib, lib.GetState(saved, 216));
    // Called twice with identical inputs. The second call starts from the restored block although
    // the model has already gone on to step 7000, so anything that mattered but was not saved
    // would make the runs differ.
    auto run = [&] {
      for (int s = 5001; s <= 7000; ++s) {
        Triangle(s, in);
        out.Put(DoStep(lib, in));
      }
      unsigned char end[216];
      lib.GetState(end, 216);
      out.Put(end);
    };
    run();
    PutCall(out, lib, lib.RestoreState(saved, 216));
    run();
  });
  EXPECT_EQ(b.Get<Call>().rc, 0);
  // Reads in the order the child sent: the first trace, its final frame, the answer of the
  // restore, then the second trace and frame.
  std::vector<StepOut> first(2000);
  for (auto& o : first) o = b.Get<StepOut>();
  const auto endFirst = b.Get<FrameBytes>();
  EXPECT_EQ(b.Get<Call>().rc, 0);
  for (int k = 0; k < 2000; ++k) ASSERT_TRUE(b.Get<StepOut>() == first[k]) << "step " << 5001 + k;
  EXPECT_EQ(b.Get<FrameBytes>(), endFirst);
  // Rules out a match between two runs that merely stayed at zero.
  EXPECT_GT(first.back().index, 0.0);
}

}  // namespace
