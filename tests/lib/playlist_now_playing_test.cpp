// What a playlist's advance announces, through velko-cmd and the real sound server: a
// webhook receiver that holds its request for 10 s holds up neither the deck events nor
// the next track's announcement, and the title a listener's player shows (icecast2's
// status page) follows the playlist.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "../common/http_receiver.h"
#include "../common/pulse_support.h"
#include "../common/velko_cmd.h"
#include "../common/wait.h"

// Its own namespace: in a unity batch its helpers never meet another file's.
namespace playlist_now_playing_test {

namespace {

namespace fs = std::filesystem;
using velko_test::Json;
using namespace std::chrono_literals;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

fs::path tone(const fs::path& f, const char* freq) {
  EXPECT_EQ(velko_test::run_tool(
                {"sox", "-n", "-r", "44100", "-c", "2", f.string(), "synth", "4", "sine", freq, "vol", "0.5"},
                {.quiet = true})
                .status,
            0);
  return f;
}

Json entry(const fs::path& f) {
  return {{"path", f.string()}, {"title", f.stem().string()}, {"durationSecs", 4.0}, {"softScore", 0}};
}

bool is_event(const Json& line, const char* name) {
  return line.is_object() && line.value("event", "") == name;
}

// velko-cmd on its own sink with deck A holding a playlist of two 4 s tones, "a440" and
// "b660", paused at the first.
struct TwoTonesOnDeckA {
  velko_test::OwnSink sink;
  velko_test::TempHome home;
  velko_test::VelkoCmd cmd;

  explicit TwoTonesOnDeckA(const char* tag)
      : sink(tag), home(velko_test::TempHome::Env::Keep, "velko-now-playing"), cmd(home, {.stderr_log = "/dev/null"}) {}

