// Processing chains: the JSON form (strict reading, the f64 writing rule), loading a
// config with its records, editing, processing in place, and the store that publishes
// each edit whole to the render callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "audio/denormals.h"
#include "audio/dsp/chain.h"
#include "audio/dsp/chain_set.h"
#include "audio/dsp/chain_store.h"
#include "audio/dsp/config.h"
#include "audio/dsp/effects/lanes.h"
#include "audio/dsp/presets.h"
#include "support/json_text.h"

using namespace app_lib::audio;
using namespace app_lib::audio::dsp;

namespace {

const DSPRegistry& registry() {
  static const DSPRegistry r = DSPRegistry::with_builtin_effects();
  return r;
}

DSPChain chain_of(const std::string& json, std::uint32_t rate = 48000, std::uint8_t channels = 2) {
  DSPChain chain;
  chain.init(rate, channels);
  auto config = DspChainConfig::from_json(json);
  EXPECT_TRUE(config) << config.error();
  if (config) {
    EXPECT_TRUE(chain.load_config(*config, registry()));
  }
  return chain;
}

std::vector<std::string> names(const DSPChain& chain) {
  std::vector<std::string> out;
  for (const auto& [name, params] : chain.snapshot()) out.push_back(name);
  return out;
}

std::vector<float> noise(std::size_t samples) {
  std::vector<float> out(samples);
  std::uint32_t x = 12345;
  for (float& s : out) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<float>(x >> 8) / static_cast<float>(1u << 24) - 0.5f;
  }
  return out;
}

}  // namespace

TEST(DspChainConfig, ReadingIsStrictAndNamesTheFault) {
  struct Case {
    const char* text;
    const char* error_start;  // empty: reads
  } cases[] = {
      {"{}", ""},
      {R"({"chain":[]})", ""},
      {R"({"chain":[],"name":"ignored","other":{"x":1}})", ""},
      {R"({"chain":[{"type_id":"limiter"}]})", ""},
      {R"({"chain":[],"chain":[]})", "DSP config parse error: duplicate field `chain` at line 1 column"},
      {R"({"chain":[{"ceiling":-1}]})", "DSP config parse error: missing field `type` at line 1 column"},
      {R"({"chain":[{"type":"limiter","type_id":"limiter"}]})",
       "DSP config parse error: duplicate field `type` at line 1 column"},
      {R"({"chain":[{"type":"limiter","type":"limiter"}]})",
       "DSP config parse error: duplicate field `type` at line 1 column"},
      {R"({"chain":[{"type":5}]})", "DSP config parse error: invalid type: integer `5`, expected a string"},
      {R"("chain")", "DSP config parse error: invalid type: string \"chain\", expected struct DspChainConfig"},
      {R"({"chain":["limiter"]})",
       "DSP config parse error: invalid type: string \"limiter\", expected struct DspProcessorConfig"},
      {R"({"chain":{"type":"limiter"}})", "DSP config parse error: invalid type: map, expected a sequence"},
      {R"({"chain":[]} x)", "DSP config parse error: trailing characters at line 1 column"},
      {"not json", "DSP config parse error: "},
  };
  for (const auto& c : cases) {
    auto config = DspChainConfig::from_json(c.text);
    if (*c.error_start == 0) {
      EXPECT_TRUE(config) << c.text << ": " << config.error();
      continue;
    }
    ASSERT_FALSE(config) << c.text;
    EXPECT_TRUE(config.error().starts_with(c.error_start)) << c.text << "\n  got " << config.error();
  }

  // Parameters are every other key, with whatever value; a repeated one keeps its last value.
  auto config = DspChainConfig::from_json(R"({"chain":[{"type":"limiter","ceiling":-2,"ceiling":-3,"note":"x"}]})");
  ASSERT_TRUE(config) << config.error();
  ASSERT_EQ(config->chain.size(), 1u);
  EXPECT_EQ(config->chain[0].type_id, "limiter");
  EXPECT_EQ(config->chain[0].params.dump(), R"({"ceiling":-3,"note":"x"})");
}

