/*
 * Drives the mixer, device, transport and track-loading commands through the dispatcher against a
 * real engine on a fake audio host. Commands go in by name with JSON arguments; the tests then
 * look at the answer, at the engine's inner state through `probe`, and at the events the recording
 * app has collected. Studio ties these together and is built anew for each test, so no state
 * passes from one to the next. Most effects can be checked as soon as the call returns, but a
 * track loads on a worker, so its events have to be waited for.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/engine.h"
#include "../common/engine_probe.h"
#include "../common/fake_host.h"
#include "../common/wait.h"
#include "lib/dispatcher.h"

using velko_test::probe;

using namespace app_lib;
using audio::DeckBuffer;
using support::Json;
using velko_test::FakeHost;
using velko_test::RecordingApp;

namespace {

// The order of the members matters: the engine is created from the host, and the dispatcher holds
// a plain pointer to the app. Members are destroyed in reverse order, so the app outlives the
// dispatcher that points to it.
struct Studio {
  std::shared_ptr<FakeHost> host = FakeHost::studio();
  std::shared_ptr<app::AudioEngine> engine = *app::AudioEngine::create(host);
  std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
  lib::Dispatcher dispatcher{lib::CommandContext{engine, app.get()}, lib::build_command_registry()};

  // Gives the engine the same app that the dispatcher has, so events from the load worker and from
  // the commands end up in one list.
  Studio() { engine->attach_app_handle(app); }

  lib::Answer call(const std::string& name, Json args = Json::object()) {
    return dispatcher.call(name, std::move(args));
  }

  // Waits until `count` events have arrived (loads finish on a worker).
  std::vector<std::string> states_after(std::size_t count) {
    velko_test::wait_until([&] { return app->events().size() >= count; });
    return app->states();
  }
};

}  // namespace

TEST(MixerCommands, ClampAndPickTheDeckByExactText) {
  Studio s;
  // The cases run on one engine, so each expected value is the full state left by all the steps so
  // far. Values outside 0 to 1 are clamped: 1.7 becomes 1 and -0.2 becomes 0. Just the exact text
  // "A" picks deck A; the lowercase "a" sets deck B, which is why 0.5 appears as the third value.
  struct Case {
    const char* cmd;
    Json args;
    audio::GraphControl expect;
  } cases[] = {
      {"set_master_volume", {{"value", 1.7}}, {1.0f, 1.0f, 1.0f, 0.5f, 1}},
      {"set_master_volume", {{"value", -0.2}}, {0.0f, 1.0f, 1.0f, 0.5f, 1}},
      {"set_deck_volume", {{"deck", "a"}, {"value", 0.5}}, {0.0f, 1.0f, 0.5f, 0.5f, 1}},
      {"set_deck_volume", {{"deck", "A"}, {"value", 0.8}}, {0.0f, 0.8f, 0.5f, 0.5f, 1}},
      {"set_crossfader", {{"position", 0.3}, {"curve", 7}}, {0.0f, 0.8f, 0.5f, 0.3f, 7}},
      {"set_crossfader", {{"position", 4}, {"curve", 0}}, {0.0f, 0.8f, 0.5f, 1.0f, 0}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(s.call(c.cmd, c.args)) << c.cmd << c.args.dump();
    auto g = probe(s.engine).graph->load();
    EXPECT_EQ(g.master_gain, c.expect.master_gain) << c.args.dump();
    EXPECT_EQ(g.deck_a_gain, c.expect.deck_a_gain) << c.args.dump();
    EXPECT_EQ(g.deck_b_gain, c.expect.deck_b_gain) << c.args.dump();
    EXPECT_FLOAT_EQ(g.crossfader, c.expect.crossfader) << c.args.dump();
    EXPECT_EQ(g.crossfader_curve, c.expect.crossfader_curve) << c.args.dump();
  }
  // The curve must fit in 8 bits: 7 was accepted above, while 256 is one past the largest value
  // and is refused rather than clamped.
  EXPECT_EQ(s.call("set_crossfader", {{"position", 0.3}, {"curve", 256}}).error(),
            "invalid args `curve` for command `set_crossfader`: invalid value: integer `256`, expected u8");
  // Mixer changes, accepted or refused, send no event.
  EXPECT_TRUE(s.app->events().empty());
}

TEST(MixerCommands, MonitorMetersAndMetrics) {
  Studio s;
  ASSERT_TRUE(s.call("set_mon_enabled", {{"enabled", true}}));
  // The engine keeps the opposite flag, so enabling the monitor must clear `monitor_muted`.
  EXPECT_FALSE(probe(s.engine).monitor_muted->load());
  ASSERT_TRUE(s.call("set_mon_enabled", {{"enabled", false}}));
  EXPECT_TRUE(probe(s.engine).monitor_muted->load());
  auto meter = s.call("get_meter");
  ASSERT_TRUE(meter);
  EXPECT_EQ(meter->size(), 66u);
  auto metrics = s.call("get_audio_performance_metrics");
  EXPECT_EQ((*metrics)["activeSampleRate"], 48000);
}

TEST(DeviceCommands, ListOutputsFirstAndSelectByName) {
  Studio s;
  auto list = s.call("list_audio_devices");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0]["name"], "Out A");
  EXPECT_EQ((*list)[2]["kind"], "Input");
  // Device names are compared with letter case, so "Out a" does not find "Out A".
  EXPECT_EQ(s.call("select_output_device", {{"deviceId", "Out a"}}).error(), "Device not found: Out a");
  ASSERT_TRUE(s.call("set_mon_device", {{"deviceId", "Out B"}}));
  // The monitor device command has moved the host's running output to the chosen device.
  EXPECT_EQ(s.host->running()->key, "out:Out B");
  EXPECT_EQ(s.call("select_output_device").error(),
            "invalid args `deviceId` for command `select_output_device`: command select_output_device missing "
            "required key deviceId");
}

TEST(TransportCommands, EachEmitsTheDeckAsItReportsItself) {
  Studio s;
  // Loaded straight into the deck, so no load event comes before the ones counted below.
  probe(s.engine).deck_b->load_buffer(DeckBuffer::from_samples("/m/b.wav", std::vector<float>(96000, 0.1f), 48000));
  ASSERT_TRUE(s.call("play_deck", {{"deck", "A"}}));  // empty deck A: nothing changes
  // The lowercase "a" addresses deck B here too, and this is the call that starts it.
  ASSERT_TRUE(s.call("play_deck", {{"deck", "a"}}));
  ASSERT_TRUE(s.call("seek_deck", {{"deck", "B"}, {"positionSecs", 0.5}}));
  ASSERT_TRUE(s.call("pause_deck", {{"deck", "B"}}));
  // A position before the start is clamped to 0, and the deck stays paused.
  ASSERT_TRUE(s.call("seek_deck", {{"deck", "B"}, {"positionSecs", -5}}));
  // Stopping keeps the track loaded, so the deck reports itself paused at 0.0; it says "stopped"
  // once unload has emptied it.
  ASSERT_TRUE(s.call("stop_deck", {{"deck", "B"}}));
  ASSERT_TRUE(s.call("unload_deck", {{"deck", "B"}}));
  auto events = s.app->events();
  ASSERT_EQ(events.size(), 7u);
  std::vector<std::string> seen;
  for (const auto& [name, p] : events) {
    EXPECT_EQ(name, "deck-state-changed");
    // Cuts the time to one decimal: 0.5 is printed as "0.500000" and becomes "0.5".
    seen.push_back(p["deck"].get<std::string>() + ":" + p["state"].get<std::string>() + "@" +
                   std::to_string(p["current_time"].get<double>()).substr(0, 3));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"A:stopped@0.0", "B:playing@0.0", "B:playing@0.5", "B:paused@0.5",
                                            "B:paused@0.0", "B:paused@0.0", "B:stopped@0.0"}));
  EXPECT_EQ(events.back().second["title"], "");
}

TEST(TransportCommands, DeckStateAnswersWhatTheDeckHoldsWithoutAnEvent) {
  Studio s;
  // Deck A is left empty, so the answers cover both an empty deck and a playing one.
  probe(s.engine).deck_b->load_buffer(
      DeckBuffer::from_samples("/m/b.wav", std::vector<float>(96000, 0.1f), 48000, "Bee"));
  probe(s.engine).deck_b->play();
  auto a = s.call("get_deck_state", {{"deck", "A"}});
  auto b = s.call("get_deck_state", {{"deck", "b"}});
  ASSERT_TRUE(a && b);
  EXPECT_EQ((*a)["deck"], "A");
  EXPECT_EQ((*a)["state"], "stopped");
  EXPECT_EQ((*a)["track_path"], "");
  EXPECT_EQ((*b)["deck"], "B");
  EXPECT_EQ((*b)["state"], "playing");
  EXPECT_EQ((*b)["track_path"], "/m/b.wav");
  EXPECT_EQ((*b)["title"], "Bee");
  // The samples are interleaved stereo: 96000 values are 48000 frames, which last one second at
  // 48000 Hz.
  EXPECT_DOUBLE_EQ((*b)["duration"].get<double>(), 1.0);
  // Asking for the state must not look like a change to those who listen for events.
  EXPECT_TRUE(s.app->events().empty());
  EXPECT_EQ(s.call("get_deck_state").error(),
            "invalid args `deck` for command `get_deck_state`: command get_deck_state missing required key deck");
}

TEST(LoadTrackCommand, ChecksThePathBeforeAnythingElse) {
  Studio s;
  // These refusals come back in the answer itself, before any loading starts. The second path is
  // absolute and so passes the first check, but its ".." part is refused.
  EXPECT_EQ(s.call("load_track", {{"deck", "A"}, {"path", "music/a.mp3"}}).error(), "File path must be absolute");
  EXPECT_EQ(s.call("load_track", {{"deck", "A"}, {"path", "/music/../a.mp3"}}).error(), "Path traversal not allowed");
  EXPECT_EQ(s.call("load_track", {{"deck", "A"}, {"path", "/a.mp3"}, {"autoPlay", "yes"}}).error(),
            "invalid args `autoPlay` for command `load_track`: invalid type: string \"yes\", expected a boolean");
  // Not even a "loading" event may be sent for a refused request.
  EXPECT_TRUE(s.app->events().empty());
}

TEST(LoadTrackCommand, AMissingFileAnswersNullThenReportsTheErrorWithTheOldTrack) {
  Studio s;
  // The deck must already play a track, so that the failed load has something to disturb.
  probe(s.engine).deck_a->load_buffer(
      DeckBuffer::from_samples("/m/old.wav", std::vector<float>(96000, 0.1f), 48000, "Old"));
  probe(s.engine).deck_a->play();
  // The path passes the text checks, so the missing file is found out later, on the worker. A null
  // autoPlay is accepted, unlike the text "yes" above.
  auto answer =
      s.call("load_track", {{"deck", "A"}, {"path", "/nonexistent/velko/missing.mp3"}, {"autoPlay", nullptr}});
  ASSERT_TRUE(answer);
  // The answer means that the load was accepted, not that it worked; the failure arrives as an
  // event.
  EXPECT_EQ(*answer, Json(nullptr));
  EXPECT_EQ(s.states_after(2), (std::vector<std::string>{"loading", "error"}));
  // Both events carry the old title, since the deck still holds the old track while loading and
  // after the error.
  for (const auto& [name, p] : s.app->events()) EXPECT_EQ(p["title"], "Old");
  EXPECT_TRUE(probe(s.engine).deck_a->playing.load());  // the old track keeps playing
}
