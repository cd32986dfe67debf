// The whole road through velko-cmd: a tone on deck A goes on air to the local icecast2,
// listeners get 128 kb/s stereo MP3 with the track's title, bad configuration answers
// errors without touching the broadcast, a stop takes the source away, and recordings
// of a studio killed outright still play.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <iterator>
#include <tuple>

#include <fmt/format.h>

#include "../common/velko_cmd.h"
#include "support/json_value.h"
#include "test_support.h"

using app_lib::support::Json;
using broadcast_test::run;
using broadcast_test::TempHome;
using namespace std::chrono_literals;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// velko-cmd over the test's home, its standard error left out of the test's output.
class Harness : public velko_test::VelkoCmd {
 public:
  explicit Harness(const TempHome& home) : VelkoCmd(home, {.stderr_log = "/dev/null"}) {}
  // A generous deadline: the first answer waits for the studio to start, which takes
  // far longer on a loaded machine or in a sanitizer build.
  Json call(const std::string& cmd, const Json& args = Json::object()) {
    return VelkoCmd::call(cmd, args, std::chrono::seconds(90));
  }
};

Json icecast_output(const std::string& id, std::uint16_t port, const std::string& mount) {
  return {{"id", id},
          {"output_type", "icecast"},
          {"label", "Local Icecast"},
          {"enabled", true},
          {"host", "127.0.0.1"},
          {"port", port},
          {"mount", mount},
          {"password", env("VELKO_TEST_ICECAST_SOURCE_PASSWORD")}};
}

Json config_with(std::vector<Json> outputs, const std::string& encoder = "mp3") {
  return {
      {"encoder",
       {{"encoder_type", encoder}, {"bitrate_kbps", 128}, {"quality", 3}, {"bits_per_sample", 16}, {"bit_depth", 16}}},
      {"outputs", outputs}};
}

std::string stats(const std::string& port) {
  return run({"curl", "-s", "-m", "3", "-u", "admin:" + env("VELKO_TEST_ICECAST_ADMIN_PASSWORD"),
              "http://127.0.0.1:" + port + "/admin/stats"})
      .out;
}

template <class F>
bool eventually(F f, std::chrono::milliseconds t) {
  return velko_test::wait_until(f, t, 100ms);
}

std::string output_state(Harness& h, const std::string& id) {
  auto st = h.call("get_broadcast_status");
  for (const auto& o : st["ok"]["outputs"])
    if (o["id"] == id) return o["state"].get<std::string>();
  return "absent";
}

}  // namespace

