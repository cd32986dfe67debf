// Reading and writing JSON text for stored records.
//
//   auto value = parse_json_text(stored);        // expected<Json, std::string>
//   if (!value) return std::unexpected(value.error());
//       // "duplicate field `theme` at line 1 column 28"
//       // "trailing characters at line 1 column 3"
//       // "expected `:` at line 2 column 9"
//   std::string text = dump_json_text(record);   // compact, keys in insertion order
//
// The parser takes exactly one JSON value with optional white space (space, tab,
// line feed, carriage return) around it. Unlike nlohmann's parser it refuses a key
// given twice in any object, reports where a fault is (line and column, both
// counted from 1, the column in bytes), refuses text that is not valid UTF-8 and
// refuses nesting deeper than 512 levels ("nesting deeper than 512 levels") instead
// of exhausting the stack; every reader (stored text, the harness, the window) uses it.
// Numbers keep their written kind: a whole number without fraction or exponent
// becomes an integer (signed when negative, otherwise unsigned; beyond 64 bits a
// float), anything else a float; a float beyond the double range is refused.
// Thread contract: pure functions, any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/json_value.h"

namespace app_lib::support {

inline constexpr int kJsonMaxDepth = 512;

// Whether a parse error is the nesting limit's (front doors answer it as such).
bool is_nesting_fault(std::string_view message);

// Strict: a key given twice in any object is an error.
std::expected<Json, std::string> parse_json_text(std::string_view text);

// Where each value of a parsed text stands; record readers use it to say where a
// fault is (see json_record.h, read_json_text).
struct JsonSourceNode {
  struct Duplicate {
    std::string key;
    std::size_t key_end;  // offset of the repeated key's closing quote
    std::size_t index;    // its place among all keys written in the object
  };
  std::size_t end = 0;                   // offset just past the value
  std::vector<JsonSourceNode> children;  // in the order of the parsed value
  std::vector<std::size_t> first_index;  // objects: each member's place among all keys written
  std::vector<std::size_t> key_end;      // objects: offset of each member key's closing quote
  std::vector<Duplicate> duplicates;     // objects: keys written again (the last value counts)
};

// A parsed text that keeps a key given twice (the last value counts, in the place
// of the first) and remembers it, with the end of every value, so that a record
// reader can refuse the repeat of one of its own fields and skip that of any other key.
// Every JSON text the program reads goes through it: stored text (faults name their
// place) and received text, command arguments (faults carry the reader's text only).
//
//   auto request = JsonSource::parse(line, JsonSource::Places::Hidden);
//   request->narrow_to("args");            // the arguments become the document, moved
//   ReadingJsonSource reading(*request);   // readers on this thread now see the repeats
class JsonSource {
 public:
  enum class Places { Shown, Hidden };
  static std::expected<JsonSource, std::string> parse(std::string_view text, Places places = Places::Shown);
  // A value made in the program: nothing repeated, no places.
  static JsonSource of_value(Json value);

  // Makes the member `key` of the top object the whole document (null when there is
  // none), moved and never copied; what it holds keeps its repeats and places.
  void narrow_to(std::string_view key);

  const Json& value() const { return *root_; }
  // The node of a value inside value(), or null for any other value.
  const JsonSourceNode* node(const Json& value) const;
  // " at line L column C" just after the value ending at `end`, or at byte `at`;
  // empty when places are hidden.
  std::string place_after(std::size_t end) const;
  std::string place_at(std::size_t at) const;

 private:
  JsonSource() = default;
  void index_nodes();

  bool places_ = true;
  std::string text_;  // kept only while places are shown
  std::unique_ptr<Json> root_;
  std::unique_ptr<JsonSourceNode> root_node_;
  std::unordered_map<const Json*, const JsonSourceNode*> nodes_;
};

// While one lives, readers on this thread take their values from `source`.
class ReadingJsonSource {
 public:
  explicit ReadingJsonSource(const JsonSource& source);
  ~ReadingJsonSource();
  ReadingJsonSource(const ReadingJsonSource&) = delete;
  ReadingJsonSource& operator=(const ReadingJsonSource&) = delete;

 private:
  const JsonSource* previous_;
};
const JsonSource* reading_json_source();
bool has_source_place(std::string_view message);

// Compact text (no spaces or line breaks). Never throws: a string holding invalid
// UTF-8 (only possible for values built in C++) is written with U+FFFD in its place.
// The bytes are nlohmann's dump(-1, ' ', false, replace), written by a faster writer.
std::string dump_json_text(const Json& value);
// The same text appended to `out` (a line being built).
void append_json_text(std::string& out, const Json& value);
// The two-space indented form (exports): "{\n  \"a\": 1\n}".
std::string dump_json_pretty(const Json& value);

}  // namespace app_lib::support
