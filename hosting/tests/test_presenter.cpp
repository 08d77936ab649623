// The driving-style presenter on its own: configured from the shipped set
// through a recording FxCallback, its registry operations received by a
// window of the test thread.
#include "hosting_fixture.h"
#include "tqv_presenter.h"

#include <tqv/algo_requests.h>

#include <cstring>

namespace hostingtest {
namespace {

// Members are destroyed in reverse order, so the presenter goes before the settings it was
// configured from. The base state is initialised but not configured; tests call Configure
// themselves when they need it.
class Presenter : public ::testing::Test {
 protected:
  void SetUp() override {
    // Capture begins before the presenter is touched, so no line of its set-up escapes it.
    hu::DebugCapture::Start();
    registry_ = std::make_unique<RegistryStandIn>();
    presenter_.SetRegistryWindow(registry_->Window());
    presenter_.Init(nullptr);
    presenter_.SetCallback(FxRecorder::Callback);
  }
  void TearDown() override { registry_.reset(); }

  // Configures on the shipped set; function 24 names these outputs.
  void Configure(std::vector<LONG> scoreOutputs) {
    set_.Serve();
    // Plays the answering side of function 24: the first id goes into the node the presenter
    // passed in, further ones into nodes appended with new. The ids are captured by copy because
    // the script outlives this call. With no ids the node stays untouched and the answer is an
    // error.
    FxRecorder::Script(FX_GETCONFIG_CONNECTIONITEMS, [scoreOutputs](void* p) {
      auto* node = static_cast<InfoItemRef*>(p);
      for (size_t i = 0; i < scoreOutputs.size(); ++i) {
        if (i > 0) node = node->next = new InfoItemRef{};
        node->id = scoreOutputs[i];
      }
      return scoreOutputs.empty() ? TM_ERR_GENERIC_ERROR : TM_SUCCESS;
    });
    // Drops what was logged so far, so a test that reads the debug lines sees only those from
    // configuring onward.
    hu::DebugCapture::Clear();
    ASSERT_EQ(presenter_.Configure(), TM_SUCCESS);
  }

  DWORD Call(DWORD function, void* parameter) { return presenter_.HandleFunction(function, parameter); }
  std::vector<VarX> Copy(DWORD function, DWORD count) {
    return CopyListThrough([this](DWORD f, void* p) { return Call(f, p); }, function, count);
  }

