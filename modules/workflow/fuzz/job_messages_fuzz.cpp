// The job messages of channel 6 as the workflow logic reads them. The first
// byte picks the reader: a job list ("!A", or "!@" carrying one), a job
// message ("!C", "$D"), a status message ("!E", "$E") or a job's position
// text; the rest is the payload. What a reader accepts is written back
// as a job header and must read the same again.
#include <workflow/job_messages.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace workflow;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* payload = data + 1;
  const int length = static_cast<int>(size - 1 > 4080 ? 4080 : size - 1);
  switch (data[0] % 4) {
    case 0:
      if (ParseJobList(payload, length).size() != static_cast<size_t>(length / 5)) std::abort();
      break;
    case 1: {
      JobMessage job;
      if (ParseJobMessage(payload, length, job) != JobMessageResult::kAccepted) break;
      if (job.status > 5 || job.valuesStart > length) std::abort();
      const auto header = BuildJobHeader(job.id, job.status, job.time, job.title);
      StatusMessage again;
      if (!ParseStatusMessage(header.data(), static_cast<int>(header.size()), again) || again.id != job.id ||
          again.time != job.time || (header.size() >= 11 && again.title != job.title))
        std::abort();
      break;
    }
    case 2: {
      StatusMessage status;
      if (ParseStatusMessage(payload, length, status) && status.title.size() > static_cast<size_t>(length)) std::abort();
      break;
    }
    default: {
      std::wstring text;
      for (int i = 0; i < length; ++i) text.push_back(static_cast<wchar_t>(payload[i]));
      int32_t latitude = 0, longitude = 0;
      if (ParsePosition(text, latitude, longitude)) {
        if (latitude != kNoPosition) ToMicroDegrees(latitude);
        if (longitude != kNoPosition) ToMicroDegrees(longitude);
      }
      break;
    }
  }
  return 0;
}
