// Harmonic choice: musical keys as positions on the twelve-step wheel, and a next
// track whose key is a neighbour of the current one.
//
//   parse_camelot(" 8a ");    // {8, 'A'}
//   parse_camelot("F#m");     // {7, 'A'}
//   auto next = get_next_harmonic_track("12B", pool);   // a random 11x, 12x or 1x entry
//
// Thread contract: pure apart from the calling thread's random generator; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "library/playlists/entry.h"

namespace app_lib::library::smart {

struct WheelPosition {
  std::uint8_t number = 0;  // 1 to 12
  char letter = 'A';        // 'A' minor, 'B' major
  bool operator==(const WheelPosition&) const = default;
};

std::optional<WheelPosition> parse_camelot(std::string_view text);

// None for an empty pool; else a copy of a random compatible entry (same number or a
// neighbour, letters not compared), or of any entry when none is compatible.
std::optional<playlists::PlaylistEntry> get_next_harmonic_track(std::string_view current_key,
                                                                const std::vector<playlists::PlaylistEntry>& pool);

}  // namespace app_lib::library::smart
