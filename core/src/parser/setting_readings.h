// Readings of the number texts of the engine-map and tau configurations
// (texts a person writes): the rows of an engine map, the list of a tau
// parameter and its single value. Pure functions.
#pragma once

#include <platform/types.h>

#include <tqv/config_records.h>

#include <vector>

// Rows of `width` (2 or 3) integers: the text is split at every "," and
// ";", each piece (its first 9 characters) read as a decimal integer, and
// every `width`-th piece completes a row; a piece after the last separator
// is not read. True when at least one row was made.
[[nodiscard]] bool ReadMapRows(const wchar_t* text, size_t width, std::vector<EngineMapRow>& rows);

// Numbers separated by ";" (pieces that do not start with a number are
// skipped) into `values`. False for an empty text or a 25th number; true
// otherwise, also with no number at all.
[[nodiscard]] bool ReadTauList(const wchar_t* text, double (&values)[kTauValueCapacity], DWORD* count);

// The number at the start of the text (its first 49 characters); false
// when there is none.
[[nodiscard]] bool ReadTauValue(const wchar_t* text, double* value);