  ShippedSet set_;
  std::unique_ptr<RegistryStandIn> registry_;
  CTQVPresenter presenter_;
};

// One output of each list (mission, trip, global, end-of-mission) and one
// more of the mission list.
const std::vector<LONG> kFiveScores = {200, 315, 300, 369, 203};

// The order of the three questions is part of the contract: settings first, then the score list,
// then the info items. The subscriptions follow only once the module accepted its settings, and a
// good run logs nothing.
TEST_F(Presenter, ConfigurationAsksFunction17ThenTheScoreListAndFollowsMissions) {
  Configure(kFiveScores);
  std::vector<DWORD> functions;
  for (const FxCall& call : FxRecorder::Calls()) functions.push_back(call.function);
  EXPECT_EQ(functions,
            (std::vector<DWORD>{FX_GETCONFIG_TQVMODULE, FX_GETCONFIG_CONNECTIONITEMS, FX_GETCONFIG_INFOITEMS}));
  EXPECT_TRUE(presenter_.EventsConfigured());
  EXPECT_EQ(RegistryStandIn::Subscribed(),
            (std::vector<DWORD>{TM_INT_CONFIGUREMODULE, TM_INT_ALGO_STARTMISSION, TM_INT_ALGO_ENDMISSION}));
  EXPECT_EQ(DebugLines(), std::vector<std::wstring>{});  // the image's key is there; the library took the lists
  DWORD count = 0;
  EXPECT_EQ(Call(FX_TQV_GETSCORELISTSIZE, &count), TM_SUCCESS);
  EXPECT_EQ(count, 5u);
}

// Covers a refusal at each stage: function 17 itself fails, or the settings arrive but the module
// rejects a data type. In both cases the presenter must stop before the score list, subscribe to
// nothing and still answer queries.
TEST_F(Presenter, AFailedConfigurationSubscribesNothingAndAsksNoFurther) {
  const struct {
    const char* name;
    std::function<void(ShippedSet&)> beforeParse;
    std::function<void()> afterServe;
  } rows[] = {
      {"Function17", [](ShippedSet&) {}, [] { FxRecorder::Answer(FX_GETCONFIG_TQVMODULE, 1227); }},
      {"Module",
       [](ShippedSet& set) {
         set.EditConfig("ConnectionsConfig.xml", "\"8\" dataType=\"BOOL\"", "\"8\" dataType=\"TEXT\"");
       },
       [] {}},
  };
  for (const auto& row : rows) {
    // A new presenter for each row, so nothing is left over from the row before.
    CTQVPresenter presenter;
    ShippedSet set;
    presenter.SetRegistryWindow(registry_->Window());
    presenter.Init(nullptr);
    presenter.SetCallback(FxRecorder::Callback);
    // The record of subscriptions is shared between rows and must be emptied first.
    RegistryStandIn::Subscribed().clear();
    // The edit has to come before Serve so that the parsed settings contain it, while the scripted
    // refusal has to come after Serve to replace the answer served.
    row.beforeParse(set);
    set.Serve();
    row.afterServe();
    EXPECT_EQ(presenter.Configure(), TM_ERR_GENERIC_ERROR) << row.name;
    EXPECT_EQ(FxRecorder::CountOf(FX_GETCONFIG_CONNECTIONITEMS), 0u) << row.name;
    EXPECT_EQ(RegistryStandIn::Subscribed(), std::vector<DWORD>{}) << row.name;
    // Starts at 7 so that the expected 0 must have been written by the call.
    DWORD configured = 7;
    EXPECT_EQ(presenter.HandleFunction(FX_TQV_IS_INITIALIZED, &configured), TM_SUCCESS);
    EXPECT_EQ(configured, 0u) << row.name;
    EXPECT_EQ(presenter.HandleMessage(TM_INT_STARTMODULE, 0), TM_ERR_GENERIC_ERROR) << row.name;
  }
}

// Only start and stop succeed. The two mission messages are subscribed to, yet they answer an
// error just like messages the presenter has no use for.
TEST_F(Presenter, ModuleMessagesOfAConfiguredModule) {
  Configure(kFiveScores);
  const struct {
    UINT message;
    DWORD answer;
  } rows[] = {
      {TM_INT_STARTMODULE, TM_SUCCESS},           {TM_INT_STOPMODULE, TM_SUCCESS},
      {TM_INT_ALGO_STARTMISSION, TM_ERR_GENERIC_ERROR}, {TM_INT_ALGO_ENDMISSION, TM_ERR_GENERIC_ERROR},
      {TM_INT_KEYON, TM_ERR_GENERIC_ERROR},       {WM_USER, TM_ERR_GENERIC_ERROR},
  };
  for (const auto& row : rows) EXPECT_EQ(presenter_.HandleMessage(row.message, 0), row.answer) << row.message;
}

// Scores are copied one at a time in the order of the score list, each looked up by id in the
// snapshots. A capacity that is too small is refused before the first copy, but a missing output
// is noticed only on reaching it: 200 and 315 are already written when 300 fails, and the third
// item keeps its fill. Callers must not use the buffer after an error.
TEST_F(Presenter, TheScoreListNeedsItsCapacityAndEveryOutputInItsSnapshot) {
  Configure(kFiveScores);
  VarX items[5];
  std::memset(items, 0xEE, sizeof items);
  // The buffer has room for five; only the stated capacity of 3 is too small.
  AlgoScoreListRequest request{3, items};
  EXPECT_EQ(Call(FX_TQV_GETSCORELIST, &request), TM_ERR_SCORELIST_TOO_SMALL);
  EXPECT_EQ(items[0].signalId, 0xEEEEEEEEu);  // nothing copied

  request.capacity = 5;
  EXPECT_EQ(Call(FX_TQV_GETSCORELIST, &request), TM_SUCCESS);
  std::vector<uint32_t> ids;
  for (const VarX& item : items) ids.push_back(item.signalId);
  EXPECT_EQ(ids, (std::vector<uint32_t>{200, 315, 300, 369, 203}));

  std::memset(items, 0xEE, sizeof items);
  presenter_.Model()->SnapshotForTesting(TqvList::GlobalOutputs)[0].signalId = 9999;  // output 300 gone
  EXPECT_EQ(Call(FX_TQV_GETSCORELIST, &request), TM_ERR_SCORE_NOT_FOUND);
  EXPECT_EQ(items[0].signalId, 200u);
  EXPECT_EQ(items[1].signalId, 315u);
  EXPECT_EQ(items[2].signalId, 0xEEEEEEEEu);

  EXPECT_EQ(Call(FX_TQV_GETSCORELIST, nullptr), TM_ERR_MISSING_ARGUMENT);
}

// Configure still succeeds when function 24 fails: the score list is optional, and only the
// functions that need it report its absence.
TEST_F(Presenter, WithoutScoreListTheScoreFunctionsSaySo) {
  Configure({});
  DWORD count = 7;
  EXPECT_EQ(Call(FX_TQV_GETSCORELISTSIZE, &count), TM_ERR_TQV_NO_SCORELIST);
  VarX item{};
  AlgoScoreListRequest request{1, &item};
  EXPECT_EQ(Call(FX_TQV_GETSCORELIST, &request), TM_ERR_TQV_NO_SCORELIST);
}

// A reference gives the address inside the live list, while a value is read from the snapshot, so
// the two can differ. The lookup spans the parameters as well as the outputs. An unknown id is
// passed on as not mine, but a known id with an unsupported type is an error.
TEST_F(Presenter, OutputReferencesPointIntoTheLiveListsAndValuesComeFromTheSnapshots) {
  Configure(kFiveScores);
  const struct {
    DWORD id;
    DWORD dataType;
    DWORD answer;
  } rows[] = {
      {200, kDataTypeUint, TM_ERR_GENERIC_ERROR},  // found, but no such slot is handed out
      {4711, kDataTypeDouble, TM_NOT_MINE},         // in none of the five lists
      {4711, kDataTypeUint, TM_NOT_MINE},
      {9020, kDataTypeDouble, TM_SUCCESS},  // a parameter
  };
  for (const auto& row : rows) {
    AlgoOutputRequest request{};
    request.outputId = row.id;
    request.dataType = row.dataType;
    EXPECT_EQ(Call(FX_ALGO_GET_OUTPUT_REF, &request), row.answer) << row.id;
  }

  AlgoOutputRequest reference{};
  reference.outputId = 330;  // a trip output
  reference.dataType = kDataTypeDouble;
  ASSERT_EQ(Call(FX_ALGO_GET_OUTPUT_REF, &reference), TM_SUCCESS);
  AlgoOutputRequest flag{};
  flag.outputId = 330;
  flag.dataType = kDataTypeBool;
  ASSERT_EQ(Call(FX_ALGO_GET_OUTPUT_REF, &flag), TM_SUCCESS);
  // Both addresses lie in the same element; the type asked for selects the member, and the two
  // members are 12 bytes apart.
  EXPECT_EQ(static_cast<BYTE*>(reference.address) - static_cast<BYTE*>(flag.address), 12);
  EXPECT_EQ(Call(FX_TQV_RESET_TRIP, nullptr), TM_SUCCESS);
  EXPECT_EQ(*static_cast<double*>(reference.address), -1000.0);  // the live element changed

  // Trip outputs start at id 315, so 330 is at index 15. The live element holds -1000 at this
  // point, so reading 42.5 proves that the value came from the snapshot.
  presenter_.Model()->SnapshotForTesting(TqvList::TripOutputs)[330 - 315].valDouble = 42.5;
  double value = 0;
  AlgoOutputRequest read{};
  read.outputId = 330;
  read.address = &value;
  EXPECT_EQ(Call(FX_ALGO_GET_OUTPUT_DOUBLE, &read), TM_SUCCESS);
  EXPECT_EQ(value, 42.5);
  read.outputId = 4711;
  EXPECT_EQ(Call(FX_ALGO_GET_OUTPUT_DOUBLE, &read), TM_NOT_MINE);
}

TEST_F(Presenter, ListCopiesCheckTheirCountAndBuffer) {
  Configure(kFiveScores);
  std::vector<VarX> inputs = Copy(FX_TQV_GET_LIST_IN, 33);
  for (const VarX& input : inputs) EXPECT_EQ(input.valid, 1u);  // as the library's type check left them
  EXPECT_EQ(inputs[0].signalId, 10100u);
  EXPECT_EQ(Copy(FX_TQV_GET_LIST_PARAMETERS, 6)[1].valDouble, double(0.3206f));

  // Room for 34, so the refusal comes from the count and not from lack of space. A smaller count
  // is refused too: the caller must name the exact size of 33.
  std::vector<VarX> list(34);
  AlgoListRequest request{0, list.data(), 0, 34};
  EXPECT_EQ(Call(FX_TQV_GET_LIST_IN, &request), TM_ERR_LIST_COUNT_MISMATCH);
  request.count = 32;
  EXPECT_EQ(Call(FX_TQV_GET_LIST_IN, &request), TM_ERR_LIST_COUNT_MISMATCH);
  request = {0, nullptr, 0, 33};
  EXPECT_EQ(Call(FX_TQV_GET_LIST_IN, &request), TM_ERR_LIST_NO_BUFFER);
}

TEST_F(Presenter, ResetTripResetsTheLibrarysTripAndMarksTheTripOutputs) {
  Configure(kFiveScores);
  // The replacement for Reset is a lambda without captures, so it can reach only static data.
  // Being static, the list must be emptied in case the test runs again in the same process.
  static std::vector<std::pair<int, int>> resets;
  resets.clear();
  // Starts from the linked functions and replaces one of them, so the real library still does the
  // work and the calls are merely noted.
  TqvEntryPoints recording = hu::tqv::LinkedEntryPoints();
  recording.Reset = [](int mission, int trip) {
    resets.emplace_back(mission, trip);
    return TQV_Reset(mission, trip);
  };
  hu::tqv::SetEntryPointsForTesting(&recording);
  EXPECT_EQ(Call(FX_TQV_RESET_TRIP, nullptr), TM_SUCCESS);
  EXPECT_EQ(Call(FX_TQV_RESET_MISSION, nullptr), TM_SUCCESS);
  // The binding was given a pointer to a local, so it must be taken back before the test returns.
  // The checks in between are EXPECT and not ASSERT, so this line is reached even if one fails.
  hu::tqv::SetEntryPointsForTesting(nullptr);
  // The arguments are mission and trip flags: a trip reset calls (0, 1), a mission reset (1, 0).
  EXPECT_EQ(resets, (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}}));
  for (const VarX& output : Copy(FX_TQV_GET_LIST_OUT_TRIP, 54)) {
    EXPECT_EQ(output.valid, 0u);
    EXPECT_EQ(output.valU8, 0u);
    EXPECT_EQ(output.valDouble, -1000.0);
  }
}

