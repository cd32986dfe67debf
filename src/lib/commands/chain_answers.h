// Answers the chain commands share: a chain snapshot as the page reads it, and the
// slot a slot command addresses.
//
//   return snapshot_json(ctx.chains->dsp_snapshot());   // [["highpass",[["freq",80.0],["q",0.707]]]]
//   auto slot = parse_mic_slot(a.slot_id);              // "mic1".."mic8" -> 0..7, else the refusal
//
// Thread contract: pure functions, any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "audio/dsp/chain.h"
#include "support/json_value.h"

namespace app_lib::lib::commands {

// One [name, [[parameter, value], ...]] pair per effect, values as their shortest f32 text.
support::Json snapshot_json(const audio::dsp::ChainSnapshot& snapshot);

// Exactly "mic1" to "mic8" address slots 0 to 7; any other text is refused with
// "Unknown input slot: {} (expected mic1 to mic8)" rather than reaching slot 1.
std::expected<std::size_t, std::string> parse_mic_slot(std::string_view slot_id);

}  // namespace app_lib::lib::commands
