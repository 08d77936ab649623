// The NMEA 0183 reader of the GPS stand-ins: checks and splits sentences
// ($<talker><type>,...*hh, checksum required), gathers the run of sentences
// of one UTC time into an epoch (GGA, RMC, GSA and VTG are read, others
// ignored) and turns an epoch into the 344-byte position record the
// Location Framework and the GPS intermediate driver hand out. Input comes
// from a file a person wrote or a receiver on a serial line: every field is
// checked and nothing is trusted. Used by the LFAPI stand-in (and meant for
// the GPSAPI one); no state beyond the objects, thread-compatible.
#pragma once

#include <lfapi/gps_position.h>
#include <platform/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace hu::nmea {

// One checked sentence: the talker (two characters), the type and the
// fields after the type (the checksum cut off).
struct Sentence {
  std::string talker;
  std::string type;
  std::vector<std::string> fields;
};

enum class SentenceCheck { Ok, Malformed, BadChecksum };
// Reads one line (a trailing CR or LF is ignored). A line without the
// leading "$", a talker and type of five characters, or the "*hh" checksum
// is Malformed; a checksum that does not match is BadChecksum.
SentenceCheck ParseSentence(std::string_view line, Sentence* out);

// What one epoch's sentences said; an absent field stays empty.
struct Epoch {
  std::optional<uint32_t> timeMs;  // of the day, from GGA or RMC
  // GGA
  bool gga = false;
  DWORD quality = 0;
  std::optional<double> ggaLatitude, ggaLongitude;
  std::optional<DWORD> satellites;
  std::optional<float> ggaHdop;
  std::optional<float> altitude;
  std::optional<float> geoidSeparation;  // of the ellipsoid above sea level
  // RMC
  bool rmc = false;
  char status = 0;  // 'A' valid, 'V' void
  std::optional<double> rmcLatitude, rmcLongitude;
  std::optional<float> rmcSpeed, rmcCourse;
  std::optional<SYSTEMTIME> rmcUtc;  // time and date both present
  // GSA
  std::optional<DWORD> gsaMode;  // 1 no fix, 2 two-dimensional, 3 three-dimensional
  std::optional<float> gsaHdop, gsaVdop;
  // VTG
  std::optional<float> vtgSpeed, vtgCourse;

  bool Empty() const { return !timeMs && !gga && !rmc && !gsaMode && !gsaHdop && !gsaVdop && !vtgSpeed && !vtgCourse; }
};

// Gathers sentences into epochs: an epoch is the run of sentences with one
// UTC time (sentences without a time, GSA and VTG, join the run they come
// in).
class EpochAssembler {
 public:
  // Adds one sentence. A sentence whose time differs from the current
  // epoch's closes that epoch first: it is moved to `done` and true is
  // answered. Sentences of other types are ignored.
  bool Feed(const Sentence& sentence, Epoch* done);
  // Moves the current epoch to `done` when it holds anything.
  bool Flush(Epoch* done);
  bool Pending() const { return !current_.Empty(); }

 private:
  Epoch current_;
};

// The position record of an epoch. UTC from RMC time and date; latitude
// and longitude when GGA has a fix or RMC is valid ("A"), never while RMC
// is void ("V"); speed (knots, RMC else VTG) and heading (course over
// ground) only while RMC is valid; altitude from GGA with a fix; fix
// quality from GGA; fix type from the GSA mode; HDOP from GGA else GSA;
// VDOP from GSA; satellites from GGA. A field is written only with its
// bit; everything else is zero.
void BuildPositionRecord(const Epoch& epoch, BYTE (&record)[GPS_POSITION_BYTES]);

// The epoch's UTC as 100 ns units since 1601, when it has a date.
std::optional<uint64_t> EpochFileTime(const Epoch& epoch);

// A whole replay text read at once: the epochs in order with their times
// after the first (a time earlier than the one before is taken as the next
// day), and the lines that were dropped.
struct TimedEpoch {
  Epoch epoch;
  uint64_t offsetMs = 0;
};
struct DroppedLine {
  size_t lineNumber = 0;  // from 1
  SentenceCheck why = SentenceCheck::Malformed;
  std::string text;
};
struct Reading {
  std::vector<TimedEpoch> epochs;
  std::vector<DroppedLine> dropped;  // blank lines are not counted
};
Reading ReadText(std::string_view text);

// The NMEA source of a process, HEADUNIT_NMEA: a file replayed at the pace
// of its sentence times from Start on (a thread of the layer, so its sleeps
// follow the layer's clock), or a FIFO or device read as lines arrive (an
// epoch is complete 500 ms after its last sentence; a FIFO is opened again
// after each writer). Without the variable nothing is ever reported. The
// callbacks run on the source's thread. A library that owns a source stops
// it before its code goes (at its unload): Stop ends the thread, and no
// callback runs after it.
class EpochSource {
 public:
  struct Callbacks {
    std::function<void(const Epoch&)> epoch;
    std::function<void(size_t lineNumber, SentenceCheck why, const std::string& text)> dropped;
    // What became of the source: (path, "file epochs=<n>" / "stream" /
    // "cannot open" / "not a file, FIFO or device").
    std::function<void(const std::string& path, const std::string& what)> source;
  };
  explicit EpochSource(Callbacks callbacks);
  ~EpochSource();  // stops
  EpochSource(const EpochSource&) = delete;
  EpochSource& operator=(const EpochSource&) = delete;

  // Reads HEADUNIT_NMEA and starts the replay or the reader, once; nothing
  // after Stop.
  void StartOnce();
  // Ends the replay or the reader and waits until its thread has ended;
  // no callback runs after it. Not from a callback. Idempotent.
  void Stop();

 private:
  void Start();
  void StartFile(const std::string& path);
  void ReadStream(const std::string& path);
  static DWORD WINAPI ReplayThread(LPVOID source);
  void Replay();

  Callbacks callbacks_;
  std::once_flag started_;
  std::mutex lock_;  // stopped_ and the thread's start and end
  bool stopped_ = false;
  HANDLE stop_ = nullptr;    // manual-reset event, set by Stop
  int wake_[2] = {-1, -1};   // pipe whose read end wakes the reader at Stop
  HANDLE replay_ = nullptr;  // the replay thread
  std::thread reader_;       // the reader of a FIFO or device
  std::vector<TimedEpoch> epochs_;
  DWORD startTick_ = 0;
};

}  // namespace hu::nmea
