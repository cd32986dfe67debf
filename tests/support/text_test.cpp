#include <gtest/gtest.h>

#include "support/quoted_text.h"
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

TEST(Text, QuotesWithEscapesForWhatDoesNotPrint) {
  struct {
    std::string in, out;
  } cases[] = {
      {"", R"("")"},
      {"say \"hi\"\n", R"("say \"hi\"\n")"},
      {"a\\b\tc\rd", R"("a\\b\tc\rd")"},
      {std::string("nul\0end", 7), R"("nul\0end")"},
      {"/music/a\x07.mp3", R"("/music/a\u{7}.mp3")"},
      {"del\x7f", R"("del\u{7f}")"},
      {"Caf\xC3\xA9 \xE2\x86\x92 ok", "\"Caf\xC3\xA9 \xE2\x86\x92 ok\""},  // printable letters stay as they are
      {"no\xC2\xA0"
       "break",
       R"("no\u{a0}break")"},                              // a separator other than the space
      {"e\xCC\x81", R"("e\u{301}")"},                      // a combining mark
      {"\xEF\xBB\xBF", R"("\u{feff}")"},                   // a format character
      {"bad\xFF\xC3", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\""},  // each bad byte gives U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_text(c.in), c.out) << c.in;
}
