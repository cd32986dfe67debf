// What several benchmarks share: running the programs that make their test files or that
// they compare with (an argument vector, never a shell), and the folder those files live in.
//
//   int status = run_program({"ffmpeg", "-nostdin", "-i", in, "-f", "f32le", "-"}, {.quiet_output = true});
//   fs::path dir = bench_media_dir("velko-decode-bench");   // VELKO_BENCH_MEDIA_DIR, else /tmp/<leaf>
//
// Thread contract: the benchmark's thread.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace velko_bench {

struct ProgramOptions {
  bool quiet_output = false;  // standard output to /dev/null
};

// The program's exit status; -1 when it did not start or a signal ended it.
inline int run_program(const std::vector<std::string>& argv, ProgramOptions options = {}) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.quiet_output) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::filesystem::path bench_media_dir(const std::string& leaf) {
  if (const char* d = std::getenv("VELKO_BENCH_MEDIA_DIR")) return d;
  return std::filesystem::temp_directory_path() / leaf;
}

}  // namespace velko_bench
