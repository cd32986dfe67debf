#include <gtest/gtest.h>

#include "support/text.h"

using namespace app_lib::support;

TEST(Text, TrimsAsciiWhiteSpaceOnlyAtBothEnds) {
  struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \t\r\n\f\v", ""},
      {"  Morning Show \n", "Morning Show"},
      {"in  between", "in  between"},
      {"\xC2\xA0nbsp\xC2\xA0", "\xC2\xA0nbsp\xC2\xA0"},  // no-break space is no ASCII white space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.in), c.out) << c.in;
    EXPECT_EQ(trim_view(c.in), c.out) << c.in;
    EXPECT_EQ(is_blank(c.in), c.out.empty()) << c.in;
  }
}
