// The whole road through velko-cmd: a generated tone on deck A, captured from
// the monitor of a null sink of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <vector>

#include <fmt/format.h>

#include "../common/pulse_support.h"

namespace fs = std::filesystem;

namespace {

struct Capture {
  double rms_left = 0, rms_right = 0;
  std::size_t frames = 0;     // captured in all
  std::size_t measured = 0;   // frames the RMS is taken over
  std::string harness_output;
};

// An idle null sink may keep a new stream waiting up to two seconds, so the
// level is measured from the first sound on (past the 10 ms gain ramp).
void measure(Capture& c, const std::vector<float>& s) {
  c.frames = s.size() / 2;
  std::size_t first = 0;
  while (first < c.frames && std::abs(s[2 * first]) < 1e-3f && std::abs(s[2 * first + 1]) < 1e-3f) ++first;
  if (first == c.frames) first = 0;  // all silent: measure everything
  else first += 2400;
  double l = 0, r = 0;
  for (std::size_t i = first; i < c.frames; ++i, ++c.measured)
    l += double(s[2 * i]) * s[2 * i], r += double(s[2 * i + 1]) * s[2 * i + 1];
  if (c.measured) c.rms_left = std::sqrt(l / c.measured), c.rms_right = std::sqrt(r / c.measured);
}

fs::path make_temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "velko-engine-XXXXXX").string();
  return fs::path(mkdtemp(tmpl.data()));
}

// A 1 kHz stereo sine at half scale, 8 s long, made by sox.
fs::path tone_file(const fs::path& dir) {
  fs::path f = dir / "tone.wav";
  std::string cmd = "sox -n -r 44100 -c 2 -b 16 " + f.string() + " synth 8 sine 1000 vol 0.5 2>/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return f;
}

Capture play_and_capture(const std::string& tag, double crossfader, int curve, bool monitor) {
  velko_test::OwnSink sink(tag);
  EXPECT_TRUE(sink.ok());
  fs::path dir = make_temp_dir();
  fs::path tone = tone_file(dir);
  fs::path raw = dir / "capture.raw", out = dir / "harness.txt";
  std::string script = fmt::format(
      "export HOME={0} XDG_DATA_HOME={0}/data XDG_CONFIG_HOME={0}/config; "
      "( printf '%s\\n' "
      "'{{\"id\":1,\"cmd\":\"select_output_device\",\"args\":{{\"deviceId\":\"{1}\"}}}}' "
      "'{{\"id\":2,\"cmd\":\"set_mon_enabled\",\"args\":{{\"enabled\":{2}}}}}' "
      "'{{\"id\":3,\"cmd\":\"set_crossfader\",\"args\":{{\"position\":{3},\"curve\":{4}}}}}' "
      "'{{\"id\":4,\"cmd\":\"load_track\",\"args\":{{\"deck\":\"A\",\"path\":\"{5}\",\"autoPlay\":true}}}}'; "
      "sleep 4.2; echo quit ) | {6} > {7} & "
      "sleep 0.3; timeout 3.6 parec --latency-msec=20 -d {8} --format=float32le --rate=48000 --channels=2 --raw > {9}; wait",
      dir.string(), sink.description(), monitor ? "true" : "false", crossfader, curve, tone.string(), VELKO_CMD_PATH,
      out.string(), sink.monitor(), raw.string());
  fs::path script_file = dir / "run.sh";
  std::ofstream(script_file) << script << "\n";
  std::system(("bash " + script_file.string()).c_str());
  Capture c;
  std::ifstream h(out);
  c.harness_output.assign(std::istreambuf_iterator<char>(h), {});
  std::ifstream bin(raw, std::ios::binary | std::ios::ate);
  std::size_t bytes = static_cast<std::size_t>(bin.tellg());
  bin.seekg(0);
  std::vector<float> s(bytes / sizeof(float));
  bin.read(reinterpret_cast<char*>(s.data()), static_cast<std::streamsize>(s.size() * sizeof(float)));
  measure(c, s);
  fs::remove_all(dir);
  return c;
}

}  // namespace

TEST(PlayThroughHarness, ToneReachesTheSinkAtTheCrossfaderLevel) {
  VELKO_REQUIRE_PULSE();
  const double tone_rms = 0.5 / std::sqrt(2.0);
  struct Case {
    const char* tag;
    double crossfader;
    int curve;
    bool monitor;
    double rms;
  } cases[] = {
      {"Left", 0.0, 1, true, tone_rms},
      {"Equal", 0.5, 1, true, tone_rms * std::cos(M_PI / 4)},
      {"Linear", 0.5, 0, true, tone_rms * 0.5},
      {"Far", 1.0, 1, true, 0.0},
      {"Off", 0.0, 1, false, 0.0},
  };
  std::vector<std::future<Capture>> runs;
  for (const auto& c : cases)
    runs.push_back(std::async(std::launch::async, play_and_capture, c.tag, c.crossfader, c.curve, c.monitor));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    Capture got = runs[i].get();
    const auto& c = cases[i];
    ASSERT_GT(got.frames, 48000u) << c.tag << got.harness_output;
    ASSERT_GT(got.measured, 24000u) << c.tag;
    EXPECT_NEAR(got.rms_left, c.rms, 0.01) << c.tag << got.harness_output;
    EXPECT_NEAR(got.rms_right, c.rms, 0.01) << c.tag;
    auto loading = got.harness_output.find("\"state\":\"loading\"");
    auto playing = got.harness_output.find("\"state\":\"playing\"");
    EXPECT_NE(loading, std::string::npos) << c.tag << got.harness_output;
    EXPECT_NE(playing, std::string::npos) << c.tag << got.harness_output;
    EXPECT_LT(loading, playing) << c.tag;
  }
}
