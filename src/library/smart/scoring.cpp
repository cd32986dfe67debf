/*
 * Scores candidates against soft conditions and picks the best ones for a group.
 * compute_soft_score sends each condition through soft_matches, which chooses a text, number or
 * folder test by field and adds the weight on a match. Text tests compare lower-cased copies of
 * both sides. pick_best then sorts the scored candidates and records each taken path in the
 * caller's set, which must be passed on from group to group to prevent repeats.
 */
#include "library/smart/scoring.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <unicode/ucasemap.h>

namespace app_lib::library::smart {
namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// A condition value that is not a number matches nothing, even under IsNot.
bool number_matches(double x, const RuleCondition& cond) {
  auto v = read_number(cond.value);
  if (!v) return false;
  switch (cond.op) {
    case RuleOperator::Is:
      // The tolerance is absolute, about 2.2e-16, so for numbers of 1 and above this amounts to
      // exact equality.
      return std::abs(x - *v) < kEpsilon;
    case RuleOperator::IsNot:
      return std::abs(x - *v) >= kEpsilon;
    case RuleOperator::GreaterThan:
      return x > *v;
    case RuleOperator::LessThan:
      return x < *v;
    case RuleOperator::Between: {
      // A missing upper bound counts as 0, and the bounds may come in either order: "130" with
      // "120" accepts 120 to 130, both ends included.
      auto hi = read_number(cond.value2.value_or("0"));
      if (!hi) return false;
      return std::min(*v, *hi) <= x && x <= std::max(*v, *hi);
    }
    default:
      return false;
  }
}

bool inside_folders(const std::string& path, const RuleCondition& cond) {
  auto folders = category_folders(cond.value2);
  bool inside = std::any_of(folders.begin(), folders.end(), [&](const std::string& f) { return path.starts_with(f); });
  // Every operator except IsNot asks for "inside". With an empty folder list nothing is inside, so
  // only IsNot matches.
  return cond.op == RuleOperator::IsNot ? !inside : inside;
}

// A missing tag fails every operator, including IsNot and NotContains.
bool optional_text_matches(const std::optional<std::string>& text, const RuleCondition& cond) {
  return text && text_matches(*text, cond.op, cond.value);
}

bool soft_matches(const SmartTrackResult& t, const RuleCondition& cond) {
  switch (cond.field) {
    case RuleField::Title:
      return text_matches(t.title, cond.op, cond.value);
    case RuleField::Artist:
      return optional_text_matches(t.artist, cond);
    case RuleField::Album:
      return optional_text_matches(t.album, cond);
    case RuleField::MusicalKey:
      return optional_text_matches(t.musical_key, cond);
    case RuleField::Bpm:
      return t.bpm && number_matches(static_cast<double>(*t.bpm), cond);
    case RuleField::Energy:
      return t.energy && number_matches(static_cast<double>(*t.energy), cond);
    case RuleField::Category:
      return inside_folders(t.path, cond);
    default:
      return false;  // the array fields, year, duration, age and the flag never score
  }
}

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

}  // namespace

std::string lower_case(std::string_view text) {
  if (text.empty()) return {};
  // One case map per thread: opening one costs more than most texts take to map.
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", 0, &status));
  }();
  // The initialiser runs once per thread, so if opening failed, this thread returns its texts
  // unchanged from then on.
  if (!map) return std::string(text);
  // Lower case can need more bytes than the input: "İ" takes two in UTF-8 and its lower case
  // three. The spare 16 cover most short texts without a second attempt.
  std::string out(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                     static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU returns the full length needed, so the second attempt fits. Forty "İ" are
      // 80 bytes and get a buffer of 96, but need 120, so the retry uses 121, one of them for the
      // terminator.
      out.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::string(text);
}

bool text_matches(std::string_view text, RuleOperator op, std::string_view value) {
  std::string t = lower_case(text);
  std::string v = lower_case(value);
  auto one_of = [&] {
    // The list is split after lower-casing, so its pieces compare directly with t.
    auto pieces = build_array_condition(v);
    return std::find(pieces.begin(), pieces.end(), t) != pieces.end();
  };
  switch (op) {
    case RuleOperator::Contains:
      // An empty value is found in every text, so Contains then matches all and NotContains none.
      return t.find(v) != std::string::npos;
    case RuleOperator::NotContains:
      return t.find(v) == std::string::npos;
    case RuleOperator::Is:
      return t == v;
    case RuleOperator::IsNot:
      return t != v;
    case RuleOperator::IsOneOf:
      return one_of();
    case RuleOperator::IsNotOneOf:
      return !one_of();
    default:
      return false;
  }
}

// Weights are summed without normalising: matches of 1.0 and 2.5 beside a miss of 0.5 give 3.5. No
// conditions give 0, and a negative weight lowers the score.
double compute_soft_score(const SmartTrackResult& candidate, const std::vector<RuleCondition>& soft) {
  double score = 0.0;
  for (const auto& cond : soft)
    if (soft_matches(candidate, cond)) score += cond.weight;
  return score;
}

std::vector<ScoredCandidate> pick_best(std::vector<ScoredCandidate> scored, std::uint32_t count,
                                       std::set<std::string>& picked) {
  // A strict weak order: higher first, every not-a-number score after every number.
  std::stable_sort(scored.begin(), scored.end(), [](const ScoredCandidate& a, const ScoredCandidate& b) {
    // With > alone, a not-a-number score would tie with both 1 and 2, which do not tie with each
    // other, and stable_sort requires ties to be transitive.
    if (std::isnan(a.score)) return false;
    return std::isnan(b.score) || a.score > b.score;
  });
  std::size_t n = count == 0 ? 1 : count;
  std::vector<ScoredCandidate> out;
  for (auto& c : scored) {
    // Tested before the insert below, so a candidate beyond the limit is not marked as picked and
    // stays available to a later group.
    if (out.size() >= n) break;
    // One insert both checks and claims the path, which also skips a path repeated within scored.
    // The result can therefore hold fewer than n.
    if (!picked.insert(c.track.path).second) continue;
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace app_lib::library::smart
