// velko-cmd as a child process that keeps every output line as the exact text it
// printed. The shared driver (tests/common/velko_cmd.h) parses lines, which would hide
// a change in how numbers or strings are written; the transcript compares bytes.
//
//   RawHarness h(root);                        // data, home, config below `root`
//   h.send(R"({"id":1,"cmd":"queue_snapshot"})");
//   auto at = h.wait_for([](const ParsedLine& l, std::size_t) { return l.id_text == "1"; }, 0, 60s);
//   int status = h.quit(20s);                  // close-request flush; exit status
//
// Thread contract: one test thread owns the object.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include <nlohmann/json.hpp>

namespace velko_regression {

using Json = nlohmann::ordered_json;

// One output line: its text as printed and what the transcript needs to sort it.
struct ParsedLine {
  std::string text;
  Json json;            // discarded when the text is not JSON
  std::string id_text;  // answers: the id as compact JSON text ("1", "null"); empty for events
  std::string event;    // events: the name; empty for answers
};

class RawHarness {
 public:
  // Starts velko-cmd with XDG_DATA_HOME=root/data, HOME=root/home, XDG_CONFIG_HOME=root/config,
  // `root/bin` first on PATH, and its standard error appended to `stderr_log`.
  RawHarness(const std::filesystem::path& root, const std::filesystem::path& stderr_log);
  ~RawHarness();
  RawHarness(const RawHarness&) = delete;
  RawHarness& operator=(const RawHarness&) = delete;

  bool started() const { return pid_ > 0; }
  void send(const std::string& line);
  // Takes in what the process has already written, without waiting.
  void drain();

  // Index of the first line from `from` on that `accept` (line, index) takes, reading
  // more output until `timeout`; nullopt when it did not come (or the process ended first).
  std::optional<std::size_t> wait_for(const std::function<bool(const ParsedLine&, std::size_t)>& accept,
                                      std::size_t from,
                                      std::chrono::milliseconds timeout);

  // Sends "quit", reads until the output ends and waits for the process; its exit
  // status, or -1 when it did not end within `timeout` (it is then killed).
  int quit(std::chrono::milliseconds timeout);

  const std::vector<ParsedLine>& lines() const { return lines_; }

 private:
  bool read_more(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string pending_;
  std::vector<ParsedLine> lines_;
};

}  // namespace velko_regression
