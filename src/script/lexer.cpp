/*
 * Turns script text into a flat token list for the parser, decoding the whole source first and
 * then walking it with one position and one line counter. tokenise skips blanks, looks at the next
 * character and either takes a single mark itself or calls the reader for strings, numbers or
 * names. Each reader starts on the first character of its token and, on success, leaves the
 * position just past the last one. token_text and char_literal turn tokens and characters into
 * text for error messages.
 */
#include "script/lexer.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "script/unicode.h"
#include "support/quoted_text.h"
#include "support/utf8.h"

namespace app_lib::script {

namespace {

bool is_digit(char32_t c) {
  return c >= '0' && c <= '9';
}

// Shortest text that reads back to the same value; whole values keep ".0",
// very large and very small ones use an exponent ("1e16", "1.5e-7").
std::string float_text(double v) {
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (std::isnan(v)) return "NaN";
  char buf[64];
  const double mag = std::fabs(v);
  if (mag != 0 && (mag < 1e-4 || mag >= 1e16)) {
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, end);
    auto e = s.find('e');
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    // to_chars signs and pads the exponent, as in 1.5e-07 or 1e+16; the sign is kept only when
    // negative and leading zeros go, giving 1.5e-7 and 1e16.
    bool neg = exp[0] == '-';
    exp.erase(0, 1);
    exp.erase(0, std::min(exp.find_first_not_of('0'), exp.size() - 1));
    return mant + "e" + (neg ? "-" : "") + exp;
  }
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, end);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

// Indexed by the numeric value of TokenKind, so the order here must match the enum; a new kind
// needs its name at the same place.
constexpr const char* kKindNames[] = {"Ident",  "Str",    "Int",   "Float",   "Dot", "Assign",
                                      "LParen", "RParen", "Comma", "Newline", "Eof"};

}  // namespace

std::string char_literal(char32_t c) {
  switch (c) {
    case '\\':
      return "'\\\\'";
    case '\'':
      return "'\\''";
    default:
      break;
  }
  std::string out = "'";
  if (support::is_printable(c))
    support::append_utf8(out, c);
  else
    out += support::escaped_hex(c);
  out += '\'';
  return out;
}

std::string token_text(const Token& token) {
  std::string name = kKindNames[static_cast<int>(token.kind)];
  switch (token.kind) {
    case TokenKind::Ident:
    case TokenKind::Str:
      return name + "(" + support::quoted_text(token.text) + ")";
    case TokenKind::Int:
      return fmt::format("{}({})", name, token.integer);
    case TokenKind::Float:
      return name + "(" + float_text(token.number) + ")";
    default:
      return name;
  }
}

Lexer::Lexer(std::string_view source) : chars_(unicode::decode_utf8(source)) {}

// Stops at a newline, even after a # comment, because the parser needs that token to end the
// statement. Skipping \r makes CRLF files read like LF ones.
void Lexer::skip_blanks() {
  while (!at_end()) {
    char32_t c = peek();
    if (c == ' ' || c == '\t' || c == '\r') {
      ++pos_;
    } else if (c == '#') {
      while (!at_end() && peek() != '\n') ++pos_;
    } else {
      return;
    }
  }
}

// An unknown escape keeps its backslash, so \d stays two characters. A bare newline ends the
// literal with an error, but one after a backslash is kept together with the backslash, and line_
// has to move on for it.
std::expected<Token, ScriptError> Lexer::string_literal() {
  ++pos_;  // the opening quote
  std::string text;
  while (true) {
    if (at_end()) return std::unexpected(ScriptError{"Unterminated string literal", line_});
    char32_t c = chars_[pos_++];
    if (c == '"') break;
    if (c == '\n') return std::unexpected(ScriptError{"Unterminated string literal", line_});
    if (c != '\\') {
      support::append_utf8(text, c);
      continue;
    }
    if (at_end()) return std::unexpected(ScriptError{"Unexpected end of escape", line_});
    char32_t e = chars_[pos_++];
    switch (e) {
      case '"':
        text += '"';
        break;
      case '\\':
        text += '\\';
        break;
      case 'n':
        text += '\n';
        break;
      case 't':
        text += '\t';
        break;
      default:
        text += '\\';
        support::append_utf8(text, e);
        if (e == '\n') ++line_;
    }
  }
  return Token{TokenKind::Str, std::move(text), 0, 0};
}

