// Black-box tests of TQV_Pelmaris_DLL: the built library is loaded by name
// and called through its exports as the host program calls them. Every test
// loads the library afresh (and checks that the previous copy is gone), so
// each starts from the library's load-time state.
#include "tqv_loaded_library.h"

#include <algo/algo_types.h>
#include <platform/win32.h>

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using FnInt = int (*)();
using FnErr = int (*)(AlgoErrorRecord*);
using FnList = int (*)(int, VarX*);

// ---- lists as the host builds them --------------------------------------------
const uint32_t kInputTypes[33] = {9, 9, 1, 1, 9, 6, 6, 9, 5, 5, 5, 9, 9, 9, 6, 6, 9,
                                  9, 9, 9, 9, 6, 5, 5, 6, 9, 9, 9, 9, 9, 9, 9, 9};

// Sets every byte of the records, padding included, so that any write by the library shows up in a
// later byte comparison. With the default filler an untouched 32-bit field reads 0xAAAAAAAA and an
// untouched byte 0xAA.
std::vector<VarX> Filled(size_t n, unsigned char byte = 0xAA) {
  std::vector<VarX> v(n);
  std::memset(v.data(), byte, n * sizeof(VarX));
  return v;
}

// Compares raw memory instead of fields, so a change in padding or in an unused value field counts
// too. The size test comes first and keeps memcmp inside the shorter vector.
bool SameBytes(const std::vector<VarX>& a, const std::vector<VarX>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(VarX)) == 0;
}

// Builds a list that TQV_Step accepts: the vector starts zeroed, each record gets the type its
// position demands and a valid flag, and only element 0 carries a value, the time in milliseconds.
// Tests then spoil single fields of it.
std::vector<VarX> Inputs(double timeMs) {
  std::vector<VarX> in(33);
  for (size_t i = 0; i < in.size(); ++i) {
    in[i].signalId = 100 + uint32_t(i);
    in[i].typeCode = kInputTypes[i];
    in[i].valid = 1;
  }
  in[0].valDouble = timeMs;
  return in;
}

// Type code 9 goes with valDouble, so this makes the all-double lists that the parameter calls
// take. The list is exactly as long as the given values, which lets the caller decide the count.
std::vector<VarX> DoubleList(std::vector<double> values) {
  std::vector<VarX> v(values.size());
  for (size_t i = 0; i < v.size(); ++i) {
    v[i].typeCode = 9;
    v[i].valid = 1;
    v[i].valDouble = values[i];
  }
  return v;
}

// The sizes are the counts that TQV_Step insists on. Since all bytes come from the same filler, a
// second, unused Outputs object serves as the reference for "nothing was written".
struct Outputs {
  std::vector<VarX> mission = Filled(68), trip = Filled(54), global = Filled(15);
};

class TqvLibrary : public ::testing::Test {
 protected:
  // A fatal assertion inside Load only leaves Load itself. The wrapper passes the failure on to
  // SetUp, and gtest then skips the test body instead of calling through entry points that were
  // not found.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(lib.Load()); }
  // gtest calls this even after a failed SetUp or test body, so a failing test still goes through
  // the unloading.
  void TearDown() override { lib.Unload(); }

  // Takes the counts from the vectors, so this helper suits calls with matching lists. Tests of
  // wrong counts call lib.Step directly, where count and buffer length can differ.
  int Step(const std::vector<VarX>& in, Outputs& out) {
    return lib.Step(int(in.size()), in.data(), int(out.mission.size()), out.mission.data(),
                    int(out.trip.size()), out.trip.data(), int(out.global.size()),
                    out.global.data());
  }
  // Initialise and use up the five silent warm-up calls.
  void StartRunning() {
    // The assertions return from this helper only, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    // The calls use times 0 to 4000, which is why the tests carry on with later times.
    ASSERT_EQ(lib.Initialize(), 1);
    Outputs out;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Step(Inputs(1000.0 * i), out), 0);
  }
  // Takes a snapshot of the saved state, used to prove that a call changed nothing. The fixed
  // filler makes two snapshots differ only through what the library wrote. It uses EXPECT because
  // the ASSERT macros cannot be used in a function that returns a value.
  std::vector<unsigned char> State() {
    std::vector<unsigned char> buf(204828, 0x5A);
    EXPECT_EQ(lib.GetState(buf.data(), int(buf.size())), 0);
    return buf;
  }

  Tqv lib;
};

}  // namespace