TEST(HarnessBroadcast, ToneGoesOnAirAndBadConfigurationLeavesItRunning) {
  if (env("VELKO_TEST_PULSE").empty() || env("VELKO_TEST_ICECAST_PORT").empty())
    GTEST_SKIP() << "needs the sound server and icecast2 of scripts/test";
  TempHome home;
  const std::string port_text = env("VELKO_TEST_ICECAST_PORT");
  const auto port = static_cast<std::uint16_t>(std::stoi(port_text));
  const auto tone = home / "Velko Test Tone.wav";
  ASSERT_EQ(run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", tone.string(), "synth", "30", "sine", "440", "vol",
                 "0.5"})
                .status,
            0);

  Harness h(home);
  // Refused before anything runs: unknown encoder, an SRT passphrase SRT cannot use.
  ASSERT_TRUE(h.call("configure_broadcast", {{"config", config_with({icecast_output("ice", port, "/cmd.mp3")}, "ogg")}})
                  .contains("ok"));
  EXPECT_EQ(h.call("start_broadcast")["err"], "unknown encoder type: ogg");
  Json srt = {{"id", "srt"}, {"output_type", "srt"}, {"label", "SRT"}, {"enabled", true}, {"srt_passphrase", "short"}};
  EXPECT_EQ(h.call("configure_broadcast", {{"config", config_with({srt})}})["err"],
            "Output 'SRT': the SRT passphrase must be 10 to 79 characters long (it has 5)");
  EXPECT_EQ(h.call("get_broadcast_config")["ok"]["encoder"]["encoder_type"], "ogg");  // nothing changed
  EXPECT_EQ(h.call("get_broadcast_status")["ok"]["running"], false);

  auto ice = icecast_output("ice", port, "/cmd.mp3");
  auto blank = icecast_output("blank", port, "/blank.mp3");
  blank["enabled"] = false;
  blank["host"] = "";
  auto zero = icecast_output("zero", port, "/zero.mp3");
  zero["enabled"] = false;
  zero["port"] = 0;
  ASSERT_TRUE(h.call("configure_broadcast", {{"config", config_with({ice, blank, zero})}}).contains("ok"));
  auto loaded = h.call("load_track", {{"deck", "A"}, {"path", tone.string()}, {"autoPlay", true}});
  ASSERT_TRUE(loaded.contains("ok")) << loaded.dump();
  ASSERT_TRUE(eventually(
      [&] {
        h.call("get_meter");
        for (const auto& e : h.events())
          if (e["event"] == "deck-state-changed" && e["payload"]["state"] == "playing") return true;
        return false;
      },
      10000ms));

  auto started = h.call("start_broadcast");
  ASSERT_TRUE(started.contains("ok")) << started.dump();
  EXPECT_EQ(h.call("start_broadcast")["err"], "Broadcast already running");
  ASSERT_TRUE(eventually([&] { return output_state(h, "ice") == "on_air"; }, 10000ms));

  auto info = run({"timeout", "15", "ffprobe", "-v", "error", "-show_entries",
                   "stream=codec_name,sample_rate,channels,bit_rate", "-of", "default=nw=1",
                   "http://127.0.0.1:" + port_text + "/cmd.mp3"})
                  .out;
  EXPECT_NE(info.find("codec_name=mp3"), std::string::npos) << info;
  EXPECT_NE(info.find("sample_rate=48000"), std::string::npos) << info;
  EXPECT_NE(info.find("channels=2"), std::string::npos) << info;
  EXPECT_NE(info.find("bit_rate=128000"), std::string::npos) << info;
  EXPECT_TRUE(eventually([&] { return stats(port_text).find("Velko Test Tone") != std::string::npos; }, 5000ms))
      << stats(port_text);

  // Bad configuration while on air: clear errors, and the broadcast carries on.
  EXPECT_EQ(h.call("start_broadcast_output", {{"outputId", "blank"}})["err"],
            "Output 'Local Icecast' has an empty host");
  EXPECT_EQ(h.call("start_broadcast_output", {{"outputId", "zero"}})["err"],
            "Invalid port 0 for output 'Local Icecast'");
  EXPECT_EQ(h.call("start_broadcast_output", {{"outputId", "nope"}})["err"],
            "Output 'nope' not found in broadcast configuration");
  auto bad = h.call("configure_broadcast", {{"config", {{"encoder", 5}, {"outputs", Json::array()}}}});
  ASSERT_TRUE(bad.contains("err"));
  EXPECT_NE(bad["err"].get<std::string>().find("config"), std::string::npos) << bad.dump();
  EXPECT_EQ(h.call("get_broadcast_config")["ok"]["outputs"].size(), 3u);
  EXPECT_EQ(h.call("start_broadcast_output", {{"outputId", "ice"}}).contains("ok"), true);  // already on air
  auto st = h.call("get_broadcast_status")["ok"];
  EXPECT_EQ(st["running"], true);
  EXPECT_EQ(st["enabled_output_count"], 1);
  EXPECT_EQ(st["output_count"], 3);
  EXPECT_EQ(output_state(h, "ice"), "on_air");

  EXPECT_TRUE(h.call("stop_broadcast").contains("ok"));
  EXPECT_EQ(h.call("get_broadcast_status")["ok"]["running"], false);
  EXPECT_TRUE(eventually([&] { return stats(port_text).find("/cmd.mp3") == std::string::npos; }, 5000ms));
  EXPECT_TRUE(h.call("stop_broadcast").contains("ok"));  // nothing running: still fine
}

