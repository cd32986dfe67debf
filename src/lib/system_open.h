// Showing a file or folder to the operator through the desktop's opener.
//
//   if (auto ok = open_path_in_system(folder); !ok) return std::unexpected(ok.error());
//       // "Failed to reveal file: {error}" / "Failed to open folder: {error}"
//
// An existing regular file is revealed by opening the folder that holds it; anything
// else is handed to the opener as it is (a missing path is left to the tool). The
// tool (xdg-open) is started with an argument vector, never through a shell, and
// not waited for: it runs as a grandchild that the system adopts, so no thread of
// ours waits for it and no zombie stays. Only a failure to start it is reported.
// Thread contract: any thread except a real-time callback.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace app_lib::lib {

std::expected<void, std::string> open_path_in_system(const std::filesystem::path& path);

// The program started by open_path_in_system; tests point it at a recorder script.
void set_system_open_tool(std::string program);
std::string system_open_tool();

}  // namespace app_lib::lib
