// Soft conditions: the score a candidate earns in its rule group, and the pick of a
// group's best tracks that no earlier group took.
//
//   double s = compute_soft_score(candidate, soft);    // sum of the matching weights
//   text_matches("Café", RuleOperator::Is, "CAFÉ");    // true: full Unicode lower case
//   auto picks = pick_best(std::move(scored), group.count, picked);
//
// Thread contract: pure functions, any thread.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "library/smart/hard_rules.h"
#include "library/smart/records.h"

namespace app_lib::library::smart {

// Full Unicode lower case (root locale); text that is not UTF-8 is kept as it is.
std::string lower_case(std::string_view text);

bool text_matches(std::string_view text, RuleOperator op, std::string_view value);
double compute_soft_score(const SmartTrackResult& candidate, const std::vector<RuleCondition>& soft);

struct ScoredCandidate {
  SmartTrackResult track;
  double score = 0.0;
};

// Best score first, equal scores in their given order, a not-a-number score last; then
// up to `count` (1 when 0) candidates whose path is not in `picked`, which gains them.
std::vector<ScoredCandidate> pick_best(std::vector<ScoredCandidate> scored, std::uint32_t count,
                                       std::set<std::string>& picked);

}  // namespace app_lib::library::smart
