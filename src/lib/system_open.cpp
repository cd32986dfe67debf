#include "lib/system_open.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

#include "support/log.h"
#include "support/named_thread.h"

extern char** environ;

namespace app_lib::lib {
namespace {
constexpr support::ModulePath kLog{__FILE__};
}  // namespace

namespace fs = std::filesystem;

namespace {
std::mutex tool_mutex;
std::string& tool() {
  static std::string name = "xdg-open";
  return name;
}

// Starts `program path` without a shell; answers the system's text when it cannot start.
std::expected<void, std::string> spawn_detached(const std::string& program, std::string path) {
  // A relative name starting with '-' would read as an option of the tool.
  if (!path.empty() && path.front() == '-') path = "./" + path;
  std::vector<char*> argv{const_cast<char*>(program.c_str()), path.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  auto reaper = support::spawn_named("velko-open-reaper", [pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
  if (reaper) reaper->detach();
  else support::log_warn(kLog, "[shell] cannot collect the opener's exit: {}", reaper.error());
  return {};
}
}  // namespace

void set_system_open_tool(std::string program) {
  std::lock_guard lock(tool_mutex);
  tool() = std::move(program);
}

std::string system_open_tool() {
  std::lock_guard lock(tool_mutex);
  return tool();
}

std::expected<void, std::string> open_path_in_system(const fs::path& path) {
  std::error_code ec;
  const std::string program = system_open_tool();
  if (fs::is_regular_file(path, ec)) {
    // xdg-open cannot select a file; its folder is the closest it can show.
    fs::path folder = path.parent_path();
    if (auto ok = spawn_detached(program, folder.empty() ? std::string(".") : folder.string()); !ok)
      return std::unexpected("Failed to reveal file: " + ok.error());
    return {};
  }
  if (auto ok = spawn_detached(program, path.string()); !ok) return std::unexpected("Failed to open folder: " + ok.error());
  return {};
}

}  // namespace app_lib::lib