// A freshly loaded library has an empty error record, and each query then leaves code 1 with a
// text of its own. The record therefore reports successes as well as errors.
TEST_F(TqvLibrary, QueriesAnswerTheirNumbersAndRecordCodeOne) {
  // A plain byte array lets the test check the whole record, not just its named fields. The 0xAA
  // filler proves that the zeros come from the call.
  unsigned char record[260];
  std::memset(record, 0xAA, sizeof record);
  EXPECT_EQ(lib.GetLastError(reinterpret_cast<AlgoErrorRecord*>(record)), 0);
  for (unsigned char b : record) ASSERT_EQ(b, 0);

  EXPECT_EQ(lib.GetVersionNumber(), 2);
  EXPECT_EQ(lib.Code(), 1u);
  EXPECT_EQ(lib.Text(), "Version Number has been returned.");
  EXPECT_EQ(lib.GetBuildNumber(), 175);
  EXPECT_EQ(lib.Text(), "Build Number has been returned.");

  struct Case {
    // Points to a data member of Tqv that itself holds a function pointer. The call therefore
    // needs the parentheses in (lib.*c.fn)(), because a call binds more tightly than the member
    // access.
    FnInt Tqv::*fn;
    int size;
    const char* text;
  } cases[] = {
      {&Tqv::GetSizeListVarX_In, 33, "SIZE_LIST_VAR_X_IN has been returned."},
      {&Tqv::GetSizeListVarX_Out_Mission, 68, "SIZE_LIST_VAR_X_OUT_MISSION has been returned."},
      {&Tqv::GetSizeListVarX_Out_Trip, 54, "SIZE_LIST_VAR_X_OUT_TRIP has been returned."},
      {&Tqv::GetSizeListVarX_Out_Global, 15, "SIZE_LIST_VAR_X_OUT_GLOBAL has been returned."},
      {&Tqv::GetSizeListVarX_Out_EndMission_OFF, 28,
       "SIZE_LIST_VAR_X_OUT_END_MISSION OFF has been returned."},
      {&Tqv::GetSizeListVarX_Out_EndMission_Tau, 49,
       "SIZE_LIST_VAR_X_OUT_END_MISSION TAU has been returned."},
      {&Tqv::GetSizeListVarX_Parameters, 6, "SIZE_LIST_VAR_X_PARAMETERS has been returned."},
      {&Tqv::GetSizeListVarX_Tau_Parameters, 49,
       "SIZE_LIST_VAR_X_TAU_PARAMETERS has been returned."},
  };
  for (const auto& c : cases) {
    lib.Reset(0, 0);  // leaves code 0, so each query must set its own
    EXPECT_EQ((lib.*c.fn)(), c.size) << c.text;
    EXPECT_EQ(lib.Code(), 1u) << c.text;
    EXPECT_EQ(lib.Text(), c.text);
  }
  // This query has a differently worded text, so it stands outside the table. Its number is the
  // only buffer size that TQV_GetState accepts.
  EXPECT_EQ(lib.GetSizeBuffState(), 204828);
  EXPECT_EQ(lib.Code(), 1u);
  EXPECT_EQ(lib.Text(), "Size BuffState returned OK");
}

// The layout calls describe a list to the host: they fill in type code and valid flag and leave
// signal id and integer values as they were. A wrong count is refused before anything is written.
TEST_F(TqvLibrary, ListLayoutsSetTypesAndValidFlagsOnly) {
  auto list = Filled(33);
  EXPECT_EQ(lib.GetListVarX_In(33, list.data()), 0);
  EXPECT_EQ(lib.Text(), "TQV_GetListVarX_In has been returned OK");
  for (int i = 0; i < 33; ++i) {
    EXPECT_EQ(list[i].typeCode, kInputTypes[i]) << i;
    EXPECT_EQ(list[i].valid, 1u) << i;
    EXPECT_EQ(list[i].signalId, 0xAAAAAAAAu) << i;
    EXPECT_EQ(list[i].valU8, 0xAA);
    EXPECT_EQ(list[i].valU16, 0xAAAA);
    EXPECT_EQ(list[i].valU32, 0xAAAAAAAAu);
  }

  auto params = Filled(6);
  EXPECT_EQ(lib.GetListVarX_Parameters(6, params.data()), 0);
  EXPECT_EQ(lib.Text(), "TQV_GetListVarX_Parameters has been returned OK");
  auto tau = Filled(49);
  EXPECT_EQ(lib.GetListVarX_Tau_Parameters(49, tau.data()), 0);
  EXPECT_EQ(lib.Text(), "TQV_GetListVarX_Tau_Parameters has been returned OK");
  // Both parameter lists consist of doubles throughout, so one condition covers every element.
  for (const auto& v : params) EXPECT_TRUE(v.typeCode == 9 && v.valid == 1);
  for (const auto& v : tau) EXPECT_TRUE(v.typeCode == 9 && v.valid == 1);

  struct Case {
    FnList Tqv::*fn;
    int count;
  } wrong[] = {{&Tqv::GetListVarX_In, 32},
               {&Tqv::GetListVarX_In, 34},
               {&Tqv::GetListVarX_Parameters, 5},
               {&Tqv::GetListVarX_Tau_Parameters, 48}};
  for (const auto& c : wrong) {
    // Fifty records are more than any count in the table, so even a stray write for 34 or 48
    // elements would stay inside the vector and be caught by the comparison.
    auto l = Filled(50);
    const auto before = l;
    // All three layout calls share code 11 and the same text, so the text does not tell which list
    // was refused.
    EXPECT_EQ((lib.*c.fn)(c.count, l.data()), 11) << c.count;
    EXPECT_EQ(lib.Text(), "SIZE_VAR_X IN") << c.count;
    EXPECT_TRUE(SameBytes(l, before)) << c.count;
  }
}

