// Helpers for tests against the private sound server that scripts/test starts.
//
//   VELKO_REQUIRE_PULSE();
//   velko_test::OwnSink sink("Tag");                       // a null sink of this test alone
//   auto s = record_source(sink.monitor(), [](const std::vector<float>& s) { return s.size() >= 96000; });
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "run_tool.h"

namespace velko_test {

inline bool have_pulse() {
  return std::getenv("VELKO_TEST_PULSE") != nullptr;
}

#define VELKO_REQUIRE_PULSE() \
  if (!velko_test::have_pulse()) GTEST_SKIP() << "VELKO_TEST_PULSE is not set (run through scripts/test)"

// A null sink of the test's own, so parallel tests never hear each other.
class OwnSink {
 public:
  explicit OwnSink(const std::string& tag) {
    static std::atomic<int> counter{0};
    name_ = "velko_t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    description_ = "VelkoTest" + tag + std::to_string(getpid());
    std::string out = run_tool({"pactl", "load-module", "module-null-sink", "sink_name=" + name_,
                                "sink_properties=device.description=" + description_, "rate=48000"})
                          .out;
    module_ = std::atoi(out.c_str());
  }
  ~OwnSink() { remove(); }
  void remove() {
    if (module_ > 0) run_tool({"pactl", "unload-module", std::to_string(module_)});
    module_ = 0;
  }
  bool ok() const { return module_ > 0; }
  const std::string& name() const { return name_; }
  const std::string& description() const { return description_; }
  std::string monitor() const { return name_ + ".monitor"; }

 private:
  std::string name_, description_;
  int module_ = 0;
};

// Records a source (a sink's monitor) as 48 kHz stereo float through parec until
// `enough(samples so far)` says so or the deadline passes; the samples, interleaved.
// A loaded machine only makes it take longer: nothing here depends on a fixed time.
inline std::vector<float> record_source(const std::string& source,
                                        const std::function<bool(const std::vector<float>&)>& enough,
                                        std::chrono::seconds deadline = std::chrono::seconds(120)) {
  std::vector<float> samples;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return samples;
  std::vector<std::string> argv = {"parec",        "--latency-msec=20", "-d",   source, "--format=float32le",
                                   "--rate=48000", "--channels=2",      "--raw"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "parec", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return samples;
  }
  std::string bytes;
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!enough(samples)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, int(left.count())) <= 0) continue;
    char buf[16384];
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    bytes.append(buf, std::size_t(n));
    std::size_t whole = bytes.size() / sizeof(float);
    std::size_t at = samples.size();
    samples.resize(at + whole);
    std::memcpy(samples.data() + at, bytes.data(), whole * sizeof(float));
    bytes.erase(0, whole * sizeof(float));
  }
  ::kill(pid, SIGTERM);
  ::close(out[0]);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return samples;
}

// The RMS of channel `ch` (of interleaved stereo) over the last `frames` frames, leaving out
// the holes a loaded sound server leaves: where a block came late it plays exact silence on
// both channels, 2 ms or more of it, and drops the late block. A level check then judges
// what the studio sent, not how busy the machine was. All holes (or too few frames) give 0.
inline double tail_rms(const std::vector<float>& s, std::size_t ch, std::size_t frames) {
  constexpr std::size_t kHole = 96;  // 2 ms at 48 kHz
  const std::size_t total = s.size() / 2;
  if (total < frames) return 0;
  const std::size_t from = total - frames;
  auto silent = [&](std::size_t f) { return s[2 * f] == 0.0f && s[2 * f + 1] == 0.0f; };
  double sum = 0;
  std::size_t counted = 0;
  for (std::size_t f = from; f < total;) {
    std::size_t run = f;
    while (run < total && silent(run)) ++run;
    if (run - f >= kHole) {
      f = run;  // a hole: left out
      continue;
    }
    for (const std::size_t stop = std::max(run, f + 1); f < stop && f < total; ++f) {
      sum += double(s[2 * f + ch]) * s[2 * f + ch];
      ++counted;
    }
  }
  return counted ? std::sqrt(sum / double(counted)) : 0;
}

}  // namespace velko_test