TEST(HarnessBroadcast, ConfigurationProfilesAndStatusWithoutAServer) {
  if (env("VELKO_TEST_PULSE").empty()) GTEST_SKIP() << "needs the sound server of scripts/test";
  TempHome home;
  Harness h(home);
  auto def = h.call("get_broadcast_config");
  EXPECT_EQ(
      def["ok"].dump(),
      R"({"encoder":{"encoder_type":"mp3","bitrate_kbps":128,"quality":3,"bits_per_sample":16,"bit_depth":16},"outputs":[],"webhook_url":null})");
  EXPECT_EQ(
      h.call("start_broadcast")["err"],
      "No broadcast outputs are enabled. Please configure and enable at least one broadcast output in Broadcast Settings.");
  Json missing = config_with({{{"id", "a"}, {"output_type", "icecast"}, {"label", "A"}}});
  auto r = h.call("configure_broadcast", {{"config", missing}});
  ASSERT_TRUE(r.contains("err"));
  EXPECT_NE(r["err"].get<std::string>().find("missing field `enabled`"), std::string::npos) << r.dump();
  Json three = config_with({{{"id", "a"}, {"output_type", "icecast"}, {"label", "A"}, {"enabled", false}},
                            {{"id", "b"}, {"output_type", "file"}, {"label", "B"}, {"enabled", false}},
                            {{"id", "c"}, {"output_type", "hls"}, {"label", "C"}, {"enabled", true}}});
  ASSERT_TRUE(h.call("configure_broadcast", {{"config", three}}).contains("ok"));
  auto st = h.call("get_broadcast_status")["ok"];
  EXPECT_EQ(st["running"], false);
  ASSERT_EQ(st["outputs"].size(), 3u);
  EXPECT_EQ(st["outputs"][1]["id"], "b");
  EXPECT_EQ(st["outputs"][2]["state"], "stopped");
  EXPECT_EQ(st["enabled_output_count"], 0);
  EXPECT_EQ(h.call("start_broadcast_output", {{"outputId", "zz"}})["err"],
            "Output 'zz' not found in broadcast configuration");
  // A file recorder started by itself records although the stored record has it disabled.
  Json file = {{"id", "f"},
               {"output_type", "file"},
               {"label", "F"},
               {"enabled", false},
               {"output_dir", (home / "rec").string()},
               {"file_path", "show.mp3"}};
  ASSERT_TRUE(h.call("configure_broadcast", {{"config", config_with({file})}}).contains("ok"));
  ASSERT_TRUE(h.call("start_broadcast_output", {{"outputId", "f"}}).contains("ok"));
  EXPECT_EQ(h.call("get_broadcast_status")["ok"]["running"], true);
  EXPECT_TRUE(eventually([&] { return output_state(h, "f") == "on_air"; }, 5000ms));
  ASSERT_TRUE(h.call("stop_broadcast_output", {{"outputId", "f"}}).contains("ok"));
  EXPECT_EQ(h.call("get_broadcast_status")["ok"]["running"], false);
  EXPECT_TRUE(std::filesystem::exists(home / "rec/show.mp3"));
  // Profiles need the database; without one they answer null, false and [].
  auto saved = h.call("save_broadcast_profile", {{"name", "Morning"}})["ok"];
  if (saved.is_string()) {
    EXPECT_EQ(h.call("load_broadcast_profile", {{"id", saved}})["ok"], true);
    EXPECT_EQ(h.call("list_broadcast_profiles")["ok"].size(), 1u);
  } else {
    EXPECT_TRUE(saved.is_null());
    EXPECT_EQ(h.call("list_broadcast_profiles")["ok"], Json::array());
  }
  EXPECT_EQ(h.call("load_broadcast_profile", {{"id", "unknown"}})["ok"], false);
  EXPECT_EQ(h.call("delete_broadcast_profile", {{"id", "unknown"}})["ok"], false);
  ASSERT_TRUE(h.call("broadcast_update_now_playing", {{"title", "Manual"}, {"artist", "Host"}}).contains("ok"));
  bool seen = false;
  for (int i = 0; i < 20 && !seen; ++i) {
    for (const auto& e : h.events())
      if (e["event"] == "broadcast-now-playing") {
        seen = true;
        EXPECT_EQ(e["payload"]["deck"], "MANUAL");
        EXPECT_EQ(e["payload"]["durationSecs"], 0.0);
        EXPECT_TRUE(e["payload"]["trackPath"].is_null());
        EXPECT_GT(e["payload"]["timestampMs"].get<std::uint64_t>(), 1700000000000u);
      }
    if (!seen) h.call("get_broadcast_status");
  }
  EXPECT_TRUE(seen);
}

