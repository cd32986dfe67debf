#include "lib/harness.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/automation.h"
#include "app/engine.h"
#include "lib/backend.h"
#include "lib/data_folder_lock.h"
#include "lib/dispatcher.h"
#include "support/environment.h"
#include "support/json_text.h"
#include "support/utf8.h"

namespace app_lib::lib {
namespace {

class LineWriter {
 public:
  explicit LineWriter(std::ostream& out) : out_(out) {}
  // `line` ends with its line break.
  void write(const std::string& line) {
    // One write of the whole line: a reader waiting for it wakes once.
    std::lock_guard lock(mutex_);
    out_.write(line.data(), static_cast<std::streamsize>(line.size()));
    out_.flush();
  }

 private:
  std::mutex mutex_;
  std::ostream& out_;
};

class HarnessApp final : public support::AppHandle {
 public:
  explicit HarnessApp(LineWriter& writer) : writer_(writer) {}
  // {"event":...,"payload":...} written from the payload as it is: meters go out 30
  // times a second, and copying the payload into a line object cost more than its text.
  void emit(std::string_view event, const Json& payload) override {
    std::string line = R"({"event":)";
    support::append_json_text(line, Json(event));
    line += R"(,"payload":)";
    support::append_json_text(line, payload);
    line += "}\n";
    writer_.write(line);
  }
  std::optional<std::filesystem::path> app_data_dir() const override { return support::default_app_data_dir(); }
  std::optional<std::filesystem::path> resource_dir() const override {
#ifdef VELKO_RESOURCE_DIR
    // The build's resource folder, where the built-in sounds are synthesised.
    return std::filesystem::path(VELKO_RESOURCE_DIR);
#else
    return std::filesystem::path(VELKO_SOURCE_DIR) / "resources";
#endif
  }
  void restart() override {}

