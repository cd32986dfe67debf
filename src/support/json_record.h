// Records with named fields: reading them from JSON (a command argument or stored
// text) and writing them back with their key order and shortest f32 text. The key
// list is written once, as a function that both the reader and the writer visit:
//
//   struct Show {
//     std::string id;                          // required
//     std::string title = "Untitled";          // default when absent
//     std::optional<std::string> host_name;    // null or absent = none; alias hostName
//     float gain = 1.0f;
//     Kind kind = Kind::Live;                  // written as one of kKinds (json_variant.h)
//
//     static std::expected<Show, std::string> read_json(const Json& j) {
//       return read_record<Show>(j, "struct Show", kShowFields);
//     }
//     Json to_json() const { return write_record(*this, kShowFields); }
//   };
//   // In the .cpp: the keys in written order, for both directions.
//   constexpr auto kShowFields = [](auto& s, auto& f) {
//     f.required("id", s.id);
//     f.field("title", s.title);
//     f.field({"host_name", "hostName"}, s.host_name);   // written as "host_name"
//     f.field("gain", s.gain);
//     f.field_with("kind", s.kind, enum_text<Kind>(kKinds));
//   };
//
//   auto show = read_json_text<Show>(stored);   // parse_json_text + Show::read_json
//   std::string text = dump_json_text(show->to_json());  //
//   {"id":"x","title":"Untitled","host_name":null,"gain":1.0,...}
//
// A record whose reader keeps rules of its own visits the same key list with its own
// reader class offering required / field / field_with / required_with / list_field.
//
// Reading rules (the same for every record):
// - an object: keys are matched exactly; a key that is no field is skipped with its
//   value; a field given twice, or by its name and by its alias, fails with
//   "duplicate field `name`"; a value of
//   the wrong type fails with the value reader's text ("invalid type: string \"x\",
//   expected u32"); null is a type error unless the field's type is std::optional.
//   When several keys are wrong, the one written first is reported; after that the
//   first missing required field in call order: "missing field `id`".
// - an array: the values in call order; missing trailing values keep their default
//   (a missing required one fails with "invalid length 1, expected struct Show with
//   4 elements"), a longer array fails.
// - anything else fails with "invalid type: string \"x\", expected struct Show".
// Call the field methods in the record's key order: that order defines the array form.
// Thread contract: a reader or writer is used by one thread; the functions are pure.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/json_text.h"
#include "support/json_value.h"

namespace app_lib::support {

// A field's key and, where older writers used another spelling, its alias.
struct FieldKey {
  FieldKey(const char* name) : name(name) {}
  FieldKey(std::string_view name, std::string_view alias = {}) : name(name), alias(alias) {}
  std::string_view name;
  std::string_view alias;
};

class RecordReader {
 public:
  // `expecting` names the record in type errors, e.g. "struct AppSettings".
  RecordReader(const Json& value, std::string_view expecting);

  template <class T>
  RecordReader& required(FieldKey key, T& out) {
    visit(key, true, [&](const Json& v) { return store(read_json<T>(v), out); });
    return *this;
  }

  // An absent key keeps `out` as it is: the default.
  template <class T>
  RecordReader& field(FieldKey key, T& out) {
    visit(key, false, [&](const Json& v) { return store(read_json<T>(v), out); });
    return *this;
  }

  // A field with its own reading rule: `read(const Json&)` -> expected<T, std::string>.
  template <class T, class F>
  RecordReader& required_with(FieldKey key, T& out, F&& read) {
    visit(key, true, [&](const Json& v) { return store(read(v), out); });
    return *this;
  }
  template <class T, class F>
  RecordReader& field_with(FieldKey key, T& out, F&& read) {
    visit(key, false, [&](const Json& v) { return store(read(v), out); });
    return *this;
  }

  // A list that writers leave out while it is empty; read like field.
  template <class T>
  RecordReader& list_field(FieldKey key, std::vector<T>& out) {
    return field(key, out);
  }

  // Every key not claimed by a field call so far, with its value, into the object
  // `out` (flattened extra keys). Call it after the field calls.
  RecordReader& rest(Json& out);

  // The first error so far (in the order described at the top), if any.
  std::optional<std::string> error() const;

  template <class R>
  std::expected<R, std::string> finish(R&& record) {
    if (auto e = error()) return std::unexpected(std::move(*e));
    return std::forward<R>(record);
  }

