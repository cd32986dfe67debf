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
      {"a\xFF" "b", "a" + R + "b"},
      {"a\xE2\x82" "b", "a" + R + "b"},        // a cut three-byte sequence is one unit
      {"\xE2\x82", R},                          // cut at the end
      {"\xC0\xAF", R + R},                      // overlong: two lone bytes
      {"\xED\xA0\x80", R + R + R},              // encoded surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},      // beyond U+10FFFF
      {"\x80\x80", R + R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.in)));
  }
}
