/*
 * Drives one velko-cmd process after another from a text script and records where each outcome
 * landed. Player::run reads the script line by line and step sends each line to a request or a
 * directive, stopping at the first that fails. Requests and waits search the running process's
 * output by line index, starting at the mark the last request set. When a process ends, its lines
 * are copied into the result, and the recorded steps point into that copy by session and line.
 */
#include "transcript_replay.h"

#include <expected>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "../common/velko_cmd.h"
#include "support/json_text.h"

namespace velko_regression {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Generous: a loaded two-core machine decodes and scans slowly, and nothing here
// waits longer than it must.
constexpr auto kDeadline = 60s;

// Names are replaced in map order, and the search resumes behind each inserted value. A value is
// therefore not searched again for its own name, but a ${B} inside the value of A is still
// replaced when B's turn comes. Unknown names stay as written.
std::string substitute(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    const std::string mark = "${" + name + "}";
    for (std::size_t at = 0; (at = text.find(mark, at)) != std::string::npos; at += value.size())
      text.replace(at, mark.size(), value);
  }
  return text;
}

// The id text the harness will answer with: the request's "id", else null (also when
// the line is no JSON object to the harness's reader, or gives "id" twice).
std::string expected_id(const std::string& line) {
  auto request = app_lib::support::JsonSource::parse(line, app_lib::support::JsonSource::Places::Hidden);
  if (!request || !request->value().is_object()) return "null";
  for (const auto& repeated : request->node(request->value())->duplicates)
    if (repeated.key == "id") return "null";
  auto id = request->value().find("id");
  // dump keeps the JSON form, so the number 7 gives 7 and a string id keeps its quotes, which is
  // the form id_text_of produces for the answer.
  return id == request->value().end() ? "null" : id->dump();
}

std::pair<std::string, std::string> split_word(const std::string& text) {
  auto space = text.find(' ');
  if (space == std::string::npos) return {text, ""};
  return {text.substr(0, space), text.substr(space + 1)};
}

// Events: the name; answers: empty.
std::string event_of(const Json& line) {
  if (!line.is_object()) return {};
  auto e = line.find("event");
  return e != line.end() && e->is_string() ? e->get<std::string>() : std::string();
}

// Answers: the id as compact JSON text ("1", "null"); events and other lines: empty.
std::string id_text_of(const Json& line) {
  // A line that names an event yields no id even if it carries one, so it cannot pass for an
  // answer.
  if (!line.is_object() || !event_of(line).empty()) return {};
  auto id = line.find("id");
  return id == line.end() ? std::string() : id->dump();
}

ParsedLine parsed(const velko_test::VelkoCmd& cmd, std::size_t index) {
  return parse_line(cmd.texts()[index], cmd.lines()[index]);
}

// Good for one run: the result is moved out when run returns. `home` is held by reference and must
// outlive the player.
class Player {
 public:
  Player(const velko_test::TempHome& home, const fs::path& stderr_log) : home_(home), stderr_log_(stderr_log) {
    values_["ROOT"] = home.root().string();
  }

