/*
 * Maps a preset name to a constant JSON text describing a chain of effects. Each "type" is an id
 * that the built-in registry knows, and the other keys are parameter names of that effect, so
 * renaming either one means editing these texts too.
 */
#include "audio/dsp/presets.h"

namespace app_lib::audio::dsp {
namespace {

constexpr std::string_view kPodcast = R"({"chain":[
{"type":"noise_gate","threshold":-48,"attack_ms":6,"hold_ms":80,"release_ms":250},
{"type":"highpass","freq":120,"q":0.707},
{"type":"compressor","threshold":-20,"ratio":4,"attack_ms":8,"release_ms":100,"makeup_gain":7,"knee":4},
{"type":"equalizer",
 "band0_freq":80,"band0_gain":0,"band0_q":0.707,
 "band1_freq":200,"band1_gain":1.5,"band1_q":0.8,
 "band2_freq":800,"band2_gain":0,"band2_q":0.707,
 "band3_freq":4000,"band3_gain":0,"band3_q":1.0,
 "band4_freq":10000,"band4_gain":0,"band4_q":0.707}
]})";

constexpr std::string_view kMusicDj = R"({"chain":[
{"type":"highpass","freq":80,"q":0.707},
{"type":"compressor","threshold":-24,"ratio":2,"attack_ms":10,"release_ms":120,"makeup_gain":3,"knee":6},
{"type":"limiter","ceiling":-1,"release_ms":50}
]})";

// Here the equaliser lifts only band 3, at 4000, where the podcast chain lifts only band 1, at
// 200.
constexpr std::string_view kBroadcastVoice = R"({"chain":[
{"type":"noise_gate","threshold":-50,"attack_ms":5,"hold_ms":100,"release_ms":200},
{"type":"highpass","freq":100,"q":0.707},
{"type":"compressor","threshold":-18,"ratio":3,"attack_ms":5,"release_ms":80,"makeup_gain":6,"knee":3},
{"type":"equalizer",
 "band0_freq":80,"band0_gain":0,"band0_q":0.707,
 "band1_freq":250,"band1_gain":0,"band1_q":0.707,
 "band2_freq":800,"band2_gain":0,"band2_q":0.707,
 "band3_freq":4000,"band3_gain":2,"band3_q":1.0,
 "band4_freq":10000,"band4_gain":0,"band4_q":0.707}
]})";

}  // namespace

// The views point at string literals, so they stay valid for the whole run. The names are repeated
// in kPresetNames, and a new preset has to be added in both places.
std::optional<std::string_view> preset_text(std::string_view name) {
  if (name == "podcast") return kPodcast;
  if (name == "music_dj") return kMusicDj;
  if (name == "broadcast_voice") return kBroadcastVoice;
  return std::nullopt;
}

}  // namespace app_lib::audio::dsp
