// The engine's processing chains over the test host and a real engine database: the
// master chain in the render callback, the slot chains and their bypass, what each
// edit stores, the start-up restore and the close flush.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../common/engine_probe.h"
#include "../common/fake_host.h"
#include "../common/temp_home.h"
#include "app/chains.h"
#include "app/deck_mixer.h"
#include "app/engine.h"
#include "db/velko_db.h"
#include "support/log.h"

namespace fs = std::filesystem;
using app_lib::app::AudioEngine;
using app_lib::audio::dsp::DSPChain;
using velko_test::FakeHost;
using velko_test::probe;

namespace {

// home_ lives as long as the test, so engines started one after another within a test meet the
// same database. The restart cases rely on this: they let one engine go, then start the next and
// look at what it restored.
class EngineChains : public ::testing::Test {
 protected:
  // An engine over the test host, wired to the database in the test's data home.
  std::shared_ptr<AudioEngine> start(std::shared_ptr<FakeHost> host = FakeHost::studio()) {
    // Kept so that play_block() pumps the same host the engine was created on.
    host_ = host;
    auto created = AudioEngine::create(host);
    // EXPECT, because gtest's ASSERT macros only work in functions that return void. Callers must
    // check the returned pointer themselves before using it.
    EXPECT_TRUE(created) << created.error().text();
    if (!created) return nullptr;
    // This step connects the engine to the database; a test that wants none creates its engine
    // without start().
    EXPECT_TRUE((*created)->set_app_handle(std::make_shared<velko_test::DataHomeApp>(dir())));
    return *created;
  }
  fs::path dir() const { return home_.data() / "velko"; }
  // What velko.db holds under `key` (open the engine's database beside it).
  std::optional<std::string> stored(const std::string& key) {
    auto db = app_lib::db::VelkoDb::open(dir());  // beside the engine's
    // A database that does not open gives nullopt, so a comparison with an expected text fails
    // rather than crashes.
    if (!db) return std::nullopt;
    return (*db)->get_setting(key);
  }
  // For values the engine should find at start-up, call this before start(). A failed ASSERT
  // leaves only this helper, not the test that called it.
  void store(const std::string& key, const std::string& value) {
    auto db = app_lib::db::VelkoDb::open(dir());
    ASSERT_TRUE(db);
    ASSERT_TRUE((*db)->set_setting(key, value));
  }
  // One device block with deck A playing a steady stereo level.
  std::vector<float> play_block(AudioEngine& engine, float level, std::size_t frames = 512) {
    auto p = probe(engine);
    // `level` counts only on the call that starts the deck; while it plays, later calls carry on
    // in the same ten-second buffer. A block of 512 frames lasts about 10.7 ms at 48 kHz, so a
    // handful of blocks stays far from its end.
    if (!p.deck_a->playing.load()) {
      p.deck_a->load_buffer(app_lib::audio::DeckBuffer::from_samples("/music/level.wav",
                                                                     std::vector<float>(2 * 48000 * 10, level), 48000));
      p.deck_a->play();
      engine.seams().mixer->set_crossfader(0.0f, 1);
      engine.seams().mixer->set_mon_enabled(true);
    }
    return host_->running()->pump(frames);
  }

  velko_test::TempHome home_;
  std::shared_ptr<FakeHost> host_;
};

// The largest absolute sample from index `from` on; an empty range gives 0.
float peak(const std::vector<float>& block, std::size_t from = 0) {
  float p = 0;
  for (std::size_t i = from; i < block.size(); ++i) p = std::max(p, std::abs(block[i]));
  return p;
}

}  // namespace

TEST_F(EngineChains, TheMasterChainWorksTheProgrammeAndPassesItWhenSwitchedOff) {
  auto engine = start();
  ASSERT_TRUE(engine);
  // Past the 10 ms gain ramp, a steady 0.9 reaches the device unprocessed.
  std::vector<float> plain;
  // The ramp takes 480 frames at 48 kHz, so it is over within the first block of 512. `plain`
  // keeps the fourth block, well past it.
  for (int i = 0; i < 4; ++i) plain = play_block(*engine, 0.9f);
  // The index counts interleaved samples: 1000 is the left sample of frame 500.
  EXPECT_NEAR(plain[1000], 0.9f, 0.05f);

  ASSERT_TRUE(engine->seams().chains->add_dsp_processor("limiter"));
  ASSERT_TRUE(engine->seams().chains->dsp_set_param(0, "ceiling", -6.0f));
  auto limited = play_block(*engine, 0.9f);
  // -6 dB is a factor of about 0.5012, well below the 0.9 going in, so the limiter has to act. The
  // small addition allows for float rounding.
  EXPECT_LE(peak(limited), std::pow(10.0f, -6.0f / 20.0f) + 1e-6f);

  // Off: the mix passes bit for bit, and the limiter is still listed.
  engine->seams().chains->set_dsp_enabled(false);
  EXPECT_FALSE(engine->seams().chains->dsp_enabled());
  // Exact equality can be asked for because the deck level is constant and `plain` was taken after
  // the ramp, so blocks from different places in the buffer must match.
  EXPECT_EQ(play_block(*engine, 0.9f), plain);
  ASSERT_EQ(engine->seams().chains->dsp_snapshot().size(), 1u);
  EXPECT_EQ(engine->seams().chains->dsp_snapshot()[0].first, "limiter");
  engine->seams().chains->set_dsp_enabled(true);
  EXPECT_LE(peak(play_block(*engine, 0.9f)), 0.502f);

  // The chain follows the stream: prepared for the device's rate and its own channels.
  auto chains = probe(engine).chains;
  EXPECT_EQ(chains.master->inspect([](const DSPChain& c) { return c.sample_rate(); }), 48000u);
  EXPECT_EQ(chains.master->inspect([](const DSPChain& c) { return c.channels(); }), 2);
}

