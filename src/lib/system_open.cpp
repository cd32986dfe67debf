#include "lib/system_open.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "support/environment.h"
#include "support/regular_file.h"
#include "support/system_error_text.h"

extern char** environ;

namespace app_lib::lib {

namespace fs = std::filesystem;

namespace {
std::mutex tool_mutex;
std::string& tool() {
  static std::string name = "xdg-open";
  return name;
}

// Where execvp would look for `program`: the name itself when it holds a '/', else
// each folder of PATH in order (an empty entry is the current folder).
std::vector<std::string> executable_candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  const char* env = support::environment_value("PATH");
  const std::string search = env ? env : "/bin:/usr/bin";
  std::vector<std::string> out;
  for (std::size_t from = 0;;) {
    const std::size_t colon = search.find(':', from);
    std::string folder = search.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    if (folder.empty()) {
      out.push_back(program);
    } else {
      folder += '/';
      folder += program;
      out.push_back(std::move(folder));
    }
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  return out;
}

// Starts `program path` without a shell; answers the system's text when it cannot start.
// The tool runs as a grandchild: its parent (our child) ends at once and is reaped here,
// so the system adopts the tool and nothing of ours waits for it or leaves a zombie.
// A failed exec reports its errno through a close-on-exec pipe. Between fork and exec
// only async-signal-safe calls are made (this process runs many threads).
std::expected<void, std::string> spawn_detached(const std::string& program, std::string path) {
  // A relative name starting with '-' would read as an option of the tool.
  if (!path.empty() && path.front() == '-') path = "./" + path;
  const std::vector<std::string> candidates = executable_candidates(program);
  std::vector<char*> argv{const_cast<char*>(program.c_str()), path.data(), nullptr};
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return std::unexpected(support::system_error_text(errno));
  const pid_t child = fork();
  if (child < 0) {
    const int err = errno;
    close(report[0]);
    close(report[1]);
    return std::unexpected(support::system_error_text(err));
  }
  if (child == 0) {
    const pid_t tool = fork();
    if (tool == 0) {
      int err = ENOENT;
      for (const std::string& candidate : candidates) {
        execve(candidate.c_str(), argv.data(), environ);
        if (errno != ENOENT && errno != ENOTDIR) {
          err = errno;
          if (errno != EACCES) break;  // like execvp: a folder we may not search is passed over
        }
      }
      (void)!write(report[1], &err, sizeof err);
      _exit(127);
    }
    if (tool < 0) {
      const int err = errno;
      (void)!write(report[1], &err, sizeof err);
    }
    _exit(0);
  }
  close(report[1]);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t got = 0;
  do got = read(report[0], &err, sizeof err);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof err)) return std::unexpected(support::system_error_text(err));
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
  if (auto ok = support::refuse_nul_in_path(path.native()); !ok) return ok;
  std::error_code ec;
  const std::string program = system_open_tool();
  if (fs::is_regular_file(path, ec)) {
    // xdg-open cannot select a file; its folder is the closest it can show.
    fs::path folder = path.parent_path();
    if (auto ok = spawn_detached(program, folder.empty() ? std::string(".") : folder.string()); !ok)
      return std::unexpected("Failed to reveal file: " + ok.error());
    return {};
  }
  if (auto ok = spawn_detached(program, path.string()); !ok)
    return std::unexpected("Failed to open folder: " + ok.error());
  return {};
}

}  // namespace app_lib::lib
