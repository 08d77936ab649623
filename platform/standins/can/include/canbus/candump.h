// Reading can-utils candump logs ("(sec.usec) iface ID#DATA", as candump -L
// and python-can's CanutilsLogWriter write them) into a replay plan: each
// line checked, interfaces mapped onto our buses, J1939 broadcast
// transfers (BAM) reassembled into one long record. The input is a file a
// person or a peer wrote: every field is checked and nothing is trusted.
// Used by the canbus tool and its tests; no state, thread-safe.
#pragma once

#include <canbus/ring.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace hu::can {

// One frame as a line or a command names it.
struct FrameText {
  DWORD id = 0;
  bool extended = false;
  std::vector<BYTE> data;
};

// "<ID>#<hex>": 3 hex digits for an 11-bit identifier, 8 for 29 bits; data
// as hex pairs, at most kMaxRecordData bytes; "<ID>##<flag><hex>" (CAN FD)
// with the flag digit ignored. False with a reason for anything else.
bool ParseFrameText(std::string_view text, FrameText* out, std::string* reason);

// One line of a candump log.
struct CandumpEntry {
  uint64_t stampUs = 0;
  std::string iface;
  FrameText frame;
};
enum class LineKind { Frame, Skip, Malformed };
// Blank lines, remote frames ("ID#R") and error frames (identifier with the
// error flag 0x20000000) are Skip; an optional trailing " R" or " T" is
// accepted.
LineKind ParseCandumpLine(std::string_view line, CandumpEntry* out, std::string* reason);

// Interface name -> bus. "can0=hs1,can1=hs2,can2=ls".
using InterfaceMap = std::map<std::string, Bus>;
bool ParseInterfaceMap(std::string_view text, InterfaceMap* out, std::string* reason);
InterfaceMap DefaultInterfaceMap();

// One record to put on a bus at `offsetUs` after the first line of the log.
struct ReplayRecord {
  uint64_t offsetUs = 0;
  Bus bus = Bus::Hs1;
  FrameText frame;
};

struct ReplayPlan {
  std::vector<ReplayRecord> records;
  size_t unmappedLines = 0;           // lines of interfaces the map does not name
  std::vector<std::string> warnings;  // incomplete or broken transfers, dropped
};

// Reads a whole log. False at the first malformed line, with
// "<name>:<line>: <reason>" in `error` and an empty plan.
bool BuildReplayPlan(std::string_view content, const std::string& name, const InterfaceMap& map, ReplayPlan* plan,
                     std::string* error);

// J1939 broadcast transfer reassembly, per interface and source address:
// a TP.CM (PGN 0x00EC00) with control byte 32 announces size, packet count
// and PGN; the TP.DT frames (PGN 0x00EB00) of the same source carry seven
// bytes each, numbered from 1. The finished message is one frame with the
// identifier priority 6 | PGN << 8 | source and the announced size.
class BamAssembler {
 public:
  // Feeds one frame. Answers true when the frame belongs to a transfer
  // (then `done` is set when it completed it); false for an ordinary frame
  // the caller keeps as it is.
  bool Feed(const std::string& iface, const FrameText& frame, FrameText* done, bool* completed,
            std::vector<std::string>* warnings);
  // Transfers still open at the end are dropped, each with a warning.
  void Finish(std::vector<std::string>* warnings);

 private:
  struct Transfer {
    DWORD pgn = 0;
    WORD size = 0;
    BYTE packets = 0;
    BYTE nextPacket = 1;
    std::vector<BYTE> data;
  };
  std::map<std::pair<std::string, BYTE>, Transfer> open_;
};

}  // namespace hu::can
