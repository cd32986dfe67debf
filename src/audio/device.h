// Devices by name: the listings the page shows, lookups for the operations that
// open streams, and the choice of an output configuration.
//
//   auto outputs = list_output_devices(*host);            // AudioDeviceInfo, kind "Output"
//   auto dev = find_output_device_by_name(*host, "Speakers");
//   auto cfg = dev ? best_output_config(*dev) : std::nullopt;
//
// Every failure of the host turns into an omission (an empty list, no device).
// Thread contract: stateless; each call asks the host anew on the calling thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_host.h"
#include "support/json_value.h"

namespace app_lib::audio {

enum class DeviceKind { Input, Output };

struct AudioDeviceInfo {
  std::string id;
  std::string name;
  bool is_default = false;
  std::vector<std::uint32_t> supported_sample_rates;
  std::uint16_t max_channels = 0;
  DeviceKind kind = DeviceKind::Output;
  bool is_virtual = false;

  support::Json to_json() const;
};

std::string_view device_kind_text(DeviceKind kind);
std::optional<DeviceKind> device_kind_from_text(std::string_view text);

std::vector<AudioDeviceInfo> list_output_devices(AudioHost& host);
std::vector<AudioDeviceInfo> list_input_devices(AudioHost& host);
// Both from one listing of the host.
std::vector<AudioDeviceInfo> output_infos(const DeviceList& list);
std::vector<AudioDeviceInfo> input_infos(const DeviceList& list);

// The first device, in enumeration order, of that direction whose name equals `name` byte for byte.
std::optional<AudioDevice> find_output_device_by_name(AudioHost& host, std::string_view name);
std::optional<AudioDevice> find_input_device_by_name(AudioHost& host, std::string_view name);

// The system's default output device, when there is one.
std::optional<AudioDevice> default_output_device(AudioHost& host);
// The system's default input device, when there is one.
std::optional<AudioDevice> default_input_device(AudioHost& host);

std::optional<StreamConfig> best_output_config(const AudioDevice& device);

// Loopback and virtual devices, recognised by their names.
bool is_virtual_device(std::string_view name);

}  // namespace app_lib::audio
