// unitsim: the telematics unit's side of the multiplexer link on a
// pseudo-terminal linked as <HEADUNIT_ROOT>/dev/COM<n>. It answers every
// SABM and DISC with a UA, the keepalives on channel 12, and pushes
// packages and customer files on channel 7 on command:
//   link <n> | wait-open <ch>... | keepalive answer|silent|wrong-seq |
//   status <hex> | push <file> <name> <version> [chunk] |
//   gfile <name> <text> | gdelete <name> | sleep <ms> | quit
// Every frame either way and every command's result is one line on
// standard output. Two threads: the reader answers the link, the command
// thread waits for channel-7 answers the reader queues.
#include "unit_messages.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace unitsim {
namespace {

using namespace std::chrono_literals;
// A bound for a loaded machine, not a pace.
constexpr auto kAnswerWait = 60s;
// Stays in force when a push line ends after the version: extraction at end of input leaves the
// variable alone. A word that is no number sets it to 0, which Push refuses.
constexpr size_t kDefaultChunk = 1000;

enum class KeepAlive { Answer, Silent, WrongSeq };

// One UI frame's information field: the first two bytes as the identifier, low byte first, and the
// rest as payload.
struct Message {
  uint16_t id;
  Bytes payload;
};

class Unit {
 public:
  // The pseudo-terminal has to be open before the reader starts, because Read uses pty_ at once
  // and without a lock.
  bool Link(int port) {
    const char* root = std::getenv("HEADUNIT_ROOT");
    if (!root || !*root) return false;
    pty_ = std::make_unique<peer::Pty>(std::filesystem::path(root) / "dev" / ("COM" + std::to_string(port)));
    if (!pty_->ok()) return false;
    reader_ = std::thread([this] { Read(); });
    return true;
  }
  // The reader looks at stop_ between reads, so the join waits for the current ReadFrame and the
  // handling of its frame. Joining here keeps pty_ and the locks alive until the reader has left
  // them.
  ~Unit() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }

