/*
 * Walks a parsed script statement by statement and turns its method calls into work on track lists
 * and calls on the host. run_script parses first, then hands the program to execute, which
 * evaluates expressions through eval_expr; that recurses into receivers and arguments and passes
 * the finished values to dispatch_method, which picks the list, library, queue or playlist
 * handler. The handlers share the log, while variables and the last track list are set by execute.
 * Errors travel back as unexpected values, so the first one ends the run. Track lists are moved
 * between steps and copied where a variable has to keep its own.
 */
#include "script/interpreter.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>

#include <fmt/format.h>

#include "script/lexer.h"
#include "script/unicode.h"
#include "support/quoted_text.h"

namespace app_lib::script {
namespace {

ScriptError at(std::string message, std::size_t line) {
  return ScriptError{std::move(message), line};
}

ScriptError missing(std::string_view signature, std::size_t position, std::size_t line) {
  return at(fmt::format("{}: missing required argument at position {}", signature, position), line);
}

ScriptError wrong_type(std::string_view signature, std::size_t position, std::string_view expected, const Value& got,
                       std::size_t line) {
  return at(fmt::format("{}: argument {} must be {}, got {}", signature, position, expected, type_name(got)), line);
}

PlaylistEntry to_entry(library::LibraryTrack&& track) {
  PlaylistEntry e;
  e.path = std::move(track.path);
  e.title = std::move(track.title);
  e.artist = std::move(track.artist);
  e.album = std::move(track.album);
  e.duration_secs = track.duration_secs;
  return e;
}

TrackList to_entries(std::vector<library::LibraryTrack>&& tracks) {
  TrackList out;
  out.reserve(tracks.size());
  for (auto& t : tracks) out.push_back(to_entry(std::move(t)));
  return out;
}

// One generator per thread, seeded on that thread's first shuffle, so scripts running on different
// threads never share its state and need no lock for it.
std::mt19937_64& shuffle_source() {
  thread_local std::mt19937_64 source{std::random_device{}()};
  return source;
}

// limit(n): an int is an unsigned count (a negative one cuts nothing), a float is
// truncated toward zero first.
std::expected<std::uint64_t, ScriptError> limit_count(const std::vector<Value>& args, std::size_t line) {
  constexpr std::string_view kSignature = "limit(n)";
  if (args.empty()) return std::unexpected(missing(kSignature, 0, line));
  // The cast wraps: limit(-1) becomes 18446744073709551615, which is below no list length, so the
  // caller's comparison leaves the list whole.
  if (auto* i = std::get_if<std::int64_t>(&args[0].v)) return static_cast<std::uint64_t>(*i);
  // Truncation comes before the unsigned cast, so 2.9 counts as 2 and -0.5 as 0, which empties the
  // list, while -1.0 wraps just as the integer -1 does.
  if (auto* f = std::get_if<double>(&args[0].v)) return static_cast<std::uint64_t>(saturating_trunc(*f));
  return std::unexpected(wrong_type(kSignature, 0, "an integer", args[0], line));
}

}  // namespace

std::string decimal_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation writes out every place: the largest double takes 309 digits and the smallest
  // ones up to about 330 characters, so 400 leaves room for the sign and point too.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", value);
  return std::string(buf, end);
}

std::int64_t saturating_trunc(double value) {
  // Converting NaN or an out-of-range double to an integer is undefined in C++, so those cases are
  // answered before the cast is reached; in range the cast drops the fraction, as in -2.9 to -2.
  if (std::isnan(value)) return 0;
  // 2^63 is exact as a double; everything at or beyond it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (value <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::expected<std::string, ScriptError> require_str(const std::vector<Value>& args, std::string_view signature,
                                                    std::size_t line) {
  if (args.empty()) return std::unexpected(missing(signature, 0, line));
  if (auto* s = std::get_if<std::string>(&args[0].v)) return *s;
  return std::unexpected(wrong_type(signature, 0, "a string", args[0], line));
}

