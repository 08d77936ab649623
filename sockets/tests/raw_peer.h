// A raw mailbox peer for the tests: plays either side of a slot with the
// layer's kernel calls only and its own big-endian reading and writing of
// the 2000-byte block (sharing nothing with the mailbox code).
#pragma once

#include <platform/win32.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rawpeer {

using Bytes = std::vector<uint8_t>;

struct Block {
  uint32_t id = 0;
  uint16_t respCmd = 0;
  uint8_t ch = 0;
  uint16_t cmd = 0;
  Bytes payload;
  Bytes raw;  // the first 11 + length bytes as found
};

constexpr uint16_t Cmd(char first, char second) {
  return static_cast<uint16_t>(static_cast<uint8_t>(first) | static_cast<uint8_t>(second) << 8);
}

class Peer {
 public:
  // server: the server side of the slot (reads TX, writes RX).
  Peer(bool server, int slot) {
    const std::wstring digit = std::to_wstring(slot);
    claim_ = CreateMutex(nullptr, FALSE,
                         ((server ? L"CMUX_EVENT_SERVER_ID_" : L"CMUX_EVENT_CLIENT_ID_") + digit + L"MUTEX").c_str());
    claimed_ = claim_ && GetLastError() != ERROR_ALREADY_EXISTS;
    const std::wstring in = (server ? L"CMUX_EVENT_TX_" : L"CMUX_EVENT_RX_") + digit;
    const std::wstring out = (server ? L"CMUX_EVENT_RX_" : L"CMUX_EVENT_TX_") + digit;
    Open(in, in_);
    Open(out, out_);
  }
  ~Peer() {
    for (Direction* d : {&in_, &out_}) {
      if (d->view) UnmapViewOfFile(d->view);
      for (HANDLE h : {d->mapping, d->mutex, d->empty, d->full}) {
        if (h) CloseHandle(h);
      }
    }
    if (claim_) CloseHandle(claim_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool claimed() const { return claimed_; }

  // As an endpoint's construction: the incoming block freed, "EMPTY" given.
  void Attach() {
    Lock(in_);
    Put32(in_.view, 0);
    ReleaseMutex(in_.mutex);
    ReleaseSemaphore(in_.empty, 1, nullptr);
  }

  // The next incoming message: waits for "FULL" (layer time) and copies the
  // block without freeing it.
  std::optional<Block> Receive(DWORD ms) {
    if (WaitForSingleObject(in_.full, ms) != WAIT_OBJECT_0) return std::nullopt;
    return Peek();
  }
  std::optional<Block> Peek() {
    Lock(in_);
    Block b;
    const uint8_t* p = in_.view;
    b.id = Get32(p);
    b.respCmd = Get16(p + 4);
    b.ch = p[6];
    b.cmd = Get16(p + 7);
    const uint16_t length = Get16(p + 9);
    if (length <= 1989) {
      b.payload.assign(p + 11, p + 11 + length);
      b.raw.assign(p, p + 11 + length);
    }
    ReleaseMutex(in_.mutex);
    return b;
  }
  // Frees the incoming block and gives the writer its next permission.
  void Clear() {
    Lock(in_);
    Put32(in_.view, 0);
    ReleaseMutex(in_.mutex);
    ReleaseSemaphore(in_.empty, 1, nullptr);
  }
  // Receive and Clear.
  std::optional<Block> Take(DWORD ms) {
    auto b = Receive(ms);
    if (b) Clear();
    return b;
  }

  // Writes one message once the reader allows it ("EMPTY" within ms).
  bool Send(uint32_t id, uint16_t respCmd, uint8_t ch, uint16_t cmd, const Bytes& payload, DWORD ms = 10000) {
    if (WaitForSingleObject(out_.empty, ms) != WAIT_OBJECT_0) return false;
    Lock(out_);
    uint8_t* p = out_.view;
    Put32(p, id);
    Put16(p + 4, respCmd);
    p[6] = ch;
    Put16(p + 7, cmd);
    Put16(p + 9, static_cast<uint16_t>(payload.size()));
    for (size_t i = 0; i < payload.size(); ++i) p[11 + i] = payload[i];
    ReleaseMutex(out_.mutex);
    ReleaseSemaphore(out_.full, 1, nullptr);
    return true;
  }

  // A header the mailbox never writes: a length past the block's end.
  void WriteHeaderOnly(uint32_t id, uint16_t length) {
    Lock(out_);
    Put32(out_.view, id);
    Put16(out_.view + 9, length);
    ReleaseMutex(out_.mutex);
    ReleaseSemaphore(out_.full, 1, nullptr);
  }

  // The outgoing block's id as it stands (0: the peer read it).
  uint32_t OutgoingId() {
    Lock(out_);
    const uint32_t id = Get32(out_.view);
    ReleaseMutex(out_.mutex);
    return id;
  }

 private:
  struct Direction {
    HANDLE mapping = nullptr;
    uint8_t* view = nullptr;
    HANDLE mutex = nullptr;
    HANDLE empty = nullptr;
    HANDLE full = nullptr;
  };

  static void Open(const std::wstring& base, Direction& d) {
    d.mapping = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2000, (base + L"DATA").c_str());
    d.view = static_cast<uint8_t*>(MapViewOfFile(d.mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    d.mutex = CreateMutex(nullptr, FALSE, (base + L"MUTEX").c_str());
    d.empty = CreateSemaphore(nullptr, 0, 1, (base + L"EMPTY").c_str());
    d.full = CreateSemaphore(nullptr, 0, 1, (base + L"FULL").c_str());
  }
  static void Lock(Direction& d) { WaitForSingleObject(d.mutex, INFINITE); }
  static void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
  }
  static void Put32(uint8_t* p, uint32_t v) {
    Put16(p, static_cast<uint16_t>(v >> 16));
    Put16(p + 2, static_cast<uint16_t>(v));
  }
  static uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
  static uint32_t Get32(const uint8_t* p) { return static_cast<uint32_t>(Get16(p)) << 16 | Get16(p + 2); }

  HANDLE claim_ = nullptr;
  bool claimed_ = false;
  Direction in_;
  Direction out_;
};

}  // namespace rawpeer
