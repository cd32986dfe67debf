// Reading a row record from its JSON form: an object by key (with an optional
// second spelling per key) or an array of the values in field order.
//
//   static const std::vector<Field<DbMicSlotConfig>> fields = {
//     {"slotKey", {}, true, [](DbMicSlotConfig& r, const Json& v) { return into(r.slot_key, v); }}, ...};
//   auto slot = read_record<DbMicSlotConfig>(json, "DbMicSlotConfig", {}, fields);
//
// Texts: "missing field `slotKey`", "duplicate field `host_name`" (the first
// spelling), the type errors of support::read_json, "invalid type: string
// \"x\", expected struct DbMicSlotConfig", "invalid length 3, expected struct
// DbMicSlotConfig with 7 elements". Keys that name no field are ignored.
// Thread contract: pure functions, any thread.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "support/json_value.h"

namespace app_lib::db {

using support::Json;

template <class R> struct Field {
  std::string_view key;
  std::string_view alias;  // empty when the field has one spelling
  bool required;
  // Stores the value into the record; answers the error text on failure.
  std::function<std::optional<std::string>(R&, const Json&)> read;
};

// Reads one value into a field with the shared type rules.
template <class T> std::optional<std::string> into(T& field, const Json& v) {
  auto r = support::read_json<T>(v);
  if (!r) return r.error();
  field = std::move(*r);
  return std::nullopt;
}

template <class R>
std::expected<R, std::string> read_record(const Json& j, std::string_view name, R record,
                                          const std::vector<Field<R>>& fields) {
  if (j.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, value] : j.items()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& f = fields[i];
        if (key != f.key && (f.alias.empty() || key != f.alias)) continue;
        if (seen[i]) return std::unexpected(fmt::format("duplicate field `{}`", f.key));
        seen[i] = true;
        if (auto err = f.read(record, value)) return std::unexpected(*err);
        break;
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (!seen[i] && fields[i].required) return std::unexpected(fmt::format("missing field `{}`", fields[i].key));
    return record;
  }
  if (j.is_array()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= j.size()) {
        if (!fields[i].required) continue;
        return std::unexpected(
            fmt::format("invalid length {}, expected struct {} with {} elements", j.size(), name, fields.size()));
      }
      if (auto err = fields[i].read(record, j[i])) return std::unexpected(*err);
    }
    if (j.size() > fields.size())
      return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", j.size()));
    return record;
  }
  return std::unexpected(support::invalid_type(j, fmt::format("struct {}", name)));
}

}  // namespace app_lib::db