std::expected<double, ScriptError> require_number(const std::vector<Value>& args, std::size_t position,
                                                  std::string_view signature, std::size_t line) {
  if (position >= args.size()) return std::unexpected(missing(signature, position, line));
  if (auto* i = std::get_if<std::int64_t>(&args[position].v)) return static_cast<double>(*i);
  if (auto* f = std::get_if<double>(&args[position].v)) return *f;
  return std::unexpected(wrong_type(signature, position, "a number", args[position], line));
}

// Leaves args[0] holding a moved-from list on success, so use this once per call and read nothing
// from that argument afterwards.
std::expected<TrackList, ScriptError> require_tracklist(std::vector<Value>& args, std::string_view signature,
                                                        std::size_t line) {
  if (args.empty()) return std::unexpected(missing(signature, 0, line));
  // The arguments are the call's own values, so the list can be handed over whole.
  if (auto* list = std::get_if<TrackList>(&args[0].v)) return std::move(*list);
  return std::unexpected(wrong_type(signature, 0, "a TrackList", args[0], line));
}

// Checks before counting, so exactly kMaxSteps steps succeed and the next one fails. The error
// carries no line, since the cap belongs to the run as a whole. For example, x =
// library.all().limit(3) costs 5: the statement, the two calls, the name library and the literal
// 3.
std::expected<void, ScriptError> Interpreter::step() {
  if (steps_ >= kMaxSteps) return std::unexpected(ScriptError{std::string(kStepCapMessage), std::nullopt});
  ++steps_;
  return {};
}

std::expected<void, ScriptError> Interpreter::execute(const std::vector<Stmt>& program,
                                                      const std::optional<std::string>& target) {
  for (const auto& stmt : program) {
    if (auto counted = step(); !counted) return counted;
    if (const auto* assign = std::get_if<Assign>(&stmt)) {
      // The right side is evaluated before the name is stored, so x = x.limit(2) reads the old x,
      // and a failing right side leaves x as it was.
      auto value = eval_expr(assign->value, target);
      if (!value) return std::unexpected(std::move(value.error()));
      // Copied, not moved, because the same list goes into the variable on the next line. A value
      // that is no list leaves the previous last_tracks_ in place.
      if (const auto* list = std::get_if<TrackList>(&value->v)) last_tracks_ = *list;
      variables_.insert_or_assign(assign->name, std::move(*value));
    } else {
      auto value = eval_expr(std::get<ExprStmt>(stmt).expr, target);
      if (!value) return std::unexpected(std::move(value.error()));
      if (auto* list = std::get_if<TrackList>(&value->v)) last_tracks_ = std::move(*list);
    }
  }
  return {};
}

// Recurses once per nesting level, with the receiver evaluated before the arguments and those from
// left to right, so host calls and log lines follow that order: in queue.push(library.all()) the
// library line comes first. A failure returns at once and the later parts are not evaluated.
std::expected<Value, ScriptError> Interpreter::eval_expr(const Expr& expr, const std::optional<std::string>& target) {
  if (auto counted = step(); !counted) return std::unexpected(std::move(counted.error()));
  return std::visit(
      [&](const auto& node) -> std::expected<Value, ScriptError> {
        using Node = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<Node, StrLit> || std::is_same_v<Node, IntLit> || std::is_same_v<Node, FloatLit> ||
                      std::is_same_v<Node, BoolLit>) {
          return Value{node.value};
        } else if constexpr (std::is_same_v<Node, VarRef>) {
          // The built-ins come before the variables: assigning to their names changes nothing.
          if (node.name == "queue") return Value{BuiltIn::Queue};
          if (node.name == "library") return Value{BuiltIn::Library};
          if (node.name == "playlist") return Value{BuiltIn::Playlist};
          auto found = variables_.find(node.name);
          if (found == variables_.end()) return std::unexpected(at("Undefined variable: " + node.name, node.line));
          // A copy, so list methods can cut or reorder what they get while the variable keeps its
          // own: after y = x.limit(2), x still has all its tracks.
          return found->second;
        } else {
          auto receiver = eval_expr(*node.receiver, target);
          if (!receiver) return receiver;
          std::vector<Value> args;
          args.reserve(node.args.size());
          for (const auto& arg : node.args) {
            auto value = eval_expr(arg, target);
            if (!value) return value;
            args.push_back(std::move(*value));
          }
          return dispatch_method(std::move(*receiver), node.method, std::move(args), node.line, target);
        }
      },
      expr.node);
}

