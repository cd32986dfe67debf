// Reading and writing an enumeration written as one of a fixed list of texts.
//
//   constexpr std::array<std::string_view, 2> kKinds{"note", "cc"};
//   auto index = read_variant(j, kKinds);   // 1 for "cc"
//   // "unknown variant `Cc`, expected one of `note`, `cc`"
//   // "invalid type: integer `3`, expected variant identifier"
//   auto kind = enum_text<Kind>(kKinds);    // a field rule for records (json_record.h):
//   kind(Json("cc"));                       //   reads Kind{1}
//   kind.write(Kind{0});                    //   writes "note"
//
// Thread contract: pure functions, any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "support/json_value.h"

namespace app_lib::support {

std::string unknown_variant(std::string_view found, std::span<const std::string_view> names);

std::expected<std::size_t, std::string> read_variant(const Json& j, std::span<const std::string_view> names);

// An enumeration whose value is its index in `names`, as a field rule of records:
// called with JSON it reads, `write` gives the text.
template <class E>
struct EnumText {
  std::span<const std::string_view> names;

  std::expected<E, std::string> operator()(const Json& j) const {
    auto index = read_variant(j, names);
    if (!index) return std::unexpected(index.error());
    return static_cast<E>(*index);
  }
  Json write(E value) const { return Json(names[static_cast<std::size_t>(value)]); }
};

template <class E>
constexpr EnumText<E> enum_text(std::span<const std::string_view> names) {
  return EnumText<E>{names};
}

}  // namespace app_lib::support