TEST(DspChainConfig, LoadRecordsWhatItCouldNotBuild) {
  DSPChain chain;
  chain.init(48000, 2);
  auto config = DspChainConfig::from_json(R"({"chain":[
      {"type":"highpass","freq":120},
      {"type":"reverb","size":3},
      {"type":"compressor","ratio":30,"threshold":"-10","knee":[1],"attack_ms":null,"makeup_gain":1e39},
      {"type":"limiter","ceiling":-3,"release_ms":80}]})");
  ASSERT_TRUE(config) << config.error();
  auto loaded = chain.load_config(*config, registry());
  ASSERT_FALSE(loaded);
  // Entries in chain order; the order of one entry's own parameters is free.
  const std::string& records = loaded.error();
  EXPECT_TRUE(records.starts_with("DSP effect 'reverb' not found in registry; ")) << records;
  EXPECT_NE(records.find("[compressor] param 'ratio': compressor: ratio 30 out of 1..20"), std::string::npos);
  EXPECT_NE(records.find("[compressor] param 'makeup_gain': compressor: makeup_gain inf out of -12..+24"),
            std::string::npos);
  EXPECT_EQ(std::count(records.begin(), records.end(), ';'), 2) << records;
  EXPECT_EQ(names(chain), (std::vector<std::string>{"highpass", "compressor", "limiter"}));
  EXPECT_EQ(chain.at(0).get_param("freq"), 120.0f);
  EXPECT_EQ(chain.at(1).get_param("ratio"), 3.0f);        // refused: the default stays
  EXPECT_EQ(chain.at(1).get_param("threshold"), -18.0f);  // a number written as text is skipped
  EXPECT_EQ(chain.at(2).get_param("release_ms"), 80.0f);

  // Loading again starts from an empty chain.
  auto empty = DspChainConfig::from_json("{}");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(chain.load_config(*empty, registry()));
  EXPECT_TRUE(chain.empty());
}

TEST(DspChainConfig, WritesWidenedValuesAndReadsBackTheSameChain) {
  DSPChain chain = chain_of(R"({"chain":[{"type":"highpass"},{"type":"limiter","ceiling":-2.5}]})");
  const std::string compact = chain.to_config().compact();
  EXPECT_EQ(compact, R"({"chain":[{"type":"highpass","freq":80.0,"q":0.7070000171661377},)"
                     R"({"type":"limiter","ceiling":-2.5,"release_ms":50.0}]})");
  auto pretty = chain.to_config().to_json();
  ASSERT_TRUE(pretty);
  EXPECT_TRUE(pretty->starts_with("{\n  \"chain\": [\n    {\n      \"type\": \"highpass\",")) << *pretty;
  EXPECT_TRUE(app_lib::support::parse_json_text(*pretty));
  EXPECT_EQ(DSPChain().to_config().to_json().value(), "{\n  \"chain\": []\n}");

  // Every preset reads back to the same effects with the same 32-bit values.
  for (auto name : kPresetNames) {
    DSPChain original = chain_of(std::string(*preset_text(name)));
    DSPChain copy = chain_of(original.to_config().compact());
    EXPECT_EQ(copy.snapshot(), original.snapshot()) << name;
    EXPECT_FALSE(original.empty()) << name;
  }
  EXPECT_EQ(names(chain_of(std::string(*preset_text("music_dj")))),
            (std::vector<std::string>{"highpass", "compressor", "limiter"}));
  EXPECT_EQ(chain_of(std::string(*preset_text("podcast"))).at(3).get_param("band1_gain"), 1.5f);
  EXPECT_EQ(chain_of(std::string(*preset_text("broadcast_voice"))).at(3).get_param("band3_gain"), 2.0f);
  EXPECT_FALSE(preset_text("Podcast"));
}

