// Runs a script against a ScriptHost: library queries produce track lists, list methods
// filter and cut copies of them, and the queue and playlist methods hand them on.
//
//   ScriptRunResult r = run_script("x = library.all().limit(3)\nqueue.push(x)", host, std::nullopt);
//   r.success; r.logs;             // ["library.all()", "tracklist.limit(3)", "queue.push(3 tracks)"]
//
// A run never hangs and never exhausts the stack: every statement and every evaluated
// expression costs one step and a run stops after kMaxSteps of them; nesting is bounded
// by the parser (parser.h). Every failure is a ScriptError inside the result.
// Thread contract: run on the caller's thread; the interpreter holds no lock, and the
// host takes whatever locks its operations need, one call at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/host.h"
#include "script/parser.h"
#include "script/run_result.h"
#include "script/types.h"
#include "script/value.h"

namespace app_lib::script {

inline constexpr std::uint64_t kMaxSteps = 100'000;
inline constexpr std::string_view kStepCapMessage =
    "Script exceeded maximum instruction count (100 000). Possible infinite loop.";

// Lexes, parses and executes `source`; `target_playlist` is what playlist.* acts on.
ScriptRunResult run_script(std::string_view source, ScriptHost& host,
                           const std::optional<std::string>& target_playlist);

// One run's state.
class Interpreter {
 public:
  explicit Interpreter(ScriptHost& host) : host_(host) {}

  // The statements in order; the first error ends the program, and what ran before it
  // (host calls, log lines, the last track list) stays.
  std::expected<void, ScriptError> execute(const std::vector<Stmt>& program, const std::optional<std::string>& target);
  std::expected<Value, ScriptError> eval_expr(const Expr& expr, const std::optional<std::string>& target);
  std::expected<Value, ScriptError> dispatch_method(Value receiver, const std::string& method, std::vector<Value> args,
                                                    std::size_t line, const std::optional<std::string>& target);

  const std::vector<std::string>& logs() const { return logs_; }
  std::vector<std::string> take_logs() { return std::move(logs_); }
  TrackList take_last_tracks() { return std::move(last_tracks_); }
  std::uint64_t steps() const { return steps_; }

 private:
  std::expected<void, ScriptError> step();
  std::expected<Value, ScriptError> tracklist_method(TrackList list, const std::string& method,
                                                     const std::vector<Value>& args, std::size_t line);
  std::expected<Value, ScriptError> library_method(const std::string& method, const std::vector<Value>& args,
                                                   std::size_t line);
  std::expected<Value, ScriptError> queue_method(const std::string& method, std::vector<Value>& args, std::size_t line);
  std::expected<Value, ScriptError> playlist_method(const std::string& method, std::vector<Value>& args,
                                                    std::size_t line, const std::optional<std::string>& target);

  ScriptHost& host_;
  std::vector<std::string> logs_;
  TrackList last_tracks_;
  std::unordered_map<std::string, Value> variables_;
  std::uint64_t steps_ = 0;
};

// Typed arguments by 0-based position, or the argument error of `signature`
// ("queue.push(tracks)") at `line`.
std::expected<std::string, ScriptError> require_str(const std::vector<Value>& args, std::string_view signature,
                                                    std::size_t line);
std::expected<double, ScriptError> require_number(const std::vector<Value>& args, std::size_t position,
                                                  std::string_view signature, std::size_t line);
std::expected<TrackList, ScriptError> require_tracklist(std::vector<Value>& args, std::string_view signature,
                                                        std::size_t line);

// The numbers of log lines: shortest decimal without an exponent ("60", "0.5", "NaN", "inf");
// a float count as a saturating truncation (NaN gives 0).
std::string decimal_text(double value);
std::int64_t saturating_trunc(double value);

}  // namespace app_lib::script