  void load(const Json& settings_patch = Json::object()) {
    ASSERT_TRUE(sink.ok());
    const fs::path a = tone(home / "a440.flac", "440"), b = tone(home / "b660.flac", "660");
    cmd.call("select_output_device", {{"deviceId", sink.description()}});
    cmd.call("set_mon_enabled", {{"enabled", true}});
    cmd.call("set_crossfader", {{"position", 0.0}, {"curve", 1}});
    Json settings = cmd.call("get_settings")["ok"];
    settings.update(settings_patch);
    ASSERT_TRUE(cmd.call("save_settings", {{"s", settings}}).contains("ok"));
    const std::string id =
        cmd.call("create_playlist", {{"name", "Tones"}, {"description", ""}, {"scope", "local"}})["ok"]["id"];
    ASSERT_EQ(cmd.call("add_tracks_to_playlist", {{"id", id}, {"entries", {entry(a), entry(b)}}})["ok"], true);
    cmd.call("load_playlist_to_deck", {{"deck", "A"}, {"playlistId", id}, {"startIndex", 0}});
    ASSERT_TRUE(cmd.wait_event("deck-state-changed", [](const Json& p) { return p["state"] == "paused"; }));
  }
  // The index of the first line from `from` on that is the announcement of `title`.
  std::optional<std::size_t> announcement(const std::string& title, std::size_t from) {
    return cmd.wait_for(
        [&](std::size_t i) {
          const Json& l = cmd.lines()[i];
          return is_event(l, "broadcast-now-playing") && l["payload"]["title"] == title;
        },
        from, 60s);
  }
};

TEST(PlaylistNowPlaying, ASlowWebhookHoldsUpNeitherTheDeckEventsNorTheNextAnnouncement) {
  VELKO_REQUIRE_PULSE();
  TwoTonesOnDeckA studio("SlowHook");
  velko_test::HttpReceiver hook(studio.home / "hook", {.status = 200, .delay_secs = 10});
  ASSERT_TRUE(hook.ok());
  ASSERT_NO_FATAL_FAILURE(studio.load({{"nowPlayingWebhookUrl", hook.url("/np")}}));
  auto& cmd = studio.cmd;
  cmd.call("play_deck", {{"deck", "A"}});

  // The first track's post arrives, and the receiver sits on it. Output is read all the
  // while: a full pipe would hold up the studio's event writers and fake a stall.
  ASSERT_TRUE(velko_test::wait_until([&] {
    cmd.drain_for(20ms);
    return !hook.posts().empty();
  }));
  const std::size_t held_from = cmd.lines().size();
  ASSERT_EQ(hook.answered(), 0u);

  // Until the first track ends about 4 s later, the deck is reported on every tick
  // (about 30 a second) and the second track is announced as it starts: a studio that
  // waited for the receiver would report nothing here and announce late.
  auto next = studio.announcement("b660", held_from);
  ASSERT_TRUE(next) << "no announcement of the second track";
  EXPECT_EQ(hook.answered(), 0u) << "the receiver has let go: the check proves nothing";
  std::size_t reported = 0;
  for (std::size_t i = held_from; i < *next; ++i) {
    const Json& l = cmd.lines()[i];
    reported += is_event(l, "deck-state-changed") && l["payload"]["deck"] == "A" && l["payload"]["state"] == "playing";
  }
  EXPECT_GE(reported, 30u) << "deck events while the webhook receiver held the first post";

  // Once the held post is given up, the announcement waiting behind it goes out.
  ASSERT_TRUE(velko_test::wait_until([&] {
    cmd.drain_for(20ms);
    return hook.posts().size() >= 2;
  }));
  auto posts = hook.posts();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(Json::parse(posts[0].substr(posts[0].find('\t') + 1))["title"], "a440");
  EXPECT_EQ(Json::parse(posts[1].substr(posts[1].find('\t') + 1))["title"], "b660");
  EXPECT_TRUE(cmd.quit());
}

constexpr const char* kNotListed = "(not listed)";

// The song icecast2 lists for `mount` on its public status page, as JSON text ("null"
// without one), or kNotListed.
std::string listed_title(const std::string& port, const std::string& mount) {
  auto page = velko_test::run_tool({"curl", "-fs", "-m", "3", "http://127.0.0.1:" + port + "/status-json.xsl"},
                                   {.quiet = true});
  Json status = Json::parse(page.out, nullptr, false);
  if (!status.is_object() || !status.contains("icestats")) return kNotListed;
  Json sources = status["icestats"].value("source", Json());
  if (sources.is_object()) sources = Json::array({sources});
  if (!sources.is_array()) return kNotListed;
  for (const auto& s : sources) {
    const std::string listen = s.value("listenurl", "");
    if (listen.size() >= mount.size() && listen.compare(listen.size() - mount.size(), mount.size(), mount) == 0)
      return s.value("title", Json()).dump();
  }
  return kNotListed;
}

TEST(PlaylistNowPlaying, IcecastListsEachTrackOfThePlaylistAsItAirs) {
  VELKO_REQUIRE_PULSE();
  const std::string port = env("VELKO_TEST_ICECAST_PORT");
  if (port.empty()) GTEST_SKIP() << "no icecast2 peer (run through scripts/test)";
  TwoTonesOnDeckA studio("IceTitle");
  ASSERT_NO_FATAL_FAILURE(studio.load());
  auto& cmd = studio.cmd;
  const std::string mount = "/velko-np-" + std::to_string(getpid()) + ".mp3";
  Json ice = {{"id", "ice"},
              {"output_type", "icecast"},
              {"label", "Local Icecast"},
              {"enabled", true},
              {"host", "127.0.0.1"},
              {"port", std::stoi(port)},
              {"mount", mount},
              {"password", env("VELKO_TEST_ICECAST_SOURCE_PASSWORD")}};
  Json config = {
      {"encoder",
       {{"encoder_type", "mp3"}, {"bitrate_kbps", 128}, {"quality", 3}, {"bits_per_sample", 16}, {"bit_depth", 16}}},
      {"outputs", {ice}}};
  Json configured = cmd.call("configure_broadcast", {{"config", config}});
  ASSERT_TRUE(configured.contains("ok")) << configured.dump();
  Json started = cmd.call("start_broadcast");
  ASSERT_TRUE(started.contains("ok")) << started.dump();
  ASSERT_TRUE(velko_test::wait_until([&] {
    cmd.drain_for(20ms);
    return listed_title(port, mount) != kNotListed;
  })) << "the mount never came up";

  cmd.call("play_deck", {{"deck", "A"}});
  // Each track's title reaches the listed song, the second one by the playlist's own advance.
  for (const char* title : {"a440", "b660"}) {
    const std::string want = Json(title).dump();
    EXPECT_TRUE(velko_test::wait_until([&] {
      cmd.drain_for(20ms);
      return listed_title(port, mount) == want;
    })) << "icecast lists "
        << listed_title(port, mount) << ", not " << want;
  }
  EXPECT_TRUE(cmd.call("stop_broadcast").contains("ok"));
  EXPECT_TRUE(cmd.quit());
}

}  // namespace

}  // namespace playlist_now_playing_test