 private:
  using Reader = std::function<std::optional<std::string>(const Json&)>;
  void visit(FieldKey key, bool required, const Reader& read);
  void note(std::size_t rank, std::string message);
  std::string after_object() const;

  template <class T, class U>
  static std::optional<std::string> store(std::expected<T, std::string>&& r, U& out) {
    if (!r) return std::move(r.error());
    out = std::move(*r);
    return std::nullopt;
  }

  const Json& value_;
  std::string_view expecting_;
  const JsonSource* source_;  // set while reading stored text
  const JsonSourceNode* node_ = nullptr;
  std::vector<std::string_view> claimed_;
  std::size_t calls_ = 0;
  std::optional<std::string> shape_error_;       // neither object nor array
  std::optional<std::size_t> missing_in_array_;  // first required index beyond the array
  std::size_t best_rank_ = static_cast<std::size_t>(-1);
  std::optional<std::string> best_error_;
};

// Values as records write them: f32 through its shortest text, f64 as itself (null
// when not finite), an empty optional as null, vectors as arrays, records through
// their `Json to_json() const`.
template <class T>
Json write_json(const T& value);
template <class T>
Json write_json_special(const std::optional<T>& value);
template <class T>
Json write_json_special(const std::vector<T>& values);

template <class T>
Json write_json(const T& value) {
  if constexpr (std::is_same_v<T, float>)
    return json_f32(value);
  else if constexpr (std::is_same_v<T, double>)
    return finite_or_null(value);
  else if constexpr (std::is_same_v<T, Json>)
    return value;
  else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> || std::is_same_v<T, bool> ||
                     std::is_arithmetic_v<T>)
    return Json(value);
  else if constexpr (requires { value.to_json(); })
    return value.to_json();
  else
    return write_json_special(value);
}

template <class T>
Json write_json_special(const std::optional<T>& value) {
  return value ? write_json(*value) : Json(nullptr);
}
template <class T>
Json write_json_special(const std::vector<T>& values) {
  Json out = Json::array();
  for (const auto& v : values) out.push_back(write_json(v));
  return out;
}

// Builds one object with keys in the order they are given. It offers the reader's
// field methods, so one key list serves both (an alias is only read; the name is written).
class RecordWriter {
 public:
  template <class T>
  RecordWriter& field(FieldKey key, const T& value) {
    object_[std::string(key.name)] = write_json(value);
    return *this;
  }
  template <class T>
  RecordWriter& required(FieldKey key, const T& value) {
    return field(key, value);
  }
  // `rule.write(value)` gives the JSON (enum_text, or any rule with a write).
  template <class T, class Rule>
  RecordWriter& field_with(FieldKey key, const T& value, const Rule& rule) {
    object_[std::string(key.name)] = rule.write(value);
    return *this;
  }
  template <class T, class Rule>
  RecordWriter& required_with(FieldKey key, const T& value, const Rule& rule) {
    return field_with(key, value, rule);
  }
  template <class T>
  RecordWriter& list_field(FieldKey key, const std::vector<T>& values) {
    if (!values.empty()) field(key, values);
    return *this;
  }
  Json done() { return std::move(object_); }

 private:
  Json object_ = Json::object();
};

// A record through its key list (see the top): `fields(record, reader_or_writer)`.
template <class R, class Fields>
std::expected<R, std::string> read_record(const Json& j, std::string_view expecting, const Fields& fields) {
  R out;
  RecordReader reader(j, expecting);
  fields(out, reader);
  return reader.finish(std::move(out));
}

template <class R, class Fields>
Json write_record(const R& record, const Fields& fields) {
  RecordWriter writer;
  fields(record, writer);
  return writer.done();
}

// Stored text to record. Syntax faults as parse_json_text reports them; then the
// record's reader, whose faults here end with their place: after the wrong value,
// after the closing brace for a missing field, at the repeated key for a field
// written twice ("duplicate field `id` at line 1 column 14"). A key that is no field
// may repeat (the last value counts, as for flattened extra keys).
template <class T>
std::expected<T, std::string> read_json_text(std::string_view text) {
  auto source = JsonSource::parse(text);
  if (!source) return std::unexpected(std::move(source.error()));
  ReadingJsonSource reading(*source);
  auto record = read_json<T>(source->value());
  if (!record) return std::unexpected(with_source_position(std::move(record.error()), source->value()));
  return record;
}

}  // namespace app_lib::support