// Walks through the allowed and refused orders of calls. Stepping needs an initialised library,
// deinitialising is accepted at any time, and a second TQV_Initialize is refused until
// TQV_DeInitialize has been called.
TEST_F(TqvLibrary, LifeCycleOfInitialiseAndDeinitialise) {
  Outputs out;
  EXPECT_EQ(Step(Inputs(0), out), 31);
  EXPECT_EQ(lib.Text(), "System not initialized");
  EXPECT_EQ(lib.DeInitialize(), 0);
  EXPECT_EQ(lib.Text(), "TQV has been deinitialized");

  // Success is 1 here, while stepping, resetting and setting parameters report it as 0. A caller
  // that treats nonzero as failure would misread it.
  EXPECT_EQ(lib.Initialize(), 1);
  EXPECT_EQ(lib.Code(), 1u);
  EXPECT_EQ(lib.Text(), "BN_175 AB(2013_03_14) VN_2 (TQV 2.11_Aux_175)");
  EXPECT_EQ(lib.Initialize(), 30);
  EXPECT_EQ(lib.Text(), "System already initialized");
  EXPECT_EQ(lib.DeInitialize(), 0);
  EXPECT_EQ(Step(Inputs(0), out), 31);
  EXPECT_EQ(lib.Initialize(), 1);
}

// The first five accepted calls return 0 but write no list and leave the error record alone, so it
// still shows the text from TQV_Initialize. The sixth call is the first to deliver values.
TEST_F(TqvLibrary, FiveSilentWarmUpCallsThenTheStepFillsEveryList) {
  ASSERT_EQ(lib.Initialize(), 1);
  Outputs out;
  const Outputs untouched;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Step(Inputs(1000.0 * i), out), 0) << i;
    EXPECT_TRUE(SameBytes(out.mission, untouched.mission) && SameBytes(out.trip, untouched.trip) &&
                SameBytes(out.global, untouched.global))
        << i;
    EXPECT_EQ(lib.Text(), "BN_175 AB(2013_03_14) VN_2 (TQV 2.11_Aux_175)") << i;
  }
  // Sixth call since initialisation, hence the first with output.
  ASSERT_EQ(Step(Inputs(5000), out), 0);
  EXPECT_EQ(lib.Code(), 0u);
  EXPECT_EQ(lib.Text(), "TQV STEP FINISHED SUCCESSFULLY");

  // Samples positions of each list, including the first and last of the global one. Code 1 goes
  // with valU8, 5 with valU16 and 9 with valDouble, so a wrong code would make the host read the
  // wrong field.
  struct TypeCase {
    std::vector<VarX>* list;
    int index;
    uint32_t type;
  } types[] = {{&out.mission, 2, 1},  {&out.mission, 4, 9},  {&out.mission, 50, 9},
               {&out.mission, 51, 1}, {&out.mission, 67, 1}, {&out.trip, 53, 9},
               {&out.global, 0, 5},   {&out.global, 2, 1},   {&out.global, 6, 5},
               {&out.global, 9, 9},   {&out.global, 14, 1}};
  for (const auto& c : types) EXPECT_EQ((*c.list)[c.index].typeCode, c.type) << c.index;

  // All-zero valid inputs are plausible, but no score is available yet and
  // nothing has warmed up: every score value stays "not available" with
  // confidence and flag 0.
  auto checkScores = [](const std::vector<VarX>& l, const char* name) {
    // The first 50 elements are ten groups of five: in the group 10 to 14, element 11 is the
    // confidence, 12 the flag byte, and 10, 13 and 14 are values. Elements 50 to 53 break the
    // pattern, with the flag at 51.
    for (int i = 0; i < 54; ++i) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(i));
      EXPECT_EQ(l[i].valid, 1u);
      // The step leaves the signal ids to the host, so the filler must survive.
      EXPECT_EQ(l[i].signalId, 0xAAAAAAAAu);
      const bool flag = (i < 50 && i % 5 == 2) || i == 51;
      const bool confidence = i < 50 && i % 5 == 1;
      if (flag)
        EXPECT_EQ(l[i].valU8, 0);
      else
        EXPECT_EQ(l[i].valDouble, confidence ? 0.0 : -1000.0);
    }
  };
  checkScores(out.mission, "mission");
  checkScores(out.trip, "trip");
  // The mission list goes on where the trip list ends, with seven pairs: a double at the even
  // index and a flag byte at the odd one, 54 and 55 up to 66 and 67.
  for (int i = 54; i < 68; ++i) {
    if (i % 2 == 0)
      EXPECT_EQ(out.mission[i].valDouble, -1000.0) << i;
    else
      EXPECT_EQ(out.mission[i].valU8, 0) << i;
  }
  // These index sets and the doubles at 9 to 13 together cover all 15 elements of the global list,
  // each read through the field that its type code names.
  for (int i : {0, 1, 3, 6}) EXPECT_EQ(out.global[i].valU16, 0) << i;
  for (int i : {2, 4, 5, 7, 8, 14}) EXPECT_EQ(out.global[i].valU8, 0) << i;
  for (int i = 9; i <= 11; ++i) EXPECT_EQ(out.global[i].valDouble, -1000.0) << i;
  EXPECT_EQ(out.global[12].valDouble, 0.0);  // no fuel used yet
  EXPECT_EQ(out.global[13].valDouble, 0.0);  // no time elapsed yet
  for (const auto& v : out.global) EXPECT_EQ(v.valid, 1u);
}

