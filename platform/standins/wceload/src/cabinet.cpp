/*
 * Unpacks a cabinet in two passes around a staging folder named after the process id. The first
 * pass extracts each member and records its path parts, taking the destination from the
 * install.dst member if there is one; the second joins destination and parts into a device path,
 * maps it and moves the file there. A refused path or failed extraction returns before the second
 * pass, with the reason in the error string. Destructors close the cabinet and delete the staging
 * folder whichever way the function returns.
 */
#include "cabinet.h"

#include <platform/paths.h>
#include <platform/root.h>
#include <platform/text.h>

#include <mspack.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

namespace wceload {
namespace fs = std::filesystem;

namespace {

// The opened cabinet belongs to the decompressor, so it is closed before the decompressor is
// destroyed.
struct Decompressor {
  mscab_decompressor* cab = mspack_create_cab_decompressor(nullptr);
  mscabd_cabinet* opened = nullptr;
  ~Decompressor() {
    if (opened) cab->close(cab, opened);
    if (cab) mspack_destroy_cab_decompressor(cab);
  }
};

// The parts of a member path, or nothing when it would leave its folder
// (empty, absolute, "." or ".." parts, a drive).
std::optional<std::vector<std::string>> MemberParts(const std::string& name) {
  std::vector<std::string> parts;
  std::string part;
  // Runs one step past the end so the last part is handled like the others: "MMI\UpdateInfo.txt"
  // gives "MMI" and "UpdateInfo.txt". An empty name or a trailing separator yields an empty part
  // and is refused.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '\\' || name[i] == '/') {
      if (part.empty() || part == "." || part == ".." || part.find(':') != std::string::npos) return std::nullopt;
      parts.push_back(part);
      part.clear();
    } else {
      part += name[i];
    }
  }
  return parts;
}

std::string Trimmed(const std::string& text) {
  const char* blank = " \t\r\n";
  const size_t first = text.find_first_not_of(blank);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

struct Staging {
  fs::path folder;
  ~Staging() {
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
  }
};

}  // namespace

bool InstallCabinet(const fs::path& cabinet, std::string& error) {
  Decompressor d;
  if (!d.cab) {
    error = "no decompressor";
    return false;
  }
  d.opened = d.cab->open(d.cab, cabinet.c_str());
  if (!d.opened) {
    error = "cannot open cabinet (" + std::to_string(d.cab->last_error(d.cab)) + ")";
    return false;
  }
  Staging staging{hu::SimFolder("wceload") / ("staging-" + std::to_string(getpid()))};
  std::error_code ec;
  fs::remove_all(staging.folder, ec);
  fs::create_directories(staging.folder, ec);

  // Every member into the staging folder, under its index.
  std::wstring folder = kDefaultFolder;
  std::vector<std::pair<fs::path, std::vector<std::string>>> members;
  int index = 0;
  for (mscabd_file* file = d.opened->files; file; file = file->next, ++index) {
    const fs::path staged = staging.folder / std::to_string(index);
    if (d.cab->extract(d.cab, file, staged.c_str()) != MSPACK_ERR_OK) {
      error = std::string("cannot extract ") + file->filename;
      return false;
    }
    const std::string name = file->filename;
    // It may stand anywhere in the cabinet, since the folder is first used in the second pass.
    if (name == kDestinationMember) {
      std::ifstream in(staged, std::ios::binary);
      const std::string text = Trimmed(std::string(std::istreambuf_iterator<char>(in), {}));
      if (!text.empty()) folder = hu::Utf8ToWide(text);
      if (!MemberParts(hu::WideToUtf8(folder).substr(folder.starts_with(L"\\") ? 1 : 0))) {
        error = "install.dst leaves the device";
        return false;
      }
      continue;
    }
    auto parts = MemberParts(name);
    if (!parts) {
      error = "member path leaves its folder: " + name;
      return false;
    }
    members.emplace_back(staged, std::move(*parts));
  }

  // Then into place, replacing what is there.
  for (const auto& [staged, parts] : members) {
    std::wstring devicePath = folder;
    for (const std::string& part : parts) devicePath += L"\\" + hu::Utf8ToWide(part);
    const fs::path target = hu::MapDevicePath(devicePath);
    fs::create_directories(target.parent_path(), ec);
    // A rename cannot cross file systems. The copy covers that case, and the staged original goes
    // with its folder.
    fs::rename(staged, target, ec);
    if (ec) {
      fs::copy_file(staged, target, fs::copy_options::overwrite_existing, ec);
      if (ec) {
        error = "cannot write " + target.string();
        return false;
      }
    }
  }
  return true;
}

}  // namespace wceload
