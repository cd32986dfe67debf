/*
 * Checks how 32-bit floats pass through JSON, where numbers are held as doubles. Writing must give
 * the short text of the float rather than the digits of its widened double, and reading must bring
 * a double back into float range. The round trip joins both halves through real text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/json_text.h"
#include "support/json_value.h"

using app_lib::support::Json;
using app_lib::support::json_f32;

// Widening 0.8f to double directly would print 0.800000011920929, so the value has to be shortened
// as a float first.
TEST(JsonF32, PrintsShortestText) {
  struct {
    float value;
    const char* text;
  } cases[] = {{0.8f, "0.8"}, {1.0f, "1.0"}, {0.3f, "0.3"}, {0.0f, "0.0"}, {-28.5f, "-28.5"}, {1e-7f, "1e-07"}};
  for (const auto& c : cases) EXPECT_EQ(json_f32(c.value).dump(), c.text) << c.value;
}

TEST(JsonFloat, F32SaturatesBeyondItsRange) {
  using app_lib::support::read_json;
  constexpr float kLargest = std::numeric_limits<float>::max();
  EXPECT_FLOAT_EQ(read_json<float>(Json(0.8)).value(), 0.8f);
  EXPECT_FLOAT_EQ(read_json<float>(Json(3.0e38)).value(), 3.0e38f);
  EXPECT_EQ(read_json<float>(Json(1e300)).value(), kLargest);
  // The largest float is about 3.4e38, so -1e39 is clamped to its negative instead of becoming
  // infinity.
  EXPECT_EQ(read_json<float>(Json(-1e39)).value(), -kLargest);
  EXPECT_EQ(read_json<float>(Json(1e308)).value(), kLargest);
  EXPECT_EQ(read_json<float>(Json("1")).error(), "invalid type: string \"1\", expected f32");
  EXPECT_DOUBLE_EQ(read_json<double>(Json(1e300)).value(), 1e300);
}

// Whatever f32 the writer writes, the reader takes back unchanged: the extremes too.
TEST(JsonFloat, EveryWrittenF32ReadsBack) {
  using app_lib::support::read_json;
  const float cases[] = {std::numeric_limits<float>::max(),
                         -std::numeric_limits<float>::max(),
                         std::numeric_limits<float>::min(),
                         std::numeric_limits<float>::denorm_min(),
                         std::nextafter(std::numeric_limits<float>::max(), 0.0f),
                         0.8f,
                         -0.0f,
                         16777217.0f};
  for (float value : cases) {
    auto text = app_lib::support::dump_json_text(json_f32(value));
    auto parsed = app_lib::support::parse_json_text(text);
    ASSERT_TRUE(parsed) << text;
    auto back = read_json<float>(*parsed);
    ASSERT_TRUE(back) << text << ": " << back.error();
    EXPECT_EQ(*back, value) << text;
  }
  // As a double this text lies slightly above the exact largest float, so the round trip above
  // depends on the reader rounding or clamping it.
  EXPECT_EQ(app_lib::support::dump_json_text(json_f32(std::numeric_limits<float>::max())), "3.4028235e+38");
}
