/*
 * Recognises a query the index could not parse by the opening words of its error text, and builds
 * the quoted form of a text that always reads as plain words.
 */
#include "library/search_text.h"

namespace app_lib::library {

bool is_unreadable_query(std::string_view error) {
  return error.starts_with("fts5: syntax error") || error.starts_with("unterminated string") ||
         error.starts_with("no such column") || error.starts_with("fts5: parser stack overflow");
}

// The text AC/DC 7" comes out as "AC/DC" "7""", and a text of blanks alone gives an empty string.
std::string plain_words_query(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && blank(text[i])) ++i;
    if (i == text.size()) break;
    if (!out.empty()) out += ' ';
    out += '"';
    // Inside a phrase only the quote is special, written twice.
    for (; i < text.size() && !blank(text[i]); ++i) {
      if (text[i] == '"') out += '"';
      out += text[i];
    }
    out += '"';
  }
  return out;
}

}  // namespace app_lib::library
