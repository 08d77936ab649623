/*
 * Records the messages that missions publish, in two settings, and gives the tests helpers to
 * script answers and read results. RecordingRegistry is a bare window that takes publish messages
 * directly, while MissionShell runs a whole shell with scripted presenters around the real mission
 * module. Both turn a message into a Delivery through MakeDelivery, store it in global state under
 * a lock and then call an optional hook with the lock released. That global state outlives each
 * object, so both constructors clear what an earlier test left behind.
 */
#include "mission_fixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace missiontest {
namespace {

// Held globally because the window procedure is static and has no object to work on. The lock
// guards both the list and the hook.
struct Registry {
  std::mutex lock;
  std::vector<Delivery> deliveries;
  std::function<void(UINT)> hook;
};

Registry& TheRegistry() {
  // Created at first use and not freed, so the lock stays valid even for a message that arrives
  // while static objects are being destroyed.
  static Registry* registry = new Registry();
  return *registry;
}

// For these messages the data is the address of a DWORD and not the value itself.
bool CarriesMissionNumber(UINT message) {
  return message == TM_INT_STARTMISSION || message == TM_INT_ALGO_STARTMISSION || message == TM_INT_TIME_STARTMISSION;
}

// Pointers in the data are followed here, while the message is being delivered, and the contents
// are copied, so nothing in a Delivery refers to the sender's memory later. Thread and tick are
// those of the receiving side.
Delivery MakeDelivery(UINT message, LPARAM data) {
  Delivery delivery{message, static_cast<DWORD>(data), {}, GetCurrentThreadId(), GetTickCount()};
  if (CarriesMissionNumber(message) && data != 0) delivery.value = *reinterpret_cast<const DWORD*>(data);
  // The data must point at 40 readable bytes with a terminator among them.
  if (message == TM_INT_DRIVERID_CHANGED && data != 0) {
    delivery.text = std::string(reinterpret_cast<const char*>(data));
    delivery.value = 0;
    // The OR of all 40 bytes is 0 exactly when the whole field is zero. A test can thus tell a
    // cleared identifier from one that has an empty text but bytes left behind the terminator.
    for (size_t i = 0; i < 40; ++i) delivery.value |= reinterpret_cast<const BYTE*>(data)[i];
  }
  return delivery;
}

// Shared by all MissionShell objects and emptied by each constructor, so two shells alive at the
// same time would disturb each other.
std::mutex g_shellLock;
std::vector<Delivery> g_shellDeliveries;
std::map<UINT, std::function<void()>> g_shellHooks;

}  // namespace

// The messages that the scripted subscriber in MissionShell asks for and records. A message that
// is not listed here does not appear in its deliveries.
const std::vector<UINT> kPublished = {
    TM_INT_KEYON,           TM_INT_KEYOFF,          TM_INT_VKR_K15ON,           TM_INT_VKR_K15OFF,
    TM_INT_DRIVERCARD_INSERTED, TM_INT_DRIVERCARD_REMOVED, TM_INT_DRIVERID_CHANGED, TM_INT_VKR_DRIVERLOGIN,
    TM_INT_TIME_STARTMISSION, TM_INT_ALGO_STARTMISSION, TM_INT_STARTMISSION,     TM_INT_TIME_ENDMISSION,
    TM_INT_ALGO_ENDMISSION, TM_INT_ENDMISSION,      TM_INT_HMI_ENDMISSION};
const std::vector<UINT> kStartMessages = {TM_INT_TIME_STARTMISSION, TM_INT_ALGO_STARTMISSION, TM_INT_STARTMISSION};
const std::vector<UINT> kEndMessages = {TM_INT_TIME_ENDMISSION, TM_INT_ALGO_ENDMISSION, TM_INT_ENDMISSION,
                                        TM_INT_HMI_ENDMISSION};

// The value is written even when the answer is an error code, so a test can check that a caller
// ignores it. The buffer must hold at least a DWORD, as the requested size is not looked at.
FxScript RequestWordAnswer(DWORD value, DWORD answer) {
  return [value, answer](void* parameter) {
    auto* request = static_cast<SignalValueRequest*>(parameter);
    if (request != nullptr && request->buffer != nullptr) *static_cast<DWORD*>(request->buffer) = value;
    return answer;
  };
}

std::vector<UINT> MessagesOf(const std::vector<Delivery>& deliveries) {
  std::vector<UINT> messages;
  for (const Delivery& delivery : deliveries) messages.push_back(delivery.message);
  return messages;
}

// Keeps the order and the repeats of the first list; the order of wanted has no influence. With
// messages 1, 2, 1 and wanted 1 the result is 1, 1.
std::vector<UINT> Only(const std::vector<UINT>& messages, const std::vector<UINT>& wanted) {
  std::vector<UINT> kept;
  for (UINT message : messages) {
    if (std::find(wanted.begin(), wanted.end(), message) != wanted.end()) kept.push_back(message);
  }
  return kept;
}

// ---- RecordingRegistry ------------------------------------------------------------------------

