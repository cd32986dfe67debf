/*
 * Matches a JSON string against a list of names and answers its index, or an error text that
 * quotes the names accepted.
 */
#include "support/json_variant.h"

#include <fmt/format.h>

namespace app_lib::support {

std::string unknown_variant(std::string_view found, std::span<const std::string_view> names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) list += ", ";
    list += fmt::format("`{}`", names[i]);
  }
  return fmt::format("unknown variant `{}`, expected one of {}", found, list);
}

std::expected<std::size_t, std::string> read_variant(const Json& j, std::span<const std::string_view> names) {
  if (!j.is_string()) return std::unexpected(invalid_type(j, "variant identifier"));
  const auto& text = j.get_ref<const std::string&>();
  // The comparison is exact, case included, and the first match wins, so the order of `names`
  // fixes the index returned.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return i;
  return std::unexpected(unknown_variant(text, names));
}

}  // namespace app_lib::support
