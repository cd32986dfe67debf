/*
 * Feeds JSON to record readers and compares the text written back, or the exact error, with what
 * is expected. Show, Lineup and Processor carry their own read_json and to_json and are mostly
 * driven through outcome; Booking uses one key list with read_record and write_record. Errors from
 * read_json_text name a line and column, while the same faults in a Json value that is already
 * built or parsed come without a place.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json_record.h"
#include "support/json_variant.h"

using namespace app_lib::support;

namespace {

// A small record with every kind of field: required, defaults, an alias, an f32.
struct Show {
  std::string id;
  std::string title = "Untitled";
  // An absent key and a written null both leave this empty, and it is written back as null. The
  // plain fields differ: absence keeps their default, but null is an error.
  std::optional<std::string> host_name;
  // A float must be written in its own short form: 0.8 comes back as 0.8, not as the longer digits
  // of the nearest float widened to double. Whole numbers are accepted and written with a
  // fraction, so 2 becomes 2.0.
  float gain = 1.0f;
  std::uint32_t minutes = 60;

  // The order of these calls is also the order of the array form, and their number is the most
  // elements it may hold. Moving a line changes which element fills which member. Problems are not
  // checked here line by line: finish returns either the record or the error.
  static std::expected<Show, std::string> read_json(const Json& j) {
    Show s;
    RecordReader r(j, "struct Show");
    r.required("id", s.id);
    r.field("title", s.title);
    // Either spelling is read, but the first one is the name used in errors and in the written
    // text. Giving both is a duplicate, whichever comes first.
    r.field({"host_name", "hostName"}, s.host_name);
    r.field("gain", s.gain);
    r.field("minutes", s.minutes);
    return r.finish(std::move(s));
  }
  Json to_json() const {
    return RecordWriter()
        .field("id", id)
        .field("title", title)
        .field("host_name", host_name)
        .field("gain", gain)
        .field("minutes", minutes)
        .done();
  }
};

struct Lineup {
  std::vector<Show> shows;
  std::optional<float> level;

  // The elements of shows are read by Show's own read_json, so its defaults and errors apply
  // inside the list.
  static std::expected<Lineup, std::string> read_json(const Json& j) {
    Lineup l;
    RecordReader r(j, "struct Lineup");
    r.required("shows", l.shows);
    r.field("level", l.level);
    return r.finish(std::move(l));
  }
  Json to_json() const { return RecordWriter().field("shows", shows).field("level", level).done(); }
};

// Turns both results into one string, so a table row needs a single expected value: the record
// written back, or "err: " and the message. T needs a static read_json and a to_json.
template <class T>
std::string outcome(const std::string& text) {
  auto r = read_json_text<T>(text);
  return r ? dump_json_text(r->to_json()) : "err: " + r.error();
}

}  // namespace

// Columns count from 1 and mark the last character of what is at fault. In {"id":"x","title":null}
// the null covers columns 19 to 22, so the error says 22; a missing field is reported at the
// closing brace, column 2 for {}. Integer fields refuse any number written as floating point, even
// 1e2, and 4294967296 is one more than a u32 can hold.
TEST(JsonRecord, ReadsObjectsByName) {
  struct {
    std::string text;
    std::string expect;
  } cases[] = {
      {R"({"id":"x"})", R"({"id":"x","title":"Untitled","host_name":null,"gain":1.0,"minutes":60})"},
      {R"( {"minutes":5,"hostName":"Ann","extra":[1,{"y":2}],"gain":0.8,"id":"x"} )",
       R"({"id":"x","title":"Untitled","host_name":"Ann","gain":0.8,"minutes":5})"},
      {R"({"id":"x","host_name":null,"gain":2})",
       R"({"id":"x","title":"Untitled","host_name":null,"gain":2.0,"minutes":60})"},
      {R"({"id":"x","Title":"case matters"})",
       R"({"id":"x","title":"Untitled","host_name":null,"gain":1.0,"minutes":60})"},
      {R"({})", "err: missing field `id` at line 1 column 2"},
      {R"({"id":"x","host_name":"A","hostName":"B"})", "err: duplicate field `host_name` at line 1 column 36"},
      {R"({"id":"x","hostName":"A","host_name":"B"})", "err: duplicate field `host_name` at line 1 column 36"},
      {R"({"id":"x","title":null})", "err: invalid type: null, expected a string at line 1 column 22"},
      {R"({"id":null})", "err: invalid type: null, expected a string at line 1 column 10"},
      {R"({"id":"x","minutes":2500.5})",
       "err: invalid type: floating point `2500.5`, expected u32 at line 1 column 26"},
      {R"({"id":"x","minutes":1e2})", "err: invalid type: floating point `100.0`, expected u32 at line 1 column 23"},
      {R"({"id":"x","minutes":-1})", "err: invalid value: integer `-1`, expected u32 at line 1 column 22"},
      {R"({"id":"x","minutes":4294967296})",
       "err: invalid value: integer `4294967296`, expected u32 at line 1 column 30"},
      {R"({"id":"x","gain":"0.8"})", "err: invalid type: string \"0.8\", expected f32 at line 1 column 22"},
      // The fault written first wins; a missing field comes after every written fault.
      {R"({"gain":"x","title":5,"id":"a"})", "err: invalid type: string \"x\", expected f32 at line 1 column 11"},
      {R"({"title":5})", "err: invalid type: integer `5`, expected a string at line 1 column 10"},
      {R"({"hostName":1,"host_name":"B","id":"x"})",
       "err: invalid type: integer `1`, expected a string at line 1 column 13"},
      {R"("x")", "err: invalid type: string \"x\", expected struct Show at line 1 column 3"},
      {R"(null)", "err: invalid type: null, expected struct Show at line 1 column 4"},
      {R"(7)", "err: invalid type: integer `7`, expected struct Show at line 1 column 1"},
      // Text faults come from the parser, with their place.
      {R"({"id":"a","id":"b"})", "err: duplicate field `id` at line 1 column 14"},
      {R"({"id":"x"} x)", "err: trailing characters at line 1 column 12"},
      {R"({"id":"x",)", "err: EOF while parsing an object at line 1 column 10"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Show>(c.text), c.expect) << c.text;
}

// Elements are matched to fields by position, so null is fine third, for host_name, but not
// second, for title. Fields past the end keep their defaults, as long as the required id is there.
// An extra element fails with the whole length, 6 here, at the closing bracket.
TEST(JsonRecord, ReadsTheArrayFormInFieldOrder) {
  struct {
    std::string text;
    std::string expect;
  } cases[] = {
      {R"(["x"])", R"({"id":"x","title":"Untitled","host_name":null,"gain":1.0,"minutes":60})"},
      {R"(["x","T",null,0.25,9])", R"({"id":"x","title":"T","host_name":null,"gain":0.25,"minutes":9})"},
      {R"(["x","T","H"])", R"({"id":"x","title":"T","host_name":"H","gain":1.0,"minutes":60})"},
      {R"([])", "err: invalid length 0, expected struct Show with 5 elements at line 1 column 2"},
      {R"(["x","T",null,0.25,9,1])", "err: invalid length 6, expected struct Show with 5 elements at line 1 column 23"},
      {R"([5])", "err: invalid type: integer `5`, expected a string at line 1 column 2"},
      {R"(["x",null])", "err: invalid type: null, expected a string at line 1 column 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Show>(c.text), c.expect) << c.text;
}

// The two forms may be mixed in one list: {"id":"a"} and ["b","B"] both become a Show. A fault
// inside an element keeps its place in the whole text: the second show without an id is reported
// at that show's own closing brace, column 34.
TEST(JsonRecord, NestedRecordsAndSequences) {
  struct {
    std::string text;
    std::string expect;
  } cases[] = {
      {R"({"shows":[{"id":"a"},["b","B"]],"level":0.3})",
       R"({"shows":[{"id":"a","title":"Untitled","host_name":null,"gain":1.0,"minutes":60},)"
       R"({"id":"b","title":"B","host_name":null,"gain":1.0,"minutes":60}],"level":0.3})"},
      {R"({"shows":[]})", R"({"shows":[],"level":null})"},
      {R"({"shows":[{"id":"a"},{"title":"b"}]})", "err: missing field `id` at line 1 column 34"},
      {R"({"shows":[5]})", "err: invalid type: integer `5`, expected struct Show at line 1 column 11"},
      {R"({"shows":{}})", "err: invalid type: map, expected a sequence at line 1 column 11"},
      {R"({"shows":null})", "err: invalid type: null, expected a sequence at line 1 column 13"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Lineup>(c.text), c.expect) << c.text;
}

TEST(JsonRecord, ReadsCommandValuesWithoutText) {
  // Values built in C++ (as command arguments arrive) read by the same rules.
  Json j = {{"id", "x"}, {"minutes", 30}, {"gain", 0.5}};
  auto s = read_json<Show>(j);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->minutes, 30u);
  EXPECT_FLOAT_EQ(s->gain, 0.5f);
  Json bad = {{"id", "x"}, {"minutes", -3}};
  // The wording matches the text case for -1, only without the line and column.
  EXPECT_EQ(read_json<Show>(bad).error(), "invalid value: integer `-3`, expected u32");
}

namespace {
// A processor entry: its type under "type" (alias "type_id"), every other key a parameter.
struct Processor {
  std::string type;
  // Starts as an empty object, so an entry with nothing but a type still has something for to_json
  // to walk through.
  Json params = Json::object();

  static std::expected<Processor, std::string> read_json(const Json& j) {
    Processor p;
    RecordReader r(j, "struct Processor");
    r.required({"type", "type_id"}, p.type);
    // Collects the keys that the line above did not claim. Both "type" and its alias are claimed,
    // so neither turns up among the parameters.
    r.rest(p.params);
    return r.finish(std::move(p));
  }
  Json to_json() const {
    // The type is written first and the parameters follow in their stored order.
    Json out = RecordWriter().field("type", type).done();
    for (const auto& [k, v] : params.items()) out[k] = v;
    return out;
  }
};
}  // namespace

// For collected parameters the last value wins but the first position stays: ceiling 1, release_ms
// 50, ceiling 2 gives ceiling 2 and then release_ms 50. A repeated "type" is an error instead,
// also when the second one is spelled "type_id". The last row spreads over two lines to show that
// the column starts again on each line.
TEST(JsonRecord, FlattenedExtraKeysAndRepeatsInStoredText) {
  struct {
    std::string text;
    std::string expect;
  } cases[] = {
      {R"({"type":"limiter","ceiling":1,"release_ms":50,"ceiling":2})",
       R"({"type":"limiter","ceiling":2,"release_ms":50})"},
      {R"({"type_id":"gate","on":true})", R"({"type":"gate","on":true})"},
      {R"({"ceiling":1})", "err: missing field `type` at line 1 column 13"},
      {R"({"type":"a","type":"b"})", "err: duplicate field `type` at line 1 column 18"},
      {R"({"type":"a","type_id":"b"})", "err: duplicate field `type` at line 1 column 21"},
      {R"({"type":5})", "err: invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"(["x"])", R"({"type":"x"})"},
      {"{\n  \"type\": 5\n}", "err: invalid type: integer `5`, expected a string at line 2 column 11"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Processor>(c.text), c.expect) << c.text;

  // A repeated key that is no field is skipped; a repeated field fails, also in a large object.
  EXPECT_EQ(outcome<Show>(R"({"id":"x","extra":1,"extra":2})"),
            R"({"id":"x","title":"Untitled","host_name":null,"gain":1.0,"minutes":60})");
  // The brace is 1 character, k0 to k9 take 7 each and k10 to k39 take 9 each, 341 in all. Then
  // "id":"a", runs to column 350 and the second "id" ends at 354, the column expected below.
  std::string big = "{";
  for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  EXPECT_EQ(outcome<Show>(big + R"("id":"a","id":"b"})"), "err: duplicate field `id` at line 1 column 354");
  // Values built in C++ carry no place.
  EXPECT_EQ(read_json<Processor>(Json::object()).error(), "missing field `type`");
}

// Empty arrays and objects stay on one line as [] and {}, with no line break inside.
TEST(JsonRecord, PrettyTextIndentsByTwo) {
  Json j = parse_json_text(R"({"chain":[{"type":"limiter","ceiling":0.5}],"empty":[],"none":{}})").value();
  EXPECT_EQ(dump_json_pretty(j),
            "{\n  \"chain\": [\n    {\n      \"type\": \"limiter\",\n      \"ceiling\": 0.5\n    }\n  ],\n"
            "  \"empty\": [],\n  \"none\": {}\n}");
}

namespace {

enum class Slot { Live, Replay };
// Keep this in the order of the enumerators: enum_text is given only the array, so position is all
// that ties a name to a Slot.
constexpr std::array<std::string_view, 2> kSlots{"live", "replay"};

// One key list for both directions, as the records of the studio keep theirs.
struct Booking {
  std::string id;
  Slot slot = Slot::Live;
  std::vector<std::uint8_t> days;
  std::optional<std::string> host_name;
  double length = 0;
};

// Both parameters are auto so that one body serves reading, which fills b, and writing, which
// takes its values from b. A method called on f must therefore exist for both directions, and the
// order of the calls is the order of the written keys.
constexpr auto kBookingFields = [](auto& b, auto& f) {
  f.required("id", b.id);
  f.required_with("slot", b.slot, enum_text<Slot>(kSlots));
  // An empty list is left out when written, and a missing key reads back as an empty list. An
  // empty host_name, in contrast, is written as null.
  f.list_field("days", b.days);
  f.field({"host_name", "hostName"}, b.host_name);
  f.field("length", b.length);
};

}  // namespace

TEST(JsonRecord, OneKeyListReadsAndWritesInItsOrder) {
  // The text is parsed before read_record sees it, which is why the errors below have no line or
  // column. value() throws on text that does not parse, so each row must be valid JSON.
  auto read = [](const char* text) -> std::string {
    auto b = read_record<Booking>(parse_json_text(text).value(), "struct Booking", kBookingFields);
    return b ? dump_json_text(write_record(*b, kBookingFields)) : "err: " + b.error();
  };
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      // the alias is read, the name written; an empty list is left out; f64 as itself
      {R"({"hostName":"Ann","slot":"replay","id":"b1","length":1.5})",
       R"({"id":"b1","slot":"replay","host_name":"Ann","length":1.5})"},
      {R"({"id":"b2","slot":"live","days":[1,3]})",
       R"({"id":"b2","slot":"live","days":[1,3],"host_name":null,"length":0.0})"},
      {R"({"id":"b3","slot":"Live"})", "err: unknown variant `Live`, expected one of `live`, `replay`"},
      {R"({"slot":"live"})", "err: missing field `id`"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.in), c.out) << c.in;

  // JSON text has no way to write NaN, so this record is filled in directly and only the writing
  // side is checked.
  Booking odd;
  odd.length = std::nan("");
  EXPECT_TRUE(write_record(odd, kBookingFields)["length"].is_null());  // not finite: null, as the page reads it
}
