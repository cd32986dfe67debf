/*
 * Holds the JSON reader and writer to their contract: texts are parsed and printed back or turned
 * into an error message, and printed text is compared with nlohmann's own dump. Most cases go
 * through the free parse and dump functions, while those on nesting and narrowing also use
 * JsonSource, which keeps repeated fields and their places beside the value. The cases share no
 * state, and the random loop has a fixed seed, so a failure comes back on the next run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/json_text.h"

using app_lib::support::dump_json_text;
using app_lib::support::Json;
using app_lib::support::parse_json_text;

namespace {
// The parsed value printed back, or "err: " and the message.
std::string outcome(const std::string& text) {
  // A failed parse becomes ordinary text too, so one table can hold good and bad inputs side by
  // side.
  auto r = parse_json_text(text);
  return r ? dump_json_text(*r) : "err: " + r.error();
}
}  // namespace

// Lines and columns count from 1, and the column starts over after a line break. A repeated field
// is placed at the closing quote of its second key: in {"a":1,"a":2} that is column 10. Input that
// ends too early is placed at its last character, so empty text gives column 0.
TEST(JsonText, ParsesOrReportsWhereTheFaultIs) {
  // The last rows fix the number edges: 18446744073709551615 is the largest unsigned 64-bit value
  // and stays exact, while one more turns into a double. Too large an exponent is an error, but
  // too small a one quietly gives 0.0.
  struct {
    std::string text;
    std::string expect;
  } cases[] = {
      {R"({"z":1,"a":[true,false,null],"s":"x"})", R"({"z":1,"a":[true,false,null],"s":"x"})"},
      {" \t\r\n{}\n ", "{}"},
      {R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\b\f\n\r\t")"},
      {R"("\u00e9\ud83d\ude00")", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
      {"\"caf\xC3\xA9\"", "\"caf\xC3\xA9\""},
      {R"({"a":1,"a":2})", "err: duplicate field `a` at line 1 column 10"},
      {R"([{"b":1},{"b":2,"b":3}])", "err: duplicate field `b` at line 1 column 19"},
      {R"({"a":{"a":1}})", R"({"a":{"a":1}})"},
      {"{}  x", "err: trailing characters at line 1 column 5"},
      {"{} {}", "err: trailing characters at line 1 column 4"},
      {"{\n  \"a\" 1}", "err: expected `:` at line 2 column 7"},
      {"", "err: EOF while parsing a value at line 1 column 0"},
      {"   ", "err: EOF while parsing a value at line 1 column 3"},
      {R"({"a":1)", "err: EOF while parsing an object at line 1 column 6"},
      {"[1,2", "err: EOF while parsing a list at line 1 column 4"},
      {R"("abc)", "err: EOF while parsing a string at line 1 column 4"},
      {R"({"a":1,})", "err: trailing comma at line 1 column 8"},
      {"[1,]", "err: trailing comma at line 1 column 4"},
      {"[1 2]", "err: expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "err: expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "err: key must be a string at line 1 column 2"},
      {"x", "err: expected value at line 1 column 1"},
      {"[01]", "err: invalid number at line 1 column 3"},
      {"[1.]", "err: invalid number at line 1 column 4"},
      {"[-]", "err: invalid number at line 1 column 3"},
      {"[1e+]", "err: invalid number at line 1 column 5"},
      {"trux", "err: expected ident at line 1 column 4"},
      {"tru", "err: EOF while parsing a value at line 1 column 3"},
      {"\"a\x01\"", "err: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xFF\"", "err: invalid unicode code point at line 1 column 2"},
      {"\"\xC0\xAF\"", "err: invalid unicode code point at line 1 column 2"},      // overlong '/'
      {"\"\xED\xA0\x80\"", "err: invalid unicode code point at line 1 column 2"},  // encoded surrogate
      {R"("\ud83d")", "err: lone leading surrogate in hex escape at line 1 column 8"},
      {R"("\ude00")", "err: invalid unicode code point at line 1 column 2"},
      {R"("\u12g4")", "err: invalid escape at line 1 column 6"},
      {R"("\q")", "err: invalid escape at line 1 column 3"},
      {"1e400", "err: number out of range at line 1 column 1"},
      {"-1e400", "err: number out of range at line 1 column 1"},
      {"1e-400", "0.0"},
      {"-0", "0"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"2500.5", "2500.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expect) << c.text;
}

// The spelling decides the kind, not the value: 1e2 and 2500.0 are whole numbers, yet the exponent
// or the fraction makes them floats.
TEST(JsonText, KeepsTheWrittenKindOfNumbers) {
  auto v = parse_json_text(R"([5,-5,1e2,2500.0])");
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)[0].is_number_unsigned());
  // nlohmann counts unsigned numbers as integers too, so the second half is what shows that -5 is
  // held as signed.
  EXPECT_TRUE((*v)[1].is_number_integer() && !(*v)[1].is_number_unsigned());
  EXPECT_TRUE((*v)[2].is_number_float());
  EXPECT_TRUE((*v)[3].is_number_float());
}

TEST(JsonText, StopsDeepNestingInsteadOfOverflowing) {
  using app_lib::support::is_nesting_fault;
  using app_lib::support::JsonSource;
  // 512 levels is the deepest nesting accepted; the next text has just one more.
  std::string ok = std::string(512, '[') + std::string(512, ']');
  EXPECT_TRUE(parse_json_text(ok));
  EXPECT_TRUE(JsonSource::parse(ok));
  std::string deep = std::string(513, '[') + std::string(513, ']');
  EXPECT_EQ(outcome(deep), "err: nesting deeper than 512 levels at line 1 column 513");
  std::string objects;
  for (int i = 0; i < 513; ++i) objects += "{\"a\":";
  // Each opening piece is five characters long, so the 513th brace stands at 512 * 5 + 1 = 2561.
  EXPECT_EQ(outcome(objects + "1" + std::string(513, '}')),
            "err: nesting deeper than 512 levels at line 1 column 2561");
  // Received text (the harness, the window) names no place; both tell the fault apart.
  std::string many_objects;
  // None of these objects is closed, so the depth fault has to be reported before the parser ever
  // reaches the end of the text.
  for (int i = 0; i < 50000; ++i) many_objects += "{\"a\":";
  for (const std::string& text : {std::string(50000, '['), many_objects}) {
    auto received = JsonSource::parse(text, JsonSource::Places::Hidden);
    ASSERT_FALSE(received);
    EXPECT_EQ(received.error(), "nesting deeper than 512 levels");
    EXPECT_TRUE(is_nesting_fault(received.error()));
    EXPECT_TRUE(is_nesting_fault(JsonSource::parse(text).error()));
  }
  // A brace right after a brace is no key either, so only the refusal is checked here, not its
  // message.
  EXPECT_FALSE(parse_json_text(std::string(100000, '{')));
  // An ordinary syntax error must not be taken for a nesting fault.
  EXPECT_FALSE(is_nesting_fault(JsonSource::parse("[1,").error()));
}

TEST(JsonText, FindsDuplicatesInLargeObjects) {
  std::string text = "{";
  for (int i = 0; i < 60; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  std::string unique = text;
  // The loop leaves a comma at the end; it becomes the closing brace here, while text keeps its
  // comma for the repeated key below.
  unique.back() = '}';
  auto v = parse_json_text(unique);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->size(), 60u);
  EXPECT_EQ(v->begin().key(), "k0");
  auto r = parse_json_text(text + "\"k3\":0}");
  ASSERT_FALSE(r);
  // Searching backwards from position 0 can only match at the start, so this compares the prefix
  // and leaves the exact column open.
  EXPECT_EQ(r.error().rfind("duplicate field `k3` at line 1 column ", 0), 0u) << r.error();
}

// nlohmann's dump throws on invalid UTF-8 by default; here the bad byte FF has to come out as
// U+FFFD, the bytes EF BF BD.
TEST(JsonText, DumpNeverThrowsOnBrokenUtf8) {
  Json j = {{"path", std::string("a\xFF")}};
  EXPECT_EQ(dump_json_text(j), "{\"path\":\"a\xEF\xBF\xBD\"}");
}

// The writer's text must be nlohmann's to the byte: answers, events and stored text
// were all written by it before, and the recorded transcript compares bytes.
TEST(JsonText, WritesWhatNlohmannsDumpWrites) {
  // Indent -1 gives compact text, false leaves non-ASCII letters unescaped, and replace puts
  // U+FFFD for broken bytes instead of throwing.
  const auto nlohmann_text = [](const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); };
  // NaN and the infinities belong here because JSON has no spelling for them and nlohmann writes
  // null.
  const std::vector<Json> values = {
      Json(),
      true,
      false,
      0,
      -1,
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::uint64_t>::max(),
      0.0,
      -0.0,
      1.0,
      0.1,
      0.8f,
      1e-7,
      1e21,
      123456789012345678.0,
      5e-324,
      std::numeric_limits<double>::max(),
      std::nan(""),
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
      "",
      "plain ascii text long enough for whole words",
      std::string("nul\0inside", 10),
      "\"quoted\" \\ back",
      "\b\f\n\r\t\x01\x1f\x7f",
      "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8",
      "broken \xC3 and \xFF\xFE tail",
      "\xED\xA0\x80 surrogate",
      "12345678\"",
      "1234567\xC3\xA9x",
      Json::array(),
      Json::object(),
      Json::parse(R"({"z":1,"a":[true,null,{"k":"v"}],"":{}})"),
      Json::binary({1, 2, 3}),
  };
  for (const auto& v : values) EXPECT_EQ(dump_json_text(v), nlohmann_text(v)) << nlohmann_text(v);

  // Every byte value at every place of a string crossing the writer's 8-byte steps.
  for (int byte = 0; byte < 256; ++byte)
    for (std::size_t at = 0; at < 19; ++at) {
      // Nineteen bytes make two full steps of eight and a tail of three, so the odd byte visits
      // each place in a step and in the tail.
      std::string s(19, 'a');
      s[at] = static_cast<char>(byte);
      // The same string is key and value, so both ways of writing a string are compared.
      Json v = Json::object({{s, s}});
      ASSERT_EQ(dump_json_text(v), nlohmann_text(v)) << "byte " << byte << " at " << at;
    }

  // Random numbers and random byte strings, most of them valid UTF-8.
  std::mt19937_64 rng(42);
  for (int i = 0; i < 20000; ++i) {
    double d;
    std::uint64_t bits = rng();
    // Copying raw bits reaches subnormals, infinities and NaNs, which random arithmetic would
    // hardly ever produce.
    std::memcpy(&d, &bits, sizeof d);
    ASSERT_EQ(dump_json_text(Json(d)), nlohmann_text(Json(d))) << bits;
    // Gives values from -900 to about 1053 in steps of at most 1/1024 before rounding.
    const float f = static_cast<float>(rng() % 2000000) / 1024.0f - 900.0f;
    ASSERT_EQ(dump_json_text(Json(f)), nlohmann_text(Json(f)));
    std::string s;
    for (std::size_t n = rng() % 24; n > 0; --n) {
      // Of 16 draws, 12 give a letter, 2 a valid two-byte character and 2 a byte of any value,
      // which may break the UTF-8.
      const auto r = rng() % 16;
      if (r < 12)
        s += static_cast<char>('a' + rng() % 26);
      else if (r < 14)
        s += "\xC3\xA9";
      else
        s += static_cast<char>(rng() % 256);
    }
    ASSERT_EQ(dump_json_text(Json(s)), nlohmann_text(Json(s))) << s;
  }
}

TEST(JsonText, AppendsAfterWhatTheLineHolds) {
  std::string line = R"({"id":1,"ok":)";
  // The text goes behind what line already holds, so the caller can write the envelope by hand and
  // close it afterwards.
  app_lib::support::append_json_text(line, Json::parse(R"([{"a":"b"}])"));
  line += '}';
  EXPECT_EQ(line, R"({"id":1,"ok":[{"a":"b"}]})");
}

// A request's arguments become the document by moving, with what they repeated and,
// for stored text, where they stand in the whole text.
TEST(JsonSource, NarrowingKeepsTheRepeatsAndPlacesOfTheMember) {
  using app_lib::support::JsonSource;
  // Unlike parse_json_text, this parse accepts repeated fields and records them.
  auto doc = JsonSource::parse(R"({"id":1,"args":{"a":1,"a":2,"b":[{"c":1,"c":2}]}})");
  ASSERT_TRUE(doc);
  doc->narrow_to("args");
  // The last value of a repeated field wins, at the top and inside the list.
  EXPECT_EQ(doc->value(), Json::parse(R"({"a":2,"b":[{"c":2}]})"));
  const auto* top = doc->node(doc->value());
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(top->duplicates.size(), 1u);
  EXPECT_EQ(top->duplicates[0].key, "a");
  // The place still counts from the start of the whole text; within the args object alone the key
  // would end at column 10.
  EXPECT_EQ(doc->place_at(top->duplicates[0].key_end), " at line 1 column 25");
  const auto* inner = doc->node(doc->value()["b"][0]);
  ASSERT_NE(inner, nullptr);
  ASSERT_EQ(inner->duplicates.size(), 1u);
  EXPECT_EQ(inner->duplicates[0].key, "c");

  // Narrowing to an absent member leaves null, not the former value.
  doc->narrow_to("missing");
  EXPECT_TRUE(doc->value().is_null());

  auto made = JsonSource::of_value(Json{{"args", {{"a", 1}}}});
  made.narrow_to("args");
  EXPECT_EQ(made.value(), Json({{"a", 1}}));
  EXPECT_EQ(made.node(made.value()), nullptr);  // nothing repeated, no places
}
