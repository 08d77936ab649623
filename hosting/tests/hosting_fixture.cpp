#include "hosting_fixture.h"

#include <platform/debug.h>
#include <tqv/algo_requests.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

namespace hostingtest {
namespace {

// `lock` guards both containers, since presenters may call back from several threads.
struct Recorder {
  std::mutex lock;
  std::map<DWORD, FxScript> scripts;
  std::vector<FxCall> calls;
};

Recorder& TheRecorder() {
  static Recorder* recorder = new Recorder();  // outlives every presenter
  return *recorder;
}

}  // namespace

DWORD FxRecorder::Callback(DWORD functionId, void* parameter) {
  // The script is copied under the lock but run after its release. The mutex is not recursive, so
  // a script that came back to the recorder would otherwise deadlock.
  FxScript script;
  {
    std::lock_guard<std::mutex> lock(TheRecorder().lock);
    // Logged before the lookup, so calls to unscripted functions are counted too.
    TheRecorder().calls.push_back({functionId, parameter, GetCurrentThreadId()});
    auto found = TheRecorder().scripts.find(functionId);
    if (found != TheRecorder().scripts.end()) script = found->second;
  }
  return script ? script(parameter) : TM_ERR_GENERIC_ERROR;
}

void FxRecorder::Reset() {
  std::lock_guard<std::mutex> lock(TheRecorder().lock);
  TheRecorder().scripts.clear();
  TheRecorder().calls.clear();
}

void FxRecorder::Script(DWORD functionId, FxScript script) {
  std::lock_guard<std::mutex> lock(TheRecorder().lock);
  // A later script for the same function replaces the earlier one.
  TheRecorder().scripts[functionId] = std::move(script);
}

void FxRecorder::Answer(DWORD functionId, DWORD answer) {
  Script(functionId, [answer](void*) { return answer; });
}

std::vector<FxCall> FxRecorder::Calls() {
  std::lock_guard<std::mutex> lock(TheRecorder().lock);
  return TheRecorder().calls;
}

size_t FxRecorder::CountOf(DWORD functionId) {
  size_t count = 0;
  // Counts on a copy of the log, so the lock is not held during the loop.
  for (const FxCall& call : Calls()) count += call.function == functionId ? 1 : 0;
  return count;
}

FxScript WordScript(DWORD value, DWORD answer) {
  return [value, answer](void* parameter) {
    if (parameter != nullptr) *static_cast<DWORD*>(parameter) = value;
    return answer;
  };
}

FxScript SignalAnswer(DWORD answer, std::vector<BYTE> raw) {
  return [answer, raw](void* parameter) {
    auto* request = static_cast<SignalValueRequest*>(parameter);
    // Copies the smaller of the two sizes: 8 raw bytes into a 4-byte request write 4. With `raw`
    // empty the request is not touched at all.
    if (!raw.empty()) std::memcpy(request->buffer, raw.data(), std::min<size_t>(raw.size(), request->size));
    return answer;
  };
}

// ---- the shipped set ---------------------------------------------------------------------

ShippedSet::ShippedSet() : parser_(std::make_unique<ParserModule>()) {
  // `root_` is declared before `parser_`, so the device root already exists here. The quotes keep
  // a path with spaces in one argument.
  const std::string command = std::string("bash '") + TQV_INSTALL_CONFIG + "' '" + root_.path().string() + "'";
  // EXPECT, as gtest's ASSERT macros cannot be used in a constructor.
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// The scripts hold a raw pointer to the parser. This body runs before the members are destroyed,
// so they are dropped while the parser still lives.
ShippedSet::~ShippedSet() { FxRecorder::Reset(); }

void ShippedSet::EditConfig(const std::string& file, const std::string& from, const std::string& to) {
  const std::filesystem::path path = root_ / ("user/TQV_Pelmaris/Config/" + file);
  // Binary mode on both sides leaves line ends and the other bytes as installed.
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  // Only the first occurrence is replaced.
  text.replace(at, from.size(), to);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// As the parser thread parses: on a thread of its own, which releases COM.
void ShippedSet::Parse() {
  if (parsed_) return;
  // Set before the work, so a failed parse is not tried again by the next caller.
  parsed_ = true;
  DWORD result = 0;
  std::thread parserThread([&] {
    result = parser_->ParseAll();
    CoUninitialize();
  });
  // The join must come before `result` is read, as the thread writes it.
  parserThread.join();
  ASSERT_EQ(result, TM_SUCCESS);
}

// The scripts stay valid only as long as this ShippedSet, whose parser they point to.
void ShippedSet::Serve() {
  Parse();
  ParserModule* parser = parser_.get();
  FxRecorder::Script(FX_GETCONFIG_TQVMODULE,
                     [parser](void* p) { return parser->FillTQVSetting(static_cast<TqvModuleSettings*>(p)); });
  FxRecorder::Script(FX_GETCONFIG_CONNECTIONITEMS,
                     [parser](void* p) { return parser->FillConnectionItems(static_cast<InfoItemRef*>(p)); });
  FxRecorder::Script(FX_GETCONFIG_INFOITEMS,
                     [parser](void* p) { return parser->FillInfoItems(static_cast<InfoParameterItem*>(p)); });
}

void ShippedSet::ServeVkr() {
  Parse();
  ParserModule* parser = parser_.get();
  FxRecorder::Script(FX_GETCONFIG_VKRMODULE,
                     [parser](void* p) { return parser->FillVKRSetting(static_cast<VkrModuleSettings*>(p)); });
  FxRecorder::Script(FX_GETCONFIG_CONNECTIONITEMS,
                     [parser](void* p) { return parser->FillConnectionItems(static_cast<InfoItemRef*>(p)); });
  FxRecorder::Script(FX_GETCONFIG_INFOITEMS,
                     [parser](void* p) { return parser->FillInfoItems(static_cast<InfoParameterItem*>(p)); });
}

TqvModuleSettings ShippedSet::Settings() {
  Parse();
  TqvModuleSettings settings{};
  EXPECT_EQ(parser_->FillTQVSetting(&settings), TM_SUCCESS);
  return settings;
}

// Tests rely on these sizes elsewhere too: the 6 parameters and 28 end-of-mission outputs are the
// value lines in the binding's dumps.
const std::vector<WordAnswer> kShippedSetWords = {
    {FX_TQV_GET_LISTSIZE_IN, 33},         {FX_TQV_GET_LISTSIZE_OUT_MISSION, 68},
    {FX_TQV_GET_LISTSIZE_OUT_TRIP, 54},   {FX_TQV_GET_LISTSIZE_OUT_GLOBAL, 15},
    {FX_TQV_GET_LISTSIZE_OUT_ENDMISSION, 28}, {FX_TQV_GET_LISTSIZE_PARAMETERS, 6},
    {FX_TQV_GET_LISTSIZE_ENDMISSION_TAU, 49}, {FX_TQV_IS_INITIALIZED, 1},
    {FX_TQV_GET_VERSIONNUMBER, 2},        {FX_TQV_GET_VERSION, 175},
};

std::vector<VarX> CopyListThrough(const std::function<DWORD(DWORD, void*)>& call, DWORD function, DWORD count,
                                  DWORD expected) {
  std::vector<VarX> list(count);
  AlgoListRequest request{0, list.data(), 0, count};
  // The function number is printed on failure, because one caller may go through several lists.
  EXPECT_EQ(call(function, &request), expected) << function;
  return list;
}

namespace {

LRESULT CALLBACK RegistryProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == TM_INT_SUBSCRIBE) {
    // The list has no lock: a window procedure runs on the thread that created its window, so
    // readers belong on that thread too.
    RegistryStandIn::Subscribed().push_back(static_cast<DWORD>(lParam));
    return TM_SUCCESS;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

constexpr wchar_t kRegistryClass[] = L"HostingTestRegistry";

}  // namespace

RegistryStandIn::RegistryStandIn() {
  Subscribed().clear();
  WNDCLASS windowClass = {};
  windowClass.lpfnWndProc = RegistryProc;
  windowClass.lpszClassName = kRegistryClass;
  RegisterClass(&windowClass);
  window_ = CreateWindow(kRegistryClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(window_, nullptr);
}

RegistryStandIn::~RegistryStandIn() {
  // The window goes first, since a class cannot be unregistered while a window of it exists.
  DestroyWindow(window_);
  UnregisterClass(kRegistryClass, nullptr);
}

std::vector<DWORD>& RegistryStandIn::Subscribed() {
  static std::vector<DWORD> subscribed;
  return subscribed;
}

std::vector<std::wstring> DebugLines() {
  std::vector<std::wstring> lines;
  for (const hu::DebugLine& line : hu::DebugCapture::Lines()) lines.push_back(line.text);
  return lines;
}

std::vector<std::wstring> DebugLinesStartingWith(const std::wstring& prefix) {
  std::vector<std::wstring> lines;
  for (const std::wstring& line : DebugLines()) {
    // Searching backwards from position 0 can only match at the start, so this is a plain prefix
    // test.
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

}  // namespace hostingtest
