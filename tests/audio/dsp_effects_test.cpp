// The eight effects: reference coefficients and time constants at 48 kHz, the
// parameter names, ranges and refusal texts, and the behaviour of the dynamics.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/dsp/effects/compressor.h"
#include "audio/dsp/effects/equalizer.h"
#include "audio/dsp/effects/limiter.h"
#include "audio/dsp/effects/noise_gate.h"
#include "audio/dsp/effects/pass_filter.h"
#include "audio/dsp/effects/stereo_enhancer.h"
#include "audio/dsp/param_rules.h"
#include "audio/dsp/registry.h"

using namespace app_lib::audio::dsp;
using namespace app_lib::audio::dsp::effects;

// Its own namespace: in a unity batch its helpers never meet another file's.
namespace dsp_effects_test {

namespace {

// Checks the effects from the outside: parameters go in by name, audio goes through process in
// place, and the results are compared with fixed numbers, with formulas written out in the test,
// or with a second instance. Effects come either from one shared registry, built on first use and
// never changed afterwards, or straight from their classes where a test reads coefficients or
// state. Audio tests follow one order: init with rate and channel count, then set_param, then
// process. Filter memories, envelopes and gains live inside each processor and carry over between
// blocks, so cases that must not affect each other use new instances.
const DSPRegistry& registry() {
  static const DSPRegistry r = DSPRegistry::with_builtin_effects();
  return r;
}

// An id the registry refuses is recorded as a failure naming it, but the null pointer is still
// returned. Callers dereference the result at once, so pass only registered ids.
std::unique_ptr<DSPProcessor> make(const std::string& id) {
  auto p = registry().create(id);
  EXPECT_TRUE(p) << id;
  return p;
}

}  // namespace

// Filter sections are indexed by channel, equaliser sections by band and then channel. Some rows
// read channel 1 on purpose, to show that both channels get the same coefficients.
TEST(DspCoefficients, MatchTheReferenceValuesAt48k) {
  HighPassFilter hp;
  hp.init(48000, 2);
  LowPassFilter lp;
  lp.init(48000, 2);
  ParamEq peak("equalizer");
  peak.init(48000, 2);
  // The sections are read with no audio processed in between, so set_param itself has to recompute
  // the coefficients.
  ASSERT_TRUE(peak.set_param("band2_gain", 6.0f));  // band 2: peaking, 1000 Hz, q 1
  ParamEq shelf("equalizer");
  shelf.init(48000, 2);
  ASSERT_TRUE(shelf.set_param("band0_gain", 6.0f));  // band 0: low shelf, 100 Hz
  // These three are never initialised: their coefficients must already be those of 48 kHz with the
  // default times. The compressor's 10 ms attack is 480 samples, and exp(-1/480) gives 0.99791884;
  // the gate's 50 ms hold is 2400 samples.
  Compressor comp;
  Limiter limiter;
  NoiseGate gate;

  struct Case {
    const char* what;
    double got, want;
  } cases[] = {
      {"highpass b0", hp.section(0).b0, 0.992621},
      {"highpass b1", hp.section(0).b1, -1.985243},
      {"highpass b2", hp.section(1).b2, 0.992621},
      {"highpass a1", hp.section(0).a1, -1.985189},
      {"highpass a2", hp.section(0).a2, 0.985297},
      {"lowpass b0", lp.section(0).b0, 0.569007},
      {"lowpass b1", lp.section(0).b1, 1.138014},
      {"lowpass b2", lp.section(0).b2, 0.569007},
      {"lowpass a1", lp.section(0).a1, 0.942762},
      {"lowpass a2", lp.section(0).a2, 0.333266},
      {"peaking b0", peak.section(2, 0).b0, 1.043953},
      {"peaking b1", peak.section(2, 0).b1, -1.895321},
      {"peaking a1", peak.section(2, 1).a1, -1.895321},
      {"peaking b2", peak.section(2, 0).b2, 0.867722},
      {"peaking a2", peak.section(2, 0).a2, 0.911675},
      {"low shelf b0", shelf.section(0, 0).b0, 1.003218},
      {"low shelf b1", shelf.section(0, 0).b1, -1.984364},
      {"low shelf b2", shelf.section(0, 0).b2, 0.981387},
      {"low shelf a1", shelf.section(0, 0).a1, -1.984424},
      {"low shelf a2", shelf.section(0, 0).a2, 0.984545},
      {"compressor attack", comp.attack_coef(), 0.99791884},
      {"compressor release", comp.release_coef(), 0.99979168},
      {"limiter release", limiter.release_coef(), 0.99958342},
      {"gate attack step", gate.attack_step(), 1.0 / 48},
      {"gate release step", gate.release_step(), 1.0 / 4800},
      {"gate hold samples", static_cast<double>(gate.hold_samples()), 2400},
      {"gate envelope", gate.envelope_coef(), 0.99584198},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.got, c.want, 1e-6) << c.what;

  // A band at 0 dB is transparent: numerator and denominator are the same.
  const Biquad& flat = peak.section(1, 0);
  // With b0 at 1 and the other numerator terms equal to the denominator's, the two cancel and the
  // output is the input.
  EXPECT_FLOAT_EQ(flat.b0, 1.0f);
  EXPECT_FLOAT_EQ(flat.b1, flat.a1);
  EXPECT_FLOAT_EQ(flat.b2, flat.a2);
}

// The whole message is compared, so wording, units and the differing range styles (a dash in the
// filters, two dots in the dynamics) are all fixed here. Changing a text in an effect means
// changing its row.
TEST(DspParams, RefusalsNameTheFaultAndChangeNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The equaliser rows separate the stages of name parsing. No "band" prefix is an unknown param,
  // no underscore is malformed, and an index that is empty, signed minus, followed by letters or
  // too large to parse is a bad index. "007" does parse, as 7, and only then fails the range.
  struct Case {
    const char* effect;
    const char* name;
    float value;
    const char* text;
  } cases[] = {
      {"highpass", "freq", 19.99f, "highpass: freq 19.99 out of range 20–20000"},
      {"highpass", "q", 10.5f, "highpass: q 10.5 out of range 0.1–10"},
      {"highpass", "gain", 1.0f, "highpass: unknown param 'gain'"},
      {"lowpass", "freq", 30000.0f, "lowpass: freq 30000 out of range 20–20000"},
      {"lowpass", "q", 0.05f, "lowpass: q 0.05 out of range 0.1–10"},
      {"lowpass", "Freq", 100.0f, "lowpass: unknown param 'Freq'"},
      {"equalizer", "band5_gain", 1.0f, "equalizer: band 5 out of range 0–4"},
      {"equalizer", "band_gain", 1.0f, "equalizer: bad band index in 'band_gain'"},
      {"equalizer", "bandx", 1.0f, "equalizer: malformed param 'bandx'"},
      {"equalizer", "band", 1.0f, "equalizer: malformed param 'band'"},
      {"equalizer", "eq0_gain", 1.0f, "equalizer: unknown param 'eq0_gain'"},
      {"equalizer", "ban", 1.0f, "equalizer: unknown param 'ban'"},
      {"equalizer", "band1_level", 1.0f, "equalizer: unknown sub-param 'level'"},
      {"equalizer", "band-2_q", 1.0f, "equalizer: bad band index in 'band-2_q'"},
      {"equalizer", "band+_q", 1.0f, "equalizer: bad band index in 'band+_q'"},
      {"equalizer", "band1x_q", 1.0f, "equalizer: bad band index in 'band1x_q'"},
      {"equalizer", "band99999999999999999999_q", 1.0f, "equalizer: bad band index in 'band99999999999999999999_q'"},
      {"equalizer", "band007_q", 1.0f, "equalizer: band 7 out of range 0–4"},
      {"equalizer", "band1_gain", -24.01f, "equalizer: gain -24.01 out of range -24..+24 dB"},
      {"equalizer", "band0_freq", 30000.0f, "equalizer: freq 30000 out of range"},
      {"equalizer", "band4_q", 0.05f, "equalizer: q 0.05 out of range 0.1–10"},
      {"graphic_eq", "band2_gain", 30.0f, "graphic_eq: gain 30 out of range -24..+24 dB"},
      {"graphic_eq", "bandx", 1.0f, "graphic_eq: malformed param 'bandx'"},
      {"compressor", "threshold", 1.0f, "compressor: threshold 1 out of -60..0"},
      {"compressor", "threshold", nan, "compressor: threshold NaN out of -60..0"},
      {"compressor", "ratio", 0.5f, "compressor: ratio 0.5 out of 1..20"},
      {"compressor", "ratio", inf, "compressor: ratio inf out of 1..20"},
      {"compressor", "attack_ms", 0.05f, "compressor: attack_ms 0.05 out of 0.1..200"},
      {"compressor", "release_ms", 5.0f, "compressor: release_ms 5 out of 10..2000"},
      {"compressor", "makeup_gain", 25.0f, "compressor: makeup_gain 25 out of -12..+24"},
      {"compressor", "knee", -1.0f, "compressor: knee -1 out of 0..24"},
      {"compressor", "gain", 1.0f, "compressor: unknown param 'gain'"},
      {"limiter", "ceiling", 0.5f, "limiter: ceiling 0.5 out of -12..0 dBFS"},
      {"limiter", "release_ms", 0.5f, "limiter: release_ms 0.5 out of 1..500"},
      {"limiter", "threshold", 1.0f, "limiter: unknown param 'threshold'"},
      {"noise_gate", "threshold", -91.0f, "noise_gate: threshold -91 out of -90..0"},
      {"noise_gate", "attack_ms", 60.0f, "noise_gate: attack_ms 60 out of 0.1..50"},
      {"noise_gate", "hold_ms", -inf, "noise_gate: hold_ms -inf out of 0..500"},
      {"noise_gate", "release_ms", 2001.0f, "noise_gate: release_ms 2001 out of 1..2000"},
      {"noise_gate", "ratio", 1.0f, "noise_gate: unknown param 'ratio'"},
      {"stereo_enhancer", "width", 3.5f, "stereo_enhancer: width 3.5 out of 0.0..3.0"},
      {"stereo_enhancer", "Width", 1.0f, "stereo_enhancer: unknown param 'Width'"},
  };
  for (const auto& c : cases) {
    auto p = make(c.effect);
    // The full parameter list is saved before the call, so a refusal that altered a different
    // parameter would show too.
    const ParamList before = p->params();
    auto set = p->set_param(c.name, c.value);
    // This assertion has to be fatal, because error() is only meaningful once the call is known to
    // have been refused.
    ASSERT_FALSE(set) << c.effect << " " << c.name;
    EXPECT_EQ(set.error(), c.text);
    EXPECT_EQ(p->params(), before) << c.effect << " " << c.name;
  }
}

// The limits are inclusive: each edge value must be taken and read back exactly, neither clamped
// nor rounded.
TEST(DspParams, NamesDefaultsAndAcceptedEdges) {
  struct Case {
    const char* effect;
    const char* name;
    float value;
  } accepted[] = {
      {"highpass", "freq", 20.0f},         {"highpass", "q", 10.0f},           {"lowpass", "freq", 20000.0f},
      {"equalizer", "band1_gain", -24.0f}, {"equalizer", "band1_gain", 24.0f}, {"compressor", "knee", 0.0f},
      {"compressor", "ratio", 20.0f},      {"limiter", "ceiling", -12.0f},     {"noise_gate", "hold_ms", 0.0f},
      {"stereo_enhancer", "width", 0.0f},
  };
  for (const auto& c : accepted) {
    auto p = make(c.effect);
    ASSERT_TRUE(p->set_param(c.name, c.value)) << c.effect << " " << c.name;
    EXPECT_EQ(p->get_param(c.name), c.value);
  }

  // The equaliser takes "+" and leading zeros in the band index.
  auto eq = make("equalizer");
  ASSERT_TRUE(eq->set_param("band+2_q", 2.0f));
  ASSERT_TRUE(eq->set_param("band02_gain", 3.0f));
  EXPECT_EQ(eq->get_param("band2_q"), 2.0f);
  EXPECT_EQ(eq->get_param("band2_gain"), 3.0f);
  // Reading a name that does not exist yields an empty optional, with no error text, whether the
  // band is out of range or the name is unknown altogether.
  EXPECT_EQ(eq->get_param("band9_q"), std::nullopt);
  EXPECT_EQ(eq->get_param("nothing"), std::nullopt);

  // Names and defaults in each effect's own order.
  const std::map<std::string, ParamList> defaults = {
      {"highpass", {{"freq", 80.0f}, {"q", 0.707f}}},
      {"lowpass", {{"freq", 18000.0f}, {"q", 0.707f}}},
      {"compressor",
       {{"threshold", -18.0f},
        {"ratio", 3.0f},
        {"attack_ms", 10.0f},
        {"release_ms", 100.0f},
        {"makeup_gain", 0.0f},
        {"knee", 6.0f}}},
      {"limiter", {{"ceiling", -1.0f}, {"release_ms", 50.0f}}},
      {"noise_gate", {{"threshold", -60.0f}, {"attack_ms", 1.0f}, {"hold_ms", 50.0f}, {"release_ms", 100.0f}}},
      {"stereo_enhancer", {{"width", 1.2f}}},
  };
  // Lists are compared in order, so moving a parameter within an effect breaks this even when
  // names and values stay the same.
  for (const auto& [id, params] : defaults) {
    EXPECT_EQ(registry().find(id)->default_params(), params) << id;
    EXPECT_EQ(make(id)->name(), id);
  }
  const ParamList eq_params = registry().find("graphic_eq")->default_params();
  // Five bands with freq, gain and q each make 15 entries, and a parameter sits at 3 × band + its
  // offset: entry 4 is 3 × 1 + 1, band 1's gain, and entry 14 is 3 × 4 + 2, band 4's q. The size
  // is asserted first because the lines below index into the list.
  ASSERT_EQ(eq_params.size(), 15u);
  EXPECT_EQ(eq_params[0], (std::pair<std::string, float>{"band0_freq", 100.0f}));
  EXPECT_EQ(eq_params[4], (std::pair<std::string, float>{"band1_gain", 0.0f}));
  EXPECT_EQ(eq_params[14], (std::pair<std::string, float>{"band4_q", 0.707f}));
  EXPECT_EQ(make("graphic_eq")->name(), "graphic_eq");

  // The order of the ids is part of the check, not only which ones exist.
  EXPECT_EQ(registry().ids(), (std::vector<std::string>{"highpass", "lowpass", "equalizer", "graphic_eq", "compressor",
                                                        "limiter", "noise_gate", "stereo_enhancer"}));
  EXPECT_EQ(registry().find("limiter")->display_name(), "Brick-Wall Limiter");
  // Ids are case-sensitive, and an unknown one gives a null pointer. create is called directly
  // since make would count that as a failure.
  EXPECT_EQ(registry().create("Limiter"), nullptr);
}

// The text has just enough digits to identify the float: 0.05f reads "0.05", not the longer
// decimal it really stores. Exponents are not used even for very large or small values, and
// negative zero keeps its sign.
TEST(DspParams, RefusedValuesAreShownAsTheirShortestPlainText) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {{30000.0f, "30000"},
               {0.05f, "0.05"},
               {0.707f, "0.707"},
               {80.0f, "80"},
               {19.99f, "19.99"},
               {-24.01f, "-24.01"},
               {1e-7f, "0.0000001"},
               {1.5e-10f, "0.00000000015"},
               {1e30f, "1000000000000000000000000000000"},
               {-0.0f, "-0"},
               {0.0f, "0"}};
  for (const auto& c : cases) EXPECT_EQ(value_text(c.value), c.text);
  // 1e39 lies beyond the largest float, about 3.4e38. A bare cast of such a double is undefined in
  // C++, so the result to expect is spelled out: infinity with the sign of the input.
  EXPECT_EQ(nearest_f32(1e39), std::numeric_limits<float>::infinity());
  EXPECT_EQ(nearest_f32(-1e39), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(nearest_f32(80), 80.0f);
}

namespace {

// Runs `p` over `frames` frames of a signal given per channel and frame.
std::vector<float> run(DSPProcessor& p, std::size_t channels, std::size_t frames,
                       const std::function<float(std::size_t, std::size_t)>& signal) {
  // Samples are interleaved: channel c of frame f sits at f × channels + c, which is how the tests
  // below index the output.
  std::vector<float> block(channels * frames);
  for (std::size_t f = 0; f < frames; ++f)
    for (std::size_t c = 0; c < channels; ++c) block[f * channels + c] = signal(f, c);
  // The whole signal is one block processed in place. The processor is not reset, so a second run
  // on it would continue from the state left here.
  p.process(block);
  return block;
}

// Meant for positive ratios: zero gives minus infinity and a negative value NaN.
float db(float gain) {
  return 20.0f * std::log10(gain);
}

}  // namespace

TEST(DspCompressor, GainFollowsTheKneeCurve) {
  // A steady level (a constant, whose mean square is exact) 15 dB over the threshold,
  // beyond the knee: 10 dB less at 3:1.
  Compressor comp;
  // One second is a hundred times the 10 ms attack, so by the last sample the envelope has settled
  // and only the static curve is measured. The curve gives (1/3 - 1) × 15 = -10 dB.
  comp.init(48000, 2);
  const float over = std::pow(10.0f, -3.0f / 20.0f);  // -3 dB = threshold -18 + 15
  auto out = run(comp, 2, 48000, [&](std::size_t, std::size_t) { return over; });
  EXPECT_NEAR(db(out.back() / over), -10.0f, 0.01f);

  // More than half the knee under the threshold: only the makeup gain.
  Compressor quiet;
  quiet.init(48000, 2);
  // With makeup at its default of 0 dB, an untouched signal and one that missed its makeup gain
  // would look alike; 6 dB tells them apart.
  ASSERT_TRUE(quiet.set_param("makeup_gain", 6.0f));
  const float under = std::pow(10.0f, -22.0f / 20.0f);  // 4 dB under, knee half-width 3
  out = run(quiet, 2, 48000, [&](std::size_t, std::size_t) { return under; });
  EXPECT_NEAR(out.back() / under, std::pow(10.0f, 6.0f / 20.0f), 1e-4f);

  // Ratio 1: the level changes by the makeup gain only, whatever the input.
  Compressor flat;
  flat.init(48000, 2);
  // At ratio 1 the slope 1/ratio - 1 is zero, so even the peaks of this sine, far over the
  // threshold, get no reduction.
  ASSERT_TRUE(flat.set_param("ratio", 1.0f));
  ASSERT_TRUE(flat.set_param("makeup_gain", -6.0f));
  out = run(flat, 2, 4800, [](std::size_t f, std::size_t) { return 0.9f * std::sin(0.05f * f); });
  for (std::size_t f = 0; f < 4800; f += 97)
    EXPECT_NEAR(out[2 * f], 0.9f * std::sin(0.05f * f) * std::pow(10.0f, -6.0f / 20.0f), 1e-5f);

  // Knee 0 works as a knee of 0.001 dB: at the threshold the gain is continuous (about 0 dB).
  Compressor hard;
  hard.init(48000, 1);
  ASSERT_TRUE(hard.set_param("knee", 0.0f));
  // Exactly at the threshold the knee formula gives -2/3 × 0.0005² / 0.002, less than a
  // ten-thousandth of a dB, so the output should equal the input within the tolerance.
  const float at = std::pow(10.0f, -18.0f / 20.0f);
  out = run(hard, 1, 48000, [&](std::size_t, std::size_t) { return at; });
  EXPECT_NEAR(out.back(), at, 1e-4f);
}

TEST(DspDynamics, ChannelsAreNotLinked) {
  // A loud left channel leaves the quiet right channel as it is, in all three.
  const float loud = 0.99f, quiet = 0.001f;
  // Both levels are constant, so the last frame shows the settled gain of each channel. A detector
  // shared by the channels would pull the right one down with the left.
  auto signal = [&](std::size_t, std::size_t c) { return c == 0 ? loud : quiet; };
  Compressor comp;
  comp.init(48000, 2);
  auto out = run(comp, 2, 48000, signal);
  // 0.99 is about 17.9 dB over the -18 dB threshold, so the left channel ends near 0.25, well
  // below this bound. 0.001 is -60 dB, far under the knee, and passes at unity gain.
  EXPECT_LT(out[2 * 47999], loud * 0.9f);
  EXPECT_FLOAT_EQ(out[2 * 47999 + 1], quiet);

  Limiter limiter;
  limiter.init(48000, 2);
  out = run(limiter, 2, 4800, signal);
  EXPECT_LT(out[2 * 4799], loud);
  EXPECT_FLOAT_EQ(out[2 * 4799 + 1], quiet);

  NoiseGate gate;
  gate.init(48000, 2);
  // -20 dB is 0.1, which lies between the two levels used here. At the default of -60 dB the 0.05
  // channel would open its gate as well.
  ASSERT_TRUE(gate.set_param("threshold", -20.0f));
  out = run(gate, 2, 4800, [&](std::size_t, std::size_t c) { return c == 0 ? loud : 0.05f; });
  EXPECT_FLOAT_EQ(out[2 * 4799], loud);      // open
  EXPECT_FLOAT_EQ(out[2 * 4799 + 1], 0.0f);  // closed
}

TEST(DspLimiter, HoldsTheCeilingAndRecoversWithItsRelease) {
  Limiter limiter;
  limiter.init(48000, 1);
  // The single peak of 2.0 must be caught on its own sample, with gain ceiling / 2, about 0.446.
  // The two samples of 0.1 need no limiting, so they reveal how the gain recovers.
  std::vector<float> block = {2.0f, 0.1f, 0.1f};
  limiter.process(block);
  const float ceiling = std::pow(10.0f, -1.0f / 20.0f);
  EXPECT_NEAR(std::abs(block[0]), ceiling, 1e-6f);
  const float rc = limiter.release_coef();
  // Each later sample moves the gain towards 1 by the fraction 1 - rc of the remaining distance:
  // from about 0.44563 to 0.44586 on the first one.
  const float g1 = (ceiling / 2.0f) * rc + (1.0f - rc);
  EXPECT_NEAR(block[1], 0.1f * g1, 1e-7f);
  EXPECT_NEAR(block[2], 0.1f * (g1 * rc + (1.0f - rc)), 1e-7f);

  // No sample of a hot signal leaves the ceiling.
  Limiter hot;
  hot.init(48000, 2);
  ASSERT_TRUE(hot.set_param("ceiling", -3.0f));
  auto out = run(hot, 2, 9600, [](std::size_t f, std::size_t) { return 1.5f * std::sin(0.13f * f); });
  const float limit = std::pow(10.0f, -3.0f / 20.0f);
  // The factor allows for float rounding only; the ceiling itself is to hold on every sample.
  for (float s : out) ASSERT_LE(std::abs(s), limit * 1.000001f);
}

TEST(DspNoiseGate, StatesAndRamps) {
  // Freshly initialised: silent for the first sample over the threshold, then a
  // linear ramp over the attack time.
  NoiseGate gate;
  gate.init(48000, 1);
  const float t = std::pow(10.0f, -60.0f / 20.0f);
  auto out = run(gate, 1, 60, [&](std::size_t, std::size_t) { return t; });  // exactly at the threshold opens
  EXPECT_EQ(out[0], 0.0f);
  // Output i carries gain i/48, so sample 47 is the last one still below full gain.
  for (std::size_t i = 1; i <= 47; ++i) EXPECT_NEAR(out[i], t * gate.attack_step() * i, 1e-8f) << i;
  EXPECT_EQ(gate.channel(0).state, GateState::Open);
  EXPECT_FLOAT_EQ(out[59], t);

  // Hold 0: open, hold and release on consecutive samples once the signal drops.
  NoiseGate quick;
  quick.init(48000, 1);
  // Without this the default hold of 2400 samples would outlast the loop below and Release would
  // not be seen.
  ASSERT_TRUE(quick.set_param("hold_ms", 0.0f));
  ASSERT_TRUE(quick.set_param("threshold", -20.0f));
  // 100 samples are more than the 48 of the attack ramp, so the gate is fully open before the
  // signal drops.
  run(quick, 1, 100, [](std::size_t, std::size_t) { return 0.9f; });
  ASSERT_EQ(quick.channel(0).state, GateState::Open);
  std::vector<std::pair<int, GateState>> seen;
  // A sudden zero: the 5 ms envelope falls under the threshold after a while.
  for (int i = 0; i < 2000 && seen.size() < 3; ++i) {
    // One-sample blocks let the state be read after every sample, which is needed to show that
    // Hold lasts exactly one.
    std::vector<float> one = {0.0f};
    const GateState before = quick.channel(0).state;
    quick.process(one);
    if (quick.channel(0).state != before) seen.emplace_back(i, quick.channel(0).state);
  }
  // Two changes, not three: the 100 ms release needs 4800 samples to bring the gain to zero, more
  // than the loop's 2000, so Closed is not reached. The size is asserted before seen is indexed.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].second, GateState::Hold);
  EXPECT_EQ(seen[1].second, GateState::Release);
  EXPECT_EQ(seen[1].first, seen[0].first + 1);
  EXPECT_LT(quick.channel(0).gain, 1.0f);

  // reset closes it again.
  quick.reset();
  EXPECT_EQ(quick.channel(0).state, GateState::Closed);
  EXPECT_EQ(quick.channel(0).gain, 0.0f);
}

TEST(DspStereoEnhancer, WidensOnlyTheFirstTwoChannels) {
  StereoEnhancer mono;
  // With one channel there is no pair to widen, so the samples must come back bit for bit although
  // the default width is 1.2.
  mono.init(48000, 1);
  std::vector<float> one = {0.5f, -0.25f, 0.125f};
  auto before = one;
  mono.process(one);
  EXPECT_EQ(one, before);

  StereoEnhancer quad;
  quad.init(48000, 4);
  ASSERT_TRUE(quad.set_param("width", 2.0f));
  std::vector<float> block = {0.6f, 0.2f, 0.3f, 0.4f, 0.1f, -0.1f, 0.7f, 0.8f, 0.9f};  // two frames + a partial one
  quad.process(block);
  // mid 0.4, side 2 × 0.2; then mid 0, side 2 × 0.1.
  EXPECT_NEAR(block[0], 0.8f, 1e-6f);
  // Left is mid + side and right is mid - side, so 0.4 - 0.4 empties the right channel here.
  EXPECT_NEAR(block[1], 0.0f, 1e-6f);
  EXPECT_EQ(block[2], 0.3f);
  EXPECT_EQ(block[3], 0.4f);
  EXPECT_NEAR(block[4], 0.2f, 1e-6f);
  EXPECT_NEAR(block[5], -0.2f, 1e-6f);
  EXPECT_FLOAT_EQ(block[8], 0.9f);  // the partial frame

  StereoEnhancer unity;
  unity.init(48000, 2);
  // Width 1 has to rebuild the input: mid -0.2 and side 0.5 give back 0.3 and -0.7. The small
  // tolerance covers the rounding of that round trip.
  ASSERT_TRUE(unity.set_param("width", 1.0f));
  std::vector<float> pair = {0.3f, -0.7f};
  unity.process(pair);
  EXPECT_NEAR(pair[0], 0.3f, 1e-7f);
  EXPECT_NEAR(pair[1], -0.7f, 1e-7f);
}

TEST(DspFilters, FramesStateAndBandKinds) {
  // A filter leaves a trailing partial frame untouched; before it is sized it passes all.
  HighPassFilter fresh;
  std::vector<float> block = {0.5f, 0.5f, 0.5f};
  fresh.process(block);
  EXPECT_EQ(block, (std::vector<float>{0.5f, 0.5f, 0.5f}));
  fresh.init(48000, 2);
  // The same three samples now form one stereo frame and a lone left sample, which must stay as it
  // is.
  fresh.process(block);
  EXPECT_NE(block[0], 0.5f);
  EXPECT_EQ(block[2], 0.5f);

  // A flat equaliser is transparent within rounding; a shelf's q changes nothing audible.
  ParamEq flat("equalizer");
  flat.init(48000, 2);
  auto out = run(flat, 2, 2000, [](std::size_t f, std::size_t c) { return std::sin(0.01f * f + c); });
  for (std::size_t f = 0; f < 2000; f += 37) EXPECT_NEAR(out[2 * f], std::sin(0.01f * f), 1e-5f);
  ParamEq shelf_q("equalizer");
  shelf_q.init(48000, 2);
  ASSERT_TRUE(shelf_q.set_param("band0_gain", 6.0f));
  ParamEq shelf_q2("equalizer");
  shelf_q2.init(48000, 2);
  ASSERT_TRUE(shelf_q2.set_param("band0_gain", 6.0f));
  ASSERT_TRUE(shelf_q2.set_param("band0_q", 3.0f));
  auto signal = [](std::size_t f, std::size_t) { return std::sin(0.002f * f); };
  // Exact equality is intended: both instances must hold identical coefficients, not merely
  // similar ones.
  EXPECT_EQ(run(shelf_q, 2, 500, signal), run(shelf_q2, 2, 500, signal));
  // The shelf ignores q in its coefficients, but the value is still stored and read back.
  EXPECT_EQ(shelf_q2.get_param("band0_q"), 3.0f);

  // "graphic_eq" and "equalizer" with the same parameters sound the same.
  auto a = make("equalizer"), b = make("graphic_eq");
  // The loop goes over raw pointers because an initializer list would have to copy the
  // unique_ptrs; a and b stay the owners.
  for (auto* p : {a.get(), b.get()}) {
    p->init(48000, 2);
    ASSERT_TRUE(p->set_param("band3_gain", -9.0f));
  }
  auto noise = [](std::size_t f, std::size_t c) { return std::sin(0.37f * f * (c + 1)); };
  EXPECT_EQ(run(*a, 2, 1000, noise), run(*b, 2, 1000, noise));

  // Re-initialising at another rate keeps the filter memories (no reset, no ramp).
  HighPassFilter hp;
  hp.init(48000, 1);
  std::vector<float> one = {1.0f};
  hp.process(one);
  // One sample of 1.0 leaves the memory filled, so keeping it can be told from clearing it.
  const float z1 = hp.section(0).z1;
  hp.init(44100, 1);
  EXPECT_EQ(hp.section(0).z1, z1);
  HighPassFilter at_44k;
  at_44k.init(44100, 1);
  EXPECT_EQ(hp.section(0).b0, at_44k.section(0).b0);  // the coefficients follow the new rate
  hp.reset();
  EXPECT_EQ(hp.section(0).z1, 0.0f);
}

TEST(DspEqualizer, AStreamWiderThanEightChannelsKeepsItsFrames) {
  // Ten channels: the first eight of every frame are equalised exactly as an
  // eight-channel stream would be, the last two pass untouched.
  ParamEq wide("equalizer"), eight("equalizer");
  wide.init(48000, 10);
  eight.init(48000, 8);
  // Pointers are used so that the gain reaches the two equalisers themselves rather than copies of
  // them.
  for (auto* eq : {&wide, &eight}) ASSERT_TRUE(eq->set_param("band2_gain", 12.0f));
  // Every channel has its own phase, so stepping through the block eight samples at a time instead
  // of ten, or mixing up channels, changes the values compared below.
  auto signal = [](std::size_t f, std::size_t c) { return std::sin(0.131f * f + 0.7f * c); };
  auto got = run(wide, 10, 300, signal);
  auto want = run(eight, 8, 300, signal);
  for (std::size_t f = 0; f < 300; ++f) {
    for (std::size_t c = 0; c < 8; ++c) ASSERT_EQ(got[f * 10 + c], want[f * 8 + c]) << f << " " << c;
    for (std::size_t c = 8; c < 10; ++c) ASSERT_EQ(got[f * 10 + c], signal(f, c)) << f << " " << c;
  }
}

TEST(DspCompressor, MatchesItsFormulaWorkedWithTheLibraryFunctions) {
  // The reference: the gain computer written out per sample with log10 and pow.
  struct Reference {
    // The members are filled by position where ref is built, so their order matters: threshold,
    // ratio, makeup gain, knee, attack, release, envelopes.
    float threshold = -18, ratio = 3, makeup_gain = 0, knee = 6;
    float attack = 0, release = 0;
    // One running mean square per channel, kept between calls as the compressor keeps its own.
    std::vector<float> env;
    void process(std::vector<float>& block, std::size_t ch) {
      const float makeup = std::pow(10.0f, makeup_gain / 20.0f), w = std::max(knee, 0.001f);
      // Decibels of gain per decibel over the threshold: -2/3 at 3:1.
      const float slope = 1.0f / ratio - 1.0f;
      // Dividing and multiplying back rounds down to whole frames: 2001 stereo samples give 2000,
      // and the last one is left alone.
      for (std::size_t i = 0; i < block.size() / ch * ch; ++i) {
        float& e = env[i % ch];
        // The envelope follows power, not amplitude: the attack coefficient applies while the new
        // square is above it, the release coefficient otherwise.
        const float x = block[i], p = x * x, k = p > e ? attack : release;
        e = e * k + p * (1.0f - k);
        // The square root turns the mean square into an RMS level. The floor of 1e-10, or -200 dB,
        // keeps the logarithm finite in silence.
        const float over = 20.0f * std::log10(std::max(std::sqrt(e), 1e-10f)) - threshold;
        // Stays at 0 dB below the knee. Within it the curve is quadratic and meets the straight
        // line at its upper end: with knee 4 and 2 dB over, -2/3 × 16 / 8 equals -2/3 × 2.
        float g = 0;
        if (over >= w / 2)
          g = slope * over;
        else if (over >= -w / 2)
          g = slope * (over + w / 2) * (over + w / 2) / (2 * w);
        block[i] = makeup * (x * std::pow(10.0f, g / 20.0f));
      }
    }
  };
  // Several channel counts, odd ones among them, so that code handling channels in groups is
  // compared with the plain per-sample loop too.
  for (std::size_t ch : {1u, 2u, 3u, 6u}) {
    Compressor comp;
    comp.init(48000, static_cast<std::uint8_t>(ch));
    ASSERT_TRUE(comp.set_param("knee", 4.0f));
    ASSERT_TRUE(comp.set_param("makeup_gain", 3.0f));
    Reference ref{-18, 3, 3, 4, comp.attack_coef(), comp.release_coef(), std::vector<float>(ch, 0.0f)};
    // The extra sample is a partial frame for every count but one channel, where it is simply one
    // more frame.
    std::vector<float> block(ch * 1000 + 1);
    std::uint32_t seed = 99;
    // The instances are kept across the five rounds, so envelopes carried from block to block are
    // compared as well.
    for (int round = 0; round < 5; ++round) {
      for (std::size_t i = 0; i < block.size(); ++i) {
        // A fixed seed and unsigned wrap-around give the same signal on every run. The top 24 bits
        // fit a float exactly and scale to -0.5 up to 0.5, then to ±0.9 or ±0.01, switching every
        // 150 frames.
        seed = seed * 1664525u + 1013904223u;
        // Loud and quiet stretches, so every part of the knee curve is met.
        block[i] = (static_cast<float>(seed >> 8) / (1u << 24) - 0.5f) * (i / ch % 300 < 150 ? 1.8f : 0.02f);
      }
      // Both sides work in place, so the input has to be copied before either of them runs.
      auto want = block;
      ref.process(want, ch);
      comp.process(block);
      // The comparison covers the trailing partial sample too, which both sides must leave
      // unchanged. The tolerance is absolute up to 1.0 and grows with the value above it.
      for (std::size_t i = 0; i < block.size(); ++i)
        ASSERT_NEAR(block[i], want[i], 2e-6f * std::max(1.0f, std::abs(want[i]))) << ch << " channels, sample " << i;
    }
  }
}

}  // namespace dsp_effects_test
