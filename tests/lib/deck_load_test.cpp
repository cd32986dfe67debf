// Loading real files onto decks of an engine over the in-test host.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "app/deck_mixer.h"
#include "app/engine.h"
#include "../common/engine_probe.h"
#include "../common/run_tool.h"
#include "../common/temp_home.h"
#include "../common/fake_host.h"
#include "../common/wait.h"
#include "lib/dispatcher.h"

using velko_test::probe;

namespace fs = std::filesystem;
using namespace app_lib::audio;
using namespace app_lib::app;
using velko_test::FakeHost;
using velko_test::RecordingApp;

namespace {

// Each test gets its own temporary home, a fake host and an engine built over it, with app_
// recording every state event that the engine reports. Tests read results from two sides: the
// recorded events, and the deck objects reached through probe().
class DeckFileLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.emplace(velko_test::TempHome::Env::Set, "velko-deckload");
    dir_ = home_->root();
    engine_ = *AudioEngine::create(host_);
    engine_->attach_app_handle(app_);
  }
  void TearDown() override {
    // The fixture lets go of the engine before the home directory, so the files the engine worked
    // on are still there while it shuts down.
    engine_.reset();
    home_.reset();
  }

  // The tone is stereo at 44100 Hz, while the tests expect 48000 from the decks, so each loaded
  // tone also passes through rate conversion. The entries of extra land just before the output
  // name, where sox reads them as options of the output file. The extension in name picks the
  // format. A failing sox marks the test as failed, but the path is still returned.
  std::string make_tone(const std::string& name, double seconds, const std::vector<std::string>& extra = {}) {
    fs::path f = dir_ / name;
    std::vector<std::string> argv = {"sox", "-n", "-r", "44100", "-c", "2"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {f.string(), "synth", std::to_string(seconds), "sine", "1000", "vol", "0.5"});
    EXPECT_EQ(velko_test::run_tool(argv, {.quiet = true}).status, 0) << f;
    return f.string();
  }

  // The outcome of the wait is dropped, so running out of time does not fail the test here;
  // callers compare the recorded states afterwards.
  void wait_for_events(std::size_t n) {
    velko_test::wait_until([&] { return app_->events().size() >= n; });
  }

  std::optional<velko_test::TempHome> home_;
  fs::path dir_;
  std::shared_ptr<FakeHost> host_ = FakeHost::studio();
  std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
  std::shared_ptr<AudioEngine> engine_;
};

}  // namespace

TEST_F(DeckFileLoad, LoadingPlaysToTheEndAtTheEngineRate) {
  // The name holds two dots: the expected title drops just the last extension and keeps ".final".
  std::string path = make_tone("Short Tone.final.wav", 0.25);
  engine_->seams().mixer->load_track(app_lib::support::Deck::A, path, false);
  wait_for_events(2);
  EXPECT_EQ(app_->states(), (std::vector<std::string>{"loading", "paused"}));
  auto paused = app_->events()[1].second;
  EXPECT_EQ(paused["title"], "Short Tone.final");
  EXPECT_EQ(paused["track_path"], path);
  EXPECT_NEAR(paused["duration"].get<double>(), 0.25, 0.001);
  EXPECT_EQ(probe(engine_).deck_a->meta_copy().sample_rate, 48000u);

  engine_->seams().mixer->play_deck(app_lib::support::Deck::A);
  // 20 x 1024 = 20480 frames, well past the 12000 frames that 0.25 s takes at 48000 Hz, so the
  // track ends within the loop.
  for (int i = 0; i < 20; ++i) host_->running()->pump(1024);
  engine_->seams().mixer->pause_deck(app_lib::support::Deck::A);
  auto states = app_->states();
  // The pause request came after the end and must not put a "paused" behind the "ended".
  EXPECT_EQ(states.back(), "ended");
  EXPECT_EQ(probe(engine_).deck_a->position.load(), 0u);
}

TEST_F(DeckFileLoad, AutoPlayStartsAtFrameZero) {
  std::string path = make_tone("a.flac", 0.5);
  // 96000 interleaved samples are 48000 stereo frames, one second. The seek to 0.6 therefore
  // leaves the deck in the middle of the old track, a position the new one must not inherit.
  probe(engine_).deck_a->load_buffer(DeckBuffer::from_samples("/m/old.wav", std::vector<float>(96000, 0.1f), 48000));
  probe(engine_).deck_a->play();
  engine_->seams().mixer->seek_deck(app_lib::support::Deck::A, 0.6);
  engine_->seams().mixer->load_track(app_lib::support::Deck::A, path, true);
  wait_for_events(3);
  EXPECT_EQ(app_->states().back(), "playing");
  EXPECT_EQ(app_->events().back().second["current_time"], 0.0);
  EXPECT_TRUE(probe(engine_).deck_a->playing.load());
}

