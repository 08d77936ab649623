// The sort functions of TQV_Pelmaris: one in-place quicksort, offered for
// the three short lists that modules handle in order of a number. The
// algorithm hosts sort their event tables, the mission summary its pending
// real-time events, the instrument-cluster popup manager the popups that
// hold a text slot. Each caller holds its own lock over its container; the
// sort takes none. The direction is one process-wide setting that every
// sort sets before it sorts: mode 0 or 1 ascending, mode 2 descending; any
// other mode sorts nothing. Records with equal keys end in the order the
// steps of the sort give them, which callers rely on.
#pragma once

#include <tqv/shared_types.h>

#include <vector>

// The first `count` entries by the `id` of their information item.
void SortEventArray(EventTableEntry* entries, DWORD count, DWORD mode);
// By event identifier.
void SortEventVector(std::vector<_tagRealTimeEventInfo>* events, DWORD mode);
// By repetition count.
void SortPopupVector(std::vector<_tagICPopupInfoStruct>* popups, DWORD mode);
