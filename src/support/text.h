// Small text helpers shared by every layer.
//
//   std::string_view name = trim_view("  Morning Show \n");   // "Morning Show"
//   std::string kept = trim(field);                          // the same, as an owned text
//   if (is_blank(query)) ...                                  // empty or white space only
//
// White space is ASCII only: space, tab, line feed, carriage return, form feed and
// vertical tab (what std::isspace answers in the "C" locale), so that the result never
// depends on the process locale.
// Thread contract: pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace app_lib::support {

constexpr bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

constexpr std::string_view trim_view(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && is_ascii_space(text[begin])) ++begin;
  while (end > begin && is_ascii_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

inline std::string trim(std::string_view text) {
  return std::string(trim_view(text));
}

constexpr bool is_blank(std::string_view text) {
  return trim_view(text).empty();
}

}  // namespace app_lib::support
