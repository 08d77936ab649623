// The payload stream: ticks packed into nibbles, and the stream of real
// sampling threads read back by a reader written from the stream format
// (never with the packing code).
#include "resampler_fixture.h"

#include <transmission/sample_record.h>

#include <acquisition/can_codec.h>
#include <platform/clock.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <optional>

namespace resamplertest {
namespace {

// ---- packing -------------------------------------------------------------------

struct PackCase {
  const char* label;
  std::vector<std::vector<uint8_t>> buffers;  // one per record, in order
  std::vector<WORD> nibbles;
  bool header;   // version and reserved records first
  int timeMs;    // a time record after the header; -1 none
  std::vector<uint8_t> expected;
};

std::vector<uint8_t> Unavailable(DWORD bytes, DWORD length) {
  std::vector<uint8_t> buffer(bytes);
  EXPECT_TRUE(SetLowBits(buffer.data(), bytes, length));
  return buffer;
}

TEST(PackSampleRecords, PacksEachFieldLowNibbleFirstAndPadsTheTick) {
  const PackCase cases[] = {
      {"worked example", {{0x5A, 0x00}}, {3}, true, 1000, {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xE8, 0xA3, 0x05}},
      {"signal unavailable", {Unavailable(2, 8)}, {3}, true, 1000,
       {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xE8, 0xF3, 0x1F}},
      {"time only", {}, {}, false, 0x123, {0x23, 0x01}},
      {"even nibble count", {{0x5A, 0x00}}, {3}, false, 0xABC, {0xBC, 0xAA, 0x05}},
      {"second 3-nibble signal starts in a high half", {{0x7F, 0x00}, {0x5A, 0x00}}, {3, 3}, false, -1,
       {0x7F, 0xA0, 0x05}},
      {"two 3-nibble signals after the time field", {{0x7F, 0x00}, {0x5A, 0x00}}, {3, 3}, false, 1,
       {0x01, 0xF0, 0x07, 0x5A, 0x00}},
      {"unavailable 16-bit signal", {Unavailable(3, 16)}, {5}, false, -1, {0xFF, 0xFF, 0x01}},
      {"time capped at 4095", {}, {}, false, 5000, {0xFF, 0x0F}},
  };
  for (const PackCase& c : cases) {
    SCOPED_TRACE(c.label);
    BYTE version[2], reserved[4], time[2];
    std::vector<std::vector<uint8_t>> buffers = c.buffers;
    SampleRecordList records;
    if (c.header) {
      records.push_back(MakeVersionRecord(version));
      records.push_back(MakeReservedRecord(reserved));
    }
    if (c.timeMs >= 0) records.push_back(MakeTimeRecord(time, static_cast<DWORD>(c.timeMs)));
    DWORD total = c.header ? 12 : 0;
    total += c.timeMs >= 0 ? 3 : 0;
    for (size_t i = 0; i < buffers.size(); ++i) {
      records.push_back(MakeSampleRecord(1200 + static_cast<DWORD>(i), buffers[i].data(),
                                         static_cast<DWORD>(buffers[i].size()), c.nibbles[i]));
      total += c.nibbles[i];
    }
    std::vector<uint8_t> output(32, 0xEE);
    EXPECT_EQ(PackSampleRecords(&records, output.data(), static_cast<DWORD>(output.size())), total);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(std::vector<uint8_t>(output.begin(), output.begin() + (total + 1) / 2), c.expected);
  }
}

TEST(PackSampleRecords, NothingToPackOrNowhereToPutItAnswersZeroAndTouchesNothing) {
  BYTE time[2];
  SampleRecordList empty;
  SampleRecordList one{MakeTimeRecord(time, 7)};
  std::vector<uint8_t> output(8, 0xEE);
  EXPECT_EQ(PackSampleRecords(&empty, output.data(), 8), 0u);
  EXPECT_EQ(PackSampleRecords(&one, nullptr, 8), 0u);
  EXPECT_EQ(PackSampleRecords(&one, output.data(), 0), 0u);
  EXPECT_EQ(output, std::vector<uint8_t>(8, 0xEE));
  EXPECT_EQ(one.size(), 1u);
  // A tick that needs more bytes than the output holds is refused whole.
  BYTE wide[8] = {};
  SampleRecordList tooWide{MakeSampleRecord(1200, wide, sizeof wide, 16)};
  EXPECT_EQ(PackSampleRecords(&tooWide, output.data(), 4), 0u);
  EXPECT_EQ(output, std::vector<uint8_t>(8, 0xEE));
}

// ---- the stream of a sampling thread, read back ---------------------------------------

struct LoggedSignal {
  DWORD id;
  DWORD cycletime;
  DWORD length;
};

struct DecodedField {
  DWORD id;
  uint64_t field;
  bool unavailable;
  uint64_t value;  // bits below the length
};

struct DecodedTick {
  DWORD timeMs;
  DWORD counter;
  std::vector<DecodedField> fields;
};

// Reads one thread's stream: version 1 (16 bits), reserved (32 bits, all
// ones), then ticks of a 12-bit time field and the fields of the signals
// due at the replayed tick counter, each tick ending on a byte boundary.
// Empty when the stream does not follow that layout.
std::optional<std::vector<DecodedTick>> ReadStream(const std::vector<uint8_t>& bytes,
                                                   const std::vector<LoggedSignal>& signals) {
  size_t nibble = 0;
  const size_t available = bytes.size() * 2;
  auto read = [&](unsigned count, uint64_t* out) {
    if (nibble + count > available) return false;
    *out = 0;
    for (unsigned k = 0; k < count; ++k, ++nibble) {
      const uint8_t byte = bytes[nibble / 2];
      const uint64_t half = nibble % 2 == 0 ? (byte & 0x0F) : (byte >> 4);
      *out |= half << (4 * k);
    }
    return true;
  };
  uint64_t version = 0, reserved = 0;
  if (!read(4, &version) || version != 1 || !read(8, &reserved) || reserved != 0xFFFFFFFFu) return std::nullopt;
  DWORD period = 0xFFFFFFFF, modulus = 0;
  for (const LoggedSignal& s : signals) {
    period = std::min(period, s.cycletime);
    modulus = std::max(modulus, s.cycletime);
  }
  std::vector<DecodedTick> ticks;
  DWORD counter = period;
  while (nibble < available) {
    DecodedTick tick{0, counter, {}};
    uint64_t time = 0;
    if (!read(3, &time)) return std::nullopt;
    tick.timeMs = static_cast<DWORD>(time);
    for (const LoggedSignal& s : signals) {
      if (counter % s.cycletime != 0) continue;
      const unsigned n = (s.length + 1 + 3) / 4;
      uint64_t field = 0;
      if (!read(n, &field)) return std::nullopt;
      tick.fields.push_back({s.id, field, ((field >> s.length) & 1) != 0, field & ((uint64_t{1} << s.length) - 1)});
    }
    if (nibble % 2 == 1) {
      uint64_t pad = 0;
      if (!read(1, &pad) || pad != 0) return std::nullopt;
    }
    ticks.push_back(std::move(tick));
    counter = (counter + period) % modulus;
  }
  return ticks;
}

const std::vector<LoggedSignal> kSignals = {{3, 100, 8}, {7, 200, 12}, {9, 1000, 1}};
const InstanceSpec kInstance{L"Main", 1, {{3, 100, 8}, {7, 200, 12}, {9, 1000, 1}}};

// Every tick a new value of each signal; some requests find no data yet.
ScriptedAnswer Script(DWORD startTick, DWORD id, DWORD tick) {
  const DWORD index = (tick - startTick) / 100;
  const DWORD mask = id == 1203 ? 0xFF : id == 1207 ? 0xFFF : 0x1;
  ScriptedAnswer answer{(index * 29 + id * 13) & mask, 1174};
  if ((index + id) % 5 == 0) answer.answer = 1175;
  return answer;
}

// Checks the fields of decoded ticks against the requests function 0
// served, in order; `firstRequest` is the journal position to start at.
void ExpectFieldsServed(const std::vector<DecodedTick>& ticks, const std::vector<SignalRequest>& journal,
                        size_t* position) {
  for (const DecodedTick& tick : ticks) {
    for (const DecodedField& field : tick.fields) {
      ASSERT_LT(*position, journal.size());
      const SignalRequest& served = journal[(*position)++];
      ASSERT_EQ(served.id, 1200 + field.id);
      const DWORD length = field.id == 3 ? 8 : field.id == 7 ? 12 : 1;
      if (served.answer == 1174) {
        EXPECT_FALSE(field.unavailable);
        EXPECT_EQ(field.value, served.value);
      } else {
        EXPECT_TRUE(field.unavailable);
        EXPECT_EQ(field.field, (uint64_t{1} << (length + 1)) - 1);
      }
    }
  }
}

class StreamRoundTrip : public ::testing::Test {
 protected:
  // A mission's stream is complete once its last fragment was announced:
  // the stop only waits until the flasher took the last buffer, not until
  // it was written. Missions here run one after the other.
  std::vector<uint8_t> MissionStream(DWORD mission) {
    EXPECT_TRUE(hu::WaitUntil([&] {
      DWORD closed = 0;
      for (const LoggerEvent& event : events_.Events()) closed += event.code == 6 && event.detail.lastFragment == 1;
      return closed >= mission;
    })) << "mission " << mission << " never closed its last fragment";
    std::vector<uint8_t> bytes;
    for (const PayloadFile& file : PayloadFiles(root_.path())) {
      if (file.mission == mission) bytes.insert(bytes.end(), file.bytes.begin(), file.bytes.end());
    }
    return bytes;
  }