RecordingRegistry::RecordingRegistry() {
  WNDCLASS windowClass = {};
  windowClass.lpfnWndProc = WndProc;
  windowClass.lpszClassName = L"MissionTestRegistry";
  RegisterClass(&windowClass);
  // Without WS_VISIBLE the window stays hidden. Its procedure runs on the thread that creates it,
  // which is the thread a Delivery then names.
  window_ = CreateWindow(L"MissionTestRegistry", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  Clear();
}

RecordingRegistry::~RecordingRegistry() {
  // The window has to go before its class, since a class cannot be unregistered while a window of
  // it exists. The hook is dropped last, when no message can reach it through this window.
  DestroyWindow(window_);
  UnregisterClass(L"MissionTestRegistry", nullptr);
  OnPublish(nullptr);
}

// Returns a copy made under the lock, so the caller can walk through it while further messages
// arrive.
std::vector<Delivery> RecordingRegistry::Deliveries() {
  std::lock_guard<std::mutex> lock(TheRegistry().lock);
  return TheRegistry().deliveries;
}

void RecordingRegistry::Clear() {
  std::lock_guard<std::mutex> lock(TheRegistry().lock);
  TheRegistry().deliveries.clear();
}

// A null function removes the hook. A call that has already taken its copy may still run after
// this returns.
void RecordingRegistry::OnPublish(std::function<void(UINT)> hook) {
  std::lock_guard<std::mutex> lock(TheRegistry().lock);
  TheRegistry().hook = std::move(hook);
}

LRESULT CALLBACK RecordingRegistry::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Subscriptions are accepted but not kept, so every message sent for publishing is recorded,
  // whether or not anybody subscribed to it.
  if (message == TM_INT_SUBSCRIBE || message == TM_INT_UNSUBSCRIBE) return TM_SUCCESS;
  if (message == TM_INT_PUBLISH_SEND) {
    // The hook is copied under the lock and called after its release. It may therefore call
    // Deliveries or OnPublish itself, which would deadlock on the non-recursive mutex otherwise,
    // and it already finds its own message in the list.
    std::function<void(UINT)> hook;
    {
      std::lock_guard<std::mutex> lock(TheRegistry().lock);
      TheRegistry().deliveries.push_back(MakeDelivery(static_cast<UINT>(wParam), lParam));
      hook = TheRegistry().hook;
    }
    if (hook) hook(static_cast<UINT>(wParam));
    return TM_SUCCESS;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// ---- MissionShell ---------------------------------------------------------------------------------

MissionShell::MissionShell()
    : shell_(tqvtest::Configuration::Scripted, tqvtest::AlgorithmModule::Placeholder,
             tqvtest::MissionModule::Real) {
  {
    std::lock_guard<std::mutex> lock(g_shellLock);
    g_shellDeliveries.clear();
    g_shellHooks.clear();
  }
  hu::placeholder::SetFunctionHook("XMLParserPresenter", FX_GETCONFIG_DRIVERMODULE,
                                   [](CScriptedPresenter&, DWORD, LPARAM data) {
                                     auto* settings = reinterpret_cast<DriverModuleSettings*>(data);
                                     settings->idDriver.id = 101;
                                     settings->idDriver.msgLength = 40;
                                     settings->driverRequest.id = 102;
                                     settings->driverRequest.msgLength = 3;
                                     return TM_SUCCESS;
                                   });
  // The vehicle's end-of-line block as the image carries it: VIN and NIP
  // blank, telematic services on (the configuration asks for them first).
  std::string eol(440, '\0');
  // Replaces 26 bytes by 26 blanks, offsets 45 to 70, so the block keeps its 440 bytes and the
  // flag below stays the last one.
  eol.replace(45, 26, 26, ' ');
  eol[439] = 1;
  std::filesystem::create_directories(Root() / "dps/OV");
  // The temporary stream closes at the end of the statement, so the block is fully on disk before
  // the constructor goes on.
  std::ofstream(Root() / "dps/OV/EOLTrumo", std::ios::binary) << eol;
  // The tracking configuration: no tracking period.
  hu::placeholder::SetFunctionHook("XMLParserPresenter", FX_GETCONFIG_VALUEITEMS,
                                   [](CScriptedPresenter&, DWORD, LPARAM data) {
                                     reinterpret_cast<InfoValueItem*>(data)->info = 0;
                                     return TM_SUCCESS;
                                   });
  // The mission summary's configuration: one score item that the driving-
  // style score list holds.
  hu::placeholder::SetFunctionHook("XMLParserPresenter", FX_GETCONFIG_CONNECTIONITEMS,
                                   [](CScriptedPresenter&, DWORD, LPARAM data) {
                                     reinterpret_cast<InfoItemRef*>(data)->id = 250;
                                     return TM_SUCCESS;
                                   });
  hu::placeholder::SetFunctionHook("CTQVPresenter", FX_TQV_GETSCORELISTSIZE,
                                   [](CScriptedPresenter&, DWORD, LPARAM data) {
                                     *reinterpret_cast<DWORD*>(data) = 1;
                                     return TM_SUCCESS;
                                   });
  // The recording subscriber subscribes before the mission presenter does
  // (the algorithm module is configured first).
  hu::placeholder::SetMessageHook("CTQVPresenter", TM_INT_CONFIGUREMODULE,
                                  [](CScriptedPresenter& presenter, DWORD, LPARAM) {
                                    for (UINT message : kPublished) (void)presenter.Subscribe(message);
                                    return TM_SUCCESS;
                                  });
  // One handler serves all messages and tells them apart by the id it is given. It looks up the
  // test's hook at each delivery, so OnDelivery can be called long after construction.
  for (UINT message : kPublished) {
    hu::placeholder::SetMessageHook("CTQVPresenter", message, [](CScriptedPresenter&, DWORD id, LPARAM data) {
      std::function<void()> hook;
      {
        std::lock_guard<std::mutex> lock(g_shellLock);
        g_shellDeliveries.push_back(MakeDelivery(static_cast<UINT>(id), data));
        auto found = g_shellHooks.find(static_cast<UINT>(id));
        if (found != g_shellHooks.end()) hook = found->second;
      }
      if (hook) hook();
      return TM_SUCCESS;
    });
  }
}

MissionShell::~MissionShell() {
  // A test may have ended the loop itself, so it is stopped only if it still runs. The hooks are
  // cleared after that, because they may refer to locals of the test.
  if (!shell_.LoopEnded()) shell_.Stop();
  std::lock_guard<std::mutex> lock(g_shellLock);
  g_shellHooks.clear();
}

void MissionShell::CanFunction(DWORD function, hu::placeholder::Hook hook) {
  hu::placeholder::SetFunctionHook("CCANPresenter", function, std::move(hook));
}

void MissionShell::CanAnswer(DWORD function, DWORD answer) {
  hu::placeholder::SetFunctionAnswer("CCANPresenter", function, answer);
}

// The event is posted, so this returns without waiting for it to be handled; a test follows up
// with WaitForDeliveries. A missing presenter ends this helper but not the calling test.
void MissionShell::CanEvent(UINT message) {
  CScriptedPresenter* can = shell_.Presenter(FACADE_DATAACQUISITION, "CCANPresenter");
  ASSERT_NE(can, nullptr);
  can->Publish(message, 0, TM_PUBLISH_POST);
}

std::vector<Delivery> MissionShell::Deliveries() {
  std::lock_guard<std::mutex> lock(g_shellLock);
  return g_shellDeliveries;
}

// Counts all deliveries of the message since the shell was built, not just new ones. If one has
// already arrived, waiting for the next means asking for 2.
bool MissionShell::WaitForDeliveries(UINT message, size_t count, DWORD ms) {
  return tqvtest::WaitFor(
      [&] {
        const auto messages = MessagesOf(Deliveries());
        return static_cast<size_t>(std::count(messages.begin(), messages.end(), message)) >= count;
      },
      ms);
}

// The journal is filtered by function number first and by presenter name second, as several
// presenters can receive the same number.
std::vector<tqvtest::JournalEntry> MissionShell::FunctionCalls(const std::string& presenter, DWORD function) {
  std::vector<tqvtest::JournalEntry> calls;
  for (const auto& entry : tqvtest::EntriesOf(hu::placeholder::Journal(), tqvtest::Call::Function, function)) {
    if (entry.name == presenter) calls.push_back(entry);
  }
  return calls;
}

// Replaces any earlier hook for the same message. It runs on the delivering thread, after the
// delivery has been recorded.
void MissionShell::OnDelivery(UINT message, std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(g_shellLock);
  g_shellHooks[message] = std::move(hook);
}

// Builds a frame of exactly the requested size: a short payload is padded with zeros, a long one
// is cut. With "DRV1" and a size of 40 the buffer gets four characters and 36 zeros. The payload
// is captured by value, so the hook can outlive the caller's string.
hu::placeholder::Hook DriverIdFrame(const std::string& payload) {
  return [payload](CScriptedPresenter&, DWORD, LPARAM data) {
    auto* request = reinterpret_cast<SignalValueRequest*>(data);
    std::vector<char> frame(request->size, 0);
    std::memcpy(frame.data(), payload.data(), std::min<size_t>(payload.size(), frame.size()));
    std::memcpy(request->buffer, frame.data(), frame.size());
    return TM_SUCCESS;
  };
}

MidFile ReadMid(const std::filesystem::path& root) {
  std::ifstream in(root / "tmp/MID.bin", std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. Stream buffer iterators read every byte, white space included.
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  MidFile file;
  file.size = bytes.size();
  // A missing file gives size 0 and returns here, like any other wrong size, with the identifier
  // and crcHolds left as MidFile initialises them. The check also guarantees enough bytes for the
  // copy and the CRC below.
  if (bytes.size() != sizeof(IdentifierRecord)) return file;
  IdentifierRecord record;
  std::memcpy(&record, bytes.data(), sizeof record);
  file.identifier = record.identifier.Get();
  // The stored CRC is compared with one computed over the first 72 bytes of the file as read, not
  // over the parsed record.
  file.crcHolds = record.crc.Get() == Crc32Compute(bytes.data(), 72);
  return file;
}

}  // namespace missiontest
