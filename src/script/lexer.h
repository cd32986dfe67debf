// Script source text to tokens, each with the line it ends on.
//
//   auto tokens = Lexer(source).tokenise();       // expected<vector<SpannedToken>, ScriptError>
//   token_text(tokens->front().token)              // "Ident(\"tracks\")", "Int(-5)", "Newline"
//
// The source is read as Unicode scalar values (malformed UTF-8 bytes read as U+FFFD).
// The list always ends with exactly one Eof; the first error ends lexing.
// Thread contract: a Lexer is used by one thread; token_text is pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "script/types.h"

namespace app_lib::script {

enum class TokenKind { Ident, Str, Int, Float, Dot, Assign, LParen, RParen, Comma, Newline, Eof };

struct Token {
  TokenKind kind = TokenKind::Eof;
  std::string text;          // Ident and Str (after escapes), UTF-8
  std::int64_t integer = 0;  // Int
  double number = 0;         // Float

  bool operator==(const Token&) const = default;
};

struct SpannedToken {
  Token token;
  std::size_t line = 1;
  bool operator==(const SpannedToken&) const = default;
};

// The form that fills the parser's messages: "Dot", "Str(\"a\\\"b\")", "Float(2.0)".
std::string token_text(const Token& token);

// A character as a quoted literal: '$', '\\', '\'', '\u{7}'.
std::string char_literal(char32_t c);

class Lexer {
 public:
  explicit Lexer(std::string_view source);
  std::expected<std::vector<SpannedToken>, ScriptError> tokenise();

 private:
  bool at_end() const { return pos_ >= chars_.size(); }
  char32_t peek(std::size_t ahead = 0) const { return pos_ + ahead < chars_.size() ? chars_[pos_ + ahead] : 0; }
  void skip_blanks();
  std::expected<Token, ScriptError> string_literal();
  std::expected<Token, ScriptError> number();
  Token identifier();

  std::u32string chars_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
};

}  // namespace app_lib::script
