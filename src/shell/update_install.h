// Installing a verified update archive beside the running install and switching to it.
//
// An installed studio lives in versioned folders behind one symbolic link:
//   <root>/current -> velko-0.21.1        (the link the launcher starts from)
//   <root>/velko-0.21.1/velko-desktop
// An update unpacks into <root>/velko-<version> (through a staging folder that only a
// complete, checked unpack turns into that folder), then replaces the link by a rename,
// so a start at any moment runs either the old version or the new one, whole.
//
//   InstallLayout layout{.link = root / "current", .program = "velko-desktop"};
//   auto installed = install_update(layout, "0.22.0", archive_bytes);  // the new folder
//
// Only an archive whose signature was checked may come here. Every entry is checked
// before anything is written: no absolute path, no "..", no link pointing out of the
// folder, no device or FIFO; the new folder must hold the program.
// Thread contract: blocks (disk); the updater's worker.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace app_lib::shell {

struct InstallLayout {
  std::filesystem::path link;     // the symbolic link to the current version's folder
  std::filesystem::path program;  // the program's path inside a version folder
};

// The layout of the running program, when it was started from such an install
// (VELKO_INSTALL_LINK names the link otherwise); nothing for a build tree.
std::optional<InstallLayout> running_install_layout();

std::expected<std::filesystem::path, std::string> install_update(const InstallLayout& layout, std::string_view version,
                                                                 std::span<const std::uint8_t> archive);

}  // namespace app_lib::shell
