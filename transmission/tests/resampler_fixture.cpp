/*
 * Answers signal requests from a script and journals them, records logger events, builds logging
 * configurations in memory and reads payload files back. The script, its hook and the journal are
 * function-local statics behind one mutex, so the whole process shares them. A test calls
 * SignalScript::Set first, because that also drops the hook and the journal, then SetHook, and
 * reads Journal after the requests. Each EventRecorder has its own lock and list instead.
 */
#include "resampler_fixture.h"

#include <platform/debug.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>

namespace resamplertest {
namespace {

std::mutex& ScriptLock() {
  static std::mutex lock;
  return lock;
}
SignalScript::Script& CurrentScript() {
  static SignalScript::Script script;
  return script;
}
std::function<void(DWORD)>& CurrentHook() {
  static std::function<void(DWORD)> hook;
  return hook;
}
std::vector<SignalRequest>& RequestJournal() {
  static std::vector<SignalRequest> journal;
  return journal;
}

}  // namespace

void SignalScript::Set(Script script) {
  std::lock_guard<std::mutex> guard(ScriptLock());
  CurrentScript() = std::move(script);
  CurrentHook() = nullptr;
  RequestJournal().clear();
}

void SignalScript::SetHook(std::function<void(DWORD id)> hook) {
  std::lock_guard<std::mutex> guard(ScriptLock());
  CurrentHook() = std::move(hook);
}

std::vector<SignalRequest> SignalScript::Journal() {
  std::lock_guard<std::mutex> guard(ScriptLock());
  return RequestJournal();
}

DWORD SignalScript::Callback(DWORD functionId, void* parameter) {
  // These calls return before the journal is touched, so a refused request leaves no entry.
  if (functionId != 0 || parameter == nullptr) return 1177;
  auto* request = static_cast<SignalValueRequest*>(parameter);
  const DWORD tick = GetTickCount();
  std::function<void(DWORD)> hook;
  ScriptedAnswer answer;
  {
    std::lock_guard<std::mutex> guard(ScriptLock());
    // The hook is copied here and called after the lock is released, so a hook that blocks does
    // not hold up other requests. The script runs under the lock and must not call SignalScript
    // itself: std::mutex is not recursive.
    hook = CurrentHook();
    if (CurrentScript()) answer = CurrentScript()(request->id, tick);
  }
  if (hook) hook(request->id);
  auto* bytes = static_cast<uint8_t*>(request->buffer);
  if (answer.answer == 1174) {
    // Low byte first and at most four bytes: 0x01020304 with size 2 writes 04, 03. With another
    // answer code the buffer stays as it was.
    for (DWORD i = 0; i < request->size && i < 4; ++i) bytes[i] = static_cast<uint8_t>(answer.value >> (8 * i));
  }
  // The tick was taken before the hook ran, so a request held in its hook is journaled behind
  // later ones and the ticks may be out of order.
  std::lock_guard<std::mutex> guard(ScriptLock());
  RequestJournal().push_back(
      {request->id, tick, answer.value, answer.answer, request->size, CeGetThreadPriority(GetCurrentThread())});
  return answer.answer;
}

DWORD EventRecorder::Callback(void* context, DWORD code, void* data) {
  auto* self = static_cast<EventRecorder*>(context);
  if (self->hook) self->hook(code);
  LoggerEvent event{};
  event.code = code;
  event.threadId = GetCurrentThreadId();
  // The code decides which record data points to. The bytes are copied, so the event outlives the
  // caller's record, and the other member stays zero.
  if (code == LOGGER_EVENT_FILE_FINISHED) {
    std::memcpy(&event.detail, data, sizeof event.detail);
  } else {
    std::memcpy(&event.fragment, data, sizeof event.fragment);
  }
  std::lock_guard<std::mutex> guard(self->lock_);
  self->events_.push_back(event);
  return 1174;
}

std::vector<LoggerEvent> EventRecorder::Events() const {
  std::lock_guard<std::mutex> guard(lock_);
  return events_;
}

std::vector<DWORD> EventRecorder::Codes() const {
  std::vector<DWORD> codes;
  // Takes no lock itself, since Events() locks and returns a copy.
  for (const LoggerEvent& event : Events()) codes.push_back(event.code);
  return codes;
}

LoggingConfig::LoggingConfig(const std::vector<InstanceSpec>& instances) {
  DataLoggingInstance* previous = nullptr;
  for (const InstanceSpec& spec : instances) {
    auto instance = std::make_unique<DataLoggingInstance>();
    // The zeroed next and samplings pointers end both lists, also for an instance without signals.
    std::memset(instance.get(), 0, sizeof(DataLoggingInstance));
    std::wmemcpy(instance->instanceName, spec.name.data(), std::min(spec.name.size(), kXmlTextChars));
    instance->fragmentSize = spec.fragmentKiB;
    instance->flushPeriod = 5;
    // Starts at null for each instance, so its first signal goes into samplings and later ones
    // into last->next.
    SamplingItem* last = nullptr;
    for (const SignalSpec& s : spec.signals) {
      auto item = std::make_unique<SamplingItem>(SamplingItem{s.id, s.cycletime, s.length, nullptr});
      (last == nullptr ? instance->samplings : last->next) = item.get();
      last = item.get();
      signals_.push_back(std::move(item));
    }
    if (previous != nullptr) previous->next = instance.get();
    previous = instance.get();
    instances_.push_back(std::move(instance));
  }
}

std::vector<PayloadFile> PayloadFiles(const std::filesystem::path& root) {
  std::vector<PayloadFile> files;
  const std::filesystem::path folder = root / "tmp" / "PAYLOAD";
  if (!std::filesystem::exists(folder)) return files;
  static const std::regex kName(R"(TQV_PAYLOAD_(\d+)_(\d+)_(\d+)_(\d+)\.dat)");
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    std::smatch m;
    PayloadFile file{name, 0, 0, 0, 0, ReadBytes(entry.path())};
    if (std::regex_match(name, m, kName)) {
      file.instance = std::stoul(m[1]);
      file.mission = std::stoul(m[2]);
      file.fragment = std::stoul(m[3]);
      file.minute = std::stoul(m[4]);
    } else {
      file.instance = 0xFFFFFFFF;  // sorts last, fails any name check
    }
    files.push_back(std::move(file));
  }
  // Compares numbers, so fragment 10 follows 9, where text order would put it first. The
  // directory's own order is unspecified.
  std::sort(files.begin(), files.end(), [](const PayloadFile& a, const PayloadFile& b) {
    return std::tie(a.instance, a.mission, a.fragment, a.name) < std::tie(b.instance, b.mission, b.fragment, b.name);
  });
  return files;
}

std::vector<uint8_t> Concatenated(const std::vector<PayloadFile>& files, int instance) {
  std::vector<uint8_t> all;
  for (const PayloadFile& file : files) {
    // A negative instance takes all files.
    if (instance >= 0 && file.instance != static_cast<DWORD>(instance)) continue;
    all.insert(all.end(), file.bytes.begin(), file.bytes.end());
  }
  return all;
}

// A file that cannot be opened gives an empty vector, just like an empty file.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

size_t CountDebug(const std::wstring& line) {
  size_t count = 0;
  for (const hu::DebugLine& captured : hu::DebugCapture::Lines()) count += captured.text == line;
  return count;
}

SYSTEMTIME Utc(WORD hour, WORD minute) {
  SYSTEMTIME st{};
  st.wYear = 2026;
  st.wMonth = 3;
  st.wDay = 4;
  st.wHour = hour;
  st.wMinute = minute;
  return st;
}

}  // namespace resamplertest
