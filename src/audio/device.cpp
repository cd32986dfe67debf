/*
 * Turns the host's device listing into records for display, single-device lookups and an output
 * stream configuration. The list functions fetch a listing and pass it to output_infos or
 * input_infos, which a caller already holding one can use directly for both directions. The find
 * and default functions walk a fresh listing and move the matching entry out of it, and
 * best_output_config then works from that entry alone. Nothing is kept between calls, so two calls
 * in a row may see different devices.
 */
#include "audio/device.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "support/json_record.h"

namespace app_lib::audio {
namespace {

// Ascending, and the listed rates keep this order. 192000 is a candidate for outputs only.
constexpr std::array<std::uint32_t, 5> kOutputRates{44100, 48000, 88200, 96000, 192000};
constexpr std::array<std::uint32_t, 4> kInputRates{44100, 48000, 88200, 96000};

// Keeps each candidate that lies in at least one range, both ends included. The outer loop runs
// over candidates, so overlapping ranges give no duplicates: 44100-48000 with 48000-96000 yields
// 48000 once.
template <std::size_t N>
std::vector<std::uint32_t> rates_within(const std::expected<std::vector<ConfigRange>, std::string>& ranges,
                                        const std::array<std::uint32_t, N>& candidates) {
  std::vector<std::uint32_t> rates;
  if (ranges) {
    for (auto r : candidates)
      if (std::any_of(ranges->begin(), ranges->end(),
                      [r](const ConfigRange& c) { return c.min_rate <= r && r <= c.max_rate; }))
        rates.push_back(r);
  }
  // A failed query, an empty range list and ranges that hold no candidate all end here, so the
  // result is never empty; these two rates are then a fallback, not something the device reported.
  if (rates.empty()) rates = {44100, 48000};
  return rates;
}

// Resolves the default's key to a name, because the listings compare names. Empty when there is no
// key, no device bears it, or that device has no name.
std::optional<std::string> default_name(const DeviceList& list, const std::optional<std::string>& key) {
  if (!key) return std::nullopt;
  for (const auto& d : list.devices)
    if (d.key == *key) return d.name;
  return std::nullopt;
}

}  // namespace

support::Json AudioDeviceInfo::to_json() const {
  return support::RecordWriter()
      .field("id", id)
      .field("name", name)
      .field("is_default", is_default)
      .field("supported_sample_rates", supported_sample_rates)
      .field("max_channels", max_channels)
      .field("kind", device_kind_text(kind))
      .field("is_virtual", is_virtual)
      .done();
}

std::string_view device_kind_text(DeviceKind kind) {
  return kind == DeviceKind::Input ? "Input" : "Output";
}

// The exact inverse of device_kind_text; case matters, so "input" gives no kind.
std::optional<DeviceKind> device_kind_from_text(std::string_view text) {
  if (text == "Input") return DeviceKind::Input;
  if (text == "Output") return DeviceKind::Output;
  return std::nullopt;
}

std::vector<AudioDeviceInfo> list_output_devices(AudioHost& host) {
  auto list = host.devices();
  return list ? output_infos(*list) : std::vector<AudioDeviceInfo>{};
}

std::vector<AudioDeviceInfo> list_input_devices(AudioHost& host) {
  auto list = host.devices();
  return list ? input_infos(*list) : std::vector<AudioDeviceInfo>{};
}

std::vector<AudioDeviceInfo> output_infos(const DeviceList& list) {
  std::vector<AudioDeviceInfo> out;
  auto default_dev = default_name(list, list.default_output_key);
  for (const auto& d : list.devices) {
    if (!d.can_output || !d.name) continue;
    // Only a query that succeeded with no ranges drops a device, and only if it has no default
    // configuration either; a device whose query failed stays listed.
    if (d.output_ranges && d.output_ranges->empty() && !d.default_output) continue;
    AudioDeviceInfo info;
    // The name doubles as the id, so an id can be passed to the lookups by name.
    info.id = info.name = *d.name;
    info.is_default = default_dev && *default_dev == *d.name;
    info.supported_sample_rates = rates_within(d.output_ranges, kOutputRates);
    info.max_channels = 2;
    // The 2 above stands when the ranges are unknown or empty. Otherwise counting restarts from 0,
    // so a device with only mono ranges shows 1 instead of 2.
    if (d.output_ranges && !d.output_ranges->empty()) {
      info.max_channels = 0;
      for (const auto& r : *d.output_ranges) info.max_channels = std::max(info.max_channels, r.channels);
    }
    info.kind = DeviceKind::Output;
    info.is_virtual = is_virtual_device(*d.name);
    out.push_back(std::move(info));
  }
  return out;
}

std::vector<AudioDeviceInfo> input_infos(const DeviceList& list) {
  std::vector<AudioDeviceInfo> out;
  auto default_dev = default_name(list, list.default_input_key);
  for (const auto& d : list.devices) {
    // Unlike an output, an input with an empty range list is kept; it shows the fallback rates and
    // one channel.
    if (!d.can_input || !d.name) continue;
    AudioDeviceInfo info;
    info.id = info.name = *d.name;
    info.is_default = default_dev && *default_dev == *d.name;
    info.supported_sample_rates = rates_within(d.input_ranges, kInputRates);
    info.max_channels = 1;
    if (d.input_ranges)
      for (const auto& r : *d.input_ranges) info.max_channels = std::max(info.max_channels, r.channels);
    info.kind = DeviceKind::Input;
    info.is_virtual = is_virtual_device(*d.name);
    out.push_back(std::move(info));
  }
  return out;
}

std::optional<AudioDevice> find_output_device_by_name(AudioHost& host, std::string_view name) {
  auto list = host.devices();
  if (!list) return std::nullopt;
  // The listing is local, so the entry can be moved out instead of copied; the loop variable must
  // stay non-const for that.
  for (auto& d : list->devices)
    if (d.can_output && d.name && *d.name == name) return std::move(d);
  return std::nullopt;
}

std::optional<AudioDevice> find_input_device_by_name(AudioHost& host, std::string_view name) {
  auto list = host.devices();
  if (!list) return std::nullopt;
  for (auto& d : list->devices)
    if (d.can_input && d.name && *d.name == name) return std::move(d);
  return std::nullopt;
}

std::optional<AudioDevice> default_output_device(AudioHost& host) {
  auto list = host.devices();
  if (!list) return std::nullopt;
  const auto& key = list->default_output_key;
  if (!key) return std::nullopt;
  // Matches by key, not by name, so a default device without a name is found here too.
  for (auto& d : list->devices)
    if (d.can_output && d.key == *key) return std::move(d);
  return std::nullopt;
}

std::optional<AudioDevice> default_input_device(AudioHost& host) {
  auto list = host.devices();
  if (!list) return std::nullopt;
  const auto& key = list->default_input_key;
  if (!key) return std::nullopt;
  for (auto& d : list->devices)
    if (d.can_input && d.key == *key) return std::move(d);
  return std::nullopt;
}

std::optional<StreamConfig> best_output_config(const AudioDevice& device) {
  // A failed range query gives no configuration, even if the device has a default one; only a
  // successful but empty query falls back to that default.
  if (!device.output_ranges) return std::nullopt;
  std::vector<ConfigRange> ranges = *device.output_ranges;
  if (ranges.empty()) return device.default_output;
  // Lower is better, and the channel count outweighs the format: stereo F32 is 0, stereo F64 is 1,
  // any other stereo format is 2, while mono F32 is 100.
  auto key = [](const ConfigRange& r) {
    int k = r.channels != 2 ? 100 : 0;
    if (r.format == SampleFormat::F32)
      k += 0;
    else if (r.format == SampleFormat::F64)
      k += 1;
    else
      k += 2;
    return k;
  };
  // Stable, so among equal keys the range the device reported first wins.
  std::stable_sort(ranges.begin(), ranges.end(),
                   [&](const ConfigRange& a, const ConfigRange& b) { return key(a) < key(b); });
  const ConfigRange& c = ranges.front();
  auto within = [&](std::uint32_t r) { return c.min_rate <= r && r <= c.max_rate; };
  // The default's rate is taken if the chosen range holds it, then the first preferred rate that
  // fits, and last the range's maximum: 44100-96000 without a default gives 48000, 8000-16000
  // gives 16000.
  std::uint32_t rate = c.max_rate;
  if (device.default_output && within(device.default_output->sample_rate)) {
    rate = device.default_output->sample_rate;
  } else {
    for (std::uint32_t r : {48000u, 44100u, 96000u, 88200u})
      if (within(r)) {
        rate = r;
        break;
      }
  }
  return StreamConfig{c.channels, rate, c.buffer_size, c.format, {}};
}

// Matches any mark as a substring after lowering the name, so "CABLE Output" is virtual through
// "cable". New marks must be lower case to match.
bool is_virtual_device(std::string_view name) {
  std::string lower(name);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes of a non-ASCII name can be.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
  static constexpr std::array<std::string_view, 13> kMarks{
      "blackhole",  "vb-audio",    "cable",      "voicemeeter", "loopback",  "soundflower", "virtual",
      "stereo mix", "what u hear", "monitor of", ".monitor",    "jack sink", "pipewire"};
  return std::any_of(kMarks.begin(), kMarks.end(),
                     [&](std::string_view m) { return lower.find(m) != std::string::npos; });
}

}  // namespace app_lib::audio