TEST_F(Presenter, SmallQueries) {
  Configure(kFiveScores);
  DWORD word = 0;
  // The last field is 4, the size of the one word to be filled.
  AlgoListRequest stepCalled{0, &word, 0, 4};
  EXPECT_EQ(Call(FX_TQV_GET_STEPCALLED, &stepCalled), TM_SUCCESS);
  EXPECT_EQ(word, 1u);
  for (const WordAnswer& row : kShippedSetWords) {
    // Refilled for each query so that a value left by the one before cannot pass.
    word = 0xDEAD;
    EXPECT_EQ(Call(row.function, &word), TM_SUCCESS) << row.function;
    EXPECT_EQ(word, row.value) << row.function;
    EXPECT_EQ(Call(row.function, nullptr), TM_ERR_MISSING_ARGUMENT) << row.function;
  }
  for (DWORD function : {160u, 168u, 194u}) {
    EXPECT_EQ(Call(function, &word), TM_NOT_MINE) << function;
  }
}

// There are two stages of not being ready: after Init the module exists but has no binding, and
// without Init there is no module at all. Each has its own error, yet the question whether it is
// initialized succeeds with 0 even then.
TEST_F(Presenter, VersionsNeedTheBinding) {
  DWORD word = 0;
  EXPECT_EQ(Call(FX_TQV_GET_VERSION, &word), TM_ERR_TQV_NO_BINDING);  // not configured yet
  EXPECT_EQ(Call(FX_TQV_GET_VERSIONNUMBER, &word), TM_ERR_TQV_NO_BINDING);
  CTQVPresenter withoutModule;
  EXPECT_EQ(withoutModule.HandleFunction(FX_TQV_GET_VERSION, &word), TM_ERR_TQV_NOT_CONFIGURED);
  word = 7;
  EXPECT_EQ(withoutModule.HandleFunction(FX_TQV_IS_INITIALIZED, &word), TM_SUCCESS);
  EXPECT_EQ(word, 0u);
}

}  // namespace
}  // namespace hostingtest