TEST(DspChain, EditsMovesAndSwaps) {
  DSPChain chain = chain_of(R"({"chain":[{"type":"equalizer"},{"type":"compressor"},{"type":"limiter"}]})");
  auto set = chain.set_param(3, "ceiling", -2.0f);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "DSPChain: no processor at index 3");
  EXPECT_EQ(chain.set_param(1, "ratio", 99.0f).error(), "compressor: ratio 99 out of 1..20");
  EXPECT_TRUE(chain.set_param(2, "ceiling", -2.0f));

  EXPECT_TRUE(chain.move_to(2, 0));  // a shift
  EXPECT_EQ(names(chain), (std::vector<std::string>{"limiter", "equalizer", "compressor"}));
  EXPECT_TRUE(chain.move_to(0, 2));
  EXPECT_EQ(names(chain), (std::vector<std::string>{"equalizer", "compressor", "limiter"}));
  EXPECT_FALSE(chain.move_to(0, 3));
  EXPECT_TRUE(chain.swap(0, 2));  // a swap
  EXPECT_EQ(names(chain), (std::vector<std::string>{"limiter", "compressor", "equalizer"}));
  EXPECT_FALSE(chain.swap(5, 0));
  EXPECT_FALSE(chain.remove(3));
  EXPECT_TRUE(chain.remove(1));
  EXPECT_EQ(names(chain), (std::vector<std::string>{"limiter", "equalizer"}));

  // Effects added to a chain with a rate are prepared for it; init re-prepares all.
  DSPChain fresh;
  auto hp = registry().create("highpass");
  fresh.add(std::move(hp));
  std::vector<float> block = {0.5f, 0.5f};
  fresh.process(block);
  EXPECT_EQ(block[0], 0.5f);  // no rate yet: an unsized filter passes audio
  fresh.init(48000, 2);
  fresh.process(block);
  EXPECT_NE(block[0], 0.5f);
  EXPECT_EQ(fresh.sample_rate(), 48000u);
  EXPECT_EQ(fresh.channels(), 2);
}

TEST(DspChain, DisabledOrEmptyChainsLeaveTheBlockBitForBit) {
  const auto input = noise(2 * 512 + 1);
  DSPChain empty;
  auto block = input;
  empty.process(block);
  EXPECT_EQ(block, input);

  DSPChain chain = chain_of(std::string(*preset_text("broadcast_voice")));
  chain.set_enabled(false);
  block = input;
  chain.process(block);
  EXPECT_EQ(block, input);
  EXPECT_EQ(chain.size(), 4u);

  // Switched on, it works the whole frames and leaves the trailing half frame.
  chain.set_enabled(true);
  block = input;
  chain.process(block);
  EXPECT_NE(block, input);
  EXPECT_EQ(block.back(), input.back());

  // The render callback's way: the chain as the last edit published it, also while
  // another edit is under way.
  ChainSet set;
  set.init_for_stream(48000, 6);
  set.master->edit([](DSPChain& c) { c.add(registry().create("limiter")); });
  EXPECT_EQ(set.master->inspect([](const DSPChain& c) { return c.channels(); }), 6);
  EXPECT_EQ(set.slots[7]->inspect([](const DSPChain& c) { return c.channels(); }), kSlotChannels);
  set.master->edit([&](DSPChain&) {
    std::vector<float> hot(12, 4.0f);
    set.master->process(hot);  // an edit holds the store: the published chain still runs
    EXPECT_LT(hot[0], 1.0f);
  });
}

TEST(DspChain, DenormalsAreFlushedWhileTheGuardLives) {
  volatile float tiny = 1e-39f;  // below the smallest normal f32
  volatile float one = 1.0f;
  {
    ScopedFlushDenormals guard;
    EXPECT_EQ(tiny * one, 0.0f);
  }
  EXPECT_NE(tiny * one, 0.0f);
}

TEST(DspLanes, BaseTwoLogarithmAndPowerAreAccurate) {
  using namespace app_lib::audio::dsp::effects;
  double worst_log = 0, worst_pow = 0;
  for (float x = 1e-20f; x < 1e20f; x *= 1.0137f) {
    const F4 v = log2_lanes(F4{x, x * 1.5f, x * 0.7f, x * 1.9f});
    const float in[4] = {x, x * 1.5f, x * 0.7f, x * 1.9f};
    for (int i = 0; i < 4; ++i) worst_log = std::max(worst_log, std::abs(v[i] - std::log2(double(in[i]))));
  }
  for (float y = -126.0f; y < 126.0f; y += 0.0371f) {
    const F4 v = exp2_lanes(F4{y, -y * 0.5f, y / 3, 0.0f});
    const float in[4] = {y, -y * 0.5f, y / 3, 0.0f};
    for (int i = 0; i < 4; ++i) {
      const double exact = std::exp2(double(in[i]));
      worst_pow = std::max(worst_pow, std::abs(v[i] - exact) / exact);
    }
    EXPECT_EQ(v[3], 1.0f);
  }
  EXPECT_LT(worst_log, 4e-6);  // a few units in the last place of values up to 66
  EXPECT_LT(worst_pow, 5e-7);
}

