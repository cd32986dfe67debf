/*
 * Checks validate_path against a table of paths, each of which must either come back unchanged or
 * be refused with one exact text.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/path_check.h"

using app_lib::lib::validate_path;
using namespace std::string_literals;

// Some rows break two rules and so fix the order of the checks: absolute first, then NUL, then
// "..". Only a whole ".." component is refused; "..hidden" and "a..b" are ordinary names.
TEST(ValidatePath, TableOfForms) {
  struct {
    std::string path;
    const char* error;  // nullptr: accepted unchanged
  } cases[] = {
      {"/music/a.mp3", nullptr},
      {"/music/./a.mp3", nullptr},
      {"/music//a.mp3", nullptr},
      {"/music/..hidden/a.mp3", nullptr},
      {"/music/.../a.mp3", nullptr},
      {"/music/a..b", nullptr},
      {"/", nullptr},
      {"a.mp3", "File path must be absolute"},
      {"./a.mp3", "File path must be absolute"},
      {"", "File path must be absolute"},
      {"../etc/passwd", "File path must be absolute"},
      {"/music/../etc/passwd", "Path traversal not allowed"},
      {"/music/..", "Path traversal not allowed"},
      {"/..", "Path traversal not allowed"},
      {"/music/../", "Path traversal not allowed"},
      {"/music/tone.mp3\0.txt"s, "File path must not contain a NUL character"},
      {"/music\0/../x"s, "File path must not contain a NUL character"},
      {"/\0"s, "File path must not contain a NUL character"},
      {"relative\0"s, "File path must be absolute"},  // the absolute test still comes first
  };
  for (const auto& c : cases) {
    auto r = validate_path(c.path);
    if (c.error) {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error(), c.error) << c.path;
    } else {
      ASSERT_TRUE(r) << c.path;
      // Accepted paths are not normalised: "/music//a.mp3" keeps both slashes.
      EXPECT_EQ(*r, c.path);
    }
  }
}