std::expected<Token, ScriptError> Lexer::number() {
  const std::size_t first_line = line_;
  std::string text;
  if (peek() == '-') text += static_cast<char>(chars_[pos_++]);
  while (!at_end() && is_digit(peek())) text += static_cast<char>(chars_[pos_++]);
  // The dot joins the number only if a digit follows: 2.5 is one Float, while 3.count gives Int,
  // Dot and Ident.
  if (peek() == '.' && is_digit(peek(1))) {
    text += static_cast<char>(chars_[pos_++]);
    while (!at_end() && is_digit(peek())) text += static_cast<char>(chars_[pos_++]);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range && end == text.data() + text.size()) {
      // Beyond the double range: the nearest value, as a decimal reader gives it.
      value = std::strtod(text.c_str(), nullptr);
    } else if (ec != std::errc() || end != text.data() + text.size()) {
      return std::unexpected(ScriptError{"Invalid number", first_line});
    }
    return Token{TokenKind::Float, {}, 0, value};
  }
  std::int64_t value = 0;
  // The sign is part of the text, so -9223372036854775808 is accepted, while 9223372036854775808
  // is out of range and fails, as does a lone minus.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size())
    return std::unexpected(ScriptError{"Invalid integer", first_line});
  return Token{TokenKind::Int, {}, value, 0};
}

// The caller has checked the first character, so digits are welcome here, as in mix_2. true and
// false come out as Ident too; the parser tells them apart.
Token Lexer::identifier() {
  std::string text;
  while (!at_end() && (peek() == '_' || unicode::is_alphanumeric(peek()))) support::append_utf8(text, chars_[pos_++]);
  return Token{TokenKind::Ident, std::move(text), 0, 0};
}

std::expected<std::vector<SpannedToken>, ScriptError> Lexer::tokenise() {
  std::vector<SpannedToken> tokens;
  while (true) {
    skip_blanks();
    if (at_end()) {
      tokens.push_back({Token{TokenKind::Eof, {}, 0, 0}, line_});
      return tokens;
    }
    const char32_t c = peek();
    Token token;
    switch (c) {
      case '\n':
        // line_ moves on before the token is stored, so a Newline carries the number of the line
        // it opens.
        ++pos_;
        ++line_;
        token.kind = TokenKind::Newline;
        break;
      case '(':
        ++pos_;
        token.kind = TokenKind::LParen;
        break;
      case ')':
        ++pos_;
        token.kind = TokenKind::RParen;
        break;
      case ',':
        ++pos_;
        token.kind = TokenKind::Comma;
        break;
      case '.':
        ++pos_;
        token.kind = TokenKind::Dot;
        break;
      case '=':
        ++pos_;
        token.kind = TokenKind::Assign;
        break;
      case '"': {
        auto s = string_literal();
        if (!s) return std::unexpected(s.error());
        token = std::move(*s);
        break;
      }
      default:
        // A minus always starts a number, as there is no subtraction: 5-3 lexes as Int(5) and
        // Int(-3), which the parser then rejects.
        if (c == '-' || is_digit(c)) {
          auto n = number();
          if (!n) return std::unexpected(n.error());
          token = std::move(*n);
        } else if (c == '_' || unicode::is_alphabetic(c)) {
          token = identifier();
        } else {
          return std::unexpected(ScriptError{"Unexpected character: " + char_literal(c), line_});
        }
    }
    tokens.push_back({std::move(token), line_});
  }
}

}  // namespace app_lib::script
