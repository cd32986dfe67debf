// Drives velko-cmd as the page would: one JSON request per line in, answers and
// events out. Every test that starts velko-cmd starts it through this class, as a
// process of its own over the folders of a TempHome.
//
//   velko_test::TempHome home;
//   VelkoCmd cmd(home);                       // starts velko-cmd with that HOME and those XDG folders
//   Json ok = cmd.call("queue_snapshot");     // waits for the answer line
//   auto ev = cmd.wait_event("deck-state-changed", [](const Json& p) { return p["state"] == "paused"; });
//   cmd.quit();                               // close-request flush, then the process ends
//
// Every output line is kept twice, parsed (lines()) and as the exact text printed
// (texts()), so that a test can compare how numbers and strings were written.
// Thread contract: one thread owns an object; objects on threads of their own may run side by side.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_tool.h"
#include "temp_home.h"
#include "wait.h"

extern char** environ;

namespace velko_test {

using Json = nlohmann::ordered_json;

struct VelkoCmdOptions {
  std::filesystem::path stderr_log{};  // velko-cmd's standard error, appended; empty: the test's own
  std::filesystem::path path_first{};  // a folder of stand-in programs put first on PATH
  std::vector<std::pair<std::string, std::string>> env{};  // further variables, e.g. PULSE_SERVER
  // A program (full path) and its arguments that run velko-cmd, e.g. setpriv as another user.
  std::vector<std::string> run_through{};
};

class VelkoCmd {
 public:
  using Options = VelkoCmdOptions;