// The counts are checked before the warm-up counter moves. If refused calls were counted, the loop
// of refusals would use up the warm-up and the five calls after it would write their lists.
TEST_F(TqvLibrary, RefusedCallsDoNotUseUpWarmUpCalls) {
  ASSERT_EQ(lib.Initialize(), 1);
  Outputs out;
  const Outputs untouched;
  auto in = Inputs(0);
  // Six refusals, one more than the warm-up needs, each caused only by the global count of 14.
  for (int i = 0; i < 6; ++i)
    ASSERT_EQ(lib.Step(33, in.data(), 68, out.mission.data(), 54, out.trip.data(), 14,
                       out.global.data()),
              11);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(Step(Inputs(1000.0 * i), out), 0);
    EXPECT_TRUE(SameBytes(out.mission, untouched.mission)) << i;
  }
  ASSERT_EQ(Step(Inputs(5000), out), 0);
  EXPECT_EQ(out.mission[0].valDouble, -1000.0);
}

// The warm-up has to be over first, because a warm-up call leaves the outputs alone anyway and
// would prove nothing. Wrong counts and wrong types share code 11, and only the text tells them
// apart.
TEST_F(TqvLibrary, StepRefusesWrongCountsAndTypesWithoutTouchingOutputs) {
  ASSERT_NO_FATAL_FAILURE(StartRunning());
  struct Case {
    // The last row gets all four counts wrong and still reports the input list, which fixes the
    // order of the checks. Changing that order would change the text the host sees.
    int nIn, nMission, nTrip, nGlobal;
    const char* text;
  } counts[] = {
      {32, 68, 54, 15, "SIZE_VAR_X_IN"},
      {33, 67, 54, 15, "SIZE_VAR_X IN_OUT_MISSION"},
      {33, 68, 53, 15, "SIZE_VAR_X IN_OUT_TRIP"},
      {33, 68, 54, 14, "SIZE_VAR_X IN_OUT_GLOBAL"},
      {32, 67, 53, 14, "SIZE_VAR_X_IN"},
  };
  const auto in = Inputs(7000);
  for (const auto& c : counts) {
    Outputs out;
    const Outputs untouched;
    EXPECT_EQ(lib.Step(c.nIn, in.data(), c.nMission, out.mission.data(), c.nTrip,
                       out.trip.data(), c.nGlobal, out.global.data()),
              11);
    EXPECT_EQ(lib.Text(), c.text);
    EXPECT_TRUE(SameBytes(out.mission, untouched.mission) && SameBytes(out.global, untouched.global));
  }

  // The first row has its valid flag cleared and is refused all the same, so the type check does
  // not depend on validity. Index 26 is the last input that is checked.
  struct TypeCase {
    int index;
    uint32_t valid, type;
    const char* text;
  } types[] = {{0, 0, 5, "TYPE IN 0"}, {12, 1, 5, "TYPE IN 12"}, {26, 1, 6, "TYPE IN 26"}};
  for (const auto& c : types) {
    auto bad = Inputs(8000);
    bad[c.index].valid = c.valid;
    bad[c.index].typeCode = c.type;
    Outputs out;
    const Outputs untouched;
    EXPECT_EQ(Step(bad, out), 11) << c.text;
    EXPECT_EQ(lib.Text(), c.text);
    EXPECT_TRUE(SameBytes(out.mission, untouched.mission) && SameBytes(out.trip, untouched.trip) &&
                SameBytes(out.global, untouched.global))
        << c.text;
  }
  // Inputs 27 to 32 are neither checked nor read.
  auto extra = Inputs(9000);
  extra[30].typeCode = 1;
  Outputs out;
  EXPECT_EQ(Step(extra, out), 0);
}

