// The simulated unit's messages: what it sends on the update and shell
// channels, and the one-line transcript of every frame either way. Plain
// functions over bytes; no state.
#pragma once

#include <mux_peer.h>

#include <array>
#include <cstdint>
#include <string>

namespace unitsim {

using peer::Bytes;

constexpr uint16_t Id(char first, char second) {
  return static_cast<uint16_t>(static_cast<uint8_t>(first) | static_cast<uint8_t>(second) << 8);
}
constexpr uint16_t kRequest = Id('$', 'A');   // keepalive (channel 12), package start (channel 7)
constexpr uint16_t kAnswer = Id('!', 'A');    // keepalive answer, chunk answer
constexpr uint16_t kResponse = Id('!', '@');  // start, end and customer-file answer
constexpr uint16_t kChunk = Id('$', 'D');
constexpr uint16_t kEnd = Id('$', 'C');
constexpr uint16_t kCustomerFile = Id('$', 'G');

constexpr size_t kStartSize = 45;
using Md5 = std::array<uint8_t, 16>;

Md5 Digest(const Bytes& data);
// id, size, two zero words, the digest, a 9-character name and a
// 4-character version (shorter ones padded with zeros).
Bytes PackageStart(uint32_t id, uint32_t size, const Md5& digest, const std::string& name,
                   const std::string& version);
Bytes Chunk(uint16_t number, const uint8_t* data, size_t length);
Bytes Word(uint32_t value);
// The status word, a zero byte and the number answered.
Bytes KeepAliveAnswer(uint32_t status, uint8_t sequence);
// The name, a zero byte and the text; the name alone when text is null.
Bytes CustomerFile(const std::string& name, const std::string* text);

// "<- SABM 0", "-> UA 0", "<- UI 12 $A 01", "-> UI 12 !A 00001081 00 01".
std::string Describe(bool fromMmi, const peer::Decoded& frame);

}  // namespace unitsim