TEST_F(EngineChains, EveryEditStoresTheLatestChainAndTheFlushTheLoadedOne) {
  {
    // There is no flush in this scope: the text checked after it must come from the edits' own
    // saves, finished by the time the engine is gone.
    auto engine = start();
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->seams().chains->add_dsp_processor("highpass"));
    auto unknown = engine->seams().chains->add_dsp_processor("reverb");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "DSP effect 'reverb' not found in registry");
    // Rapid edits: the last one is what stays.
    for (int f = 100; f <= 400; f += 10)
      ASSERT_TRUE(engine->seams().chains->dsp_set_param(0, "freq", static_cast<float>(f)));
    // Both refused edits must leave the chain alone; the stored text below still shows 400, the
    // last accepted value.
    EXPECT_EQ(engine->seams().chains->dsp_set_param(0, "freq", 5.0f).error(), "highpass: freq 5 out of range 20–20000");
    EXPECT_EQ(engine->seams().chains->dsp_set_param(1, "freq", 500.0f).error(), "DSPChain: no processor at index 1");
  }
  // `q` was never set here, so this is its default. The long digits are the float nearest 0.707
  // written out as a double.
  EXPECT_EQ(stored("dsp_master"), R"({"chain":[{"type":"highpass","freq":400.0,"q":0.7070000171661377}]})");

  {
    auto engine = start();
    ASSERT_TRUE(engine);
    auto snapshot = engine->seams().chains->dsp_snapshot();
    ASSERT_EQ(snapshot.size(), 1u);
    // Reads as first processor, its parameter list, first parameter, value.
    EXPECT_EQ(snapshot[0].second[0].second, 400.0f);
    // A JSON import is not stored by itself...
    auto loaded = engine->seams().chains->load_dsp_config(R"({"chain":[{"type":"limiter"},{"type":"chorus"}]})");
    // A config with an unknown effect still succeeds: the known ones are loaded and the returned
    // text names the one left out. Only a text that cannot be parsed is an error, as in the next
    // step.
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, "DSP effect 'chorus' not found in registry");
    EXPECT_EQ(stored("dsp_master"), R"({"chain":[{"type":"highpass","freq":400.0,"q":0.7070000171661377}]})");
    // ... a bad text changes nothing ...
    auto bad = engine->seams().chains->load_dsp_config(R"({"chain":[{"type":"limiter"}],"chain":[]})");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("DSP config parse error: duplicate field `chain` at line 1 column"))
        << bad.error();
    // The one processor is the limiter from the import before; the refused text has not emptied
    // the chain.
    EXPECT_EQ(engine->seams().chains->dsp_snapshot().size(), 1u);
    // ... and the close flush stores the loaded chain.
    engine->flush_all();
  }
  // The import gave no parameters, so the limiter is stored with its defaults, and the unknown
  // "chorus" leaves no trace.
  EXPECT_EQ(stored("dsp_master"), R"({"chain":[{"type":"limiter","ceiling":-1.0,"release_ms":50.0}]})");
}

