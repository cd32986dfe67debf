// Turning a rules-mode smart playlist into track entries: one candidate query per
// rule group (its hard conditions), soft scores, and each group's best tracks that
// no earlier group took, in group order.
//
//   auto entries = evaluate_rules(definition, *library, support::unix_millis_now());
//   // entries->at(0).slot_index == 1 for a pick of the first group
//
// Thread contract: any non-real-time thread; each candidate query holds the library's
// own lock from its prepare to its last row, nothing else is locked.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "library/playlists/entry.h"
#include "library/smart/records.h"

namespace app_lib::library {
class MediaLibrary;
}

namespace app_lib::library::smart {

// At most this many candidates per group, the first by title without regard to case.
inline constexpr std::size_t kCandidateLimit = 10000;

std::expected<std::vector<playlists::PlaylistEntry>, std::string> evaluate_rules(const SmartPlaylist& definition,
                                                                                 MediaLibrary& library,
                                                                                 std::int64_t now_ms);

// Reads a stored script's source by id; none when it does not exist or no database is open.
using ScriptReader = std::function<std::optional<std::string>(const std::string& script_id)>;
// Runs a script's source with no target playlist: its preview tracks, or the message of
// its error record (none when the failed run carries none).
using ScriptRunner =
    std::function<std::expected<std::vector<playlists::PlaylistEntry>, std::optional<std::string>>(const std::string&)>;

// One definition without its fallback: rules against `library`, or its script through
// `read_script` and `run_script` ("Script mode selected but no script_id set",
// "Script '{}' not found", the run's message or "Script failed"; an empty runner fails
// every run with "Script failed").
std::expected<std::vector<playlists::PlaylistEntry>, std::string> do_evaluate(const SmartPlaylist& definition,
                                                                              MediaLibrary& library,
                                                                              const ScriptReader& read_script,
                                                                              const ScriptRunner& run_script,
                                                                              std::int64_t now_ms);

}  // namespace app_lib::library::smart