  // True once the named channels are open at the same moment; one that opened and closed again
  // does not count. An empty set succeeds at once.
  bool WaitOpen(const std::set<int>& channels) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kAnswerWait, [&] {
      for (int ch : channels) {
        if (!open_.count(ch)) return false;
      }
      return true;
    });
  }
  void SetKeepAlive(KeepAlive mode) {
    std::lock_guard<std::mutex> hold(lock_);
    keepAlive_ = mode;
  }
  // From here on the fixed word replaces the one derived from the open channels; no command goes
  // back to the derived word.
  void SetStatus(uint32_t status) {
    std::lock_guard<std::mutex> hold(lock_);
    status_ = status;
  }

  // Sends a channel-7 message and waits for the answer with that id.
  std::optional<Bytes> Ask(uint16_t id, const Bytes& payload, uint16_t answer) {
    {
      // Answers left over from an earlier message go before the new one is sent. Clearing after
      // Send could throw away the very answer waited for.
      std::lock_guard<std::mutex> hold(lock_);
      updates_.clear();
    }
    Send(7, id, payload);
    std::unique_lock<std::mutex> hold(lock_);
    if (!changed_.wait_for(hold, kAnswerWait, [&] { return !updates_.empty(); })) return std::nullopt;
    Message m = updates_.front();
    updates_.pop_front();
    // The first queued message decides: one with another identifier is consumed and ends the wait
    // as a failure, even if the right answer would follow.
    if (m.id != answer) return std::nullopt;
    return m.payload;
  }

  // Lists channels that were opened at some time, including those closed since, while the status
  // word reflects the present state.
  std::string Summary() {
    std::lock_guard<std::mutex> hold(lock_);
    std::string open;
    for (int ch : everOpened_) {
      if (!open.empty()) open += ' ';
      open += std::to_string(ch);
    }
    char text[160];
    std::snprintf(text, sizeof text, "keepalives answered=%d last=%d status=%08X", answered_, lastSequence_,
                  Status());
    return "channels opened: " + open + "\n" + text;
  }

 private:
  // The caller holds lock_. Without a fixed word, bit n stands for open channel n: channels 0, 7
  // and 12 give 0x1 + 0x80 + 0x1000 = 0x00001081.
  uint32_t Status() const {
    if (status_) return *status_;
    uint32_t bits = 0;
    for (int ch : open_) bits |= 1u << ch;
    return bits;
  }

  // Both threads write frames. Printing under the same lock as the write keeps the transcript's
  // order of sent frames equal to their order on the link.
  void Write(const Bytes& frame) {
    std::lock_guard<std::mutex> hold(writeLock_);
    if (auto decoded = peer::DecodeFront(frame, pty_->option0)) Print(Describe(false, decoded->first));
    pty_->Write(frame);
  }
  void Send(int channel, uint16_t id, const Bytes& payload) { Write(peer::Ui(channel, id, payload, pty_->option0)); }

  // A frame with a wrong checksum appears in the transcript but gets no answer and changes no
  // state.
  void Read() {
    while (!stop_) {
      auto frame = pty_->ReadFrame(50);
      if (!frame) continue;
      Print(Describe(true, *frame));
      if (frame->fcsOk) Handle(*frame);
    }
  }

  void Handle(const peer::Decoded& frame) {
    const int ch = frame.dlci;
    // The mask drops the poll/final bit 0x10, so 0x3F and 0x2F both count as SABM, and 0x13 and
    // 0x03 both as UI.
    switch (frame.control & 0xEF) {
      case 0x2F:  // SABM
        SetOpen(ch, true);
        // Channel 0's answer without information: the FCS of long frames
        // then covers their length modulo 256 (both sides know it).
        Write(ch == 0 ? Bytes{0xF9, 0x03, 0x73, 0x01, 0xD7, 0xF9} : peer::Frame(ch, 0x73, {}));
        break;
      case 0x43:  // DISC
        Write(peer::Frame(ch, 0x73, {}, ch == 0));
        SetOpen(ch, false);
        break;
      case 0x03:  // UI
        // The identifier is low byte first, as Id builds it: '$' (0x24) and 'A' (0x41) give
        // 0x4124. A shorter field has no identifier and is dropped.
        if (frame.info.size() >= 2) Received(ch, Message{static_cast<uint16_t>(frame.info[0] | frame.info[1] << 8),
                                                        Bytes(frame.info.begin() + 2, frame.info.end())});
        break;
      default: break;
    }
  }

  void SetOpen(int ch, bool open) {
    std::lock_guard<std::mutex> hold(lock_);
    // Closing channel 0 closes the whole link, so the other channels go with it.
    if (ch == 0 && !open) open_.clear();
    if (open) {
      open_.insert(ch);
      everOpened_.insert(ch);
    } else {
      open_.erase(ch);
    }
    // The condition variable is shared by WaitOpen and Ask; each tests its own condition again
    // after a wake-up.
    changed_.notify_all();
  }

  void Received(int ch, const Message& m) {
    // Must run before lock_ is taken: KeepAliveRequest locks it itself, and a std::mutex cannot be
    // locked twice by one thread.
    if (ch == 12 && m.id == kRequest) return KeepAliveRequest(m);
    if (ch != 7) return;
    std::lock_guard<std::mutex> hold(lock_);
    updates_.push_back(m);
    changed_.notify_all();
  }

  void KeepAliveRequest(const Message& m) {
    uint32_t status;
    KeepAlive mode;
    {
      // Status and mode are copied under the lock and the answer is sent without it, so lock_ is
      // not held while a write waits for the link.
      std::lock_guard<std::mutex> hold(lock_);
      status = Status();
      mode = keepAlive_;
    }
    // Answered in every mode, Silent included, and left out of the count of answered keepalives.
    if (m.payload.empty()) return Send(12, kAnswer, Word(status));  // a link-status request
    if (mode == KeepAlive::Silent) return;
    // A wrong echo is half the counter away: an echo that arrives a tick or
    // two late must not pass for the next keepalive's.
    const uint8_t sequence = static_cast<uint8_t>(m.payload[0] + (mode == KeepAlive::WrongSeq ? 0x80 : 0));
    Send(12, kAnswer, KeepAliveAnswer(status, sequence));
    std::lock_guard<std::mutex> hold(lock_);
    // Counts wrong echoes as well, but not silent ones. The number kept is the one the request
    // carried, not the altered one sent back.
    ++answered_;
    lastSequence_ = m.payload[0];
  }

  // The flush after each line lets a program reading the output through a pipe see it at once.
  static void Print(const std::string& line) {
    static std::mutex printLock;
    std::lock_guard<std::mutex> hold(printLock);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
  }

  // Set before the reader starts and not replaced afterwards, which is why both threads use the
  // pointer without lock_.
  std::unique_ptr<peer::Pty> pty_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  // Orders frame writes. It is not taken while lock_ is held; keep it so, or the two threads could
  // block each other.
  std::mutex writeLock_;
  // Guards the channel sets, the answer queue, the keepalive mode, the status word and the two
  // counters below.
  std::mutex lock_;
  std::condition_variable changed_;
  std::set<int> open_;
  std::set<int> everOpened_;
  std::deque<Message> updates_;
  KeepAlive keepAlive_ = KeepAlive::Answer;
  // Empty means that Status derives the word from open_.
  std::optional<uint32_t> status_;
  int answered_ = 0;
  int lastSequence_ = -1;

  friend class Commands;
};