TEST_F(DeckFileLoad, AFileThatDoesNotDecodeReportsErrorWithTheOldTrack) {
  probe(engine_).deck_b->load_buffer(
      DeckBuffer::from_samples("/m/old.wav", std::vector<float>(96000, 0.1f), 48000, "Old"));
  fs::path bad = dir_ / "broken.mp3";
  // The file exists and can be opened, so the failure comes from its content and not from a
  // missing path.
  std::ofstream(bad) << std::string(4096, '\x5a');
  engine_->seams().mixer->load_track(app_lib::support::Deck::B, bad.string(), true);
  wait_for_events(2);
  ASSERT_EQ(app_->states(), (std::vector<std::string>{"loading", "error"}));
  // Even the "loading" event carries the old title, because the new file has not replaced anything
  // yet.
  for (const auto& [name, payload] : app_->events()) {
    EXPECT_EQ(payload["deck"], "B");
    EXPECT_EQ(payload["title"], "Old");
  }
  EXPECT_EQ(probe(engine_).deck_b->meta_copy().track_path, "/m/old.wav");
}

TEST_F(DeckFileLoad, TheMostRecentRequestWinsWhicheverDecodeEndsLast) {
  std::string slow = make_tone("slow.flac", 60);  // decodes long after the short one
  std::string quick = make_tone("quick.wav", 0.2);
  // Once the deck's lane is idle the slow decode has ended, whenever that was.
  auto outlast_slow = [&] { probe(engine_).wait_worker_idle(); };

  engine_->seams().mixer->load_track(app_lib::support::Deck::A, slow, false);
  engine_->seams().mixer->load_track(app_lib::support::Deck::A, quick, false);
  wait_for_events(3);
  outlast_slow();
  // The short tone was asked for last. Looking only after the long decode has ended shows that its
  // late result neither replaced the track nor added a fourth event.
  EXPECT_EQ(probe(engine_).deck_a->meta_copy().track_path, quick);
  EXPECT_EQ(app_->states(), (std::vector<std::string>{"loading", "loading", "paused"}));

  // An unload is newer than a load still decoding.
  engine_->seams().mixer->load_track(app_lib::support::Deck::A, slow, false);
  engine_->seams().mixer->unload_deck(app_lib::support::Deck::A);
  outlast_slow();
  // No frames on the deck once the decode is over means its result was thrown away, not installed
  // after the unload.
  EXPECT_EQ(probe(engine_).deck_a->total_frames.load(), 0u);
}

TEST_F(DeckFileLoad, TagTitleWinsUnlessBlank) {
  struct Case {
    const char* file;
    const char* title_tag;
    const char* title;
    const char* artist;
  } cases[] = {{"tagged.mp3", "Morning Show", "Morning Show", "Velko Band"},
               {"Blank Title.mp3", "   ", "Blank Title", "Velko Band"}};
  // A title tag of nothing but spaces counts as absent and the file name without its extension
  // takes over, while the artist and album tags still apply.
  for (const auto& c : cases) {
    std::string raw = make_tone("raw.wav", 0.2);
    fs::path f = dir_ / c.file;
    ASSERT_EQ(velko_test::run_ffmpeg({"-i", raw, "-metadata", std::string("title=") + c.title_tag, "-metadata",
                                      "artist=Velko Band", "-metadata", "album=Pilot", f.string()},
                                     {.quiet = true}),
              0);
    auto buffer = DeckBuffer::load(f.string(), 48000);
    ASSERT_TRUE(buffer) << buffer.error();
    EXPECT_EQ(buffer->title, c.title);
    EXPECT_EQ(buffer->artist, c.artist);
    EXPECT_EQ(buffer->album, "Pilot");
    EXPECT_EQ(buffer->sample_rate, 48000u);
    EXPECT_EQ(buffer->frames, buffer->samples->size() / 2);
  }
}

TEST_F(DeckFileLoad, WaveformCommandChecksPathAndBuckets) {
  app_lib::lib::Dispatcher d(app_lib::lib::CommandContext{engine_, app_.get()}, app_lib::lib::build_command_registry());
  std::string path = make_tone("wave.wav", 1.0);
  auto peaks = d.call("generate_waveform", {{"filePath", path}});
  ASSERT_TRUE(peaks) << peaks.error();
  EXPECT_EQ(peaks->size(), 800u);
  // A count of zero is raised to one bucket, whereas 100001 below is refused.
  EXPECT_EQ(d.call("generate_waveform", {{"filePath", path}, {"numBuckets", 0}})->size(), 1u);
  EXPECT_EQ(d.call("generate_waveform", {{"filePath", "wave.wav"}}).error(), "File path must be absolute");
  EXPECT_FALSE(d.call("generate_waveform", {{"filePath", path}, {"numBuckets", 100001}}));
  // The upper-case extension is recognised too, and the answer concerns the format, not whether
  // the file exists.
  EXPECT_EQ(d.call("generate_waveform", {{"filePath", "/music/old.WMA"}}).error(),
            "WMA format is unsupported. Please convert your files to MP3, FLAC, WAV, AAC, or OGG/Opus.");
}
