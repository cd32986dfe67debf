#include <gtest/gtest.h>

#include "support/json_value.h"

using app_lib::support::Json;
using app_lib::support::json_f32;

TEST(JsonF32, PrintsShortestText) {
  struct {
    float value;
    const char* text;
  } cases[] = {{0.8f, "0.8"}, {1.0f, "1.0"}, {0.3f, "0.3"}, {0.0f, "0.0"}, {-28.5f, "-28.5"}, {1e-7f, "1e-07"}};
  for (const auto& c : cases) EXPECT_EQ(json_f32(c.value).dump(), c.text) << c.value;
}