  explicit VelkoCmd(const TempHome& home, Options options = {}) {
    auto env = home.environment();
    if (!options.path_first.empty()) {
      const char* inherited = std::getenv("PATH");
      env.emplace_back("PATH", options.path_first.string() + ":" + (inherited ? inherited : "/usr/bin:/bin"));
    }
    env.insert(env.end(), options.env.begin(), options.env.end());
    // Everything the child needs is made here: after fork it only redirects and executes.
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
      std::string_view var(*e);
      std::string_view name = var.substr(0, var.find('='));
      bool replaced = false;
      for (const auto& [n, v] : env) replaced = replaced || n == name;
      if (!replaced) vars.emplace_back(var);
    }
    for (const auto& [name, value] : env) vars.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = options.run_through;
    args.emplace_back(VELKO_CMD_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string stderr_log = options.stderr_log.string();

    // Close-on-exec, so that a velko-cmd started beside this one holds none of these ends.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      if (!stderr_log.empty()) {
        int err = open(stderr_log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (err >= 0) dup2(err, 2);
      }
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (pid_ < 0) {
      close(in[1]);
      close(out[0]);
      return;
    }
    to_ = in[1];
    from_ = out[0];
    started_ = true;
  }
  ~VelkoCmd() {
    if (to_ >= 0) close(to_);
    if (pid_ > 0) {
      if (!wait_exit(std::chrono::seconds(10))) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    if (from_ >= 0) close(from_);
  }
  VelkoCmd(const VelkoCmd&) = delete;
  VelkoCmd& operator=(const VelkoCmd&) = delete;

  // Whether the process could be started (velko-cmd itself may still fail and exit).
  bool started() const { return started_; }
  // The process, for a test that ends it the hard way (kill -9); the destructor reaps it.
  pid_t pid() const { return pid_; }

  void send_line(const std::string& text) {
    std::string line = text + "\n";
    for (std::size_t done = 0; to_ >= 0 && done < line.size();) {
      ssize_t n = write_without_sigpipe(to_, line.data() + done, line.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  int send(const std::string& cmd, const Json& args = Json::object()) {
    int id = ++next_id_;
    send_line(Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
    return id;
  }
  // The whole answer line ({"id":..,"ok":..} or {"id":..,"err":..}); null on time-out.
  Json call(const std::string& cmd, const Json& args = Json::object(),
            std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto line = answer(send(cmd, args), timeout);
    return line ? *line : Json();
  }
  // The answer line to a request with that id (sent with send_line, for one written by hand).
  std::optional<Json> answer(int id, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return next_matching([&](const Json& j) { return j.contains("id") && j["id"] == id; }, scaled_deadline(timeout));
  }
  std::optional<Json> wait_event(const std::string& name, const std::function<bool(const Json&)>& accept = {},
                                 std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto line =
        next_matching([&](const Json& j) { return j.value("event", "") == name && (!accept || accept(j["payload"])); },
                      scaled_deadline(timeout));
    if (!line) return std::nullopt;
    return (*line)["payload"];
  }
  // Every line read so far, in order (answers and events), parsed and as printed.
  const std::vector<Json>& lines() const { return lines_; }
  const std::vector<std::string>& texts() const { return texts_; }
  // The event lines read so far ({"event":..,"payload":..}).
  std::vector<Json> events() const {
    std::vector<Json> out;
    for (const auto& l : lines_)
      if (l.is_object() && l.contains("event")) out.push_back(l);
    return out;
  }
  // Reads for `span` and keeps what arrived.
  void drain_for(std::chrono::milliseconds span) {
    next_matching([](const Json&) { return false; }, span);
  }
  // Takes in what the process has written so far, without waiting.
  void drain() {
    while (from_ >= 0) {
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return;
      read_some(std::chrono::milliseconds(0));
    }
  }
  // The index of the first line from `from` on that `accept(index)` takes, reading more
  // until `timeout`; nothing when it did not come (or the output ended first). Unlike
  // call and wait_event this takes no line away from them.
  std::optional<std::size_t> wait_for(const std::function<bool(std::size_t)>& accept, std::size_t from,
                                      std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + scaled_deadline(timeout);
    for (std::size_t scan = from;;) {
      for (; scan < lines_.size(); ++scan)
        if (accept(scan)) return scan;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_some(left)) {
        if (scan < lines_.size()) continue;  // the last read brought lines
        return std::nullopt;
      }
    }
  }
  // Sends "quit" and waits for the process to end; true when it exited with status 0.
  bool quit() { return quit_status(std::chrono::seconds(20)) == 0; }
  // Sends "quit", reads until the output ends and waits for the process: its exit status
  // (128 + the signal when one ended it), or -1 when it did not end within `timeout`.
  int quit_status(std::chrono::milliseconds timeout) {
    send_line("quit");
    if (to_ >= 0) close(to_);
    to_ = -1;
    const auto deadline = std::chrono::steady_clock::now() + scaled_deadline(timeout);
    while (from_ >= 0 && std::chrono::steady_clock::now() < deadline)
      read_some(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    if (pid_ <= 0) return exit_status_;
    auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
    int status = 0;
    if (!wait_exit(std::max(left, std::chrono::seconds(1)), &status)) return -1;  // the destructor kills it
    return exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  std::optional<Json> next_matching(const std::function<bool(const Json&)>& accept, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t scan = 0;
    for (;;) {
      // Lines are taken once: an event that arrived before an answer is still there for wait_event.
      for (; scan < lines_.size(); ++scan) {
        if (taken_[scan] || !accept(lines_[scan])) continue;
        taken_[scan] = true;
        return lines_[scan];
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() < 0 || from_ < 0) return std::nullopt;
      if (!read_some(left) && scan == lines_.size()) return std::nullopt;
    }
  }
  // Waits up to `timeout` for output and reads one chunk of it; false once the output has ended.
  bool read_some(std::chrono::milliseconds timeout) {
    if (from_ < 0) return false;
    pollfd p{from_, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, timeout.count())));
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return true;
    char buf[65536];
    ssize_t n = read(from_, buf, sizeof buf);
    if (n <= 0) {
      close(from_);
      from_ = -1;
      return false;
    }
    pending_.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
      texts_.push_back(pending_.substr(0, nl));
      lines_.push_back(Json::parse(texts_.back(), nullptr, false));
      taken_.push_back(false);
      pending_.erase(0, nl + 1);
    }
    return true;
  }
  bool wait_exit(std::chrono::seconds limit, int* status_out = nullptr) {
    if (pid_ <= 0) return true;
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        if (status_out) *status_out = status;
        return true;
      }
      // Polls the exit while reading what is still written (or, once the output has ended, briefly).
      if (from_ >= 0)
        read_some(std::chrono::milliseconds(20));
      else
        poll(nullptr, 0, 20);
    }
    return false;
  }

  pid_t pid_ = -1;
  bool started_ = false;
  int to_ = -1;
  int from_ = -1;
  int next_id_ = 0;
  int exit_status_ = -1;
  std::string pending_;
  std::vector<Json> lines_;
  std::vector<std::string> texts_;
  std::vector<bool> taken_;
};

}  // namespace velko_test
