// Reading records field by field with the page's error texts.
//
//   auto f = RecordFields::open(j, "MidiSource", {"channel", "msg_type", "number"});
//   if (!f) return std::unexpected(f.error());          // "invalid type: string \"x\", expected struct MidiSource"
//   auto channel = f->required<std::uint8_t>("channel"); // "missing field `channel`"
//   auto label = f->optional<std::string>("label");      // absent or null: no value
//
// A record is an object (unknown keys ignored) or an array holding its values in
// key order. Enumerations read through read_variant ("unknown variant `x`, expected
// one of `a`, `b`"). parse_json_strict turns text into JSON and refuses a key given
// twice in one object ("duplicate field `id`"), which an already parsed value can no
// longer show.
// Thread contract: pure functions, any thread.
#pragma once

#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_value.h"

namespace app_lib::support {

std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_variant(std::string_view found, std::span<const std::string_view> names);

// Parses JSON text; a repeated key inside one object fails with the duplicate-field text.
std::expected<Json, std::string> parse_json_strict(std::string_view text);

// Index into `names` of the variant written as `j`.
std::expected<std::size_t, std::string> read_variant(const Json& j, std::span<const std::string_view> names);

class RecordFields {
 public:
  static std::expected<RecordFields, std::string> open(const Json& j, std::string_view record,
                                                      std::initializer_list<std::string_view> keys);

  // The value under `key`, or null when absent.
  const Json* find(std::string_view key) const;

  template <class T> std::expected<T, std::string> required(std::string_view key) const {
    const Json* v = find(key);
    if (!v) return std::unexpected(missing(key));
    return read_json<T>(*v);
  }

  // Absent key and null both give no value.
  template <class T> std::expected<std::optional<T>, std::string> optional(std::string_view key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::optional<T>{};
    auto r = read_json<T>(*v);
    if (!r) return std::unexpected(r.error());
    return std::optional<T>{std::move(*r)};
  }

  std::string missing(std::string_view key) const;

 private:
  RecordFields(const Json& j, std::string record, std::vector<std::string_view> keys)
      : json_(&j), record_(std::move(record)), keys_(std::move(keys)) {}
  const Json* json_;
  std::string record_;
  std::vector<std::string_view> keys_;
};

}  // namespace app_lib::support
