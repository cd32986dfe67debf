// Dropouts the engine can see: when the sound server runs out of an output stream's
// audio it says so, and the studio counts it per kind of stream. A stalled client is
// the fault: a stream whose render function stops answering, and a whole velko-cmd
// stopped by SIGSTOP. Needs the test sound server.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "../common/files.h"
#include "../common/pulse_support.h"
#include "../common/velko_cmd.h"
#include "../common/wait.h"
#include "audio/audio_host.h"
#include "audio/device.h"

using namespace app_lib::audio;
using namespace std::chrono_literals;

// Its own namespace: in a unity batch its helpers never meet another file's.
namespace pulse_underflow_test {

namespace {

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Holds a thread until released: the stalled client.
class Stall {
 public:
  void hold() {
    std::unique_lock lock(mutex_);
    held_ = true;
    cv_.wait(lock, [&] { return !held_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool held_ = false;
};

}  // namespace

TEST(PulseUnderflow, AStreamWhoseRenderStallsCountsTheServersUnderflows) {
  VELKO_REQUIRE_PULSE();
  velko_test::OwnSink sink("Starve");
  ASSERT_TRUE(sink.ok());
  auto host = default_host();
  auto device = find_output_device_by_name(*host, sink.description());
  ASSERT_TRUE(device);
  auto underflows = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::atomic<std::uint64_t> blocks{0};
  std::atomic<bool> stall_next{false};
  Stall stall;
  auto stream = host->build_output_stream(
      *device, StreamConfig{2, 48000, {}, SampleFormat::F32, underflows},
      [&](float* data, std::size_t samples) {
        std::fill(data, data + samples, 0.1f);
        blocks.fetch_add(1);
        if (stall_next.exchange(false)) stall.hold();
      },
      [](const std::string&) {});
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE((*stream)->play());
  ASSERT_TRUE(velko_test::wait_until([&] { return blocks.load() > 20; }));

  // The render function stops answering while the null sink plays on, until the
  // server has run dry: the stall grows until it has (a loaded server may buffer more).
  for (auto stall_for = 200ms; underflows->load() == 0 && stall_for <= 6400ms; stall_for *= 2) {
    stall_next = true;
    ASSERT_TRUE(velko_test::wait_until([&] { return !stall_next.load(); }));
    ::poll(nullptr, 0, static_cast<int>(stall_for.count()));  // the fault itself: the client is away this long
    stall.release();
    velko_test::wait_until([&] { return underflows->load() > 0; }, 2s);
  }
  EXPECT_GT(underflows->load(), 0u);
}

TEST(PulseUnderflow, AStoppedStudioCountsTheProgrammeUnderflowsAndLogsTheFirst) {
  VELKO_REQUIRE_PULSE();
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-underflow");
  const std::filesystem::path err = home / "stderr.log";
  velko_test::VelkoCmd cmd(home, {.stderr_log = err});
  auto programme = [&]() -> std::uint64_t {
    auto answer = cmd.call("get_audio_performance_metrics");
    return answer["ok"].value("programUnderflows", std::uint64_t{0});
  };
  ASSERT_TRUE(cmd.call("get_audio_performance_metrics")["ok"].contains("programUnderflows"));
  // Two stalls of the whole process: the count follows, the log names only the first.
  for (int round = 0; round < 2; ++round) {
    const std::uint64_t before = programme();
    for (auto stall_for = 200ms; programme() == before && stall_for <= 6400ms; stall_for *= 2) {
      ASSERT_EQ(::kill(cmd.pid(), SIGSTOP), 0);
      ::poll(nullptr, 0, static_cast<int>(stall_for.count()));  // the fault itself: the studio is away this long
      ASSERT_EQ(::kill(cmd.pid(), SIGCONT), 0);
      velko_test::wait_until([&] { return programme() > before; }, 2s, 50ms);
    }
    EXPECT_GT(programme(), before) << "round " << round;
  }
  ASSERT_TRUE(velko_test::wait_until(
      [&] { return velko_test::read_file(err).find("ran out of the programme stream's audio") != std::string::npos; }));
  ASSERT_TRUE(cmd.quit());
  const std::string text = velko_test::read_file(err);
  EXPECT_EQ(count_of(text, "[audio] The sound server ran out of the programme stream's audio"), 1) << text;
}

}  // namespace pulse_underflow_test
