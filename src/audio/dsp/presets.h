// The built-in chains for live-input slots, as chain JSON texts built into the
// program: "broadcast_voice", "music_dj" and "podcast" (names match exactly).
//
//   for (auto name : kPresetNames) ...                 // "broadcast_voice", "music_dj", "podcast"
//   auto text = preset_text("music_dj");              // nothing for any other name
//
// Every parameter of every entry is given, the equaliser's as band0_freq .. band4_q.
// Thread contract: constants, any thread.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace app_lib::audio::dsp {

inline constexpr std::array<std::string_view, 3> kPresetNames = {"broadcast_voice", "music_dj", "podcast"};

std::optional<std::string_view> preset_text(std::string_view name);

}  // namespace app_lib::audio::dsp
