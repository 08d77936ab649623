// The texts of the unit's messages on the diagnostics module's channels,
// decoded without touching the model or the page, and the access code
// built from the unit's MSISDN. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace diagnose {

// Vehicle and GPS payloads: the bytes up to the end or the first zero as
// Windows-1252 text, split at every comma; empty fields count.
std::vector<std::wstring> SplitCountedFields(const uint8_t* bytes, int length);
// Unit payloads: each byte up to the end or the first zero is the
// character of the same code; empty fields are dropped.
std::vector<std::wstring> SplitUnitFields(const uint8_t* bytes, int length);

// Optional leading white space and sign, then the digits up to the first
// other character; 0 without digits. Saturates at the int range.
int DecimalField(const std::wstring& field);
// Base 16 as the unit writes it; 0 without hexadecimal digits.
int HexField(const std::wstring& field);

// True only for a real time written exactly as "yyMMdd_HHmmss".
bool IsUnitTime(const std::wstring& field);

// The five-character code derived from the last five characters of an
// MSISDN of at least 6 characters (empty for a shorter one), and the
// display form that hides those characters.
std::wstring AccessCodeFromMsisdn(const std::wstring& msisdn);
std::wstring MaskMsisdn(const std::wstring& msisdn);

}  // namespace diagnose
