/*
 * Picks the channel count and rate for opening a capture device, and the rate for playback. Input
 * selection keeps the ranges that take the engine rate, ranks them by sort_key and takes the
 * first; if none is left, it ranks all ranges and looks for a usual rate inside the best one.
 */
#include "audio/input_config.h"

#include <algorithm>
#include <vector>

namespace app_lib::audio {
namespace {

int sort_key(const ConfigRange& r) {
  const int channel_score = r.channels == 1 ? 0 : r.channels == 2 ? 1 : r.channels + 100;
  const int format_score = r.format == SampleFormat::F32 ? 0 : r.format == SampleFormat::F64 ? 1 : 2;
  // The scores add up, so mono F64 and stereo F32 both give 1 and the device's own order decides
  // between them.
  return channel_score + format_score;
}

bool takes(const ConfigRange& r, std::uint32_t rate) {
  return r.min_rate <= rate && rate <= r.max_rate;
}

}  // namespace

std::optional<ChosenInput> choose_input_config(const AudioDevice& device, std::uint32_t engine_rate) {
  if (!device.input_ranges) return std::nullopt;
  const std::vector<ConfigRange>& ranges = *device.input_ranges;
  if (ranges.empty()) {
    if (!device.default_input) return std::nullopt;
    return ChosenInput{device.default_input->channels, device.default_input->sample_rate,
                       device.default_input->sample_rate != engine_rate};
  }
  auto by_key = [](const ConfigRange& a, const ConfigRange& b) { return sort_key(a) < sort_key(b); };
  std::vector<ConfigRange> candidates;
  for (const auto& r : ranges)
    if (takes(r, engine_rate)) candidates.push_back(r);
  if (!candidates.empty()) {
    std::stable_sort(candidates.begin(), candidates.end(), by_key);
    return ChosenInput{candidates.front().channels, engine_rate, false};
  }
  std::vector<ConfigRange> all = ranges;
  std::stable_sort(all.begin(), all.end(), by_key);
  const ConfigRange& c = all.front();
  // Stands when no usual rate fits: a range of 8000 to 16000 opens at 16000. The list below is in
  // order of preference.
  std::uint32_t rate = c.max_rate;
  for (std::uint32_t r : {48000u, 44100u, 96000u, 88200u})
    if (takes(c, r)) {
      rate = r;
      break;
    }
  return ChosenInput{c.channels, rate, true};
}

std::uint32_t output_rate_for(const AudioDevice& device, std::uint16_t channels, std::uint32_t engine_rate,
                              std::uint32_t fallback) {
  if (!device.output_ranges) return fallback;
  for (const auto& r : *device.output_ranges)
    if (r.channels == channels && takes(r, engine_rate)) return engine_rate;
  return fallback;
}

}  // namespace app_lib::audio
