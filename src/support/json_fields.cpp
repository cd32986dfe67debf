/*
 * Reads JSON strictly and words the errors for it. parse_json_strict() refuses repeated keys,
 * read_variant() turns a string into its index in a list of names, and RecordFields reads a record
 * given either as an object or as an array in key order. open() accepts both shapes, find() looks
 * a field up, and missing() gives the message that fits the shape.
 */
#include "support/json_fields.h"

#include <set>

#include <fmt/format.h>

namespace app_lib::support {

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

// For "c" among a and b: unknown variant `c`, expected one of `a`, `b`.
std::string unknown_variant(std::string_view found, std::span<const std::string_view> names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) list += ", ";
    list += fmt::format("`{}`", names[i]);
  }
  return fmt::format("unknown variant `{}`, expected one of {}", found, list);
}

namespace {
struct DuplicateKey {
  std::string key;
};
}  // namespace

std::expected<Json, std::string> parse_json_strict(std::string_view text) {
  // One set of seen keys per open object; arrays push an empty marker so depths line up.
  std::vector<std::set<std::string>> open;
  std::vector<bool> is_object;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) -> bool {
    switch (event) {
      // A set per object lets a nested object reuse an outer key: {"a":{"a":1}} passes,
      // {"a":1,"a":2} does not.
      case Json::parse_event_t::object_start: open.emplace_back(); is_object.push_back(true); break;
      case Json::parse_event_t::array_start: is_object.push_back(false); break;
      case Json::parse_event_t::object_end: open.pop_back(); is_object.pop_back(); break;
      case Json::parse_event_t::array_end: is_object.pop_back(); break;
      case Json::parse_event_t::key:
        // Thrown because the callback's result can only keep or discard a value, not end the
        // parse. The catch below turns it into an error.
        if (!open.empty() && !open.back().insert(parsed.get<std::string>()).second)
          throw DuplicateKey{parsed.get<std::string>()};
        break;
      case Json::parse_event_t::value: break;
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), watch);
  } catch (const DuplicateKey& d) {
    return std::unexpected(duplicate_field(d.key));
  } catch (const Json::parse_error& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// The match is exact, case included. The result is a position, so the order of names must agree
// with what the caller maps it to.
std::expected<std::size_t, std::string> read_variant(const Json& j, std::span<const std::string_view> names) {
  if (!j.is_string()) return std::unexpected(invalid_type(j, "variant identifier"));
  const auto& text = j.get_ref<const std::string&>();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return i;
  return std::unexpected(unknown_variant(text, names));
}

std::expected<RecordFields, std::string> RecordFields::open(const Json& j, std::string_view record,
                                                           std::initializer_list<std::string_view> keys) {
  if (!j.is_object() && !j.is_array())
    return std::unexpected(invalid_type(j, fmt::format("struct {}", record)));
  // The order of keys matters for arrays: element i belongs to keys[i].
  return RecordFields(j, std::string(record), std::vector<std::string_view>(keys));
}

const Json* RecordFields::find(std::string_view key) const {
  if (json_->is_object()) {
    auto it = json_->find(key);
    return it == json_->end() ? nullptr : &*it;
  }
  // With keys x and y, the array [5] gives 5 for x and null for y. A key not in the list gives
  // null too.
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] == key) return i < json_->size() ? &(*json_)[i] : nullptr;
  return nullptr;
}

// An array has no names to report, so the message gives its length against the number of keys.
std::string RecordFields::missing(std::string_view key) const {
  if (json_->is_array())
    return fmt::format("invalid length {}, expected struct {} with {} elements", json_->size(), record_,
                       keys_.size());
  return missing_field(key);
}

}  // namespace app_lib::support