// Takes the receiver by value because the list methods change it in place and return it. Strings,
// numbers and booleans have no methods and end in the type error at the bottom.
std::expected<Value, ScriptError> Interpreter::dispatch_method(Value receiver, const std::string& method,
                                                               std::vector<Value> args, std::size_t line,
                                                               const std::optional<std::string>& target) {
  if (auto* list = std::get_if<TrackList>(&receiver.v)) return tracklist_method(std::move(*list), method, args, line);
  if (auto* object = std::get_if<BuiltIn>(&receiver.v)) {
    switch (*object) {
      case BuiltIn::Library:
        return library_method(method, args, line);
      case BuiltIn::Queue:
        return queue_method(method, args, line);
      case BuiltIn::Playlist:
        return playlist_method(method, args, line, target);
    }
  }
  return std::unexpected(
      at(fmt::format("Cannot call method '{}' on value of type {}", method, type_name(receiver)), line));
}

// The list belongs to this call, so a method can edit it in place and move it out as its result,
// ready for the next call in the chain. Arguments are checked before a line is logged, so a
// rejected call adds nothing to the log.
std::expected<Value, ScriptError> Interpreter::tracklist_method(TrackList list, const std::string& method,
                                                                const std::vector<Value>& args, std::size_t line) {
  if (method == "count") return Value{static_cast<std::int64_t>(list.size())};
  if (method == "limit") {
    auto n = limit_count(args, line);
    if (!n) return std::unexpected(std::move(n.error()));
    // Compared as 64-bit before narrowing to size_t, and only ever shrinks: limit(10) on 3 tracks
    // keeps the 3, though the log still shows 10.
    if (*n < list.size()) list.resize(static_cast<std::size_t>(*n));
    logs_.push_back(fmt::format("tracklist.limit({})", *n));
    return Value{std::move(list)};
  }
  if (method == "shuffle") {
    logs_.push_back(fmt::format("tracklist.shuffle() on {} tracks", list.size()));
    std::shuffle(list.begin(), list.end(), shuffle_source());
    return Value{std::move(list)};
  }
  if (method == "reverse") {
    std::reverse(list.begin(), list.end());
    return Value{std::move(list)};
  }
  if (method == "filter_genre") {
    auto name = require_str(args, "filter_genre(name)", line);
    if (!name) return std::unexpected(std::move(name.error()));
    // An entry carries no genre, so the list comes back whole.
    logs_.push_back(
        fmt::format("tracklist.filter_genre({}) → {}", support::quoted_text(unicode::to_lower(*name)), list.size()));
    return Value{std::move(list)};
  }
  if (method == "filter_duration") {
    constexpr std::string_view kSignature = "filter_duration(min, max)";
    auto min = require_number(args, 0, kSignature, line);
    if (!min) return std::unexpected(std::move(min.error()));
    auto max = require_number(args, 1, kSignature, line);
    if (!max) return std::unexpected(std::move(max.error()));
    // A duration that is not a number compares false both ways and is dropped.
    std::erase_if(list, [&](const PlaylistEntry& e) { return !(*min <= e.duration_secs && e.duration_secs <= *max); });
    logs_.push_back(
        fmt::format("tracklist.filter_duration({}, {}) → {}", decimal_text(*min), decimal_text(*max), list.size()));
    return Value{std::move(list)};
  }
  return std::unexpected(at(fmt::format("Unknown TrackList method: '{}'", method), line));
}

