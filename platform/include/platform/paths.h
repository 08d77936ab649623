// Device paths: how a Windows CE path names a host file below the device
// root. "\a\b", "/a/b" and "a\b" all map to <root>/a/b; separators
// collapse, ".." never leaves the root, and each component is looked up
// case-insensitively (exact case wins, new names keep their case).
// Thread-safe.
#pragma once

#include <platform/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace hu {

// Host path of a device path (the path need not exist).
std::filesystem::path MapDevicePath(std::wstring_view devicePath);
std::filesystem::path MapDevicePath(std::string_view devicePath);

// Device path ("\tmp\MID.bin") of a host path below the root; empty when
// the host path lies outside the root.
std::wstring ToDevicePath(const std::filesystem::path& hostPath);

// The host program an executable device path runs: the mapped file when it
// is executable, else the program of that base name (without ".exe") in
// HEADUNIT_BINPATH; empty when neither exists.
std::filesystem::path ResolveProgram(std::wstring_view devicePath);

}  // namespace hu
