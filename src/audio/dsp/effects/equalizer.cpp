/*
 * Runs interleaved audio through five filter bands in series and maps text parameter names onto
 * their settings. A setting passes through the name parser and a range check before it is stored,
 * then only its band's coefficients are rebuilt; init() rebuilds all of them because they depend
 * on the sample rate. Rebuilding leaves the filter memories alone, so the sound continues across a
 * change, and carry_state() hands the same memories to a replacement instance.
 */
#include "audio/dsp/effects/equalizer.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "audio/dsp/param_rules.h"

namespace app_lib::audio::dsp::effects {
namespace {

enum class Sub { Freq, Gain, Q };

struct BandParam {
  std::size_t band;
  Sub sub;
};

// In the order of Sub: the parser casts an index into this table straight to the enum.
constexpr const char* kSubNames[] = {"freq", "gain", "q"};

// "band{index}_{freq|gain|q}", first fault wins.
std::expected<BandParam, std::string> parse_band_param(std::string_view id, std::string_view name) {
  if (name.size() < 4 || !name.starts_with("band")) return unknown_param(id, name);
  // For "band3_gain" the underscore is at 5, leaving "3" as the index text and "gain" as the
  // setting.
  const std::size_t underscore = name.find('_', 4);
  if (underscore == std::string_view::npos) return std::unexpected(fmt::format("{}: malformed param '{}'", id, name));
  std::string_view index_text = name.substr(4, underscore - 4);
  // One leading plus is accepted, so "band+3_gain" names band 3; a second one fails the digit
  // check.
  if (index_text.starts_with('+')) index_text.remove_prefix(1);
  std::uint64_t index = 0;
  // from_chars stops at the first non-digit and would accept "3x" as 3, hence the separate check
  // of the whole text. A number too large for 64 bits fails in from_chars and is reported as a bad
  // index, not as out of range.
  const bool digits_only = !index_text.empty() && std::all_of(index_text.begin(), index_text.end(),
                                                              [](char c) { return c >= '0' && c <= '9'; });
  const auto parsed = std::from_chars(index_text.data(), index_text.data() + index_text.size(), index);
  if (!digits_only || parsed.ec != std::errc())
    return std::unexpected(fmt::format("{}: bad band index in '{}'", id, name));
  if (index >= ParamEq::kBands)
    return std::unexpected(fmt::format("{}: band {} out of range 0–{}", id, index, ParamEq::kBands - 1));
  const std::string_view sub = name.substr(underscore + 1);
  for (std::size_t i = 0; i < 3; ++i)
    if (sub == kSubNames[i]) return BandParam{static_cast<std::size_t>(index), static_cast<Sub>(i)};
  return std::unexpected(fmt::format("{}: unknown sub-param '{}'", id, sub));
}

}  // namespace

ParamEq::ParamEq(std::string name)
    : name_(std::move(name)),
      bands_{{{100.0f, 0.0f, 0.707f, EqBandKind::LowShelf},
              {400.0f, 0.0f, 1.0f, EqBandKind::Peaking},
              {1000.0f, 0.0f, 1.0f, EqBandKind::Peaking},
              {4000.0f, 0.0f, 1.0f, EqBandKind::Peaking},
              {10000.0f, 0.0f, 0.707f, EqBandKind::HighShelf}}} {}

void ParamEq::init(std::uint32_t sample_rate, std::uint8_t channels) {
  sample_rate_ = static_cast<float>(sample_rate);
  frame_width_ = channels;
  // A ten-channel stream keeps a frame width of 10 but has 8 equalised channels; process() needs
  // both numbers.
  channels_ = static_cast<std::uint8_t>(std::min<std::size_t>(channels, kMaxChannels));
  for (std::size_t b = 0; b < kBands; ++b) rebuild_band(b);
}

// Throws std::out_of_range for a band past the last, as at() checks the index.
void ParamEq::rebuild_band(std::size_t band) {
  const EqBand& b = bands_.at(band);
  BiquadCoefficients c;
  switch (b.kind) {
    // The shelves ignore q, so setting it on band 0 or 4 is stored and reported but does not alter
    // the sound.
    case EqBandKind::LowShelf:
      c = low_shelf_coefficients(b.freq, b.gain, sample_rate_);
      break;
    case EqBandKind::Peaking:
      c = peaking_coefficients(b.freq, b.gain, b.q, sample_rate_);
      break;
    case EqBandKind::HighShelf:
      c = high_shelf_coefficients(b.freq, b.gain, sample_rate_);
      break;
  }
  for (std::size_t ch = 0; ch < channels_; ++ch) biquads_[band][ch].set(c);
}

void ParamEq::process(std::span<float> block) noexcept {
  const std::size_t width = frame_width_, ch = channels_;
  // The channel count is zero only when the frame width is, so this also guards the division
  // below.
  if (ch == 0) return;
  // Rounds down: samples after the last whole frame stay as they are.
  const std::size_t frames = block.size() / width;
  // Up to four channels at once through the five bands in order, the sections held in
  // registers for the whole block.
  for_each_lane_group(ch, [&](std::size_t first, auto lanes) {
    constexpr std::size_t n = decltype(lanes)::value;
    std::array<BiquadLanes, kBands> bands;
    for (std::size_t b = 0; b < kBands; ++b) bands[b] = BiquadLanes::gather(&biquads_[b][first], n);
    float* s = block.data() + first;
    // Steps by the full frame width, not the group size, to reach the same channels in the next
    // frame. With six channels, one pass handles channels 0 to 3 and a second handles 4 and 5.
    for (std::size_t f = 0; f < frames; ++f, s += width) {
      F4 x = load_lanes<n>(s);
      for (auto& band : bands) x = band.tick(x);
      store_lanes<n>(s, x);
    }
    // Without this write-back the next block would start from stale filter memories and could
    // click at the boundary.
    for (std::size_t b = 0; b < kBands; ++b) bands[b].scatter_state(&biquads_[b][first], n);
  });
}

void ParamEq::carry_state(const DSPProcessor& previous) noexcept {
  // The cast below is unchecked and relies on an equal name meaning an equal type. It also means
  // "equalizer" and "graphic_eq" do not take over each other's state.
  if (previous.name() != name_) return;
  const auto& from = static_cast<const ParamEq&>(previous);
  for (std::size_t b = 0; b < kBands; ++b)
    for (std::size_t c = 0; c < kMaxChannels; ++c) {
      biquads_[b][c].z1 = from.biquads_[b][c].z1;
      biquads_[b][c].z2 = from.biquads_[b][c].z2;
    }
}

void ParamEq::reset() {
  for (auto& band : biquads_)
    for (Biquad& b : band) b.clear();
}

// A refused name or value returns before anything is stored, so the band keeps its old setting and
// coefficients.
std::expected<void, std::string> ParamEq::set_param(std::string_view name, float value) {
  auto param = parse_band_param(name_, name);
  if (!param) return std::unexpected(std::move(param.error()));
  EqBand& band = bands_[param->band];
  switch (param->sub) {
    case Sub::Freq:
      // The doubled braces survive formatting as a plain {}, so the message still has a
      // placeholder for the value when it is passed on.
      if (auto ok = refuse_outside(value, {20.0f, 20000.0f}, fmt::format("{}: freq {{}} out of range", name_)); !ok)
        return ok;
      band.freq = value;
      break;
    case Sub::Gain:
      if (auto ok =
              refuse_outside(value, {-24.0f, 24.0f}, fmt::format("{}: gain {{}} out of range -24..+24 dB", name_));
          !ok)
        return ok;
      band.gain = value;
      break;
    case Sub::Q:
      if (auto ok = refuse_outside(value, {0.1f, 10.0f}, fmt::format("{}: q {{}} out of range 0.1–10", name_)); !ok)
        return ok;
      band.q = value;
      break;
  }
  rebuild_band(param->band);
  return {};
}

// Any fault in the name gives an empty result; the parser's message is dropped.
std::optional<float> ParamEq::get_param(std::string_view name) const {
  auto param = parse_band_param(name_, name);
  if (!param) return std::nullopt;
  const EqBand& band = bands_[param->band];
  switch (param->sub) {
    case Sub::Freq:
      return band.freq;
    case Sub::Gain:
      return band.gain;
    case Sub::Q:
      return band.q;
  }
  return std::nullopt;
}

// Lists the settings band by band as freq, gain, q, under names that set_param() can parse back.
ParamList ParamEq::params() const {
  ParamList out;
  out.reserve(3 * kBands);
  for (std::size_t b = 0; b < kBands; ++b) {
    out.emplace_back(fmt::format("band{}_freq", b), bands_[b].freq);
    out.emplace_back(fmt::format("band{}_gain", b), bands_[b].gain);
    out.emplace_back(fmt::format("band{}_q", b), bands_[b].q);
  }
  return out;
}

}  // namespace app_lib::audio::dsp::effects