TEST_F(EngineChains, MasterMovesShiftAndSlotMovesSwap) {
  auto engine = start();
  ASSERT_TRUE(engine);
  for (const char* id : {"equalizer", "compressor", "limiter"})
    ASSERT_TRUE(engine->seams().chains->add_dsp_processor(id));
  auto names = [](const app_lib::audio::dsp::ChainSnapshot& s) {
    std::vector<std::string> out;
    for (const auto& [name, params] : s) out.push_back(name);
    return out;
  };
  // The limiter is taken out and put in at the front, and the other two move down one place in
  // their old order. A swap would have given limiter, compressor, equalizer.
  engine->seams().chains->dsp_move_processor(2, 0);
  EXPECT_EQ(names(engine->seams().chains->dsp_snapshot()),
            (std::vector<std::string>{"limiter", "equalizer", "compressor"}));
  // With three processors the valid positions are 0 to 2, so 3 is already one too far.
  engine->seams().chains->dsp_move_processor(0, 3);  // out of range: nothing
  engine->seams().chains->dsp_remove_processor(7);   // nothing removed
  EXPECT_EQ(names(engine->seams().chains->dsp_snapshot()).size(), 3u);

  for (const char* id : {"noise_gate", "highpass", "compressor"})
    ASSERT_TRUE(engine->seams().chains->add_mic_dsp_processor(4, id));
  // Here the two ends trade places and "highpass" stays in the middle. A shift would have given
  // highpass, compressor, noise_gate.
  engine->seams().chains->mic_dsp_move_processor(4, 0, 2);
  EXPECT_EQ(names(engine->seams().chains->mic_dsp_snapshot(4)),
            (std::vector<std::string>{"compressor", "highpass", "noise_gate"}));
  // Position 5 does not exist, so the order stays and the removal below takes out "highpass" at
  // index 1.
  engine->seams().chains->mic_dsp_move_processor(4, 0, 5);
  engine->seams().chains->mic_dsp_remove_processor(4, 1);
  EXPECT_EQ(names(engine->seams().chains->mic_dsp_snapshot(4)), (std::vector<std::string>{"compressor", "noise_gate"}));
  EXPECT_EQ(engine->seams().chains->add_mic_dsp_processor(4, "delay").error(), "Unknown DSP processor: delay");
  EXPECT_EQ(engine->seams().chains->mic_dsp_set_param(4, 2, "ratio", 2.0f).error(),
            "DSPChain: no processor at index 2");
  // A neighbouring slot stays empty: edits to slot 4 reach that slot only.
  EXPECT_TRUE(engine->seams().chains->mic_dsp_snapshot(3).empty());
}

TEST_F(EngineChains, APresetOnASlotIsStoredAndABypassKeepsIt) {
  const std::string key = "dsp_mic_2";
  // Declared outside the engine's scope because both texts are compared again after that engine
  // has gone.
  std::optional<std::string> after_load;
  std::string bypassed;
  {
    auto engine = start();
    ASSERT_TRUE(engine);
    // Preset names are case-sensitive; the same name in lower case loads on the next line.
    EXPECT_EQ(engine->seams().chains->load_mic_dsp_preset(2, "Music_dj").error(), "Unknown preset: Music_dj");
    ASSERT_TRUE(engine->seams().chains->load_mic_dsp_preset(2, "music_dj"));
    EXPECT_TRUE(engine->seams().chains->mic_dsp_enabled(2));
    EXPECT_FALSE(engine->seams().chains->mic_dsp_enabled(3));
    {
      auto chains = probe(engine).chains;
      chains.slots[2]->inspect([&](const DSPChain& c) {
        EXPECT_EQ(c.size(), 3u);
        EXPECT_EQ(c.sample_rate(), probe(engine).sample_rate());
        EXPECT_EQ(c.channels(), 2);
      });
    }
    engine->flush_all();
    after_load = stored(key);
    ASSERT_TRUE(after_load);
    EXPECT_TRUE(after_load->starts_with(R"({"chain":[{"type":"highpass","freq":80.0,)")) << *after_load;

    // Bypass: off for the front end, the effects stay in memory and in storage, and the
    // bypass is stored beside them (by the flush and by the edit's own save).
    bypassed = after_load->substr(0, after_load->size() - 1) + R"(,"enabled":false})";
    engine->seams().chains->set_mic_dsp_enabled(2, false);
    EXPECT_FALSE(engine->seams().chains->mic_dsp_enabled(2));
    EXPECT_EQ(engine->seams().chains->mic_dsp_snapshot(2).size(), 3u);
    engine->flush_all();
    EXPECT_EQ(stored(key), bypassed);
    engine->seams().chains->set_mic_dsp_enabled(2, true);
    EXPECT_TRUE(engine->seams().chains->mic_dsp_enabled(2));
    engine->flush_all();
    // Switched on again, the text equals the first one exactly: an enabled chain is stored without
    // the "enabled" key.
    EXPECT_EQ(stored(key), after_load);
    // No flush follows, so the check after this scope proves that the switch saves by itself.
    engine->seams().chains->set_mic_dsp_enabled(2, false);
  }
  EXPECT_EQ(stored(key), bypassed);

  // After a restart the chain is there and still bypassed; switched on, it works again.
  {
    auto engine = start();
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->seams().chains->mic_dsp_snapshot(2).size(), 3u);
    EXPECT_FALSE(engine->seams().chains->mic_dsp_enabled(2));
    // Checks the flag on the chain object itself as well as the answer given to the front end.
    EXPECT_FALSE(probe(engine).chains.slots[2]->inspect([](const DSPChain& c) { return c.enabled(); }));
    engine->seams().chains->set_mic_dsp_enabled(2, true);
  }
  auto engine = start();
  ASSERT_TRUE(engine);
  EXPECT_TRUE(engine->seams().chains->mic_dsp_enabled(2));
  EXPECT_EQ(stored(key), after_load);
}

