// Plays a recorded request script through velko-cmd, one request at a time, and keeps
// every output line of every run of the process.
//
// Script lines (blank lines are skipped):
//   # text                       a comment
//   {"id":1,"cmd":...}           any other line is sent as it stands (after the
//                                substitutions below) and its answer is awaited: the
//                                answer whose id is the request's "id" (null when the
//                                line is not an object or has none)
//   @wait <event> <json object>  waits for an event of that name, emitted after the
//                                last request was sent, whose payload holds every given
//                                field (nested objects match by their given fields)
//   @capture <NAME> <pointer>    keeps the value at a JSON pointer of the last answer
//                                line for later ${NAME}s (a text without its quotes)
//   @remove <path>               removes a file, as an operator would between runs
//   @restart                     ends velko-cmd with "quit" and starts it again on the
//                                same folders
// ${ROOT} is the temporary home's folder, which holds data/, home/, config/ and the
// fixtures; velko-cmd runs over that home with root/bin first on PATH.
//
//   ReplayResult played = replay_script(text, home, home / "stderr.log");
//   if (!played.failure.empty()) FAIL() << played.failure;   // the steps up to it are kept
//
// Thread contract: runs on the calling thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velko_test {
class TempHome;
}

namespace velko_regression {

using Json = nlohmann::ordered_json;

// One output line: its text as printed and what the transcript needs to sort it.
struct ParsedLine {
  std::string text;
  Json json;            // discarded when the text is not JSON
  std::string id_text;  // answers: the id as compact JSON text ("1", "null"); empty for events
  std::string event;    // events: the name; empty for answers
};

ParsedLine parse_line(std::string text, Json json);

// One step of the script and where its outcome is: the answer (or the event a
// @wait took) is `sessions[session][line]`; steps without one have no line.
struct ReplayStep {
  std::string script_line;  // as written, before substitution
  std::size_t session = 0;
  std::optional<std::size_t> line;
  std::optional<std::size_t> sent_at;  // requests: how many lines of the run had been read when it was sent
  std::string note;                    // @restart: the exit status of the ended run
};

struct ReplayResult {
  std::string failure;  // empty when every step went through; else the step that did not, and why
  std::vector<ReplayStep> steps;
  std::vector<std::vector<ParsedLine>> sessions;  // every output line of each run, in arrival order
};

ReplayResult replay_script(const std::string& script, const velko_test::TempHome& home,
                           const std::filesystem::path& stderr_log);

// Whether `payload` holds every field of `pattern`, nested objects field by field.
bool json_contains(const Json& payload, const Json& pattern);

}  // namespace velko_regression
