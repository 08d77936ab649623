// The driver-attention presenter with the real library: the binding's list
// checks on edited configurations, the functions of its table, and the
// function disabled by the end-of-line data.
#include "vkr_fixture.h"

#include "vkr_dll_handler.h"

#include <tqv/algo_requests.h>

#include <cstring>

namespace hostingtest {
namespace {

constexpr wchar_t kModuleFailed[] =
    L"(CVKRPresenter) ERROR - Failed to initialize the VKR Module based on the received configuration.\r\n";
// The module logs this line before the presenter logs the one above, and the tests compare the
// lines in that order.
constexpr wchar_t kSetupFailed[] =
    L"(VKR Library Module) ERROR - Recent call to Vkr_Setup failed. VKR Module initialization failed.\r\n";

struct BindingRow {
  // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
  // underscores.
  const char* name;
  // Text to find in ConnectionsConfig.xml, and its replacement in the next field. It has to match
  // the file exactly, line ends and indentation included, when it spans two lines.
  const char* from;
  const char* to;
  const wchar_t* line;
  const char* libraryRecord;  // the library's last error text: which export it answered last
};

// GoogleTest builds a new fixture object for each row, so a refused presenter is not carried over
// to the next one.
class Binding : public VkrHost, public ::testing::WithParamInterface<BindingRow> {};

TEST_P(Binding, AListTheLibraryRefusesLeavesTheModuleUnconfigured) {
  const BindingRow& row = GetParam();
  // The edit comes before the parser is fetched, so that the parser works on the changed
  // configuration.
  set_.EditConfig("ConnectionsConfig.xml", row.from, row.to);
  (void)set_.Parser();
  // Drops whatever was logged while the parser was prepared; the comparison below is exact and
  // must hold only the lines of Configure.
  hu::DebugCapture::Clear();
  EXPECT_EQ(Configure(), TM_ERR_VKR_NOT_CONFIGURED);
  // One failure is reported by three layers from the inside out: the library binding, the module
  // and then the presenter.
  EXPECT_EQ(DebugLines(), (std::vector<std::wstring>{row.line, kSetupFailed, kModuleFailed}));
  // The library's own record shows where the binding stopped. After a wrong input count, for
  // example, the input size is still the last answer, so the output size was not asked for.
  AlgoErrorRecord record{};
  VKR_GetLastError(&record);
  EXPECT_STREQ(record.text, row.libraryRecord);
  // A presenter that failed to configure listens only for another configuration. The mission and
  // K15 messages are subscribed after a success, as the shipped set shows.
  EXPECT_TRUE(RegistryStandIn::Subscribed() == std::vector<DWORD>{TM_INT_CONFIGUREMODULE});

  hu::DebugCapture::Clear();
  // Start and stop are both refused, but with different codes, and each logs one line.
  EXPECT_EQ(Message(TM_INT_STARTMODULE), TM_ERR_VKR_NOT_CONFIGURED);
  EXPECT_EQ(Message(TM_INT_STOPMODULE), TM_ERR_GENERIC_ERROR);
  EXPECT_EQ(DebugLines(),
            (std::vector<std::wstring>{
                L"(CVKRPresenter) ERROR - VKR Library has not been properly initialized. Cannot start the VKR Timing "
                L"thread and RT Evt notifier thread.\r\n",
                L"(CVKRPresenter) ERROR - VKR Module is not initialized. VKR Timing thread and RT Evt notifier will "
                L"not be active.\r\n"}));
}

// Found is the library's count and Expected the configuration's: removing one input leaves 11
// against 12, and adding an output makes 7 against 6. The third row keeps both counts, so it
// passes the size checks and fails only in the comparison of types, at the gear input with
// zero-based index 4.
INSTANTIATE_TEST_SUITE_P(
    Lists, Binding,
    ::testing::Values(
        BindingRow{"ElevenInputs", "<parameter id=\"17\" dataType=\"BOOL\"/>", "",
                   L"(VKR_DLLHandler) ERROR - VKR_GetSizeListVarX_In failed due to a mismatch [Found 12, Expected "
                   L"11].\r\n",
                   "SIZE_LIST_VAR_X_IN has been returned."},
        BindingRow{"SevenOutputs", "<parameter id=\"394\" dataType=\"INT\"/>",
                   "<parameter id=\"394\" dataType=\"INT\"/><parameter id=\"395\" dataType=\"INT\"/>",
                   L"(VKR_DLLHandler) ERROR - VKR_GetSizeListVarX_Out failed due to a mismatch [Found 6, Expected "
                   L"7].\r\n",
                   "SIZE_LIST_VAR_X_OUT has been returned."},
        // The gear input follows the two flags (the driving style's gear, 20
        // too, does not).
        BindingRow{"InputFourDouble", "<parameter id=\"17\" dataType=\"BOOL\"/>\r\n    <parameter id=\"20\" dataType=\"INT\"/>",
                   "<parameter id=\"17\" dataType=\"BOOL\"/>\r\n    <parameter id=\"20\" dataType=\"DOUBLE\"/>",
                   L"(VKR_DLLHandler) ERROR - Enumerating array items a 'type mismatch' has been encountered upon "
                   L"iteration [4].\r\n",
                   "VKR_GetListVarX_In has been returned OK"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VkrHost, TheShippedSetFitsTheLibrary) {
  (void)set_.Parser();
  hu::DebugCapture::Clear();
  EXPECT_EQ(Configure(), TM_SUCCESS);
  EXPECT_EQ(DebugLines(), std::vector<std::wstring>{});  // the image's key is there; the library took the lists
  // The order of the subscriptions is compared as well as their set.
  EXPECT_EQ(RegistryStandIn::Subscribed(), (std::vector<DWORD>{TM_INT_CONFIGUREMODULE, TM_INT_ALGO_STARTMISSION,
                                                 TM_INT_ALGO_ENDMISSION, TM_INT_VKR_K15ON, TM_INT_VKR_K15OFF,
                                                 TM_INT_VKR_DRIVERLOGIN}));
  const struct {
    DWORD function;
    DWORD value;
  } words[] = {{FX_VKR_GET_LISTSIZE_IN, 12},  {FX_VKR_GET_LISTSIZE_OUT, 6},  {FX_VKR_GET_VERSION, 143},
               {FX_VKR_GET_VERSIONNUMBER, 1}, {FX_VKR_IS_INITIALIZED, 1}, {FX_VKR_GETSCORELISTSIZE, 1}};
  for (const auto& word : words) {
    // None of the expected answers is 0xDEAD, so a function that reports success without writing
    // is caught.
    DWORD value = 0xDEAD;
    EXPECT_EQ(Call(word.function, &value), TM_SUCCESS) << word.function;
    EXPECT_EQ(value, word.value) << word.function;
  }
  // The library's types were given by the configuration.
  std::vector<VarX> inputs(12);
  AlgoListRequest request{0, inputs.data(), 0, 12};
  ASSERT_EQ(Call(FX_VKR_GET_LIST_IN, &request), TM_SUCCESS);
  // In the order of the configured inputs. Indexes 2 and 3 are the two BOOL flags, and index 4 is
  // the INT gear, the element that the InputFourDouble row changes.
  const uint32_t types[12] = {9, 9, 1, 1, 5, 9, 9, 9, 6, 5, 5, 5};
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(inputs[i].typeCode, types[i]) << i;
}

// ---- the function table -------------------------------------------------------------------------------

class VkrFunctions : public VkrHost {
 protected:
  // Three outputs in the score list.
  void ConfigureWithScores() {
    set_.ServeVkr();
    // Set after ServeVkr so that it replaces the connection items served there. The caller's node
    // takes the first identifier and the other two are chained behind it. The score list must keep
    // this order, which is not ascending.
    FxRecorder::Script(FX_GETCONFIG_CONNECTIONITEMS, [](void* p) {
      auto* node = static_cast<InfoItemRef*>(p);
      node->id = 390;
      node = node->next = new InfoItemRef{};
      node->id = 441;
      node = node->next = new InfoItemRef{};
      node->id = 394;
      return TM_SUCCESS;
    });
    // A fatal failure leaves only this helper; the calling test carries on.
    ASSERT_EQ(presenter_->Configure(), TM_SUCCESS);
  }
  // Writes the live status output and publishes it.
  void PublishStatus(uint32_t status) {
    Module()->LiveOutput(441)->valU32 = status;
    Module()->PublishOutputs();
  }
};

// The configured lists have 12 inputs and 6 outputs, and a request must name the exact count: 7 is
// refused for the outputs although the array has room, and 5 is refused for the inputs.
TEST_F(VkrFunctions, ListCopiesCheckCountAndArray) {
  ConfigureWithScores();
  std::vector<VarX> outputs(7);
  AlgoListRequest request{0, outputs.data(), 0, 7};
  EXPECT_EQ(Call(FX_VKR_GET_LIST_OUT, &request), TM_ERR_LIST_COUNT_MISMATCH);
  request.count = 5;
  EXPECT_EQ(Call(FX_VKR_GET_LIST_IN, &request), TM_ERR_LIST_COUNT_MISMATCH);
  // The count is right here, so the missing array is the only possible reason for the refusal.
  AlgoListRequest noArray{0, nullptr, 0, 6};
  EXPECT_EQ(Call(FX_VKR_GET_LIST_OUT, &noArray), TM_ERR_LIST_NO_BUFFER);
  request.count = 6;
  EXPECT_EQ(Call(FX_VKR_GET_LIST_OUT, &request), TM_SUCCESS);
  EXPECT_EQ(outputs[4].signalId, 441u);
}

TEST_F(VkrFunctions, OutputsComeLiveByAddressAndFromTheSnapshotByValue) {
  ConfigureWithScores();
  AlgoOutputRequest reference{};
  reference.outputId = 390;
  // The requested data type chooses the member whose address is returned. The same output answers
  // for 4 with its double and for 1 with its byte, while 3 is refused.
  reference.dataType = 4;
  ASSERT_EQ(Call(FX_ALGO_GET_OUTPUT_REF, &reference), TM_SUCCESS);
  EXPECT_EQ(reference.address, &Module()->LiveOutput(390)->valDouble);
  reference.dataType = 1;
  ASSERT_EQ(Call(FX_ALGO_GET_OUTPUT_REF, &reference), TM_SUCCESS);
  EXPECT_EQ(reference.address, &Module()->LiveOutput(390)->valU8);
  reference.dataType = 3;
  EXPECT_EQ(Call(FX_ALGO_GET_OUTPUT_REF, &reference), TM_ERR_GENERIC_ERROR);
  // The data type goes back to a valid one, so that only the foreign identifier can cause the
  // answer.
  reference.outputId = 200;  // a driving-style output
  reference.dataType = 4;
  EXPECT_EQ(Call(FX_ALGO_GET_OUTPUT_REF, &reference), TM_NOT_MINE);

  // The live value reaches functions 174 and 175 at the next publication.
  Module()->LiveOutput(390)->valDouble = 62.5;
  Module()->LiveOutput(393)->valU32 = 50;
  double index = 0;
  uint32_t level = 0;
  AlgoOutputRequest value{};
  value.outputId = 390;
  value.address = &index;
  EXPECT_EQ(Call(FX_ALGO_GET_OUTPUT_DOUBLE, &value), TM_SUCCESS);
  EXPECT_EQ(index, 0.0);
  Module()->PublishOutputs();
  EXPECT_EQ(Call(FX_ALGO_GET_OUTPUT_DOUBLE, &value), TM_SUCCESS);
  EXPECT_EQ(index, 62.5);
  value.outputId = 393;
  value.address = &level;
  EXPECT_EQ(Call(FX_VKR_GET_OUTPUT_UINT, &value), TM_SUCCESS);
  EXPECT_EQ(level, 50u);
  value.outputId = 200;
  EXPECT_EQ(Call(FX_VKR_GET_OUTPUT_UINT, &value), TM_NOT_MINE);
}

TEST_F(VkrFunctions, StatusPassesTheMonitoringStatesAndMarksOtherValues) {
  ConfigureWithScores();
  // Values 0 and 3 pass unchanged, while 7 and the largest 32-bit value are both reported as 8.
  const struct {
    uint32_t output;
    DWORD status;
  } rows[] = {{0, 0}, {3, 3}, {7, 8}, {0xFFFFFFFF, 8}};
  for (const auto& row : rows) {
    PublishStatus(row.output);
    DWORD status = 0xDEAD;
    AlgoListRequest request{0, &status, 0, 4};
    EXPECT_EQ(Call(FX_VKR_GET_STATUS, &request), TM_SUCCESS) << row.output;
    EXPECT_EQ(status, row.status) << row.output;
  }
  EXPECT_EQ(Call(FX_VKR_GET_STATUS, nullptr), TM_ERR_MISSING_ARGUMENT);
}

TEST_F(VkrHost, WithoutAStatusOutputTheStatusIsUnknown) {
  // Renaming 441 to 442 keeps the count and the type, so the library accepts the lists and only
  // the lookup of the status output fails.
  set_.EditConfig("ConnectionsConfig.xml", "<parameter id=\"441\" dataType=\"UINT\"/>",
                  "<parameter id=\"442\" dataType=\"UINT\"/>");
  ASSERT_EQ(Configure(), TM_SUCCESS);
  hu::DebugCapture::Clear();
  DWORD status = 0;
  AlgoListRequest request{0, &status, 0, 4};
  EXPECT_EQ(Call(FX_VKR_GET_STATUS, &request), TM_ERR_VKR_STATUS_UNKNOWN);
  // The status is written even though the call fails, and 9 differs from the 8 that marks an
  // unexpected output value.
  EXPECT_EQ(status, 9u);
  EXPECT_EQ(DebugLines(), std::vector<std::wstring>{L"(VKR Library Module) ERROR - An error occurred trying to "
                                                    L"retrieve the VKR Status.\r\n"});
}

TEST_F(VkrFunctions, TheScoreListNeedsItsCapacity) {
  ConfigureWithScores();
  DWORD count = 0;
  EXPECT_EQ(Call(FX_VKR_GETSCORELISTSIZE, &count), TM_SUCCESS);
  EXPECT_EQ(count, 3u);
  VarX items[3];
  // A capacity below the three configured scores is refused, although the array itself would have
  // room.
  AlgoScoreListRequest tooSmall{0, items};
  EXPECT_EQ(Call(FX_VKR_GETSCORELIST, &tooSmall), TM_ERR_VKR_SCORELIST_TOO_SMALL);
  Module()->LiveOutput(390)->valDouble = 12.0;
  Module()->PublishOutputs();
  AlgoScoreListRequest request{3, items};
  ASSERT_EQ(Call(FX_VKR_GETSCORELIST, &request), TM_SUCCESS);
  EXPECT_EQ(items[0].signalId, 390u);
  EXPECT_EQ(items[0].valDouble, 12.0);
  EXPECT_EQ(items[1].signalId, 441u);
  EXPECT_EQ(items[2].signalId, 394u);
  // With enough capacity, a null array counts as a missing argument, unlike in the list copies,
  // which answer TM_ERR_LIST_NO_BUFFER.
  AlgoScoreListRequest noArray{3, nullptr};
  EXPECT_EQ(Call(FX_VKR_GETSCORELIST, &noArray), TM_ERR_MISSING_ARGUMENT);
}

// The current mission identifier moves only at a publication after the
// summary released the frozen snapshot.
TEST_F(VkrFunctions, TheMissionIdentifierFollowsTheLatch) {
  ConfigureWithScores();
  auto current = [this] {
    DWORD id = 0xDEAD;
    EXPECT_EQ(Call(FX_VKR_GET_MISSIONID, &id), TM_SUCCESS);
    return id;
  };
  StartMission(12);
  EXPECT_EQ(current(), 0u);
  Module()->PublishOutputs();
  EXPECT_EQ(current(), 12u);  // latch pending since construction
  // Ending mission 12 holds the snapshot, so the publication during mission 13 leaves the
  // identifier at 12.
  Message(TM_INT_ALGO_ENDMISSION);
  StartMission(13);
  Module()->PublishOutputs();
  EXPECT_EQ(current(), 12u);
  // Resuming only arms the latch: the identifier is still 12 right afterwards and becomes 13 at
  // the next publication.
  EXPECT_EQ(Call(FX_VKR_RESUME_RTEVENTS, nullptr), TM_SUCCESS);
  EXPECT_EQ(current(), 12u);
  Module()->PublishOutputs();
  EXPECT_EQ(current(), 13u);
}

TEST_F(VkrFunctions, OtherFunctionsAreNotMine) {
  ConfigureWithScores();
  for (DWORD function : {154u, 162u, 176u, 183u, 184u, 187u, 189u, 193u, 160u}) {
    DWORD word = 0xDEAD;
    EXPECT_EQ(Call(function, &word), TM_NOT_MINE) << function;
    // A function that is not the presenter's own must leave the argument untouched.
    EXPECT_EQ(word, 0xDEADu) << function;
  }
}

// ---- disabled from the end-of-line data -----------------------------------------------------------

TEST_F(VkrHost, DisabledFromEolConfiguresButRunsNoThread) {
  set_.ServeVkr();
  ParserModule* parser = &set_.Parser();
  // The settings are filled in completely and only the answer says disabled. The presenter must
  // therefore go on with the configuration and not treat this code as a failed query.
  FxRecorder::Script(FX_GETCONFIG_VKRMODULE, [parser](void* p) {
    (void)parser->FillVKRSetting(static_cast<VkrModuleSettings*>(p));
    return TM_ERR_VKR_DISABLED;
  });
  std::vector<DWORD> commandValues;
  FxRecorder::Script(FX_HMI_MAINCOMMAND_UPDATE, [&commandValues](void* p) {
    commandValues.push_back(*static_cast<DWORD*>(p));
    return TM_SUCCESS;
  });
  // Set before Configure, after which the presenter reports CSV logging as enabled even though the
  // function is disabled.
  SetRegistryValue(L"VKRCsvEnabled", 2);
  ASSERT_EQ(presenter_->Configure(), TM_SUCCESS);
  EXPECT_EQ(commandValues, std::vector<DWORD>{1});
  EXPECT_TRUE(presenter_->CsvEnabled());
  DWORD count = 0;
  // The library is bound even in the disabled state, so its list size can still be queried.
  EXPECT_EQ(Call(FX_VKR_GET_LISTSIZE_IN, &count), TM_SUCCESS);
  EXPECT_EQ(count, 12u);

  hu::DebugCapture::Clear();
  EXPECT_EQ(Message(TM_INT_STARTMODULE), TM_SUCCESS);
  Message(TM_INT_VKR_K15ON);
  // In the event tests 400 ms with K15 on give 10 steps, so a running timing thread would have
  // made about 25 here.
  Advance(1000);
  EXPECT_EQ(DebugLines(), std::vector<std::wstring>{L"(CVKRPresenter) WARNING - VKR Module is disabled from EOL. VKR "
                                                    L"Timing thread and RT Evt notifier will not be active.\r\n"});
  EXPECT_EQ(Module()->StepsForTesting(), 0u);
}

TEST_F(VkrHost, AFailedConfigurationQueryAnswers1274) {
  set_.ServeVkr();
  // Replaces the settings answer served by the line above. Unlike the disabled code, this error
  // stops the configuration.
  FxRecorder::Answer(FX_GETCONFIG_VKRMODULE, TM_ERR_CONFIG_INCOMPLETE);
  hu::DebugCapture::Clear();
  EXPECT_EQ(presenter_->Configure(), TM_ERR_VKR_NOT_CONFIGURED);
  EXPECT_EQ(DebugLines(),
            std::vector<std::wstring>{L"(CVKRPresenter) ERROR - Failed to get the VKR Module configuration.\r\n"});
  // The presenter gives up at the first failed query and does not go on to ask for the connection
  // items.
  EXPECT_EQ(FxRecorder::CountOf(FX_GETCONFIG_CONNECTIONITEMS), 0u);
}

}  // namespace
}  // namespace hostingtest