  hu::TempDeviceRoot root_;
  EventRecorder events_;
};

TEST_F(StreamRoundTrip, EveryTickReadsBackAsFunctionZeroServedItOnTheReplayedSchedule) {
  hu::ManualClock clock(50000, Utc(10, 0));
  const DWORD start = GetTickCount();
  SignalScript::Set([start](DWORD id, DWORD tick) { return Script(start, id, tick); });
  LoggingConfig config({kInstance});
  ResamplerModule module;
  module.SetCallback(SignalScript::Callback);
  module.SetLoggerCallback(EventRecorder::Callback, &events_);
  ASSERT_TRUE(module.Configure(config.First()));

  // Two missions: each thread start begins its stream again.
  const DWORD ticksOf[2] = {35, 12};
  for (DWORD mission = 1; mission <= 2; ++mission) {
    module.SetMission(mission);
    ASSERT_TRUE(module.StartThreads());
    for (DWORD i = 0; i < ticksOf[mission - 1]; ++i) ASSERT_TRUE(clock.Advance(100));
    ASSERT_TRUE(clock.Advance(40));  // stopped inside a wait: no sample for it
    ASSERT_TRUE(module.StopThreads());
  }

  const std::vector<SignalRequest> journal = SignalScript::Journal();
  size_t position = 0;
  for (DWORD mission = 1; mission <= 2; ++mission) {
    SCOPED_TRACE(mission);
    const auto ticks = ReadStream(MissionStream(mission), kSignals);
    ASSERT_TRUE(ticks.has_value());
    ASSERT_EQ(ticks->size(), ticksOf[mission - 1]);
    DWORD sum = 0;
    for (const DecodedTick& tick : *ticks) {
      EXPECT_EQ(tick.timeMs, 100u);
      sum += tick.timeMs;
    }
    EXPECT_EQ(sum, ticksOf[mission - 1] * 100);
    ExpectFieldsServed(*ticks, journal, &position);
  }
  EXPECT_EQ(position, journal.size());

  // The schedule as function 0 saw it in the first mission: the 200 ms
  // signal on every second tick, the 1000 ms signal from the tenth.
  std::vector<DWORD> ticks200, ticks1000;
  for (const SignalRequest& request : journal) {
    const DWORD index = (request.tick - start) / 100;
    if (index > 35) break;
    if (request.id == 1207) ticks200.push_back(index);
    if (request.id == 1209) ticks1000.push_back(index);
  }
  ASSERT_FALSE(ticks200.empty());
  for (size_t i = 0; i < ticks200.size(); ++i) EXPECT_EQ(ticks200[i], 2 * (i + 1));
  EXPECT_EQ(ticks1000, (std::vector<DWORD>{10, 20, 30}));
  EXPECT_EQ(journal.front().priority, static_cast<int>(RESAMPLER_THREAD_PRIORITY));
}

TEST_F(StreamRoundTrip, ATickLongerThanThePeriodIsFollowedByAShortWaitAndACappedTimeField) {
  hu::ManualClock clock(50000, Utc(10, 0));
  HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  SignalScript::Set(nullptr);
  SignalScript::SetHook([release](DWORD) { WaitForSingleObject(release, INFINITE); });
  LoggingConfig config({{L"Main", 1, {{3, 100, 8}}}});
  ResamplerModule module;
  module.SetCallback(SignalScript::Callback);
  module.SetLoggerCallback(EventRecorder::Callback, &events_);
  ASSERT_TRUE(module.Configure(config.First()));
  module.SetMission(1);
  ASSERT_TRUE(module.StartThreads());
  ASSERT_TRUE(clock.Advance(100));   // tick 1 is held inside function 0 ...
  ASSERT_TRUE(clock.Advance(5000));  // ... for 5000 ms
  SetEvent(release);
  ASSERT_TRUE(hu::WaitUntil([] { return SignalScript::Journal().size() == 1; }));
  ASSERT_TRUE(clock.WaitBlocked(2));  // the sampler waits again, the flasher idles
  ASSERT_TRUE(clock.Advance(1));      // the overrun leaves a 1 ms wait
  ASSERT_TRUE(clock.Advance(100));
  ASSERT_TRUE(module.StopThreads());
  CloseHandle(release);

  const auto ticks = ReadStream(MissionStream(1), {{3, 100, 8}});
  ASSERT_TRUE(ticks.has_value());
  std::vector<DWORD> times;
  for (const DecodedTick& tick : *ticks) times.push_back(tick.timeMs);
  EXPECT_EQ(times, (std::vector<DWORD>{100, 4095, 100}));
}

TEST_F(StreamRoundTrip, InRealTimeTicksKeepThePeriodAndTheirTimeFieldsAddUpToTheElapsedTime) {
  SignalScript::Set([](DWORD id, DWORD tick) { return ScriptedAnswer{(tick + id) & 0x1, 1174}; });
  LoggingConfig config({kInstance});
  ResamplerModule module;
  module.SetCallback(SignalScript::Callback);
  module.SetLoggerCallback(EventRecorder::Callback, &events_);
  ASSERT_TRUE(module.Configure(config.First()));
  module.SetMission(1);
  const DWORD started = GetTickCount();
  ASSERT_TRUE(module.StartThreads());
  Sleep(10000);
  const DWORD elapsed = GetTickCount() - started;
  ASSERT_TRUE(module.StopThreads());

  const auto ticks = ReadStream(MissionStream(1), kSignals);
  ASSERT_TRUE(ticks.has_value());
  EXPECT_GE(ticks->size(), 98u);
  EXPECT_LE(ticks->size(), 102u);
  DWORD sum = 0;
  for (const DecodedTick& tick : *ticks) sum += tick.timeMs;
  // The last tick came less than a period before the stop (and the
  // thread's own start a moment after `started`).
  EXPECT_LE(sum, elapsed);
  EXPECT_GE(sum + 200, elapsed);
  size_t position = 0;
  ExpectFieldsServed(*ticks, SignalScript::Journal(), &position);
}

}  // namespace
}  // namespace resamplertest
