/*
 * Removes list entries whose path or artist appears in the history within its repeat window,
 * keeping the order of the rest. Each entry is checked against the history until one record blocks
 * it. repeat_lookback_mins gives the age from which no record can block any more.
 */
#include "library/smart/repeat_windows.h"

#include <algorithm>

#include "support/log.h"

namespace app_lib::library::smart {
namespace {

constexpr support::ModulePath kLog{__FILE__};

// The window excludes its end: with 30 minutes, a play 1799 seconds ago blocks and one 1800
// seconds ago does not. A window of 0 blocks nothing.
bool within(std::uint64_t now, std::uint64_t played_at, std::uint32_t mins) {
  // A play stamped later than now counts as age 0; the unsigned subtraction would otherwise wrap
  // to a huge age.
  std::uint64_t age = played_at > now ? 0 : now - played_at;
  // Widened before multiplying, as a 32-bit product would wrap from 71582789 minutes.
  return age < static_cast<std::uint64_t>(mins) * 60;
}

}  // namespace

std::uint32_t repeat_lookback_mins(const PlaybackBehaviour& behaviour) {
  return std::max(behaviour.track_repeat_mins.value_or(0), behaviour.artist_repeat_mins.value_or(0));
}

std::vector<playlists::PlaylistEntry> filter_for_repeat_windows(const std::vector<playlists::PlaylistEntry>& entries,
                                                                const PlaybackBehaviour& behaviour,
                                                                const std::vector<HistoryRecord>& history,
                                                                std::uint64_t now) {
  auto blocked = [&](const playlists::PlaylistEntry& e) {
    for (const auto& h : history) {
      if (behaviour.track_repeat_mins && h.path == e.path && within(now, h.played_at, *behaviour.track_repeat_mins))
        return true;
      // Artists must be equal byte for byte, so case matters. An entry without an artist can be
      // blocked by its path alone.
      if (behaviour.artist_repeat_mins && e.artist && h.artist && *h.artist == *e.artist &&
          within(now, h.played_at, *behaviour.artist_repeat_mins))
        return true;
    }
    return false;
  };
  std::vector<playlists::PlaylistEntry> kept;
  for (const auto& e : entries)
    if (!blocked(e)) kept.push_back(e);
  if (kept.empty()) {
    support::log_warn(kLog, "[smart_playlist] All candidates blocked by repeat windows; returning full pool");
    return entries;
  }
  return kept;
}

}  // namespace app_lib::library::smart
