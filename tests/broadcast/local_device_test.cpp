// The local device output on the second null sink of the private sound server: its
// monitor, captured through the same host, carries the programme; names that match no
// device are refused; a device that goes away shows in the output's health.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <type_traits>

#include "audio/audio_host.h"
#include "broadcast/build.h"
#include "broadcast/outputs/local_device/output.h"
#include "test_support.h"
#include "../common/wait.h"

using namespace app_lib;
using namespace app_lib::broadcast;
using namespace std::chrono_literals;
using broadcast_test::run;
using broadcast_test::tone;

// Its own namespace: in a unity batch its helpers never meet another file's.
namespace local_device_test {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

#define REQUIRE_PULSE() \
  if (env("VELKO_TEST_PULSE").empty()) GTEST_SKIP() << "no private sound server (run through scripts/test)"

// The loudest sample heard on a device's input (a sink's monitor) so far.
class Capture {
 public:
  Capture(audio::AudioHost& host, const std::string& name) {
    auto list = host.devices();
    if (!list) return;
    for (const auto& d : list->devices)
      if (d.can_input && d.name && *d.name == name) {
        auto s = host.build_input_stream(d, {2, 48000, {}, audio::SampleFormat::F32, {}},
                                         [this](const float* data, std::size_t n) {
                                           float peak = 0;
                                           for (std::size_t i = 0; i < n; ++i)
                                             peak = std::max(peak, std::fabs(data[i]));
                                           if (peak > peak_.load()) peak_ = peak;
                                         },
                                         {});
        if (s && (*s)->play()) stream_ = std::move(*s);
        return;
      }
  }
  bool open() const { return stream_ != nullptr; }
  float peak() const { return peak_.load(); }

 private:
  std::unique_ptr<audio::AudioStream> stream_;
  std::atomic<float> peak_{0};
};

std::string monitor_of(audio::AudioHost& host, const std::string& sink) {
  auto list = host.devices();
  if (list)
    for (const auto& d : list->devices)
      if (d.can_input && d.name && d.name->find(sink) != std::string::npos &&
          d.name->find("Monitor") != std::string::npos)
        return *d.name;
  return {};
}

}  // namespace

TEST(LocalDeviceOutput, ProgrammeReachesTheSecondSink) {
  REQUIRE_PULSE();
  auto host = audio::default_host();
  const std::string monitor = monitor_of(*host, "VelkoSinkB");
  ASSERT_FALSE(monitor.empty()) << "no monitor of VelkoSinkB";
  Capture capture(*host, monitor);
  ASSERT_TRUE(capture.open());

  BroadcastCfg cfg;
  BroadcastOutputCfg o;
  o.id = "dev";
  o.label = "Second card";
  o.output_type = OutputKind::LocalDevice;
  o.enabled = true;
  o.device_name = "VelkoSinkB";
  cfg.outputs = {o};
  auto p = build_pipeline(cfg, 48000);
  ASSERT_TRUE(p) << p.error();
  ASSERT_TRUE((*p)->start());
  auto snaps = (*p)->output_health_snapshots();
  ASSERT_EQ(snaps.size(), 1u);
  EXPECT_EQ(snaps[0].state, OutputState::OnAir) << snaps[0].last_error.value_or("");
  // Feed in real time until the monitor hears the tone (amplitude 0.5).
  auto next = std::chrono::steady_clock::now();
  const auto deadline = next + 20s;
  for (std::size_t off = 0; capture.peak() < 0.3f && std::chrono::steady_clock::now() < deadline; off += 1024) {
    (*p)->process_frame({tone(1024, 440, 48000, off), 48000, 2});
    next += 21333us;
    std::this_thread::sleep_until(next);
  }
  EXPECT_GE(capture.peak(), 0.3f);
  EXPECT_LE(capture.peak(), 0.55f);
  (*p)->stop();
}

TEST(LocalDeviceOutput, UnknownNamesAndEncodedBytesAreRefused) {
  REQUIRE_PULSE();
  auto host = audio::default_host();
  outputs::local_device::LocalDeviceOutput missing(host, std::string("No Such Card"), 48000, 2);
  EXPECT_EQ(missing.start().error(), "output device not found: No Such Card");
  outputs::local_device::LocalDeviceOutput wrong_case(host, std::string("velkosinkb"), 48000, 2);
  EXPECT_EQ(wrong_case.start().error(), "output device not found: velkosinkb");
  EXPECT_TRUE(wrong_case.send_pcm({tone(16), 48000, 2}));  // never started: accepted, dropped
  static_assert(!std::is_base_of_v<EncodedSink, outputs::local_device::LocalDeviceOutput>);  // PCM only
  outputs::local_device::LocalDeviceOutput by_default(host, std::nullopt, 48000, 2);
  EXPECT_EQ(by_default.id(), "default");
  EXPECT_TRUE(by_default.start());
  by_default.stop();
}

TEST(LocalDeviceOutput, ALostDeviceShowsInTheHealth) {
  REQUIRE_PULSE();
  // A sink of this test's own, so that taking it away touches no other test.
  auto loaded = run({"pactl", "load-module", "module-null-sink", "sink_name=velko_lost",
                     "sink_properties=device.description=VelkoLostSink", "rate=48000"});
  ASSERT_EQ(loaded.status, 0);
  std::string module = loaded.out;
  while (!module.empty() && (module.back() == '\n' || module.back() == ' ')) module.pop_back();
  BroadcastCfg cfg;
  BroadcastOutputCfg o;
  o.id = "dev";
  o.label = "Lost card";
  o.output_type = OutputKind::LocalDevice;
  o.enabled = true;
  o.device_name = "VelkoLostSink";
  cfg.outputs = {o};
  auto p = build_pipeline(cfg, 48000);
  ASSERT_TRUE(p) << p.error();
  ASSERT_TRUE((*p)->start());
  ASSERT_EQ((*p)->output_health_snapshots()[0].state, OutputState::OnAir);
  run({"pactl", "unload-module", module});
  // The programme keeps coming; the lost device shows in the health of a later block.
  OutputHealth h;
  std::size_t off = 0;
  velko_test::wait_until([&] {
    (*p)->process_frame({tone(1024, 440, 48000, off), 48000, 2});
    off += 1024;
    h = (*p)->output_health_snapshots()[0];
    return h.state != OutputState::OnAir;
  });
  EXPECT_EQ(h.state, OutputState::Degraded);
  EXPECT_NE(h.last_error.value_or("").find("VelkoLostSink: the device stopped playing"), std::string::npos)
      << h.last_error.value_or("");
  (*p)->stop();
}

}  // namespace local_device_test