// A refused element is named by its index, and a wrong count is told from a wrong type by the
// text. The last element passes with type 1 and a cleared valid flag, unlike element 3 with its
// wrong type.
TEST_F(TqvLibrary, ParametersAreCheckedElementByElement) {
  auto params = DoubleList({1958.0, 0.3206, 1, 1.94, 2091.0, 0});
  params[3].typeCode = 6;
  EXPECT_EQ(lib.SetParameters(6, params.data()), 11);
  EXPECT_EQ(lib.Text(), "TYPE IN 3");
  // Element 3 is put right again, so that element 5 is the only odd one in the next call.
  params[3].typeCode = 9;
  params[5].typeCode = 1;
  params[5].valid = 0;
  EXPECT_EQ(lib.SetParameters(6, params.data()), 0);
  EXPECT_EQ(lib.Text(), "TQV Set Parameters done.");
  EXPECT_EQ(lib.SetParameters(5, params.data()), 11);
  EXPECT_EQ(lib.Text(), "SIZE_VAR_X_PARAMETERS");

  // A wrong type behind element 0 gives one general text without an index. Once element 0 is wrong
  // as well, its own text wins, so it is checked first.
  auto tau = DoubleList(std::vector<double>(49, 1.0));
  tau[30].typeCode = 5;
  EXPECT_EQ(lib.SetParameters_Tau(49, tau.data()), 11);
  EXPECT_EQ(lib.Text(), "ALL TYPE IN > 0 MUST BE  TYPE_VAL_DOUBLE");
  tau[0].typeCode = 1;
  EXPECT_EQ(lib.SetParameters_Tau(49, tau.data()), 11);
  EXPECT_EQ(lib.Text(), "TYPE IN 0");
  // Elements 0 and 30 still have wrong types here, yet the count is reported, so it is checked
  // before any element.
  EXPECT_EQ(lib.SetParameters_Tau(48, tau.data()), 11);
  EXPECT_EQ(lib.Text(), "SIZE_VAR_X_TAU_PARAMETERS");
  auto good = DoubleList(std::vector<double>(49, 2.0));
  EXPECT_EQ(lib.SetParameters_Tau(49, good.data()), 0);
  EXPECT_EQ(lib.Text(), "TQV Set Tau Parameters done.");
}

// The OFF list reads 0.0 before initialisation and -1000, the "not available" value, after it. The
// tau list hands back the parameters that were set before TQV_Initialize.
TEST_F(TqvLibrary, EndMissionListsBeforeAndAfterInitialisation) {
  auto eom = Filled(28);
  EXPECT_EQ(lib.GetVarEndMission_OFF(28, eom.data()), 0);
  for (const auto& v : eom) {
    EXPECT_EQ(v.typeCode, 9u);
    EXPECT_EQ(v.valid, 1u);
    EXPECT_EQ(v.valDouble, 0.0);
    EXPECT_EQ(v.signalId, 0xAAAAAAAAu);
  }

  // Order of the tau list: gear count, 24 ratios, 24 reliabilities. The ratios 1.5 to 24.5 are
  // exact in single precision, so they survive the model's float storage and can be compared for
  // equality.
  std::vector<double> tauValues = {9};
  for (int i = 0; i < 24; ++i) tauValues.push_back(1.5 + i);
  for (int i = 0; i < 24; ++i) tauValues.push_back(0);
  auto tau = DoubleList(tauValues);
  // The tau parameters are set before TQV_Initialize because it is the initialisation that brings
  // them into the model.
  ASSERT_EQ(lib.SetParameters_Tau(49, tau.data()), 0);
  ASSERT_EQ(lib.Initialize(), 1);

  EXPECT_EQ(lib.GetVarEndMission_OFF(28, eom.data()), 0);
  EXPECT_EQ(lib.Text(), "TQV  GetVarEndMission OFF.");
  for (const auto& v : eom) EXPECT_EQ(v.valDouble, -1000.0);

  auto tauOut = Filled(49);
  EXPECT_EQ(lib.GetVarEndMission_Tau(49, tauOut.data()), 0);
  EXPECT_EQ(lib.Text(), "TQV  GetVarEndMission Tau.");
  for (int i = 0; i < 49; ++i) {
    EXPECT_EQ(tauOut[i].typeCode, 9u) << i;
    EXPECT_EQ(tauOut[i].valid, 1u) << i;
    EXPECT_EQ(tauOut[i].valDouble, tauValues[i]) << i;
  }

  // Each list reports a wrong count with its own text here, unlike the layout calls.
  EXPECT_EQ(lib.GetVarEndMission_OFF(27, eom.data()), 11);
  EXPECT_EQ(lib.Text(), "SIZE_LIST_VAR_X_OUT_END_MISSION_OFF");
  EXPECT_EQ(lib.GetVarEndMission_Tau(48, tauOut.data()), 11);
  EXPECT_EQ(lib.Text(), "SIZE_LIST_VAR_X_OUT_END_MISSION_TAU");
}

