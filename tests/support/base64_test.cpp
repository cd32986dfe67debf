/*
 * Checks base64 encoding and decoding against the same pairs, and that decoding refuses malformed
 * or non-canonical text.
 */
#include <gtest/gtest.h>

#include "support/base64.h"

using namespace app_lib::support;
using namespace std::string_literals;

TEST(Base64, EncodesAndDecodesCanonicalTextOnly) {
  struct Case {
    std::string bytes, text;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"\xff\xfe\x00"s, "//4A"},
               {"source:hackme", "c291cmNlOmhhY2ttZQ=="}};  // an Icecast source login
  for (auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
  }
  // "Zh==" would give the same byte as "Zg==", but its unused low bits are not zero, so it is
  // refused.
  for (const char* bad : {"Zg=", "Zh==", "Zm9", "Zm 9v", "Zm9v\n", "=Zm9", "Z===", "Zg==Zg==", "not base64!"})
    EXPECT_FALSE(base64_decode(bad)) << bad;
}