// An edit published as a new chain sounds exactly as the same edit made in place: each
// effect goes on from the running state of the one it replaces.
TEST(ChainStore, EditsPublishedWholeSoundAsTheSameEditsMadeInPlace) {
  const std::string every_effect =
      R"({"chain":[{"type":"noise_gate","threshold":-70},{"type":"highpass"},{"type":"lowpass","freq":9000},)"
      R"({"type":"equalizer","band2_gain":6},{"type":"graphic_eq","band4_gain":-3},{"type":"compressor"},)"
      R"({"type":"stereo_enhancer"},{"type":"limiter","ceiling":-6}]})";
  struct Edit {
    const char* name;
    std::function<void(DSPChain&)> apply;
  } edits[] = {
      {"parameter", [](DSPChain& c) { ASSERT_TRUE(c.set_param(1, "freq", 300.0f)); }},
      {"parameter of a dynamics effect", [](DSPChain& c) { ASSERT_TRUE(c.set_param(5, "ratio", 8.0f)); }},
      {"move", [](DSPChain& c) { ASSERT_TRUE(c.move_to(7, 2)); }},
      {"swap", [](DSPChain& c) { ASSERT_TRUE(c.swap(3, 4)); }},
      {"remove", [](DSPChain& c) { ASSERT_TRUE(c.remove(2)); }},
      {"add", [](DSPChain& c) { c.add(registry().create("highpass")); }},
      {"bypass and back", [](DSPChain& c) { c.set_enabled(!c.enabled()); }},
  };
  const auto input = noise(2 * 256 * 12);
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    DSPChain in_place = chain_of(every_effect);
    ChainStore store;
    store.edit([&](DSPChain& c) { c = chain_of(every_effect); });
    std::vector<float> a(input), b(input);
    for (std::size_t block = 0; block < 12; ++block) {
      if (block == 4 || block == 8) {
        edit.apply(in_place);
        store.edit(edit.apply);
      }
      std::span<float> pa(a.data() + block * 512, 512), pb(b.data() + block * 512, 512);
      in_place.process(pa);
      store.process(pb);
    }
    EXPECT_EQ(a, b);
  }
}

TEST(ChainStore, TheCallbackRunsTheLatestPublishedChainWhateverTheEditsAreDoing) {
  ChainStore store;
  store.edit([](DSPChain& c) {
    c.init(48000, 2);
    c.add(registry().create("limiter"));
    ASSERT_TRUE(c.set_param(0, "ceiling", -12.0f));
  });
  const float ceiling = std::pow(10.0f, -12.0f / 20.0f);
  // Many edits published before one block: the block runs the last one, and the
  // copies it never saw are freed by the publishes.
  for (int n = 0; n < 100; ++n) store.edit([&](DSPChain& c) { ASSERT_TRUE(c.set_param(0, "release_ms", 1.0f + n)); });
  std::vector<float> hot(512, 0.95f);
  store.process(hot);
  EXPECT_LE(*std::max_element(hot.begin(), hot.end()), ceiling);
  EXPECT_EQ(store.inspect([](const DSPChain& c) { return c.at(0).get_param("release_ms").value_or(0.0f); }), 100.0f);
  // An edit that changes nothing publishes nothing; a refused one neither.
  EXPECT_FALSE(store.edit([](DSPChain& c) { return c.set_param(0, "ceiling", 5.0f); }));
  // A whole load: the block after it runs the new chain, every block through one chain.
  for (int n = 0; n < 50; ++n) {
    store.edit([&](DSPChain& c) {
      c.clear();
      c.add(registry().create("limiter"));
      ASSERT_TRUE(c.set_param(0, "ceiling", n % 2 ? -12.0f : -6.0f));
    });
    std::vector<float> block(512, 0.95f);
    store.process(block);
    EXPECT_LE(*std::max_element(block.begin(), block.end()), n % 2 ? ceiling : std::pow(10.0f, -6.0f / 20.0f));
  }
}

