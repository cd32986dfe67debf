#include "audio/dsp/param_rules.h"

#include <charconv>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

namespace app_lib::audio::dsp {

std::string value_text(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest digits come from the scientific form ("1.5e-07"); they are then laid
  // out in plain positional notation.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc()) return "0";
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  const bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e))
    if (c != '.') digits += c;
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  // digits "15", exponent -7 means 0.00000015; the decimal point sits after digit exponent+1.
  const int point = exponent + 1;
  std::string out = negative ? "-" : "";
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::expected<void, std::string> refuse_outside(float value, Range range, std::string_view text) {
  if (range.holds(value)) return {};
  return std::unexpected(fmt::format(fmt::runtime(text), value_text(value)));
}

std::unexpected<std::string> unknown_param(std::string_view effect, std::string_view name) {
  return std::unexpected(fmt::format("{}: unknown param '{}'", effect, name));
}

float nearest_f32(double value) {
  // Halfway between the largest f32 and the next power of two: from there on the
  // nearest f32 is infinite (a plain conversion would be undefined).
  constexpr double kLimit = 3.4028235677973366e38;
  if (value >= kLimit) return std::numeric_limits<float>::infinity();
  if (value <= -kLimit) return -std::numeric_limits<float>::infinity();
  constexpr float kMax = std::numeric_limits<float>::max();
  if (value > kMax) return kMax;
  if (value < -kMax) return -kMax;
  return static_cast<float>(value);
}

}  // namespace app_lib::audio::dsp
