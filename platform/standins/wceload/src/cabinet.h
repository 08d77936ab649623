// Installs a cabinet file the way the device's CAB installer does: the
// member "install.dst" (text: a device folder) names where every other
// member goes; without it, "\user\DUNVEL\Apps". Members are staged first
// and moved into place only when the whole cabinet was read, so a corrupt
// cabinet writes nothing. One call at a time per process.
#pragma once

#include <filesystem>
#include <string>

namespace wceload {

inline constexpr wchar_t kDefaultFolder[] = L"\\user\\DUNVEL\\Apps";
inline constexpr char kDestinationMember[] = "install.dst";

// true when every member was extracted; `error` says why not.
bool InstallCabinet(const std::filesystem::path& cabinet, std::string& error);

}  // namespace wceload
