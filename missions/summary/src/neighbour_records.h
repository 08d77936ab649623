// The fragment record whose device identifier function 76 fills for the
// mission summary (the timing record of functions 64 and 66 is the mission
// timing's own). In-memory record handed by pointer on the caller's thread.
#pragma once

#include <missions/fragment_records.h>
#include <tqv/mission_summary.h>
#include <tqv/mission_timing.h>

#include <cstddef>


// A fragment's record is the fragment module's own (function 76 writes
// only its device identifier and valid flag).
static_assert(kDeviceIdChars == kSummaryDeviceIdChars);