namespace {

// Samples where the signal jumps further than a 441 Hz tone of peak 1 can move in one
// sample (2 pi 441 / 48000 = 0.058), per channel of interleaved stereo.
std::size_t clicks(const std::vector<float>& s) {
  std::size_t n = 0;
  for (std::size_t i = 2; i < s.size(); ++i) n += std::abs(s[i] - s[i - 2]) > 0.08f;
  return n;
}

std::vector<float> tone(std::size_t frames, float level) {
  std::vector<float> out(2 * frames);
  for (std::size_t f = 0; f < frames; ++f)
    out[2 * f] = out[2 * f + 1] = level * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 441.0 * f / 48000.0));
  return out;
}

void load(ChainStore& store, const std::string& json) {
  auto config = DspChainConfig::from_json(json);
  ASSERT_TRUE(config) << config.error();
  ASSERT_TRUE(store.edit([&](DSPChain& c) { return c.load_config(*config, registry()); }));
}

}  // namespace

// Loading a chain again goes on where the running one is: an effect of the same type at
// the same place continues from its state (envelopes, gain reduction, filter memories),
// so reloads are heard exactly as no reload; an effect new at its place starts from rest.
TEST(ChainStore, ALoadContinuesEachEffectOfTheSameTypeAtTheSamePlace) {
  const std::string chain =
      R"({"chain":[{"type":"noise_gate","threshold":-70},{"type":"highpass","freq":120},)"
      R"({"type":"equalizer","band2_gain":6},{"type":"compressor","threshold":-30,"ratio":8,"release_ms":500},)"
      R"({"type":"limiter","ceiling":-6}]})";
  constexpr std::size_t kBlock = 256, kBlocks = 400;
  const auto input = tone(kBlock * kBlocks, 0.9f);
  std::vector<float> reloaded(input), untouched(input);
  ChainStore every_block, once;
  for (auto* s : {&every_block, &once}) {
    s->edit([](DSPChain& c) { c.init(48000, 2); });
    load(*s, chain);
  }
  for (std::size_t b = 0; b < kBlocks; ++b) {
    if (b > 0) load(every_block, chain);
    every_block.process(std::span<float>(reloaded.data() + b * 2 * kBlock, 2 * kBlock));
    once.process(std::span<float>(untouched.data() + b * 2 * kBlock, 2 * kBlock));
  }
  // The first 100 ms settle the dynamics; from there on neither may click.
  const std::vector<float> settled_reloaded(reloaded.begin() + 2 * 4800, reloaded.end());
  const std::vector<float> settled_untouched(untouched.begin() + 2 * 4800, untouched.end());
  EXPECT_EQ(clicks(settled_untouched), 0u);
  EXPECT_EQ(clicks(settled_reloaded), 0u) << "clicks in " << kBlocks - 1 << " loads of the same chain";
  EXPECT_EQ(reloaded, untouched);

  // A compressor moved to the next place behind a new high-pass is new there: both start
  // from rest, as the same chain loaded into a fresh store.
  const std::string moved =
      R"({"chain":[{"type":"highpass","freq":120},{"type":"compressor","threshold":-30,"ratio":8,"release_ms":500}]})";
  ChainStore fresh;
  fresh.edit([](DSPChain& c) { c.init(48000, 2); });
  load(fresh, moved);
  load(once, R"({"chain":[{"type":"compressor","threshold":-30,"ratio":8,"release_ms":500}]})");
  std::vector<float> warm(input.begin(), input.begin() + 2 * 4800);
  once.process(warm);
  load(once, moved);
  std::vector<float> a(input.begin(), input.begin() + 2 * kBlock), b(a);
  once.process(a);
  fresh.process(b);
  EXPECT_EQ(a, b);
}