 private:
  LineWriter& writer_;
};

// {"id":...,"ok":...} or {"id":...,"err":"..."} and its line break, written straight
// from the answer: a long list is neither copied into a line object nor dumped twice.
std::string answer_line(const Json& id, const Answer& answer) {
  std::string line = R"({"id":)";
  support::append_json_text(line, id);
  if (answer) {
    line += R"(,"ok":)";
    support::append_json_text(line, *answer);
  } else {
    line += R"(,"err":)";
    support::append_json_text(line, Json(answer.error()));
  }
  line += "}\n";
  return line;
}

const std::string kNotAnObject = "request is not a JSON object";

// The offset of the first byte that starts no well-formed UTF-8 sequence, if any.
std::optional<std::size_t> first_bad_utf8(std::string_view line) {
  for (std::size_t at = 0; at < line.size();) {
    std::size_t n = support::utf8_sequence_length(line, at);
    if (n == 0) return at;
    at += n;
  }
  return std::nullopt;
}

// Whether the request repeated its field `key`.
bool repeated(const support::JsonSource& request, std::string_view key) {
  const support::JsonSourceNode* node = request.node(request.value());
  if (!node) return false;
  for (const auto& d : node->duplicates)
    if (d.key == key) return true;
  return false;
}

// The request is a record of its own (id, cmd, args): the first of them it repeats;
// any other key may repeat, as it is skipped.
std::optional<std::string> repeated_field(const support::JsonSource& request) {
  const support::JsonSourceNode* node = request.node(request.value());
  if (!node) return std::nullopt;
  for (const auto& d : node->duplicates)
    if (d.key == "id" || d.key == "cmd" || d.key == "args") return d.key;
  return std::nullopt;
}

// VELKO_TEST_SCHEDULE_CLOCK=<file>: the calendar's clock is the Unix second the file holds,
// read at every look, so a test sets the calendar's minute instead of waiting for one. A
// file that cannot be read or holds anything else reads as the system clock.
schedule::Clock test_schedule_clock() {
  const char* value = support::environment_value("VELKO_TEST_SCHEDULE_CLOCK");
  if (!value || !*value) return {};
  return [file = std::filesystem::path(value)] {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    std::int64_t seconds = 0;
    const char* end = text.data() + text.size();
    auto [rest, fault] = std::from_chars(text.data(), end, seconds);
    if (text.empty() || fault != std::errc() || rest != end) return std::chrono::system_clock::now();
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
  };
}

}  // namespace

int run_harness(std::istream& in, std::ostream& out) {
  LineWriter writer(out);
  auto app = std::make_shared<HarnessApp>(writer);
  // One studio per data folder, taken before a device or a database is opened; it is
  // released when this function's last object has gone.
  std::optional<DataFolderLock> lock;
  if (auto folder = app->app_data_dir()) {
    auto taken = DataFolderLock::take(*folder, StudioRole::Harness);
    if (!taken) {
      std::cerr << taken.error().text() << '\n';
      writer.write(answer_line(nullptr, std::unexpected(taken.error().text())));
      return 101;
    }
    lock.emplace(std::move(*taken));
  }
  auto engine = create_engine();
  if (!engine) {
    std::cerr << "Failed to initialize audio engine: " << engine.error() << '\n';
    return 101;
  }
  if (auto clock = test_schedule_clock(); clock && *engine) (*engine)->seams().automation->set_clock(std::move(clock));
  if (auto wired = wire_engine(engine->get(), app); !wired) {
    // As every failed start: the text on standard error, status 101. The engine's
    // threads are stopped before the process ends.
    std::cerr << wired.error() << '\n';
    engine->reset();
    return 101;
  }

  {
    Dispatcher dispatcher(CommandContext{*engine, app.get()}, build_command_registry());
    std::string line;
    while (std::getline(in, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      if (line == "quit" || line == "quit\r") break;
      // JSON text is UTF-8: a line that is not cannot be read, and saying so beats a
      // parse error about something else.
      if (auto bad = first_bad_utf8(line)) {
        writer.write(answer_line(
            nullptr, std::unexpected(fmt::format("request is not valid UTF-8 text (byte {} of the line)", *bad + 1))));
        continue;
      }
      // The one reader of JSON text: a repeated field fails, nesting is limited, and the
      // arguments are handed on moved, with what they repeated.
      auto request = support::JsonSource::parse(line, support::JsonSource::Places::Hidden);
      if (!request || !request->value().is_object()) {
        bool too_deep = !request && support::is_nesting_fault(request.error());
        writer.write(answer_line(nullptr, std::unexpected(too_deep ? request.error() : kNotAnObject)));
        continue;
      }
      const Json& fields = request->value();
      Json id = repeated(*request, "id") ? Json(nullptr) : fields.value("id", Json(nullptr));
      if (auto key = repeated_field(*request)) {
        writer.write(answer_line(id, std::unexpected(fmt::format("duplicate field `{}`", *key))));
        continue;
      }
      auto cmd = fields.find("cmd");
      if (cmd == fields.end() || !cmd->is_string()) {
        writer.write(answer_line(id, std::unexpected(std::string("request has no \"cmd\" text"))));
        continue;
      }
      std::string name = cmd->get<std::string>();
      auto args = fields.find("args");
      if (args == fields.end() || args->is_null()) {
        dispatcher.invoke(std::move(name), Json::object(),
                          [&writer, id](Answer a) { writer.write(answer_line(id, a)); });
        continue;
      }
      request->narrow_to("args");
      dispatcher.invoke(std::move(name), std::move(*request),
                        [&writer, id](Answer a) { writer.write(answer_line(id, a)); });
    }
    dispatcher.wait_idle();
  }
  flush_engine(engine->get());
  // Nothing is printed after the flush, whatever a worker still finishes.
  if (*engine) (*engine)->attach_app_handle(nullptr);
  // The engine goes here, not with the process: its reporter and worker lanes are
  // stopped and joined, so no thread of it outlives this function.
  engine->reset();
  return 0;
}

std::string harness_usage() {
  return std::string(R"(Usage: velko-cmd [--help]

Drives the velko studio without a window: the same back end and the same commands as
the window, over standard input and output. Each input line is one JSON request; each
answer and each event is one JSON line on standard output (diagnostics go to standard
error, at the level VELKO_LOG names: error, warn, info or debug).

  request:  {"id":1,"cmd":"list_audio_devices","args":{}}
  answer:   {"id":1,"ok":<result>}  or  {"id":1,"err":"<error text>"}
  event:    {"event":"deck-state-changed","payload":{...}}

A line "quit" or the end of input saves the studio's state and ends the program.
The data folder is $XDG_DATA_HOME/velko (else ~/.local/share/velko); one studio, window
or velko-cmd, may use a data folder at a time.

Every command name, with the family that serves it, is listed in
  )") + VELKO_SOURCE_DIR +
         R"(/src/lib/command_names.cpp
and docs/architecture.md describes the commands' families.
)";
}

}  // namespace app_lib::lib
