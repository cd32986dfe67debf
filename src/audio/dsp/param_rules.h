// What the effects share for their parameters: the text a refused value is shown
// with, the range test and the number conversions of the chain's JSON form.
//
//   value_text(30000.0f) == "30000";  value_text(0.05f) == "0.05";  value_text(1e-7f) == "0.0000001"
//   if (auto refused = refuse_outside(value, {0.1f, 10.0f}, "highpass: q {} out of range 0.1–10")) return *refused;
//   nearest_f32(1e39) == +infinity   // what the effect's range test then refuses
//
// Thread contract: pure functions, any non-real-time thread.
#pragma once

#include <cmath>
#include <expected>
#include <string>
#include <string_view>

namespace app_lib::audio::dsp {

// The shortest decimal that reads back to the same f32, without an exponent; whole
// numbers without a decimal point; "NaN", "inf" and "-inf" for the others.
std::string value_text(float value);

struct Range {
  float lo;
  float hi;
  // Inclusive at both ends; NaN is never inside.
  bool holds(float v) const { return v >= lo && v <= hi; }
};

// The refusal `text` (one "{}" for the value) when `value` lies outside `range`.
std::expected<void, std::string> refuse_outside(float value, Range range, std::string_view text);

// "{effect}: unknown param '{name}'".
std::unexpected<std::string> unknown_param(std::string_view effect, std::string_view name);

// The f32 nearest to a JSON number (beyond the f32 range: infinity of its sign).
float nearest_f32(double value);

}  // namespace app_lib::audio::dsp
