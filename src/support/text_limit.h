// A bound on the texts of a record read from outside, checked over the record's own key
// list (json_record.h), so that a field added later is bounded without a second list:
//
//   TextLimit limit(kMaxRecordTextBytes, {"artwork_url"});   // keys that may be longer
//   kShowFields(show, limit);                                 // visits every field
//   if (auto fault = limit.error()) return std::unexpected(*fault);
//   // "field `title` is longer than 4096 bytes"
//
// Lengths count UTF-8 bytes. Only texts and optional texts are looked at; nested records
// are checked by visiting their own key lists with the same object.
// Thread contract: one object per check, on one thread.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_record.h"

namespace app_lib::support {

// Free texts of stored records (labels, titles, names): 4 KB.
inline constexpr std::size_t kMaxRecordTextBytes = 4096;
// Identifiers (ids, slot keys): UUIDs and short names. Errors that name an id repeat it,
// and log rows store it, so a longer one is refused where it comes in.
inline constexpr std::size_t kMaxIdBytes = 256;

class TextLimit {
 public:
  explicit TextLimit(std::size_t max_bytes, std::initializer_list<std::string_view> exempt = {})
      : max_bytes_(max_bytes), exempt_(exempt) {}

  template <class T>
  TextLimit& required(FieldKey key, const T& value) {
    look(key.name, value);
    return *this;
  }
  template <class T>
  TextLimit& field(FieldKey key, const T& value) {
    look(key.name, value);
    return *this;
  }
  template <class T, class Rule>
  TextLimit& required_with(FieldKey key, const T& value, const Rule&) {
    look(key.name, value);
    return *this;
  }
  template <class T, class Rule>
  TextLimit& field_with(FieldKey key, const T& value, const Rule&) {
    look(key.name, value);
    return *this;
  }
  template <class T>
  TextLimit& list_field(FieldKey, const std::vector<T>&) {
    return *this;
  }

  // The first field found too long, in visiting order.
  const std::optional<std::string>& error() const { return error_; }

 private:
  void look(std::string_view key, const std::string& text);
  void look(std::string_view key, const std::optional<std::string>& text) {
    if (text) look(key, *text);
  }
  template <class T>
  void look(std::string_view, const T&) {}  // not a text

  std::size_t max_bytes_;
  std::vector<std::string_view> exempt_;
  std::optional<std::string> error_;
};

}  // namespace app_lib::support
