// CCANHsHashList: the per-bus index of the CAN signal configuration. A
// message is known by its driver mailbox; the message map gives its signal
// records (in the order they were added), the signal map gives, for a
// signal or IN-message number, the entry kind, the mailbox of its message
// and the bus. The CAN set-up fills one list per bus; the CAN model keeps a
// copy and reads it from many threads while nothing writes it.
// Two forms: the low-speed bus's records and the high-speed buses' longer
// records.
#pragma once

#include <acquisition/can_codec.h>

#include <platform/types.h>

#include <utility>
#include <vector>

// Entry kinds of the signal table.
inline constexpr DWORD CAN_ENTRY_SIGNAL = 1;
inline constexpr DWORD CAN_ENTRY_MESSAGE = 2;  // a whole IN message under its message number

// A signal record of the low-speed bus's list. In memory only.
struct CanLowSpeedSignalRecord {
  BitFieldDescriptor descriptor{};
  double offset = 0;
  double factor = 0;
  DWORD messageLength = 0;  // bytes
  DWORD signalNumber = 0;   // id of the signal table row
  DWORD timeKind = 0;       // 1 seconds ... 6 year, 0 none
  DWORD mailbox = 0;
  DWORD kind = 0;           // CAN_ENTRY_SIGNAL or CAN_ENTRY_MESSAGE
  WORD startBit = 0;
  WORD length = 0;
};

// A signal record of a high-speed bus's list: the low-speed record and the
// bus and identifier kind.
struct CanHighSpeedSignalRecord : CanLowSpeedSignalRecord {
  DWORD busIndex = 0;
  DWORD extended = 0;
};

// The signal map's entry of a number.
struct CanSignalMapping {
  DWORD kind = 0;
  DWORD mailbox = 0;
  DWORD busIndex = 0;
};

// A hash map of 32-bit keys over a power-of-two bucket count (32 at
// first, doubled as it fills). Lookups allocate nothing; iteration visits
// buckets in order, which is no order of the keys.
template <class V>
class CanKeyMap {
 public:
  explicit CanKeyMap(size_t buckets = 32) : buckets_(buckets) {}

  V* Find(DWORD key) {
    for (auto& kv : buckets_[Bucket(key)]) {
      if (kv.first == key) return &kv.second;
    }
    return nullptr;
  }
  const V* Find(DWORD key) const { return const_cast<CanKeyMap*>(this)->Find(key); }
  // Adds the pair unless the key is present; true when added.
  bool Insert(DWORD key, V value) {
    if (Find(key)) return false;
    if (size_ >= 2 * buckets_.size()) Grow();
    buckets_[Bucket(key)].emplace_back(key, std::move(value));
    ++size_;
    return true;
  }
  // The value of the key, added default-made when absent.
  V& At(DWORD key) {
    if (V* v = Find(key)) return *v;
    Insert(key, V{});
    return *Find(key);
  }
  size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  void Clear() {
    for (auto& b : buckets_) b.clear();
    size_ = 0;
  }
  template <class F>
  void ForEach(F f) const {
    for (const auto& b : buckets_) {
      for (const auto& kv : b) f(kv.first, kv.second);
    }
  }
  template <class F>
  void ForEach(F f) {
    for (auto& b : buckets_) {
      for (auto& kv : b) f(kv.first, kv.second);
    }
  }

 private:
  size_t Bucket(DWORD key) const { return (key * 2654435761u) >> 7 & (buckets_.size() - 1); }
  void Grow() {
    std::vector<std::vector<std::pair<DWORD, V>>> old(buckets_.size() * 2);
    old.swap(buckets_);
    for (auto& b : old) {
      for (auto& kv : b) buckets_[Bucket(kv.first)].push_back(std::move(kv));
    }
  }

  std::vector<std::vector<std::pair<DWORD, V>>> buckets_;
  size_t size_ = 0;
};

