// Debug lines of the transmission blocks: Microsoft formats, written as
// one OutputDebugString call each.
#pragma once

#include <platform/debug.h>

namespace transmission {

inline constexpr auto Log = &hu::DebugPrintf;

}  // namespace transmission