TEST(HarnessBroadcast, ConfigurationAndProfilesSurviveARestart) {
  if (env("VELKO_TEST_PULSE").empty()) GTEST_SKIP() << "needs the sound server of scripts/test";
  TempHome home;
  Json first = config_with({{{"id", "a"}, {"output_type", "icecast"}, {"label", "Morning"}, {"enabled", true}}});
  Json second = config_with({{{"id", "b"}, {"output_type", "file"}, {"label", "Evening"}, {"enabled", false}}});
  std::string morning;
  {
    Harness h(home);
    ASSERT_TRUE(h.call("configure_broadcast", {{"config", first}}).contains("ok"));
    auto id = h.call("save_broadcast_profile", {{"name", "Morning"}})["ok"];
    ASSERT_TRUE(id.is_string()) << id.dump();
    morning = id.get<std::string>();
    auto again = h.call("save_broadcast_profile", {{"name", "Morning"}})["ok"];
    EXPECT_NE(again, id);
    ASSERT_TRUE(h.call("configure_broadcast", {{"config", second}}).contains("ok"));
    EXPECT_EQ(h.call("list_broadcast_profiles")["ok"].size(), 2u);
    EXPECT_EQ(h.call("delete_broadcast_profile", {{"id", again}})["ok"], true);
  }
  Harness h(home);
  auto restored = h.call("get_broadcast_config")["ok"];
  EXPECT_EQ(restored["outputs"][0]["label"], "Evening") << restored.dump();
  EXPECT_EQ(h.call("load_broadcast_profile", {{"id", morning}})["ok"], true);
  EXPECT_EQ(h.call("get_broadcast_config")["ok"]["outputs"][0]["label"], "Morning");
  auto list = h.call("list_broadcast_profiles")["ok"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].dump().find("\"isActive\":true") != std::string::npos, true) << list.dump();
}

