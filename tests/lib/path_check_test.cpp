#include <gtest/gtest.h>

#include "lib/path_check.h"

using app_lib::lib::validate_path;

TEST(ValidatePath, TableOfForms) {
  struct {
    const char* path;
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
  };
  for (const auto& c : cases) {
    auto r = validate_path(c.path);
    if (c.error) {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error(), c.error) << c.path;
    } else {
      ASSERT_TRUE(r) << c.path;
      EXPECT_EQ(*r, c.path);
    }
  }
}