  ReplayResult run(const std::string& script) {
    if (auto started = start(); !started) {
      result_.failure = started.error();
      return std::move(result_);
    }
    std::istringstream in(script);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      if (line.find_first_not_of(" \t") == std::string::npos || line.front() == '#') continue;
      if (auto done = step(line); !done) {
        result_.failure = "script line " + std::to_string(number) + ": " + done.error() + "\n  " + line;
        break;
      }
    }
    if (harness_) {
      auto ended = finish_session();
      if (!ended && result_.failure.empty()) result_.failure = ended.error();
    }
    return std::move(result_);
  }

 private:
  std::expected<void, std::string> start() {
    harness_ = std::make_unique<velko_test::VelkoCmd>(
        home_, velko_test::VelkoCmd::Options{.stderr_log = stderr_log_, .path_first = home_.root() / "bin"});
    if (!harness_->started()) return std::unexpected(std::string("velko-cmd did not start"));
    sent_at_ = 0;
    taken_.clear();
    return {};
  }

  // Quits the running velko-cmd and keeps its lines; the exit status.
  std::expected<int, std::string> finish_session() {
    int status = harness_->quit_status(kDeadline);
    auto& lines = result_.sessions.emplace_back();
    // Copied only after quit_status returns, so output read while the process ends is included,
    // and kept even when the exit failed.
    for (std::size_t i = 0; i < harness_->lines().size(); ++i) lines.push_back(parsed(*harness_, i));
    harness_.reset();
    if (status < 0) return std::unexpected(std::string("velko-cmd did not end after quit"));
    return status;
  }

  // Finished runs are counted, which is also the index the running one will get: after one
  // @restart there is one stored session, and new steps carry session 1.
  std::size_t session() const { return result_.sessions.size(); }

  std::expected<void, std::string> step(const std::string& line) {
    if (line.front() != '@') return request(line);
    auto [word, rest] = split_word(line);
    if (word == "@wait") return wait(line, substitute(rest, values_));
    if (word == "@capture") return capture(rest);
    if (word == "@remove") {
      std::error_code ec;
      // fs::remove also returns false for a path that does not exist, so a missing file fails the
      // step.
      if (!fs::remove(substitute(rest, values_), ec)) return std::unexpected("cannot remove: " + ec.message());
      result_.steps.push_back({line, session(), std::nullopt, std::nullopt, ""});
      return {};
    }
    if (word == "@restart") {
      // Read before finish_session, which stores the run and so raises session() by one.
      const std::size_t ended = session();
      auto status = finish_session();
      if (!status) return std::unexpected(status.error());
      result_.steps.push_back({line, ended, std::nullopt, std::nullopt, "exit " + std::to_string(*status)});
      return start();
    }
    return std::unexpected("unknown directive " + word);
  }

  std::expected<void, std::string> request(const std::string& line) {
    const std::string text = substitute(line, values_);
    const std::string id = expected_id(text);
    // Whatever the process wrote before this request is in first, so that a
    // @wait after it only looks at what came later.
    harness_->drain();
    sent_at_ = harness_->lines().size();
    harness_->send_line(text);
    auto is_answer = [&](std::size_t index) {
      const Json& l = harness_->lines()[index];
      return event_of(l).empty() && id_text_of(l) == id;
    };
    auto at = harness_->wait_for(is_answer, sent_at_, kDeadline);
    if (!at) return std::unexpected("no answer with id " + id);
    // A copy, because the harness and its lines are gone after a @restart while @capture may still
    // need the answer.
    last_answer_ = harness_->lines()[*at];
    result_.steps.push_back({line, session(), at, sent_at_, ""});
    return {};
  }

  std::expected<void, std::string> wait(const std::string& line, const std::string& spec) {
    auto [name, pattern_text] = split_word(spec);
    Json pattern = pattern_text.empty() ? Json::object() : Json::parse(pattern_text, nullptr, false);
    if (!pattern.is_object()) return std::unexpected(std::string("the pattern is not a JSON object"));
    auto at = harness_->wait_for(
        [&, event = name](std::size_t index) {
          const Json& l = harness_->lines()[index];
          // The event test comes first because value() throws on a line that is not an object. An
          // event line serves one @wait only, so two equal waits need two events; each search
          // starts again at sent_at_, so waits need not follow arrival order. Without an object as
          // payload nothing matches, not even an empty pattern.
          return event_of(l) == event && !taken_.contains(index) && json_contains(l.value("payload", Json()), pattern);
        },
        sent_at_, kDeadline);
    if (!at) return std::unexpected("the event did not come");
    taken_.insert(*at);
    result_.steps.push_back({line, session(), at, std::nullopt, ""});
    return {};
  }

  // Adds no step, so captures leave no trace in the result. Capturing a name again replaces its
  // value, ROOT included.
  std::expected<void, std::string> capture(const std::string& spec) {
    auto [name, pointer] = split_word(spec);
    try {
      const Json& value = last_answer_.at(Json::json_pointer(pointer));
      values_[name] = value.is_string() ? value.get<std::string>() : value.dump();
    } catch (const std::exception& e) {
      return std::unexpected("nothing at " + pointer + " in the last answer: " + e.what());
    }
    return {};
  }

  const velko_test::TempHome& home_;
  fs::path stderr_log_;
  std::unique_ptr<velko_test::VelkoCmd> harness_;
  std::map<std::string, std::string> values_;
  std::size_t sent_at_ = 0;
  std::set<std::size_t> taken_;
  Json last_answer_;
  ReplayResult result_;
};

}  // namespace

ParsedLine parse_line(std::string text, Json json) {
  ParsedLine line;
  // Both texts are derived before `json` is moved from.
  line.event = event_of(json);
  line.id_text = id_text_of(json);
  line.json = std::move(json);
  line.text = std::move(text);
  return line;
}

bool json_contains(const Json& payload, const Json& pattern) {
  // Anything but an object, arrays included, must be equal as a whole. The pattern
  // {"state":"playing"} accepts {"deck":"A","state":"playing"}, while [1] does not accept [1,2].
  if (!pattern.is_object()) return payload == pattern;
  if (!payload.is_object()) return false;
  for (const auto& [key, want] : pattern.items()) {
    auto have = payload.find(key);
    if (have == payload.end() || !json_contains(*have, want)) return false;
  }
  return true;
}

ReplayResult replay_script(const std::string& script, const velko_test::TempHome& home, const fs::path& stderr_log) {
  return Player(home, stderr_log).run(script);
}

}  // namespace velko_regression