// The log line is written before the host is asked, so a query that fails still shows up in the
// log of the failed run. A branch either fills found or returns, which matters because a
// default-made found would pass for an empty success.
std::expected<Value, ScriptError> Interpreter::library_method(const std::string& method, const std::vector<Value>& args,
                                                              std::size_t line) {
  std::expected<std::vector<library::LibraryTrack>, std::string> found;
  if (method == "all") {
    logs_.push_back("library.all()");
    found = host_.get_library_tracks(library::TrackFilter{});
  } else if (method == "genre") {
    auto name = require_str(args, "library.genre(name)", line);
    if (!name) return std::unexpected(std::move(name.error()));
    logs_.push_back(fmt::format("library.genre({})", support::quoted_text(*name)));
    library::TrackFilter filter;
    filter.genre = std::move(*name);
    found = host_.get_library_tracks(filter);
  } else if (method == "search") {
    auto query = require_str(args, "library.search(query)", line);
    if (!query) return std::unexpected(std::move(query.error()));
    logs_.push_back(fmt::format("library.search({})", support::quoted_text(*query)));
    found = host_.search_library(*query);
  } else {
    return std::unexpected(at(fmt::format("Unknown library method: '{}'", method), line));
  }
  if (!found) return std::unexpected(at(fmt::format("library.{} failed: {}", method, found.error()), line));
  return Value{to_entries(std::move(*found))};
}

std::expected<Value, ScriptError> Interpreter::queue_method(const std::string& method, std::vector<Value>& args,
                                                            std::size_t line) {
  if (method == "clear") {
    logs_.push_back("queue.clear()");
    host_.queue_clear();
    return Value{};
  }
  if (method == "push" || method == "push_urgent") {
    const bool urgent = method == "push_urgent";
    auto tracks = require_tracklist(args, urgent ? "queue.push_urgent(tracks)" : "queue.push(tracks)", line);
    if (!tracks) return std::unexpected(std::move(tracks.error()));
    // Logged before the push, since the moves below give the list away and its size would be lost.
    logs_.push_back(fmt::format("queue.{}({} tracks)", method, tracks->size()));
    if (urgent) {
      // Last entry first: each lands after the urgent run, so the list ends up reversed.
      std::reverse(tracks->begin(), tracks->end());
      host_.queue_push_urgent(std::move(*tracks));
    } else {
      host_.queue_push(std::move(*tracks));
    }
    return Value{};
  }
  return std::unexpected(at(fmt::format("Unknown queue method: '{}'", method), line));
}

// The target is checked before the method name, so without one even an unknown method gives the
// target error.
std::expected<Value, ScriptError> Interpreter::playlist_method(const std::string& method, std::vector<Value>& args,
                                                               std::size_t line,
                                                               const std::optional<std::string>& target) {
  if (!target)
    return std::unexpected(at("playlist.* called but no target playlist is set (run with a playlist context)", line));
  std::expected<void, std::string> done;
  if (method == "set" || method == "add") {
    auto tracks = require_tracklist(args, method == "set" ? "playlist.set(tracks)" : "playlist.add(tracks)", line);
    if (!tracks) return std::unexpected(std::move(tracks.error()));
    logs_.push_back(fmt::format("playlist.{}({} tracks)", method, tracks->size()));
    done = method == "set" ? host_.set_playlist_tracks(*target, std::move(*tracks))
                           : host_.add_tracks_to_playlist(*target, std::move(*tracks));
  } else if (method == "clear") {
    logs_.push_back("playlist.clear()");
    done = host_.set_playlist_tracks(*target, {});
  } else {
    return std::unexpected(at(fmt::format("Unknown playlist method: '{}'", method), line));
  }
  // A refused change ends the run where it happened rather than passing unnoticed.
  if (!done) return std::unexpected(at(fmt::format("playlist.{} failed: {}", method, done.error()), line));
  return Value{};
}

// A script that does not parse returns before the host is touched. The timing covers execution
// alone, not lexing or parsing, on a steady clock that system time changes do not affect.
ScriptRunResult run_script(std::string_view source, ScriptHost& host,
                           const std::optional<std::string>& target_playlist) {
  auto program = parse_script(source);
  if (!program) return ScriptRunResult::failed(std::move(program.error()));

  Interpreter interpreter(host);
  const auto started = std::chrono::steady_clock::now();
  auto executed = interpreter.execute(*program, target_playlist);
  const auto elapsed = std::chrono::steady_clock::now() - started;

  ScriptRunResult result;
  result.execution_ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  result.logs = interpreter.take_logs();
  // Logs and timing are filled in for failed runs too; the preview is handed over only on success,
  // even if a list was produced before the error.
  result.success = executed.has_value();
  if (executed)
    result.preview_tracks = interpreter.take_last_tracks();
  else
    result.error = std::move(executed.error());
  return result;
}

}  // namespace app_lib::script