// What every form of the list answers; the bus readers and the model's
// signal lookups use the lists through it.
class CCANHsHashListBase {
 public:
  virtual ~CCANHsHashListBase() = default;
  virtual bool HasMessage(DWORD mailbox) const = 0;
  virtual DWORD GetMessageCount() const = 0;
  // True when the signal map holds the number, whatever its kind; the
  // mailbox is written only then.
  virtual bool FindMessageOfSignal(DWORD number, DWORD* mailbox) const = 0;
  // Clears the flag; true with the flag 1 only for a number of kind 1.
  virtual bool IsBitFieldSignal(DWORD number, DWORD* flag) const = 0;
  // True for the number of a whole IN message (kind 2).
  virtual bool IsWholeMessage(DWORD number) const = 0;
  // The mailboxes of a copy of the message map into out[0 .. count-1];
  // false for an empty map or an array too small.
  virtual bool CopyMessageMailboxes(DWORD* out, DWORD capacity) const = 0;
};

template <class Record>
class CCANHsHashList : public CCANHsHashListBase {
 public:
  using SignalList = std::vector<Record>;
  using MessageMap = CanKeyMap<SignalList>;
  using SignalMap = CanKeyMap<CanSignalMapping>;

  CCANHsHashList() = default;
  // Every message with a copy of its records, and every mapping entry.
  CCANHsHashList(const CCANHsHashList& other) = default;
  CCANHsHashList& operator=(const CCANHsHashList&) = delete;

  // Appends a copy of the record to the message's list; a new mailbox
  // makes a new message.
  void AddSignal(DWORD mailbox, const Record& record) { messages_.At(mailbox).push_back(record); }
  // An entry already present for the number stays as it was.
  void AddSignalMapping(DWORD number, DWORD kind, DWORD mailbox, DWORD busIndex) {
    signals_.Insert(number, CanSignalMapping{kind, mailbox, busIndex});
  }
  bool HasMessage(DWORD mailbox) const override { return messages_.Find(mailbox) != nullptr; }
  // Copies the message's records; false for no out list or an unknown
  // message.
  bool GetMessageSignals(DWORD mailbox, SignalList* out) const {
    const SignalList* list = messages_.Find(mailbox);
    if (!out || !list) return false;
    *out = *list;
    return true;
  }
  DWORD GetMessageCount() const override { return static_cast<DWORD>(messages_.Size()); }
  MessageMap GetMessageMap() const { return messages_; }
  SignalMap GetSignalMap() const { return signals_; }
  bool FindMessageOfSignal(DWORD number, DWORD* mailbox) const override {
    const CanSignalMapping* m = signals_.Find(number);
    if (!m) return false;
    if (mailbox) *mailbox = m->mailbox;
    return true;
  }
  bool IsBitFieldSignal(DWORD number, DWORD* flag) const override {
    if (flag) *flag = 0;
    const CanSignalMapping* m = signals_.Find(number);
    if (!m || m->kind != CAN_ENTRY_SIGNAL) return false;
    if (flag) *flag = 1;
    return true;
  }
  bool IsWholeMessage(DWORD number) const override {
    const CanSignalMapping* m = signals_.Find(number);
    return m && m->kind == CAN_ENTRY_MESSAGE;
  }
  bool CopyMessageMailboxes(DWORD* out, DWORD capacity) const override {
    const MessageMap copy = GetMessageMap();
    if (!out || copy.Empty() || capacity < copy.Size()) return false;
    DWORD i = 0;
    copy.ForEach([&](DWORD mailbox, const SignalList&) { out[i++] = mailbox; });
    return true;
  }
  void Clear() {
    if (!messages_.Empty()) messages_.Clear();
    if (!signals_.Empty()) signals_.Clear();
  }

 private:
  MessageMap messages_;
  SignalMap signals_;
};

using CCANLowSpeedHashList = CCANHsHashList<CanLowSpeedSignalRecord>;
using CCANHighSpeedHashList = CCANHsHashList<CanHighSpeedSignalRecord>;
