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

TEST(JsonFloat, F32RefusesWhatWouldTurnInfinite) {
  using app_lib::support::read_json;
  EXPECT_FLOAT_EQ(read_json<float>(Json(0.8)).value(), 0.8f);
  EXPECT_FLOAT_EQ(read_json<float>(Json(3.0e38)).value(), 3.0e38f);
  EXPECT_EQ(read_json<float>(Json(1e300)).error(), "invalid value: floating point `1e+300`, expected f32");
  EXPECT_EQ(read_json<float>(Json(-1e39)).error(), "invalid value: floating point `-1e+39`, expected f32");
  EXPECT_DOUBLE_EQ(read_json<double>(Json(1e300)).value(), 1e300);
}
