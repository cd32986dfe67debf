// Helpers for tests against the private sound server that scripts/test starts.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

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

}  // namespace velko_test
