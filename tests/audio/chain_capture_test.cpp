// The master chain on the real sound server, through velko-cmd: a file plays on deck
// A into a null sink of the test's own, the chain is set up by commands, and the
// sink's monitor is recorded and measured.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "../common/pulse_support.h"
#include "../common/run_tool.h"
#include "../common/velko_cmd.h"

namespace fs = std::filesystem;
using velko_test::Json;

namespace {

// Interleaved stereo float samples recorded from the sink while `file` plays through
// the master chain that `commands` build, from the first sound on plus `skip_secs`.
std::vector<float> capture_through_chain(const std::string& tag, const std::vector<std::string>& sox_synth,
                                         const std::vector<std::pair<std::string, Json>>& commands, double skip_secs,
                                         std::string& log) {
  velko_test::OwnSink sink(tag);
  EXPECT_TRUE(sink.ok());
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-chain-capture");
  const fs::path file = home / "source.wav";
  std::vector<std::string> sox = {"sox", "-n", "-r",    "48000",       "-c",    "2", "-b",
                                  "32",  "-e", "float", file.string(), "synth", "8"};
  sox.insert(sox.end(), sox_synth.begin(), sox_synth.end());
  EXPECT_EQ(velko_test::run_tool(sox, {.quiet = true}).status, 0);

  std::vector<float> s;
  {
    velko_test::VelkoCmd cmd(home);
    auto expect_ok = [&](const std::string& name, const Json& args) {
      Json answer = cmd.call(name, args);
      EXPECT_TRUE(answer.contains("ok")) << name << " " << answer.dump();
    };
    expect_ok("select_output_device", {{"deviceId", sink.description()}});
    expect_ok("set_mon_enabled", {{"enabled", true}});
    expect_ok("set_crossfader", {{"position", 0.0}, {"curve", 1}});
    for (const auto& [name, args] : commands) expect_ok(name, args);
    expect_ok("load_track", {{"deck", "A"}, {"path", file.string()}, {"autoPlay", true}});
    cmd.wait_event("deck-state-changed", [](const Json& p) { return p["state"] == "playing"; });
    auto raw = velko_test::run_tool({"timeout", "3.6", "parec", "--latency-msec=20", "-d", sink.monitor(),
                                     "--format=float32le", "--rate=48000", "--channels=2", "--raw"});
    s.resize(raw.out.size() / sizeof(float));
    std::memcpy(s.data(), raw.out.data(), s.size() * sizeof(float));
    cmd.quit();
    for (const auto& text : cmd.texts()) log += text + "\n";
  }
  // An idle null sink may hold a new stream back for a while: measure from the first sound.
  std::size_t first = 0;
  while (first + 1 < s.size() && std::abs(s[first]) < 1e-3f) ++first;
  first = (first / 2 + static_cast<std::size_t>(skip_secs * 48000)) * 2;
  if (first >= s.size()) return {};
  return std::vector<float>(s.begin() + static_cast<std::ptrdiff_t>(first), s.end());
}

// Power per bin of the left channel in [lo, hi] Hz, averaged over Hann-windowed 4096-point spectra.
double band_power(const std::vector<float>& stereo, double lo, double hi) {
  constexpr std::size_t n = 4096;
  const std::size_t frames = stereo.size() / 2;
  double total = 0;
  std::size_t bins = 0;
  for (std::size_t start = 0; start + n <= frames; start += n / 2) {
    std::vector<std::complex<double>> x(n);
    for (std::size_t i = 0; i < n; ++i)
      x[i] = stereo[2 * (start + i)] * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / (n - 1)));
    // Iterative radix-2 transform.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
      std::size_t bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
      const std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
      for (std::size_t i = 0; i < n; i += len) {
        std::complex<double> wk = 1;
        for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
          auto u = x[i + k], v = x[i + k + len / 2] * wk;
          x[i + k] = u + v;
          x[i + k + len / 2] = u - v;
        }
      }
    }
    for (std::size_t b = 0; b < n / 2; ++b) {
      const double f = static_cast<double>(b) * 48000.0 / n;
      if (f >= lo && f <= hi) total += std::norm(x[b]), ++bins;
    }
  }
  return bins ? total / static_cast<double>(bins) : 0;
}

}  // namespace

TEST(MasterChainOnTheSoundServer, ALimiterHoldsItsCeilingAndAHighPassCutsTheLows) {
  VELKO_REQUIRE_PULSE();
  std::string limit_log, filter_log;
  // Both runs at once, each on its own sink.
  auto limited = std::async(std::launch::async, [&] {
    return capture_through_chain("Limit", {"sine", "1000", "vol", "-0.1dB"},
                                 {{"add_dsp_processor", {{"id", "limiter"}}},
                                  {"dsp_set_param", {{"index", 0}, {"key", "ceiling"}, {"value", -3}}}},
                                 0.05, limit_log);
  });
  auto filtered = std::async(std::launch::async, [&] {
    return capture_through_chain("HighPass", {"whitenoise", "vol", "0.25"},
                                 {{"add_dsp_processor", {{"id", "highpass"}}},
                                  {"dsp_set_param", {{"index", 0}, {"key", "freq"}, {"value", 1000}}}},
                                 0.2, filter_log);
  });

  const auto tone = limited.get();
  ASSERT_GT(tone.size(), 2u * 48000) << limit_log;
  float peak = 0;
  for (float v : tone) peak = std::max(peak, std::abs(v));
  const double peak_db = 20 * std::log10(peak);
  EXPECT_LE(peak_db, -2.95) << limit_log;
  EXPECT_GT(peak_db, -4.0) << "the tone should still be there";

  const auto noise = filtered.get();
  ASSERT_GT(noise.size(), 2u * 48000) << filter_log;
  const double low = band_power(noise, 240, 260), high = band_power(noise, 3900, 4100);
  ASSERT_GT(high, 0);
  // A second-order high-pass at 1 kHz: two octaves down is about 24 dB under the top.
  EXPECT_NEAR(10 * std::log10(low / high), -24.0, 3.0) << filter_log;
}
