#include <gtest/gtest.h>

#include "support/utf8.h"

using app_lib::support::is_valid_utf8;
using app_lib::support::utf8_lossy;

TEST(Utf8, ReplacesEachBadSequenceOnce) {
  const std::string R = "\xEF\xBF\xBD";
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain/path.mp3", "plain/path.mp3"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + R + "b"},
      {"a\xE2\x82"
       "b",
       "a" + R + "b"},                      // a cut three-byte sequence is one unit
      {"\xE2\x82", R},                      // cut at the end
      {"\xC0\xAF", R + R},                  // overlong: two lone bytes
      {"\xED\xA0\x80", R + R + R},          // encoded surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // beyond U+10FFFF
      {"\x80\x80", R + R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.in)));
  }
}

TEST(Utf8, SequenceLengthAtAPlaceAndAppendingScalars) {
  using app_lib::support::utf8_sequence_length;
  struct {
    std::string bytes;
    std::size_t at, length;
  } cases[] = {
      {"a", 0, 1},        {"\xC3\xA9", 0, 2}, {"x\xE2\x82\xAC", 1, 3}, {"\xF0\x9F\x98\x80", 0, 4}, {"\xC3", 0, 0},
      {"\xE2\x82", 0, 0}, {"\xC0\xAF", 0, 0}, {"\xED\xA0\x80", 0, 0},  {"\xF4\x90\x80\x80", 0, 0}, {"\x80", 0, 0},
      {"ab", 2, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_sequence_length(c.bytes, c.at), c.length) << c.bytes << " @" << c.at;

  std::string out;
  for (char32_t c : {U'a', U'\u00e9', U'\u20ac', U'\U0001F600'}) app_lib::support::append_utf8(out, c);
  EXPECT_EQ(out, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}