// Runs one command at a time on the main thread, so a push or a wait holds up the commands after
// it while the reader goes on answering the link.
class Commands {
 public:
  // The result line of one command; false ends the program.
  bool Run(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb.empty() || verb[0] == '#') return true;
    if (verb == "quit") {
      if (unit_) Result(unit_->Summary());
      return false;
    }
    if (verb == "link") {
      int port = 0;
      if (!(in >> port) || unit_) return Result("link: FAILED (usage: link <n>, once)");
      unit_ = std::make_unique<Unit>();
      if (!unit_->Link(port)) return Result("link: FAILED (no pseudo-terminal or HEADUNIT_ROOT)");
      return Result("link: COM" + std::to_string(port) + " ready");
    }
    if (verb == "sleep") {
      int ms = 0;
      in >> ms;
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return Result("sleep: done");
    }
    if (!unit_) return Result(verb + ": FAILED (no link)");
    if (verb == "wait-open") {
      // Reads numbers up to the end of the line or the first word that is not one.
      std::set<int> channels{std::istream_iterator<int>(in), std::istream_iterator<int>()};
      return Result(unit_->WaitOpen(channels) ? "wait-open: ok" : "wait-open: FAILED (timeout)");
    }
    if (verb == "keepalive") {
      std::string mode;
      in >> mode;
      if (mode == "answer") unit_->SetKeepAlive(KeepAlive::Answer);
      else if (mode == "silent") unit_->SetKeepAlive(KeepAlive::Silent);
      else if (mode == "wrong-seq") unit_->SetKeepAlive(KeepAlive::WrongSeq);
      else return Result("keepalive: FAILED (answer|silent|wrong-seq)");
      return Result("keepalive: " + mode);
    }
    if (verb == "status") {
      std::string hex;
      in >> hex;
      unit_->SetStatus(static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
      return Result("status: " + hex);
    }
    if (verb == "push") return Push(in);
    if (verb == "gfile" || verb == "gdelete") {
      std::string name, text;
      in >> name;
      std::getline(in >> std::ws, text);
      std::string unescaped;
      for (size_t i = 0; i < text.size(); ++i) {
        // Turns a backslash followed by n into one line feed, so a one-line command can carry
        // several lines of text. Other backslashes stay as they are.
        const bool lineFeed = text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n';
        unescaped += lineFeed ? '\n' : text[i];
        if (lineFeed) ++i;
      }
      text = std::move(unescaped);
      const auto answer =
          unit_->Ask(kCustomerFile, CustomerFile(name, verb == "gfile" ? &text : nullptr), kResponse);
      // The answer has to be exactly one byte; its value is reported, not judged, so a refusal by
      // the other side still prints as an answer.
      if (!answer || answer->size() != 1) return Result(verb + ": FAILED (no answer)");
      return Result(verb + ": answer " + std::to_string((*answer)[0]));
    }
    return Result(verb + ": FAILED (unknown command)");
  }

 private:
  // Start, chunks and end go out strictly one after the other, each waiting for its answer; the
  // first missing or wrong answer ends the push.
  bool Push(std::istringstream& in) {
    std::string file, name, version;
    size_t chunkSize = kDefaultChunk;
    in >> file >> name >> version;
    in >> chunkSize;
    std::ifstream stream(file, std::ios::binary);
    const Bytes data{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    // The iterators read the buffer directly and set no stream state, so this test catches a file
    // that could not be opened.
    if (!stream.good() && !stream.eof()) return Result("push: FAILED (cannot read " + file + ")");
    if (data.empty() || chunkSize == 0 || chunkSize > 4000) return Result("push: FAILED (empty file or bad chunk)");
    // The first push gets 1. A refused push uses up its number too, and the end message repeats
    // the number of its start.
    const uint32_t id = ++transferId_;
    auto answer = unit_->Ask(kRequest, PackageStart(id, static_cast<uint32_t>(data.size()), Digest(data), name,
                                                    version),
                             kResponse);
    if (!answer || *answer != Bytes{0}) return Result("push: FAILED (start refused)");
    int chunks = 0;
    // With 2500 bytes and chunks of 1000, three chunks of 1000, 1000 and 500 bytes go out,
    // numbered from 0, and the result line says chunks=3 answers=5.
    for (size_t at = 0; at < data.size(); at += chunkSize, ++chunks) {
      const uint16_t number = static_cast<uint16_t>(chunks);
      answer = unit_->Ask(kChunk, Chunk(number, data.data() + at, std::min(chunkSize, data.size() - at)), kAnswer);
      // The other side echoes the chunk number low byte first: chunk 258 (0x0102) must come back
      // as 02 01.
      if (!answer || *answer != Bytes{static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)}) {
        return Result("push: FAILED (chunk " + std::to_string(number) + " not accepted)");
      }
    }
    answer = unit_->Ask(kEnd, Word(id), kResponse);
    if (!answer || *answer != Bytes{0}) return Result("push: FAILED (end refused)");
    return Result("push: ok name=" + name + " version=" + version + " size=" + std::to_string(data.size()) +
                  " chunks=" + std::to_string(chunks) + " answers=" + std::to_string(chunks + 2));
  }

  // Text and newline go out in one call, so a transcript line from the reader cannot land between
  // them. Returns true so that Run can end with it and go on.
  static bool Result(const std::string& text) {
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
    return true;
  }

  std::unique_ptr<Unit> unit_;
  uint32_t transferId_ = 0;
};

}  // namespace
}  // namespace unitsim

int main() {
  unitsim::Commands commands;
  for (std::string line; std::getline(std::cin, line);) {
    if (!commands.Run(line)) return 0;
  }
  // End of input without a quit still prints the summary.
  commands.Run("quit");
  return 0;
}
