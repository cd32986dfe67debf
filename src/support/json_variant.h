// Reading an enumeration written as one of a fixed list of texts.
//
//   constexpr std::array<std::string_view, 2> kKinds{"note", "cc"};
//   auto index = read_variant(j, kKinds);   // 1 for "cc"
//   // "unknown variant `Cc`, expected one of `note`, `cc`"
//   // "invalid type: integer `3`, expected variant identifier"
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

// The enumeration value at that index of the names.
template <class E> auto enum_reader(std::span<const std::string_view> names) {
  return [names](const Json& j) -> std::expected<E, std::string> {
    auto index = read_variant(j, names);
    if (!index) return std::unexpected(index.error());
    return static_cast<E>(*index);
  };
}

}  // namespace app_lib::support
