// Running the programs the tests make and check their files with (ffmpeg, sox,
// ffprobe, sqlite3, python3, ...): always an argument vector, never a shell. Standard
// output is kept; standard input is the given text (else empty); standard error goes
// where the test's own goes unless `quiet`.
//
//   int status = run_tool({"sox", "-n", "-r", "48000", out, "synth", "2", "sine", "440"}).status;
//   std::string rows = run_tool({"sqlite3", db.string(), "select 1"}).out;
//   ToolResult r = run_tool({"sqlite3", "-batch", db.string()}, {.input = sql});
//   int made = run_ffmpeg({"-f", "lavfi", "-i", "sine=d=1", out});   // quiet ffmpeg that never asks; its status
//
// Thread contract: any thread; blocks until the program has ended.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace velko_test {

struct ToolOptions {
  std::string input{};  // written to standard input, which then closes
  bool quiet = false;   // standard error to /dev/null
};

struct ToolResult {
  int status = -1;  // the exit status; -1 when the program did not start or a signal ended it
  std::string out;  // standard output
};

// write(2) to a pipe whose reader may have gone: EPIPE instead of SIGPIPE ending the test.
inline ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_signal, old;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  ssize_t n = ::write(fd, data, size);
  if (n < 0 && errno == EPIPE) {
    timespec none{};
    while (sigtimedwait(&pipe_signal, nullptr, &none) > 0) {
    }  // takes the pending signal away before it is unblocked
    errno = EPIPE;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return n;
}

inline ToolResult run_tool(const std::vector<std::string>& argv, const ToolOptions& options = {}) {
  ToolResult result;
  if (argv.empty()) return result;
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return result;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return result;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (options.quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc == 0) {
    // Both ends at once, so that neither a long input nor a long output can stall the other.
    std::size_t written = 0;
    int to = options.input.empty() ? -1 : in[1];
    if (to < 0) ::close(in[1]);
    for (bool reading = true; reading || to >= 0;) {
      pollfd fds[2] = {{reading ? out[0] : -1, POLLIN, 0}, {to, POLLOUT, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents) {
        // A program that stopped reading gets no more.
        ssize_t n = fds[1].revents & (POLLERR | POLLHUP)
                        ? -1
                        : write_without_sigpipe(to, options.input.data() + written, options.input.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        if (n <= 0 || written == options.input.size()) {
          ::close(to);
          to = -1;
        }
      }
      if (fds[0].revents) {
        char buf[65536];
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n > 0)
          result.out.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
          reading = false;
      }
    }
    if (to >= 0) ::close(to);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else {
    ::close(in[1]);
  }
  ::close(out[0]);
  return result;
}

// ffmpeg quietly (errors only), never waiting for a key, overwriting its output.
inline int run_ffmpeg(const std::vector<std::string>& args, const ToolOptions& options = {}) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_tool(argv, options).status;
}

}  // namespace velko_test
