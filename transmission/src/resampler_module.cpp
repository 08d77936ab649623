#include <transmission/resampler_module.h>

#include "resampler_texts.h"

#include <acquisition/can_codec.h>
#include <tqv/ids.h>

#include <platform/format.h>
#include <platform/text.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <string_view>

using namespace resampler_texts;

namespace {

// Fixed fields of a thread's first tick and every tick, besides the signals.
constexpr DWORD kSampleBufferBase = 16;
// A payload logger holds eight ticks of the largest size per buffer.
constexpr DWORD kLoggerBufferTicks = 8;
constexpr DWORD kFragmentUnit = 1024;
constexpr LONG kLargestFragmentKiB = static_cast<LONG>(0xFFFFFFFFu / kFragmentUnit);

bool ValidHandle(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

void CloseSlotHandles(ResamplerInstance* slot) {
  if (ValidHandle(slot->stopEvent)) CloseHandle(slot->stopEvent);
  if (ValidHandle(slot->thread)) CloseHandle(slot->thread);
  slot->stopEvent = nullptr;
  slot->thread = nullptr;
}

}  // namespace

ResamplerModule::~ResamplerModule() { Release(); }

void ResamplerModule::SetCallback(FxCallback callback) { m_callback = callback; }

void ResamplerModule::SetLoggerCallback(LoggerEventCallback callback, void* context) {
  m_loggerCallback = callback;
  m_loggerContext = context;
}

bool ResamplerModule::Configure(const DataLoggingInstance* first) {
  Release();
  for (const DataLoggingInstance* config = first; config != nullptr && m_instanceCount < kLoggerInstanceCount;
       config = config->next) {
    if (!ConfigureInstance(*config, &m_slots[m_instanceCount], m_instanceCount)) return false;
    ++m_instanceCount;
  }
  m_configured = m_instanceCount > 0;
  return m_configured;
}

bool ResamplerModule::ConfigureInstance(const DataLoggingInstance& config, ResamplerInstance* slot, DWORD number) {
  // Cycle times divide the tick counter and the sampling period; the
  // fragment size in bytes must fit 32 bits.
  for (const SamplingItem* signal = config.samplings; signal != nullptr; signal = signal->next) {
    if (signal->cycletime <= 0) return false;
  }
  if (config.fragmentSize < 0 || config.fragmentSize > kLargestFragmentKiB) return false;

  DWORD period = UINT_MAX;
  DWORD modulus = 0;
  for (const SamplingItem* signal = config.samplings; signal != nullptr; signal = signal->next) {
    const WORD length = static_cast<WORD>(signal->length & 0xFFFF);
    const WORD nibbles = GetPackedSize2Bit(length);
    if (nibbles == 0) continue;
    const DWORD id = static_cast<DWORD>(signal->id);
    const DWORD cycletime = static_cast<DWORD>(signal->cycletime);
    period = cycletime < period ? cycletime : period;
    modulus = cycletime > modulus ? cycletime : modulus;
    const WORD bytes = GetPackedSize4Bit(nibbles);
    // A repeated id keeps its first entry: insert leaves it as it is.
    slot->table.try_emplace(id, ResamplerInstance::Signal{nibbles, length, bytes, std::vector<BYTE>(bytes, 0)});
    slot->schedule.push_back({id, cycletime});
  }
  if (slot->schedule.empty()) return false;

  // Each schedule entry is packed with its table entry's width, so a
  // repeated id counts with the width it is sampled at.
  DWORD sampleSize = kSampleBufferBase;
  for (const auto& entry : slot->schedule) sampleSize += slot->table.at(entry.id).bytes;
  slot->sampleBuffer.assign(sampleSize, 0);
  slot->records.reserve(slot->schedule.size() + 3);

  const size_t nameLength = wcsnlen(config.instanceName, kXmlTextChars);
  if (nameLength >= kLoggerNameChars) return false;
  std::wmemset(slot->name, L'\0', kLoggerNameChars);
  std::wmemcpy(slot->name, config.instanceName, nameLength);

  for (const SamplingItem* signal = config.samplings; signal != nullptr; signal = signal->next) {
    if (static_cast<DWORD>(signal->cycletime) % period != 0) return false;
  }

  slot->samplingPeriod = period;
  slot->counterModulus = modulus;
  slot->number = number;
  slot->owner = m_loggerContext;
  slot->logger = std::make_unique<TQVLogger>(m_loggerContext, number,
                                             static_cast<DWORD>(config.fragmentSize) * kFragmentUnit,
                                             kLoggerBufferTicks * sampleSize, period,
                                             static_cast<DWORD>(config.flushPeriod));
  slot->logger->SetCallback(m_loggerCallback);
  return true;
}

void ResamplerModule::SetMission(DWORD missionId) {
  m_missionId = missionId;
  for (BYTE i = 0; i < m_instanceCount; ++i) {
    if (m_slots[i].logger != nullptr) m_slots[i].logger->SetMissionId(missionId);
  }
}

bool ResamplerModule::StartThreads() {
  if (!m_configured) return false;
  // A slot whose thread was never stopped is not given a second one.
  for (BYTE i = 0; i < m_instanceCount; ++i) {
    if (m_slots[i].thread != nullptr) return false;
  }
  m_startedThreads = 0;
  BYTE started = 0;
  for (BYTE i = 0; i < m_instanceCount; ++i) {
    ResamplerInstance& slot = m_slots[i];
    slot.module = this;
    slot.terminated = false;
    slot.stopEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    slot.thread = CreateThread(nullptr, 0, ResamplerThreadProc, &slot, CREATE_SUSPENDED, &slot.threadId);
    if (!ValidHandle(slot.stopEvent) || !ValidHandle(slot.thread)) {
      CloseSlotHandles(&slot);
      continue;
    }
    slot.running = true;
    CeSetThreadPriority(slot.thread, RESAMPLER_THREAD_PRIORITY);
    ResumeThread(slot.thread);
    ++started;
  }
  if (started != m_instanceCount) return false;
  m_startedThreads = started;
  return true;
}

bool ResamplerModule::StopThreads() {
  if (!m_configured) return true;
  // Only the threads started since the last stop are waited for: a stop
  // after the mission already ended has nothing to do.
  BYTE expected = 0;
  BYTE closed = 0;
  for (BYTE i = 0; i < m_instanceCount; ++i) {
    ResamplerInstance& slot = m_slots[i];
    if (!slot.running) continue;
    ++expected;
    DWORD result = WAIT_FAILED;
    if (ValidHandle(slot.thread)) {
      SetEvent(slot.stopEvent);
      result = WaitForSingleObject(slot.thread, RESAMPLER_STOP_WAIT_MS);
    }
    if (result == WAIT_OBJECT_0) {
      Log(hu::ms_wformat(kThreadClosed, slot.number));
      if (slot.terminated) {
        slot.threadId = 0;
        slot.running = false;
        slot.terminated = false;
        ++closed;
      }
      CloseSlotHandles(&slot);
    } else if (result == WAIT_TIMEOUT) {
      Log(hu::ms_wformat(kThreadTimedOut, slot.number));
    } else {
      Log(hu::ms_wformat(kThreadCloseError, slot.number));
    }
    // A thread that did not end keeps its handles: it still uses its stop
    // event, and a later stop (or the release) must wait for it again
    // before its logger and buffers go.
  }
  m_startedThreads = static_cast<BYTE>(expected - closed);
  if (closed == expected) return true;
  Log(hu::ms_wformat(kInstanceCounter, expected, closed));
  return false;
}

DWORD ResamplerModule::Shutdown() {
  const bool threadsStopped = StopThreads();
  DWORD stopped = 0;
  for (BYTE i = 0; i < m_instanceCount; ++i) {
    if (m_slots[i].logger != nullptr && m_slots[i].logger->Stop() == TM_SUCCESS) ++stopped;
  }
  if (stopped != m_instanceCount) Log(hu::ms_wformat(kInstanceCounter, m_instanceCount, stopped));
  return threadsStopped && stopped == m_instanceCount ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
}

bool ResamplerModule::GetInstanceInfo(ResamplerInstanceInfo* info) const {
  if (!m_configured || info == nullptr) return false;
  BYTE filled = 0;
  for (BYTE i = 0; i < m_instanceCount; ++i) {
    const ResamplerInstance& slot = m_slots[i];
    const std::wstring_view name(slot.name, wcsnlen(slot.name, kLoggerNameChars));
    // A name that needs more code units than the entry holds ends the list.
    if (hu::ToUtf16LE(name).size() >= kLoggerNameChars) break;
    LoggerInstanceEntry& entry = info->entries[filled];
    hu::ToUtf16LE(name, entry.name, kLoggerNameChars);
    entry.parameter = slot.number;
    ++filled;
  }
  info->count = filled;
  return filled > 0;
}

void ResamplerModule::Release() {
  // The loggers and tables must outlive every sampling thread.
  (void)StopThreads();
  for (ResamplerInstance& slot : m_slots) {
    slot.logger.reset();
    slot.schedule.clear();
    slot.table.clear();
    slot.records.clear();
  }
  m_configured = false;
  m_instanceCount = 0;
  m_startedThreads = 0;
}

DWORD WINAPI ResamplerModule::ResamplerThreadProc(LPVOID parameter) {
  auto* slot = static_cast<ResamplerInstance*>(parameter);
  if (slot == nullptr || slot->module == nullptr) return TM_ERR_NO_THREAD_PARAMETER;
  return slot->module->RunThread(slot);
}

DWORD ResamplerModule::RunThread(ResamplerInstance* slot) {
  const DWORD period = slot->samplingPeriod;
  slot->firstTick = true;
  DWORD tickCounter = period;
  DWORD waitTime = period;
  DWORD elapsed = 0;
  DWORD lastProcessing = 0;
  for (;;) {
    const DWORD t0 = GetTickCount();
    const DWORD result = WaitForSingleObject(slot->stopEvent, waitTime);
    const DWORD t1 = GetTickCount();
    const DWORD previous = elapsed;
    // Unsigned: a wait that lasted longer than asked gives its excess.
    const DWORD overshoot = (t1 - t0) - waitTime;
    elapsed += lastProcessing + waitTime + overshoot;
    const DWORD t2 = GetTickCount();
    bool leave = false;
    if (result == WAIT_OBJECT_0) {
      slot->terminated = true;
      (void)slot->logger->CloseFragment();
      leave = true;
    } else if (result != WAIT_TIMEOUT) {
      leave = true;
    } else {
      SampleTick(slot, tickCounter, elapsed - previous);
    }
    const DWORD t3 = GetTickCount();
    lastProcessing = t3 - t2;
    // The next wait makes up for this one's excess and the tick's work.
    waitTime = period > overshoot + lastProcessing ? period - overshoot - lastProcessing : 1;
    tickCounter = (tickCounter + period) % slot->counterModulus;
    if (leave) break;
  }
  return 0;
}

void ResamplerModule::SampleTick(ResamplerInstance* slot, DWORD tickCounter, DWORD elapsedMs) {
  BYTE version[2];
  BYTE reserved[4];
  BYTE time[2];
  SampleRecordList& records = slot->records;
  records.clear();
  if (slot->firstTick) {
    records.push_back(MakeVersionRecord(version));
    records.push_back(MakeReservedRecord(reserved));
    slot->firstTick = false;
  }
  records.push_back(MakeTimeRecord(time, elapsedMs));
  for (const auto& entry : slot->schedule) {
    if (tickCounter % entry.cycletime != 0) continue;
    auto found = slot->table.find(entry.id);
    if (found == slot->table.end()) continue;
    ResamplerInstance::Signal& signal = found->second;
    std::memset(signal.value.data(), 0, signal.bytes);
    SampleRecord record = MakeSampleRecord(SIGNAL_ID_BASE + entry.id, signal.value.data(), signal.bytes, signal.nibbles);
    const DWORD answer = m_callback != nullptr ? m_callback(FX_DACQ_GET_SIGNALVALUE, &record) : TM_ERR_GENERIC_ERROR;
    // Bit L set marks a value that could not be read; the layout stays.
    if (answer != TM_SUCCESS) SetLowBits(signal.value.data(), signal.bytes, signal.length);
    records.push_back(record);
  }
  const DWORD nibbles = PackSampleRecords(&records, slot->sampleBuffer.data(), static_cast<DWORD>(slot->sampleBuffer.size()));
  if (nibbles != 0) (void)slot->logger->AddData(slot->sampleBuffer.data(), (nibbles + 1) / 2);
}