TEST(HarnessBroadcast, DefaultFoldersFollowTheMusicFolder) {
  if (env("VELKO_TEST_PULSE").empty()) GTEST_SKIP() << "needs the sound server of scripts/test";
  TempHome home;
  std::ofstream(home.config() / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n";
  Harness h(home);
  auto s = h.call("get_settings")["ok"];
  EXPECT_EQ(s["programRecordingDir"], (home.home() / "Tunes/Velko/Recordings").string()) << s.dump();
  EXPECT_EQ(s["complianceLoggerDir"], (home.home() / "Tunes/Velko/Compliance").string());
  EXPECT_TRUE(std::filesystem::is_directory(home.home() / "Tunes/Velko/Recordings"));
}

namespace {
std::uint32_t le32_at(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}
std::string read_all(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
// True once the process is dead (a zombie not yet reaped, or gone): it writes nothing more.
bool dead(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}
}  // namespace

// A studio killed outright (kill -9) while recording leaves WAV and FLAC files that
// play up to their last second: the headers followed the recording as it ran.
TEST(HarnessBroadcast, RecordingsSurviveAKillNineToTheirLastSecond) {
  if (env("VELKO_TEST_PULSE").empty()) GTEST_SKIP() << "needs the sound server of scripts/test";
  TempHome home;
  const auto rec = home / "rec";
  auto recorder = [&](const std::string& id, const std::string& type, const std::string& file, int bits) {
    Json o = {{"id", id},        {"output_type", type},        {"label", id},
              {"enabled", true}, {"output_dir", rec.string()}, {"file_path", file}};
    if (bits) o["wav_bit_depth"] = bits;
    return o;
  };
  Harness h(home);
  auto cfg =
      config_with({recorder("w16", "wav_recorder", "take16.wav", 16), recorder("w32", "wav_recorder", "take32.wav", 32),
                   recorder("fl", "flac_recorder", "take.flac", 0)});
  ASSERT_TRUE(h.call("configure_broadcast", {{"config", cfg}}).contains("ok"));
  auto started = h.call("start_broadcast");
  ASSERT_TRUE(started.contains("ok")) << started.dump();
  // Two seconds in, as the 16-bit file's own header tells.
  std::uint32_t rate = 0;
  ASSERT_TRUE(eventually(
      [&] {
        auto b = read_all(rec / "take16.wav");
        if (b.size() < 44) return false;
        rate = le32_at(b, 24);
        return rate > 0 && le32_at(b, 40) >= 2ull * rate * 4;
      },
      20000ms));
  ASSERT_EQ(::kill(h.pid(), SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return dead(h.pid()); }, 10000ms));

  std::uint64_t wav_frames = 0;
  for (auto [name, header, width] : {std::tuple{"take16.wav", 44u, 4u}, std::tuple{"take32.wav", 80u, 8u}}) {
    SCOPED_TRACE(name);
    auto b = read_all(rec / name);
    ASSERT_GE(b.size(), header);
    const std::uint64_t on_disk = b.size() - header;
    const std::uint64_t stated = le32_at(b, header - 4);
    EXPECT_LE(stated, on_disk);
    EXPECT_LE(on_disk - stated, std::uint64_t{rate} * width) << "more than a second is not in the header";
    EXPECT_EQ(le32_at(b, 4), header - 8 + stated);
    auto probed =
        run({"ffprobe", "-v", "error", "-show_entries", "stream=duration_ts", "-of", "csv=p=0", (rec / name).string()});
    EXPECT_EQ(probed.out, std::to_string(stated / width) + "\n");
    EXPECT_EQ(run({"ffmpeg", "-v", "error", "-xerror", "-i", (rec / name).string(), "-f", "null", "-"}).status, 0);
    wav_frames = std::max(wav_frames, on_disk / width);
  }
  const auto flac = (rec / "take.flac").string();
  EXPECT_EQ(run({"flac", "-s", "-t", flac}).status, 0);
  auto decoded =
      run({"ffprobe", "-v", "error", "-count_packets", "-show_entries", "packet=duration", "-of", "csv=p=0", flac});
  std::uint64_t flac_frames = 0;
  for (std::size_t at = 0, nl; (nl = decoded.out.find('\n', at)) != std::string::npos; at = nl + 1)
    flac_frames += std::stoull(decoded.out.substr(at, nl - at));
  EXPECT_GE(flac_frames + rate, wav_frames) << "the FLAC file ends more than a second before the WAV file";
  EXPECT_GE(flac_frames, 2ull * rate - 4096);
}

TEST(HarnessBroadcast, OpusToHlsSrtRtpAndTheSecondSinkThroughCommands) {
  if (env("VELKO_TEST_PULSE").empty()) GTEST_SKIP() << "needs the sound server of scripts/test";
  TempHome home;
  Harness h(home);
  broadcast_test::UdpReceiver rtp_rx;
  const auto srt_port = broadcast_test::free_port(SOCK_DGRAM);
  const auto hls_dir = home / "hls";
  Json hls = {{"id", "hls"},       {"output_type", "hls"},           {"label", "Web"},
              {"enabled", true},   {"output_dir", hls_dir.string()}, {"segment_secs", 1},
              {"max_segments", 3}, {"file_extension", "opus"}};
  Json srt = {{"id", "srt"},     {"output_type", "srt"}, {"label", "Remote"},
              {"enabled", true}, {"srt_port", srt_port}, {"srt_passphrase", "a long enough secret"}};
  Json rtp = {{"id", "rtp"},     {"output_type", "rtp"},      {"label", "Link"},
              {"enabled", true}, {"rtp_port", rtp_rx.port()}, {"rtp_payload_type", 111}};
  Json dev = {{"id", "dev"},
              {"output_type", "local_device"},
              {"label", "Card B"},
              {"enabled", true},
              {"device_name", "VelkoSinkB"}};
  ASSERT_TRUE(h.call("configure_broadcast", {{"config", config_with({hls, srt, rtp, dev}, "opus")}}).contains("ok"));
  auto started = h.call("start_broadcast");
  ASSERT_TRUE(started.contains("ok")) << started.dump();
  for (const char* id : {"hls", "srt", "rtp", "dev"})
    EXPECT_TRUE(eventually([&] { return output_state(h, id) == "on_air"; }, 10000ms))
        << id << ": " << h.call("get_broadcast_status").dump();
  // The studio's silence still makes a stream: segments appear, RTP datagrams arrive.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(hls_dir / "playlist.m3u8"); }, 20000ms));
  auto datagrams = rtp_rx.drain(std::chrono::milliseconds(2000), 20);
  ASSERT_FALSE(datagrams.empty());
  EXPECT_EQ(datagrams[0][1] & 0x7F, 111);
  auto st = h.call("get_broadcast_status")["ok"];
  EXPECT_EQ(st["encoder_type"], "opus");
  EXPECT_EQ(st["enabled_output_count"], 4);
  // The passphrase never shows in what the status tells.
  EXPECT_EQ(st.dump().find("a long enough secret"), std::string::npos);

  // A forced restart of the HLS output keeps its media sequence rising.
  auto sequence = [&] {
    std::ifstream f(hls_dir / "playlist.m3u8");
    std::string text((std::istreambuf_iterator<char>(f)), {});
    auto at = text.find("#EXT-X-MEDIA-SEQUENCE:");
    return at == std::string::npos ? -1 : std::stoi(text.substr(at + 22));
  };
  ASSERT_TRUE(eventually([&] { return sequence() >= 1; }, 20000ms));
  EXPECT_TRUE(h.call("stop_broadcast_output", {{"outputId", "hls"}}).contains("ok"));
  const int before = sequence();
  ASSERT_TRUE(h.call("start_broadcast_output", {{"outputId", "hls"}}).contains("ok"));
  EXPECT_TRUE(eventually([&] { return sequence() > before; }, 20000ms)) << before;

  EXPECT_TRUE(h.call("stop_broadcast").contains("ok"));
  std::ifstream f(hls_dir / "playlist.m3u8");
  std::string text((std::istreambuf_iterator<char>(f)), {});
  EXPECT_TRUE(text.ends_with("#EXT-X-ENDLIST\n")) << text;
}

// A configuration that cannot work is refused: settings no output could use when the
// configuration is given, an output whose codec is not the broadcast's when it starts.
TEST(HarnessBroadcast, SettingsThatCannotWorkAreRefusedNamingOutputAndField) {
  if (env("VELKO_TEST_PULSE").empty()) GTEST_SKIP() << "needs the sound server of scripts/test";
  TempHome home;
  Harness h(home);
  auto with = [](Json o, std::initializer_list<std::pair<const char*, Json>> fields) {
    for (const auto& [k, v] : fields) o[k] = v;
    return o;
  };
  const Json srt = {{"id", "srt"}, {"output_type", "srt"}, {"label", "Remote"}, {"enabled", false}};
  const Json hls = {{"id", "hls"},
                    {"output_type", "hls"},
                    {"label", "Web"},
                    {"enabled", false},
                    {"output_dir", (home / "hls").string()}};
  const Json wav = {{"id", "wav"},
                    {"output_type", "wav_recorder"},
                    {"label", "Archive"},
                    {"enabled", false},
                    {"output_dir", (home / "rec").string()}};
  const Json ice = {{"id", "ice"}, {"output_type", "icecast"}, {"label", "Main"}, {"enabled", false}};
  const Json shout = {{"id", "sc"}, {"output_type", "shoutcast"}, {"label", "Backup"}, {"enabled", false}};
  struct {
    Json output;
    std::string encoder;
    std::string error;
  } refused[] = {
      {with(srt, {{"srt_port", 0}}), "mp3", "Output 'Remote': srt_port must be 1 to 65535, not 0"},
      {with(hls, {{"segment_secs", 0}}), "mp3", "Output 'Web': segment_secs must be at least 1, not 0"},
      {with(hls, {{"file_extension", "aac"}}), "mp3",
       "Output 'Web': file_extension 'aac' does not fit a mp3 stream (use mp3)"},
      {hls, "opus", "Output 'Web': file_extension 'mp3' does not fit a opus stream (use opus)"},
      {with(hls, {{"codec", "opus"}, {"file_extension", "mp3"}}), "mp3",
       "Output 'Web': file_extension 'mp3' does not fit a opus stream (use opus)"},
      {with(wav, {{"wav_bit_depth", 0}}), "mp3", "Output 'Archive': wav_bit_depth must be 16, 24 or 32, not 0"},
      {with(wav, {{"wav_bit_depth", 8}}), "mp3", "Output 'Archive': wav_bit_depth must be 16, 24 or 32, not 8"},
      {with(wav, {{"wav_bit_depth", 12}}), "mp3", "Output 'Archive': wav_bit_depth must be 16, 24 or 32, not 12"},
      {with(wav, {{"wav_bit_depth", 64}}), "mp3", "Output 'Archive': wav_bit_depth must be 16, 24 or 32, not 64"},
      {with(ice, {{"mount", ""}}), "mp3", "Output 'Main': the mount must not be empty"},
      {with(ice, {{"mount", "  "}}), "mp3", "Output 'Main': the mount must not be empty"},
      {with(shout, {{"mount", ""}}), "mp3", "Output 'Backup': the mount must not be empty"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.output.dump());
    EXPECT_EQ(h.call("configure_broadcast", {{"config", config_with({c.output}, c.encoder)}})["err"], c.error);
    EXPECT_EQ(h.call("get_broadcast_config")["ok"]["outputs"], Json::array()) << "the refused record is not kept";
  }
  // What does fit is taken: an Opus extension for an Opus stream, 24-bit WAV.
  for (const auto& fits :
       {with(hls, {{"codec", "opus"}, {"file_extension", "ogg"}}), with(wav, {{"wav_bit_depth", 24}}),
        with(hls, {{"file_extension", "MP3"}, {"segment_secs", 1}})})
    EXPECT_TRUE(h.call("configure_broadcast", {{"config", config_with({fits})}}).contains("ok")) << fits.dump();

  // An Icecast Opus output in an MP3 broadcast (its first encoded output decides the
  // encoder) would be fed MP3 under an Ogg content type: the start is refused, naming
  // the output and both codecs, and nothing runs.
  auto mp3 = with(
      ice,
      {{"id", "ice2"}, {"label", "Relay"}, {"enabled", true}, {"codec", "mp3"}, {"host", "127.0.0.1"}, {"port", 9}});
  auto opus = with(ice, {{"enabled", true}, {"codec", "opus"}, {"host", "127.0.0.1"}, {"port", 9}});
  ASSERT_TRUE(h.call("configure_broadcast", {{"config", config_with({mp3, opus}, "mp3")}}).contains("ok"));
  EXPECT_EQ(h.call("start_broadcast")["err"], "Output 'Main' is set to opus, but the broadcast encodes mp3");
  EXPECT_EQ(h.call("get_broadcast_status")["ok"]["running"], false);
  // Started by itself an output decides the encoder, so it runs; one of the other codec
  // cannot join it.
  ASSERT_TRUE(h.call("start_broadcast_output", {{"outputId", "ice"}}).contains("ok"));
  EXPECT_EQ(h.call("start_broadcast_output", {{"outputId", "ice2"}})["err"],
            "Output 'Relay' is set to mp3, but the broadcast encodes opus");
  EXPECT_TRUE(h.call("stop_broadcast").contains("ok"));
}
