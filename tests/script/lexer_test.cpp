/*
 * Turns script sources into lists of tokens and compares them, written as text, with expected
 * dumps. dump() puts tokens and errors into one string, so the tables for good and bad input have
 * the same shape. The last test looks at the error value itself and its JSON form.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "script/lexer.h"

namespace app_lib::script {
namespace {

// "line:token" for each token, or "error line N: message".
std::string dump(std::string_view source) {
  auto tokens = Lexer(source).tokenise();
  // Lines count from 1, so a 0 in the output means that the error came without a line.
  if (!tokens) return fmt::format("error line {}: {}", tokens.error().line.value_or(0), tokens.error().message);
  std::string out;
  for (const auto& t : *tokens) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{}:{}", t.line, token_text(t.token));
  }
  return out;
}

// A Newline token carries the number of the line it leads to, so the first break in a source is
// 2:Newline. A string that spans lines through an escaped break carries the line where it ends.
// The minus belongs to the number, which is why -9223372036854775808 fits. A dot joins a number
// only if a digit follows, so "5." is Int(5) and Dot.
TEST(Lexer, GoldenTokenDumps) {
  struct Case {
    const char* source;
    const char* tokens;
  } cases[] = {
      {"", "1:Eof"},
      {"\n\n# only a comment\n", "2:Newline 3:Newline 4:Newline 4:Eof"},
      {"x = library.tracks()",
       R"(1:Ident("x") 1:Assign 1:Ident("library") 1:Dot 1:Ident("tracks") 1:LParen 1:RParen 1:Eof)"},
      {"-5",
       "1:Int(-5)"
       " 1:Eof"},
      {"-9223372036854775808", "1:Int(-9223372036854775808) 1:Eof"},
      {"5.", "1:Int(5) 1:Dot 1:Eof"},
      {"1.5.2", "1:Float(1.5) 1:Dot 1:Int(2) 1:Eof"},
      {"2.0 -0.25 10.50", "1:Float(2.0) 1:Float(-0.25) 1:Float(10.5) 1:Eof"},
      {"12345678901234567890.5", "1:Float(1.2345678901234567e19) 1:Eof"},
      {"0.00001", "1:Float(1e-5) 1:Eof"},
      {"5abc", R"(1:Int(5) 1:Ident("abc") 1:Eof)"},
      {R"("a\qb")", R"(1:Str("a\\qb") 1:Eof)"},
      {R"("say \"hi\"\n\ttab\\")", R"(1:Str("say \"hi\"\n\ttab\\") 1:Eof)"},
      {"\"a # not a comment\" # but this is\nx", R"(1:Str("a # not a comment") 2:Newline 2:Ident("x") 2:Eof)"},
      {"\"two\\\nlines\" y", R"(2:Str("two\\\nlines") 2:Ident("y") 2:Eof)"},
      {"true false _x9", R"(1:Ident("true") 1:Ident("false") 1:Ident("_x9") 1:Eof)"},
      {"größe = überall٣", R"(1:Ident("größe") 1:Assign 1:Ident("überall٣") 1:Eof)"},
      {"a\r\nb\r\n", R"(1:Ident("a") 2:Newline 2:Ident("b") 3:Newline 3:Eof)"},
      {"f(1,\n  2)", R"(1:Ident("f") 1:LParen 1:Int(1) 1:Comma 2:Newline 2:Int(2) 2:RParen 2:Eof)"},
      {"\t x\t", R"(1:Ident("x") 1:Eof)"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump(c.source), c.tokens) << c.source;
}

TEST(Lexer, GoldenErrors) {
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"--5", "error line 1: Invalid integer"},
      {"-", "error line 1: Invalid integer"},
      {"x\n- y", "error line 2: Invalid integer"},
      {"9223372036854775808", "error line 1: Invalid integer"},
      {"x = \"open\nmore", "error line 1: Unterminated string literal"},
      {"\n\n\"never closed", "error line 3: Unterminated string literal"},
      {"\"a\\\nb\nc\"", "error line 2: Unterminated string literal"},
      {"\"ends in \\", "error line 1: Unexpected end of escape"},
      {"a + b", "error line 1: Unexpected character: '+'"},
      {"x\ny;", "error line 2: Unexpected character: ';'"},
      {"$", "error line 1: Unexpected character: '$'"},
      {"\\", "error line 1: Unexpected character: '\\\\'"},
      {"'", "error line 1: Unexpected character: '\\''"},
      {"\x07", "error line 1: Unexpected character: '\\u{7}'"},
      {"\xEF\xBB\xBFx", "error line 1: Unexpected character: '\\u{feff}'"},
      {"\xFF", "error line 1: Unexpected character: '\xEF\xBF\xBD'"},
      {"€", "error line 1: Unexpected character: '€'"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump(c.source), c.error) << c.source;
}

TEST(Lexer, ErrorCarriesTheLineAsValue) {
  auto tokens = Lexer("ok\n\n  \"x").tokenise();
  // Reading error() needs a failed result, so the test stops here otherwise.
  ASSERT_FALSE(tokens);
  EXPECT_EQ(tokens.error(), (ScriptError{"Unterminated string literal", 3}));
  EXPECT_EQ(tokens.error().to_json().dump(), R"({"message":"Unterminated string literal","line":3})");
  // A missing line is written as null, so the key is present in both forms.
  const ScriptError no_line{"Script 'x' not found", std::nullopt};
  EXPECT_EQ(no_line.to_json().dump(), R"({"message":"Script 'x' not found","line":null})");
}

}  // namespace
}  // namespace app_lib::script