TEST_F(EngineChains, StartUpRestoresEachStoredChainAndLogsAPartialOne) {
  // The database of an earlier run: slot index 5 is "mic6".
  store("dsp_master", R"({"chain":[{"type":"limiter","ceiling":-3},{"type":"flanger"}]})");
  store("dsp_mic_5", R"({"chain":[{"type":"noise_gate","threshold":-40}]})");
  store("dsp_mic_6", R"({"chain":[{"type":"limiter"}],"chain":[]})");  // unreadable: left as built
  // Must exist before start(), since the lines looked for below are logged while the engine
  // starts.
  app_lib::support::CaptureSink logs;
  auto host = FakeHost::studio();
  // A six-channel default output makes the master's layout differ from the stereo slots, so the
  // channel checks at the end can tell the two apart.
  host->list.devices.push_back(FakeHost::output("Surround", 48000, 6));
  host->list.default_output_key = "out:Surround";
  auto engine = start(host);
  ASSERT_TRUE(engine);

  auto master = engine->seams().chains->dsp_snapshot();
  // The unknown "flanger" is skipped and the limiter kept; such a partial restore logs both the
  // partial line and the loaded line.
  ASSERT_EQ(master.size(), 1u);
  EXPECT_EQ(master[0].second[0], (std::pair<std::string, float>{"ceiling", -3.0f}));
  EXPECT_TRUE(logs.contains("[restore] Master DSP chain (partial): DSP effect 'flanger' not found in registry"));
  EXPECT_TRUE(logs.contains("[restore] Master DSP chain loaded"));
  EXPECT_TRUE(logs.contains("[restore] Mic DSP dsp_mic_5 loaded"));
  EXPECT_FALSE(logs.contains("dsp_mic_6"));
  ASSERT_EQ(engine->seams().chains->mic_dsp_snapshot(5).size(), 1u);
  EXPECT_EQ(engine->seams().chains->mic_dsp_snapshot(5)[0].second[0].second, -40.0f);
  EXPECT_TRUE(engine->seams().chains->mic_dsp_snapshot(6).empty());

  auto chains = probe(engine).chains;
  EXPECT_EQ(chains.master->inspect([](const DSPChain& c) { return c.channels(); }), 6);    // the device's own layout
  EXPECT_EQ(chains.slots[5]->inspect([](const DSPChain& c) { return c.channels(); }), 2);  // slot blocks are stereo
  EXPECT_EQ(chains.slots[5]->inspect([](const DSPChain& c) { return c.sample_rate(); }), 48000u);
}

TEST_F(EngineChains, TheFlushWritesEveryChainUnderItsKey) {
  {
    auto engine = start();
    ASSERT_TRUE(engine);
    // Only slot 7 is edited; the other keys checked below can hold a text only if the flush also
    // writes untouched chains, as empty lists.
    ASSERT_TRUE(engine->seams().chains->add_mic_dsp_processor(7, "stereo_enhancer"));
    engine->flush_all();
  }
  EXPECT_EQ(stored("dsp_mic_7"), R"({"chain":[{"type":"stereo_enhancer","width":1.2000000476837158}]})");
  EXPECT_EQ(stored("dsp_mic_0"), R"({"chain":[]})");
  EXPECT_EQ(stored("dsp_master"), R"({"chain":[]})");
}

TEST_F(EngineChains, WithoutADatabaseEditsWorkAndNothingIsStored) {
  // Created directly instead of through start(), so no app handle is set and the engine has no
  // database.
  auto created = AudioEngine::create(FakeHost::studio());
  ASSERT_TRUE(created);
  auto engine = *created;
  ASSERT_TRUE(engine->seams().chains->add_dsp_processor("compressor"));
  ASSERT_TRUE(engine->seams().chains->load_mic_dsp_preset(0, "podcast"));
  EXPECT_EQ(engine->seams().chains->mic_dsp_snapshot(0).size(), 4u);
  engine->flush_all();
  // Destroys the engine before the disk is checked, so that a file written on closing would be
  // noticed too.
  engine.reset();
  EXPECT_FALSE(fs::exists(dir() / "velko.db"));
}
