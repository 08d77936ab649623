// The device identifier's texts, pure functions of their sources: the
// VIN or NIP of an end-of-line block and the base-36 text of a Bluetooth
// address. Any thread.
#pragma once

#include <missions/fragment_records.h>

#include <string>

// The identifier an end-of-line block gives: 1 and the VIN, else 2 and
// the NIP, else 0 (text untouched). A field counts only when every byte is
// A-Z or 0-9: the identifier becomes part of report file names.
int DeviceIdentifierFromEolBlock(const EolDataRecord& block, std::wstring* text);

// Most significant digit first, no leading zeros; "0" for 0. At most 13 digits.
std::string BluetoothAddressToBase36(unsigned long long address);