TEST_F(TqvLibrary, InitialGearboxDescriptionUntilTheHostSetsItsOwn) {
  // The step inside TQV_Initialize fits gears 10 to 12 (the most reliable)
  // and brings gears 1 and 2 down to 1.1 times the fit; its inputs are not
  // valid, so the list holds the initial ratios and stored reliabilities.
  ASSERT_EQ(lib.Initialize(), 1);
  auto tau = Filled(49);
  ASSERT_EQ(lib.GetVarEndMission_Tau(49, tau.data()), 0);
  // Written as float literals because the model stores floats: widened to double they match the
  // returned values exactly, which the decimal numbers as doubles would not.
  const float ratio[24] = {86.06199f, 67.45496f, 50.8173f,  39.56689f, 32.00921f, 24.19268f,
                           18.59488f, 14.43046f, 11.26848f, 8.730838f, 6.894275f, 5.366951f,
                           4.337034f, 3.33247f,  2.560588f, 1.967492f, 1.511772f, 1.161609f,
                           0.892551f, 0.692324f, 0.542824f, 0.425607f, 0.333702f, 0.261643f};
  // Only twelve values are given, so the reliabilities of gears 13 to 24 are 0 by the rules of C++
  // initialisation. The three highest belong to gears 10 to 12.
  const double reliability[24] = {0, 14, 395, 326, 375, 490, 671, 652, 1331, 1417, 1340, 2854};
  EXPECT_EQ(tau[0].valDouble, 12.0);
  // The allowed error is about 0.0009, while the initial ratio 86.06199 lies 0.07 away. The check
  // therefore passes only if the correction was really applied.
  EXPECT_NEAR(tau[1].valDouble, 85.99264, 85.99264 * 1e-5);
  EXPECT_NEAR(tau[2].valDouble, 67.42126, 67.42126 * 1e-5);
  // Starts at gear 3, because gears 1 and 2 were corrected and are checked above. Element i holds
  // gear i, hence ratio[i - 1].
  for (int i = 3; i <= 24; ++i) EXPECT_EQ(tau[i].valDouble, double(ratio[i - 1])) << i;
  for (int i = 25; i < 49; ++i) EXPECT_EQ(tau[i].valDouble, reliability[i - 25]) << i;
}

// The count arrives as a double and keeps only its low eight bits: 300 is 256 + 44 and comes back
// as 44. Read as signed, -1 stays -1 instead of turning into 255.
TEST_F(TqvLibrary, GearCountIsKeptInEightBitsAndReadBackSigned) {
  struct Case {
    double in;
    double out;
  } cases[] = {{300.0, 44.0}, {-1.0, -1.0}, {12.0, 12.0}};
  for (const auto& c : cases) {
    auto tau = DoubleList(std::vector<double>(49, 1.0));
    tau[0].valDouble = c.in;
    ASSERT_EQ(lib.SetParameters_Tau(49, tau.data()), 0);
    // From the second round on the library is initialised, and TQV_Initialize would answer 30
    // without this. In the first round the call has nothing to undo and is accepted as well.
    lib.DeInitialize();
    ASSERT_EQ(lib.Initialize(), 1);
    auto out = Filled(49);
    ASSERT_EQ(lib.GetVarEndMission_Tau(49, out.data()), 0);
    EXPECT_EQ(out[0].valDouble, c.out) << c.in;
  }
}

// Every vector is accepted or refused by its own count, with 400 as the largest accepted and 0
// refused. One refusal is enough for result 11, and the first bracket of the text shows which
// vectors were taken.
TEST_F(TqvLibrary, EngineMapCountsAreJudgedOneByOne) {
  // Holds 401 values so that the largest count passed below still describes real memory.
  std::vector<double> values(401);
  for (size_t i = 0; i < values.size(); ++i) values[i] = 600.0 + 10.0 * double(i);
  struct Case {
    bool pqm;
    int n1, n2, n3;
    int result;
    const char* text;
  } cases[] = {
      {true, 12, 12, 12, 0,
       "PQM: SET (RPM;Coppia;Consump)(1;1;1) ** (size RPM;Coppia;Consump)(12;12;12)"},
      {true, 0, 5, 5, 11,
       "PQM: SET (RPM;Coppia;Consump)(0;1;1) ** (size RPM;Coppia;Consump)(0;5;5)"},
      {true, 400, 401, -3, 11,
       "PQM: SET (RPM;Coppia;Consump)(1;0;0) ** (size RPM;Coppia;Consump)(400;401;-3)"},
      {false, 22, 22, 0, 0, "CCM: SET (RPM;Coppia)(1;1) ** (size RPM;Coppia)(22;22)"},
      {false, 401, 1, 0, 11, "CCM: SET (RPM;Coppia)(0;1) ** (size RPM;Coppia)(401;1)"},
  };
  for (const auto& c : cases) {
    // The CCM call takes speeds and torques only, so n3 has no effect in its rows.
    const int rc = c.pqm ? lib.PQM_Set(c.n1, values.data(), c.n2, values.data(), c.n3,
                                       values.data())
                         : lib.CCM_Set(c.n1, values.data(), c.n2, values.data());
    EXPECT_EQ(rc, c.result) << c.text;
    EXPECT_EQ(lib.Text(), c.text);
  }
}

