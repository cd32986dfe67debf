// Repeat windows: tracks and artists played too recently leave a list, unless that
// would leave nothing, in which case the whole list stays (and a warning is logged).
//
//   auto kept = filter_for_repeat_windows(entries, behaviour, history, now_secs);
//
// Thread contract: pure apart from the warning's log record; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/playlists/entry.h"
#include "library/smart/records.h"

namespace app_lib::library::smart {

struct HistoryRecord {
  std::string path;
  std::optional<std::string> artist;  // none never blocks an artist
  std::uint64_t played_at = 0;        // Unix seconds
};

std::vector<playlists::PlaylistEntry> filter_for_repeat_windows(const std::vector<playlists::PlaylistEntry>& entries,
                                                                const PlaybackBehaviour& behaviour,
                                                                const std::vector<HistoryRecord>& history,
                                                                std::uint64_t now);

// The longest window in minutes (an unset one counts as 0).
std::uint32_t repeat_lookback_mins(const PlaybackBehaviour& behaviour);

}  // namespace app_lib::library::smart
