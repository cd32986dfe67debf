// Reading single JSON values into C++ types with the error texts the page sees.
//
//   auto n = read_json<std::uint32_t>(j);   // expected<uint32_t, std::string>
//   if (!n) return std::unexpected(n.error());  // "invalid type: floating point `1.5`, expected u32"
//
// Integers are read strictly: no fraction, no exponent, within the type's range.
// Records plug in by providing `static std::expected<T, std::string> read_json(const Json&)`.
// Thread contract: pure functions, any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace app_lib::support {

using Json = nlohmann::ordered_json;

// "string \"0\"", "integer `-1`", "floating point `1.5`", "boolean `true`", "null", "map", "sequence".
std::string describe_json(const Json& value);

std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_value(const Json& found, std::string_view expected);

// While a record is read from stored text (json_record.h, read_json_text), appends
// " at line L column C" just after `node` to a message that names no place yet;
// otherwise answers the message unchanged.
std::string with_source_position(std::string message, const Json& node);

// An f32 written through its shortest text: 0.8f becomes 0.8, 1.0f becomes 1.0.
Json json_f32(float value);

// A finite number as JSON, anything else as null.
Json finite_or_null(double value);

template <class T>
struct JsonReader {
  static std::expected<T, std::string> read(const Json& j) { return T::read_json(j); }
};

template <class T>
std::expected<T, std::string> read_json(const Json& j) {
  return JsonReader<T>::read(j);
}

template <>
struct JsonReader<std::string> {
  static std::expected<std::string, std::string> read(const Json& j) {
    if (!j.is_string()) return std::unexpected(invalid_type(j, "a string"));
    return j.get<std::string>();
  }
};

template <>
struct JsonReader<bool> {
  static std::expected<bool, std::string> read(const Json& j) {
    if (!j.is_boolean()) return std::unexpected(invalid_type(j, "a boolean"));
    return j.get<bool>();
  }
};

template <>
struct JsonReader<Json> {
  static std::expected<Json, std::string> read(const Json& j) { return j; }
};

namespace detail {
template <class T>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>)
    return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>)
    return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  else
    return "i64";
}
}  // namespace detail

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct JsonReader<T> {
  static std::expected<T, std::string> read(const Json& j) {
    constexpr auto name = detail::int_name<T>();
    if (j.is_number_unsigned()) {
      auto v = j.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::unexpected(invalid_value(j, name));
      return static_cast<T>(v);
    }
    if (j.is_number_integer()) {
      auto v = j.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        // Values built in C++ from a plain int are stored signed even when positive.
        if (v < 0 || static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
          return std::unexpected(invalid_value(j, name));
        return static_cast<T>(v);
      } else {
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
          return std::unexpected(invalid_value(j, name));
        return static_cast<T>(v);
      }
    }
    return std::unexpected(invalid_type(j, name));
  }
};

template <class T>
requires std::is_floating_point_v<T>
struct JsonReader<T> {
  static std::expected<T, std::string> read(const Json& j) {
    if (!j.is_number()) return std::unexpected(invalid_type(j, std::is_same_v<T, float> ? "f32" : "f64"));
    double d = j.get<double>();
    if constexpr (std::is_same_v<T, float>) {
      // Beyond the f32 range a number saturates to the largest finite f32 (a field with
      // a range clamps it further): an infinity would be written back as null, which no
      // reader takes. The shortest text of that largest f32, 3.4028235e38, lies just
      // above it as a double, so what the writer wrote reads back as it was.
      constexpr float kLargest = std::numeric_limits<float>::max();
      if (d > kLargest) return kLargest;
      if (d < -kLargest) return -kLargest;
    }
    return static_cast<T>(d);
  }
};

template <class T>
struct JsonReader<std::optional<T>> {
  static std::expected<std::optional<T>, std::string> read(const Json& j) {
    if (j.is_null()) return std::optional<T>{};
    auto v = read_json<T>(j);
    if (!v) return std::unexpected(v.error());
    return std::optional<T>{std::move(*v)};
  }
};

template <class T>
struct JsonReader<std::vector<T>> {
  static std::expected<std::vector<T>, std::string> read(const Json& j) {
    if (!j.is_array()) return std::unexpected(invalid_type(j, "a sequence"));
    std::vector<T> out;
    out.reserve(j.size());
    for (const auto& item : j) {
      auto v = read_json<T>(item);
      if (!v) return std::unexpected(with_source_position(std::move(v.error()), item));
      out.push_back(std::move(*v));
    }
    return out;
  }
};

}  // namespace app_lib::support