// Pins the fixed first and last bytes of a saved state, which other builds must keep if they are
// to read each other's buffers.
TEST_F(TqvLibrary, SavedStateFrameAndItsChecks) {
  std::vector<unsigned char> buf = State();
  EXPECT_EQ(lib.Text(), "TQV State get sucessfully.");
  const unsigned char head[16] = {0xCB, 0xFE, 0xEF, 0xBC, 0x1C, 0x20, 0x03, 0x00,
                                  0x01, 0x10, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(buf.data(), head, 16), 0);
  const unsigned char tail[4] = {0xFC, 0xEB, 0xBE, 0xCF};
  EXPECT_EQ(std::memcmp(buf.data() + buf.size() - 4, tail, 4), 0);
  // A second snapshot is identical, so saving does not itself change the state. Later tests rely
  // on this when they compare snapshots.
  EXPECT_EQ(State(), buf);

  // One byte too few and one too many are both refused. The buffer is long enough for either size,
  // and its filler must stay intact from end to end.
  for (int size : {204827, 204829}) {
    std::vector<unsigned char> other(204829, 0x5A);
    EXPECT_EQ(lib.GetState(other.data(), size), 21) << size;
    EXPECT_EQ(lib.Text(), "err 1");
    EXPECT_EQ(other, std::vector<unsigned char>(204829, 0x5A));
  }
}

