/*
 * Turns a chain snapshot into nested arrays that keep the order of effects and parameters, and a
 * slot's text into a zero-based index or a refusal quoting it.
 */
#include "lib/commands/chain_answers.h"

#include <fmt/format.h>

namespace app_lib::lib::commands {

using support::Json;

Json snapshot_json(const audio::dsp::ChainSnapshot& snapshot) {
  Json out = Json::array();
  for (const auto& [name, params] : snapshot) {
    Json pairs = Json::array();
    for (const auto& [key, value] : params) pairs.push_back(Json::array({key, support::json_f32(value)}));
    out.push_back(Json::array({name, std::move(pairs)}));
  }
  return out;
}

std::expected<std::size_t, std::string> parse_mic_slot(std::string_view slot_id) {
  // The length is tested first, so that slot_id[3] exists. "mic3" gives '3' - '1' = 2, while
  // "mic10" already fails on its length of 5.
  if (slot_id.size() == 4 && slot_id.starts_with("mic") && slot_id[3] >= '1' && slot_id[3] <= '8')
    return static_cast<std::size_t>(slot_id[3] - '1');
  return std::unexpected(fmt::format("Unknown input slot: {} (expected mic1 to mic8)", slot_id));
}

}  // namespace app_lib::lib::commands
