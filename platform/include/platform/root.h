// The device root: the host folder every device path of the system maps
// below. Chosen at start from HEADUNIT_ROOT (default "./headunit-root",
// created when missing); tests move it with SetDeviceRoot. Thread-safe.
#pragma once

#include <filesystem>
#include <string>

namespace hu {

// Absolute host path of the device root, created when missing.
std::filesystem::path DeviceRoot();

// Moves the device root for this process (and its children, through
// HEADUNIT_ROOT). Used by tests; the folder is created when missing.
void SetDeviceRoot(const std::filesystem::path& root);

// <root>/.sim/<sub>, created when missing: the stand-ins' control area.
std::filesystem::path SimFolder(const std::string& sub = {});

// The program's base name ("TQV_Pelmaris", "simctl", a test's name).
std::string ProgramName();

}  // namespace hu
