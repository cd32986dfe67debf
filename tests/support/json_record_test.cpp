#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json_record.h"

using namespace app_lib::support;

namespace {

// A small record with every kind of field: required, defaults, an alias, an f32.
struct Show {
  std::string id;
  std::string title = "Untitled";
  std::optional<std::string> host_name;
  float gain = 1.0f;
  std::uint32_t minutes = 60;

  static std::expected<Show, std::string> read_json(const Json& j) {
    Show s;
    RecordReader r(j, "struct Show");
    r.required("id", s.id);
    r.field("title", s.title);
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

  static std::expected<Lineup, std::string> read_json(const Json& j) {
    Lineup l;
    RecordReader r(j, "struct Lineup");
    r.required("shows", l.shows);
    r.field("level", l.level);
    return r.finish(std::move(l));
  }
  Json to_json() const { return RecordWriter().field("shows", shows).field("level", level).done(); }
};

template <class T> std::string outcome(const std::string& text) {
  auto r = read_json_text<T>(text);
  return r ? dump_json_text(r->to_json()) : "err: " + r.error();
}

}  // namespace

TEST(JsonRecord, ReadsObjectsByName) {
  struct {
    std::string text;
    std::string expect;
  } cases[] = {
      {R"({"id":"x"})", R"({"id":"x","title":"Untitled","host_name":null,"gain":1.0,"minutes":60})"},
      {R"( {"minutes":5,"hostName":"Ann","extra":[1,{"y":2}],"gain":0.8,"id":"x"} )",
       R"({"id":"x","title":"Untitled","host_name":"Ann","gain":0.8,"minutes":5})"},
      {R"({"id":"x","host_name":null,"gain":2})", R"({"id":"x","title":"Untitled","host_name":null,"gain":2.0,"minutes":60})"},
      {R"({"id":"x","Title":"case matters"})", R"({"id":"x","title":"Untitled","host_name":null,"gain":1.0,"minutes":60})"},
      {R"({})", "err: missing field `id`"},
      {R"({"id":"x","host_name":"A","hostName":"B"})", "err: duplicate field `host_name`"},
      {R"({"id":"x","hostName":"A","host_name":"B"})", "err: duplicate field `host_name`"},
      {R"({"id":"x","title":null})", "err: invalid type: null, expected a string"},
      {R"({"id":null})", "err: invalid type: null, expected a string"},
      {R"({"id":"x","minutes":2500.5})", "err: invalid type: floating point `2500.5`, expected u32"},
      {R"({"id":"x","minutes":1e2})", "err: invalid type: floating point `100.0`, expected u32"},
      {R"({"id":"x","minutes":-1})", "err: invalid value: integer `-1`, expected u32"},
      {R"({"id":"x","minutes":4294967296})", "err: invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"x","gain":"0.8"})", "err: invalid type: string \"0.8\", expected f32"},
      // The fault written first wins; a missing field comes after every written fault.
      {R"({"gain":"x","title":5,"id":"a"})", "err: invalid type: string \"x\", expected f32"},
      {R"({"title":5})", "err: invalid type: integer `5`, expected a string"},
      {R"({"hostName":1,"host_name":"B","id":"x"})", "err: invalid type: integer `1`, expected a string"},
      {R"("x")", "err: invalid type: string \"x\", expected struct Show"},
      {R"(null)", "err: invalid type: null, expected struct Show"},
      {R"(7)", "err: invalid type: integer `7`, expected struct Show"},
      // Text faults come from the parser, with their place.
      {R"({"id":"a","id":"b"})", "err: duplicate field `id` at line 1 column 14"},
      {R"({"id":"x"} x)", "err: trailing characters at line 1 column 12"},
      {R"({"id":"x",)", "err: EOF while parsing an object at line 1 column 10"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Show>(c.text), c.expect) << c.text;
}

TEST(JsonRecord, ReadsTheArrayFormInFieldOrder) {
  struct {
    std::string text;
    std::string expect;
  } cases[] = {
      {R"(["x"])", R"({"id":"x","title":"Untitled","host_name":null,"gain":1.0,"minutes":60})"},
      {R"(["x","T",null,0.25,9])", R"({"id":"x","title":"T","host_name":null,"gain":0.25,"minutes":9})"},
      {R"(["x","T","H"])", R"({"id":"x","title":"T","host_name":"H","gain":1.0,"minutes":60})"},
      {R"([])", "err: invalid length 0, expected struct Show with 5 elements"},
      {R"(["x","T",null,0.25,9,1])", "err: invalid length 6, expected struct Show with 5 elements"},
      {R"([5])", "err: invalid type: integer `5`, expected a string"},
      {R"(["x",null])", "err: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Show>(c.text), c.expect) << c.text;
}

TEST(JsonRecord, NestedRecordsAndSequences) {
  struct {
    std::string text;
    std::string expect;
  } cases[] = {
      {R"({"shows":[{"id":"a"},["b","B"]],"level":0.3})",
       R"({"shows":[{"id":"a","title":"Untitled","host_name":null,"gain":1.0,"minutes":60},)"
       R"({"id":"b","title":"B","host_name":null,"gain":1.0,"minutes":60}],"level":0.3})"},
      {R"({"shows":[]})", R"({"shows":[],"level":null})"},
      {R"({"shows":[{"id":"a"},{"title":"b"}]})", "err: missing field `id`"},
      {R"({"shows":[5]})", "err: invalid type: integer `5`, expected struct Show"},
      {R"({"shows":{}})", "err: invalid type: map, expected a sequence"},
      {R"({"shows":null})", "err: invalid type: null, expected a sequence"},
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
  EXPECT_EQ(read_json<Show>(bad).error(), "invalid value: integer `-3`, expected u32");
}