// Each damaged buffer trips a different check or a different part of one, and after every refusal
// the snapshot must equal the saved one. A restore that copied first and checked afterwards would
// fail here.
TEST_F(TqvLibrary, RestoreRefusesDamagedFramesAndKeepsTheModel) {
  ASSERT_NO_FATAL_FAILURE(StartRunning());
  Outputs out;
  ASSERT_EQ(Step(Inputs(6000), out), 0);
  const std::vector<unsigned char> saved = State();

  // Writes a 32-bit value with its lowest byte first, whatever the byte order of the machine:
  // 0x1002 at offset 8 becomes 02 10 00 00. The at() calls throw if an offset lies outside the
  // buffer.
  auto word = [](std::vector<unsigned char>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<unsigned char>(v >> (8 * i));
  };
  auto typed = saved;
  word(typed, 8, 0x1002);
  auto longer = saved;
  // The size word now claims one byte more than the buffer has, so the frame contradicts the
  // length passed in.
  word(longer, 4, 204829);
  auto versionOne = saved;
  word(versionOne, 12, 1);
  std::vector<unsigned char> small(216, 0);  // the other library's frame
  word(small, 0, 0xBCEFFECB);
  word(small, 4, 216);
  word(small, 8, 0x1001);
  word(small, 12, 1);
  // With the closing word in its last four bytes and the size word equal to its length, this frame
  // is consistent in itself. It gets past the parsing and is refused later, with a text of its
  // own.
  word(small, 212, 0xCFBEEBFC);
  // One byte short of 20, the room that the 16 leading and 4 closing bytes need.
  auto nineteen = std::vector<unsigned char>(saved.begin(), saved.begin() + 19);

  struct Case {
    std::vector<unsigned char>* bytes;
    int result;
    const char* text;
  } cases[] = {
      {&nineteen, 21, "ParseGenericBuffer"},
      {&longer, 21, "ParseGenericBuffer"},
      {&typed, 22, "Type Wrong"},
      {&small, 21, "GetPayLoad, Error version"},
      {&versionOne, 13, "Debug_CheckMemParameters failed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lib.RestoreState(c.bytes->data(), int(c.bytes->size())), c.result) << c.text;
    EXPECT_EQ(lib.Text(), c.text);
    EXPECT_EQ(State(), saved) << c.text;
  }

  // Moves the run on past the snapshot, so that the restore has to bring back an earlier point.
  ASSERT_EQ(Step(Inputs(7000), out), 0);
  auto copy = saved;
  EXPECT_EQ(lib.RestoreState(copy.data(), int(copy.size())), 0);
  EXPECT_EQ(lib.Text(), "TQV_Restore OK");
  EXPECT_EQ(State(), saved);
}

// The values 2 and -1 act like 0 here, so a flag is not simply tested for being nonzero. The call
// still succeeds and sets its text.
TEST_F(TqvLibrary, ResetWithoutFlagsChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(StartRunning());
  Outputs out;
  ASSERT_EQ(Step(Inputs(6000), out), 0);
  const auto before = State();
  for (auto [mission, trip] : {std::pair{0, 0}, std::pair{2, -1}}) {
    EXPECT_EQ(lib.Reset(mission, trip), 0);
    EXPECT_EQ(lib.Text(), "TQV Reset done.");
    EXPECT_EQ(State(), before);
  }
}

// Reading the file's symbol table, and not just looking up known names, also reveals symbols that
// were exported by accident. The set comparison fails for a missing name as well as for an extra
// one.
TEST_F(TqvLibrary, ExportsExactlyTheLibraryInterface) {
  // Read the dynamic symbol table of the built file.
  std::ifstream f(lib.path, std::ios::binary);
  ASSERT_TRUE(f);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The length is checked before the header is read through a pointer into the bytes.
  ASSERT_GE(bytes.size(), sizeof(Elf64_Ehdr));
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
  // Magic number and 64-bit class come before any other field, since the Elf64 structures would
  // read a 32-bit file at the wrong offsets.
  ASSERT_EQ(std::memcmp(eh->e_ident, ELFMAG, SELFMAG), 0);
  ASSERT_EQ(eh->e_ident[EI_CLASS], ELFCLASS64);
  const auto* sh = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + eh->e_shoff);
  std::set<std::string> exported;
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sh[i].sh_type != SHT_DYNSYM) continue;
    // For a dynamic symbol section, sh_link is the index of the string section that holds its
    // names.
    const char* names = bytes.data() + sh[sh[i].sh_link].sh_offset;
    const auto* sym = reinterpret_cast<const Elf64_Sym*>(bytes.data() + sh[i].sh_offset);
    const size_t n = sh[i].sh_size / sizeof(Elf64_Sym);
    for (size_t k = 0; k < n; ++k) {
      const int bind = ELF64_ST_BIND(sym[k].st_info);
      // Undefined entries are imports from other libraries, and local ones are not visible
      // outside. Weak definitions can be linked against like global ones, so they count as
      // exports.
      if (sym[k].st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      // st_name is an offset into the string section, where each name ends with a zero byte.
      exported.insert(names + sym[k].st_name);
    }
  }
  const std::set<std::string> expected = {
      "HuDllMain",
      "TQV_GetLastError",
      "TQV_GetVersionNumber",
      "TQV_GetBuildNumber",
      "TQV_GetSizeListVarX_In",
      "TQV_GetSizeListVarX_Out_Mission",
      "TQV_GetSizeListVarX_Out_Trip",
      "TQV_GetSizeListVarX_Out_Global",
      "TQV_GetSizeListVarX_Out_EndMission_OFF",
      "TQV_GetSizeListVarX_Out_EndMission_Tau",
      "TQV_GetSizeListVarX_Parameters",
      "TQV_GetSizeListVarX_Tau_Parameters",
      "TQV_GetListVarX_In",
      "TQV_GetListVarX_Parameters",
      "TQV_GetListVarX_Tau_Parameters",
      "TQV_Initialize",
      "TQV_DeInitialize",
      "TQV_Reset",
      "TQV_SetParameters",
      "TQV_SetParameters_Tau",
      "TQV_GetVarEndMission_OFF",
      "TQV_GetVarEndMission_Tau",
      "TQV_PQM_Set",
      "TQV_CCM_Set",
      "TQV_Step",
      "TQV_GetSizeBuffState",
      "TQV_GetState",
      "TQV_RestoreState",
  };
  EXPECT_EQ(exported, expected);

  using Entry = int (*)(void*, unsigned int);
  auto entry = reinterpret_cast<Entry>(GetProcAddress(lib.module, "HuDllMain"));
  ASSERT_NE(entry, nullptr);
  // The four values are the reasons a Win32 loader passes to a DLL entry point. Returning 0 would
  // mean that the library refuses to load.
  for (unsigned reason : {0u, 1u, 2u, 3u}) EXPECT_NE(entry(lib.module, reason), 0) << reason;
}

TEST_F(TqvLibrary, EachAlgorithmLibraryKeepsItsOwnErrorRecord) {
  // Both libraries link the same conventions code; none of it may be shared
  // between them in one process.
  HMODULE vkr = LoadLibrary("VKR_Pelmaris_DLL.dll");
  ASSERT_NE(vkr, nullptr);
  auto vkrLastError = reinterpret_cast<FnErr>(GetProcAddress(vkr, "VKR_GetLastError"));
  auto vkrVersion = reinterpret_cast<FnInt>(GetProcAddress(vkr, "VKR_GetVersionNumber"));
  ASSERT_TRUE(vkrLastError != nullptr && vkrVersion != nullptr);

  // Puts a text into this library's record first. If the record were shared, the other library
  // would show it in the next check.
  EXPECT_EQ(lib.GetBuildNumber(), 175);
  AlgoErrorRecord r;
  // The filler ensures that the zeros checked below were written by the call.
  std::memset(&r, 0xAA, sizeof r);
  vkrLastError(&r);
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(r.text[0], 0);

  EXPECT_EQ(vkrVersion(), 1);
  // Now the other direction: the version query of the second library must not have replaced the
  // text in this one.
  EXPECT_EQ(lib.Text(), "Build Number has been returned.");
  vkrLastError(&r);
  EXPECT_STREQ(r.text, "Version Number has been returned.");
  FreeLibrary(vkr);
}
