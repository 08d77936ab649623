// The job messages of channel 6 as the unit sends them, read into plain
// records, the job header the module sends back, and the destination
// position of a job's form: the parts of the workflow logic that read
// outside input, kept free of the module so that tests and fuzz targets
// call them directly. Every read is bounded by the message's length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace workflow {

// One record of a job list ("!A"): the id and the status byte.
struct JobListRecord {
  uint32_t id = 0;
  uint8_t status = 0;
};

// Whole 5-byte records only; a trailing partial record is ignored.
std::vector<JobListRecord> ParseJobList(const uint8_t* data, int length);

enum class JobMessageResult {
  kAccepted,
  kTooSmall,      // fewer than 13 bytes
  kNoTerminator,  // the title has no zero byte inside the message
  kBadStatus,     // status nibble above 5
};

// A job message ("!C", "$D") up to its value block.
struct JobMessage {
  uint32_t id = 0;
  uint8_t status = 0;  // low nibble of byte 4
  uint8_t flags = 0;   // high nibble of byte 4
  uint8_t macroNumber = 0;
  uint8_t macroVersion = 0;
  uint32_t time = 0;  // seconds since 2002-01-01
  std::string title;
  int valuesStart = 0;  // offset of the value block
};

JobMessageResult ParseJobMessage(const uint8_t* data, int length, JobMessage& out);

// A status message ("!E", "$E"). False when it is shorter than the id,
// status and time (9 bytes). The title is read only from 11 bytes on and
// ends at its zero byte or at the end of the message.
struct StatusMessage {
  uint32_t id = 0;
  uint8_t status = 0;
  uint8_t flags = 0;
  uint32_t time = 0;
  std::string title;
};

bool ParseStatusMessage(const uint8_t* data, int length, StatusMessage& out);

// The job header that "?E" and "?F" begin with: id, status byte, seconds
// since 2002-01-01 and the narrow title closed by a zero byte.
std::vector<uint8_t> BuildJobHeader(uint32_t id, uint8_t status, uint32_t seconds, const std::string& title);

constexpr int32_t kNoPosition = 999999999;

// A 22-character position "DDDMMSSSSSH" twice, latitude first, into
// thousandths of a second of arc; a half with a hemisphere other than N, S,
// E or W is kNoPosition. False (both untouched) for another length.
bool ParsePosition(const std::wstring& text, int32_t& latitude, int32_t& longitude);

// Thousandths of a second of arc to millionths of a degree, in single
// precision as the unit's navigation expects (the thousandths dropped).
int32_t ToMicroDegrees(int32_t thousandths);

}  // namespace workflow
