/*
 * Turns a smart playlist definition into entries. do_evaluate chooses by rule mode: rules go to
 * evaluate_rules, anything else through the script reader and then the runner, whose entries are
 * returned as they come. evaluate_rules walks the groups in order and for each one builds the
 * filter, queries the library, scores the rows and picks from them, with one set of picked tracks
 * carried through all groups. The first error ends the run, and the entries gathered so far are
 * dropped.
 */
#include "library/smart/evaluate.h"

#include <set>

#include <fmt/format.h>

#include "library/media_library.h"
#include "library/smart/hard_rules.h"
#include "library/smart/scoring.h"
#include "support/text.h"

namespace app_lib::library::smart {
namespace {

// Soft values count here too: a group with one soft value and no hard one still runs, on an
// unfiltered candidate query.
bool skipped(const RuleGroup& group) {
  for (const auto& c : group.conditions)
    if (!support::is_blank(c.value)) return false;
  return true;  // no conditions, or only blank values
}

playlists::PlaylistEntry to_entry(ScoredCandidate&& c, std::uint64_t slot) {
  playlists::PlaylistEntry e;
  e.path = std::move(c.track.path);
  e.title = std::move(c.track.title);
  e.artist = std::move(c.track.artist);
  e.album = std::move(c.track.album);
  e.duration_secs = c.track.duration_secs;
  e.bpm = c.track.bpm;
  e.musical_key = std::move(c.track.musical_key);
  e.energy = c.track.energy;
  e.loudness_lufs = c.track.loudness_lufs;
  e.soft_score = c.score;
  e.slot_index = slot;
  return e;
}

}  // namespace

std::expected<std::vector<playlists::PlaylistEntry>, std::string> evaluate_rules(const SmartPlaylist& definition,
                                                                                 MediaLibrary& library,
                                                                                 std::int64_t now_ms) {
  std::vector<playlists::PlaylistEntry> out;
  std::set<std::string> picked;
  std::uint64_t slot = 0;
  for (const auto& group : definition.rule_groups) {
    // Counting comes before the skip, so three groups with a blank second one give slots 1 and 3.
    ++slot;  // skipped groups keep their number
    if (skipped(group)) continue;
    auto filter = CandidateFilter::of_group(group, now_ms);
    if (!filter) return std::unexpected(filter.error());
    auto candidates = library.query_for_smart_playlist(*filter, kCandidateLimit);
    if (!candidates) return std::unexpected(candidates.error());

    std::vector<RuleCondition> soft;
    for (const auto& c : group.conditions)
      if (c.mode == ConditionMode::Soft) soft.push_back(c);
    std::vector<ScoredCandidate> scored;
    scored.reserve(candidates->size());
    for (auto& t : *candidates) {
      // The score has to be taken first, because the next line moves the track's strings away.
      double score = soft.empty() ? 0.0 : compute_soft_score(t, soft);
      scored.push_back({std::move(t), score});
    }
    for (auto& pick : pick_best(std::move(scored), group.count, picked)) out.push_back(to_entry(std::move(pick), slot));
  }
  return out;
}

std::expected<std::vector<playlists::PlaylistEntry>, std::string> do_evaluate(const SmartPlaylist& definition,
                                                                              MediaLibrary& library,
                                                                              const ScriptReader& read_script,
                                                                              const ScriptRunner& run_script,
                                                                              std::int64_t now_ms) {
  if (definition.rule_mode == RuleMode::Rules) return evaluate_rules(definition, library, now_ms);
  if (!definition.script_id) return std::unexpected(std::string("Script mode selected but no script_id set"));
  // Calling an empty std::function throws, so an absent reader is answered like a script that does
  // not exist.
  auto source = read_script ? read_script(*definition.script_id) : std::nullopt;
  if (!source) return std::unexpected(fmt::format("Script '{}' not found", *definition.script_id));
  if (!run_script) return std::unexpected(std::string("Script failed"));
  auto run = run_script(*source);
  if (!run) return std::unexpected(run.error().value_or("Script failed"));
  return std::move(*run);
}

}  // namespace app_lib::library::smart
