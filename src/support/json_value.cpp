/*
 * Turns a JSON value into the wording of reader errors, and floating-point numbers into JSON. Both
 * error builders take their description of the found value from describe_json and differ only in
 * the opening words. The two number writers map NaN and infinities to null, because JSON has no
 * text for them.
 */
#include "support/json_value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace app_lib::support {

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case Json::value_t::string:
      return fmt::format("string {}", value.dump());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_float: {
      double d = value.get<double>();
      std::string text = Json(d).dump();
      // Keeps a finite float from reading like an integer in the message. A non-finite number
      // dumps as `null` and is left so.
      if (std::isfinite(d) && text.find_first_of(".eE") == std::string::npos) text += ".0";
      return fmt::format("floating point `{}`", text);
    }
    case Json::value_t::object:
      return "map";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      return "unit value";
  }
  return "unit value";
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json(found), expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_json(found), expected);
}

Json json_f32(float value) {
  if (!std::isfinite(value)) return nullptr;
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that identify the float. Widening 0.8f
  // directly would store about 0.800000011920929, while going through the text "0.8" stores the
  // double 0.8.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  // The double nearest to the shortest f32 text prints back as that same text.
  // from_chars, unlike strtod, ignores the process locale (the window sets one).
  double d = 0;
  std::from_chars(buf, end, d);
  return d;
}

Json finite_or_null(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

}  // namespace app_lib::support
