// Drives velko-cmd as the page would: one JSON request per line in, answers and
// events out. Each test gets its own process and its own HOME / XDG folders.
//
//   VelkoCmd cmd(home);                       // starts velko-cmd with that environment
//   Json ok = cmd.call("queue_snapshot");     // waits for the answer line
//   auto ev = cmd.wait_event("deck-state-changed", [](const Json& p) { return p["state"] == "paused"; });
//   cmd.quit();                               // close-request flush, then the process ends
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace velko_test {

using Json = nlohmann::ordered_json;

// Extra environment (VELKO_LOG, ...) and where standard error goes (inherited when empty).
struct VelkoCmdOptions {
  std::vector<std::pair<std::string, std::string>> env;
  std::filesystem::path stderr_file;
};

class VelkoCmd {
 public:
  // `data_home` becomes XDG_DATA_HOME; HOME and XDG_CONFIG_HOME sit beside it.
  explicit VelkoCmd(const std::filesystem::path& data_home, const VelkoCmdOptions& options = {}) {
    std::filesystem::create_directories(data_home);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      setenv("XDG_DATA_HOME", data_home.c_str(), 1);
      setenv("HOME", (data_home.parent_path() / "home").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (data_home.parent_path() / "config").c_str(), 1);
      for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
      if (!options.stderr_file.empty()) {
        int err = open(options.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) dup2(err, 2);
      }
      execl(VELKO_CMD_PATH, VELKO_CMD_PATH, nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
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

  void send_line(const std::string& text) {
    std::string line = text + "\n";
    if (to_ >= 0) (void)!write(to_, line.data(), line.size());
  }
  int send(const std::string& cmd, const Json& args = Json::object()) {
    int id = ++next_id_;
    send_line(Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
    return id;
  }
  // The whole answer line ({"id":..,"ok":..} or {"id":..,"err":..}); null on time-out.
  Json call(const std::string& cmd, const Json& args = Json::object(),
            std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    int id = send(cmd, args);
    auto line = next_matching([&](const Json& j) { return j.contains("id") && j["id"] == id; }, timeout);
    return line ? *line : Json();
  }
  std::optional<Json> wait_event(const std::string& name, const std::function<bool(const Json&)>& accept = {},
                                 std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto line = next_matching(
        [&](const Json& j) { return j.value("event", "") == name && (!accept || accept(j["payload"])); }, timeout);
    if (!line) return std::nullopt;
    return (*line)["payload"];
  }
  // Every line read so far, in order (answers and events).
  const std::vector<Json>& lines() const { return lines_; }
  // Reads for `span` and keeps what arrived.
  void drain_for(std::chrono::milliseconds span) {
    next_matching([](const Json&) { return false; }, span);
  }
  // Sends "quit" and waits for the process to end; true when it exited with status 0.
  bool quit() {
    send_line("quit");
    close(to_);
    to_ = -1;
    drain_for(std::chrono::milliseconds(0));
    int status = 0;
    if (!wait_exit(std::chrono::seconds(20), &status)) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[65536];
      ssize_t n = read(from_, buf, sizeof buf);
      if (n <= 0) {
        close(from_);
        from_ = -1;
        continue;
      }
      pending_.append(buf, static_cast<std::size_t>(n));
      for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
        lines_.push_back(Json::parse(pending_.substr(0, nl), nullptr, false));
        taken_.push_back(false);
        pending_.erase(0, nl + 1);
      }
    }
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
      if (from_ >= 0) drain_for(std::chrono::milliseconds(20));
      else usleep(20000);
    }
    return false;
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  int next_id_ = 0;
  std::string pending_;
  std::vector<Json> lines_;
  std::vector<bool> taken_;
};

}  // namespace velko_test
