/*
 * Parses script sources and compares the resulting trees, drawn as one line of text, with expected
 * pictures. dump() parses and joins the statements, and show() and show_args() call each other to
 * draw nested expressions. Parse errors come out of the same dump() as "error line N", so the
 * tables for trees and errors are checked alike. The last test builds sources around the limit of
 * 256 levels.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "script/parser.h"

namespace app_lib::script {
// Its own namespace: in a unity batch its helpers never meet another file's.
namespace parser_test {
namespace {

// Declared ahead because show_args() and show() call each other.
std::string show(const Expr& e);

std::string show_args(const std::vector<Expr>& args) {
  std::string out;
  for (const auto& a : args) out += (out.empty() ? "" : ", ") + show(a);
  return out;
}

// A compact picture of the tree: receiver.method@line(args), $var@line, literals as written.
std::string show(const Expr& e) {
  // One overload for each kind of node, as std::visit must be able to call the visitor with all of
  // them. A new kind of expression does not compile here until it has its own overload.
  struct V {
    std::string operator()(const VarRef& v) const { return fmt::format("${}@{}", v.name, v.line); }
    std::string operator()(const StrLit& s) const { return fmt::format("\"{}\"", s.value); }
    std::string operator()(const IntLit& i) const { return fmt::format("{}", i.value); }
    // The trailing f tells a float from an integer when both would print the same digits.
    std::string operator()(const FloatLit& f) const { return fmt::format("{}f", f.value); }
    std::string operator()(const BoolLit& b) const { return b.value ? "true" : "false"; }
    // Draws the receiver first, so a chain reads from left to right as in the source although the
    // last call is the root of the tree.
    std::string operator()(const MethodCall& m) const {
      return fmt::format("{}.{}@{}({})", show(*m.receiver), m.method, m.line, show_args(m.args));
    }
  };
  return std::visit(V{}, e.node);
}

std::string dump(std::string_view source) {
  auto program = parse_script(source);
  if (!program) return fmt::format("error line {}: {}", program.error().line.value_or(0), program.error().message);
  std::string out;
  for (const auto& s : *program) {
    if (!out.empty()) out += " ; ";
    // A statement is either an assignment or a bare expression. With a third kind, std::get in the
    // other branch would throw.
    if (auto* a = std::get_if<Assign>(&s))
      out += a->name + " = " + show(a->value);
    else
      out += show(std::get<ExprStmt>(s).expr);
  }
  return out;
}

TEST(Parser, GoldenTrees) {
  struct Case {
    const char* source;
    const char* tree;
  } cases[] = {
      {"", ""},
      {"\n# nothing\n\n", ""},
      {"picks = library.tracks().shuffle().take(20)\nplaylist.set(picks)",
       "picks = $library@1.tracks@1().shuffle@1().take@1(20) ; $playlist@2.set@2($picks@2)"},
      {"log(\"hi\", 1, 2.5, true)", "$__global__@1.log@1(\"hi\", 1, 2.5f, true)"},
      {"true = 3", "true = 3"},
      {"true.not()", "true.not@1()"},
      {"f(\n  1,\n  g(\n    2\n  )\n)\nx", "$__global__@1.f@1(1, $__global__@3.g@3(2)) ; $x@7"},
      {"a.b(\n)", "$a@1.b@1()"},
      {"x = 1 # trailing comment\ny = x", "x = 1 ; y = $x@2"},
      {"q.push(\"a\")\r\nq.push(\"b\")\r\n", "$q@1.push@1(\"a\") ; $q@2.push@2(\"b\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump(c.source), c.tree) << c.source;
}

TEST(Parser, GoldenErrors) {
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"x =\ny = 1", "error line 2: Unexpected token in expression: Newline"},
      {"x =", "error line 1: Unexpected token in expression: Eof"},
      {"1.5.2", "error line 1: Expected method name after '.', got Int(2)"},
      {"a.b", "error line 1: Expected '(' after method name 'b'"},
      {"a\n.b()", "error line 2: Unexpected token in expression: Dot"},
      {"a.(", "error line 1: Expected method name after '.', got LParen"},
      {"f(1,)", "error line 1: Unexpected token in expression: RParen"},
      {"f(1 2)", "error line 1: Expected ',' or ')' in argument list, got Int(2)"},
      {"f(a\n.b())", "error line 2: Expected ',' or ')' in argument list, got Dot"},
      {"a b", "error line 1: Expected newline, got Ident(\"b\")"},
      {"x = 1 y = 2", "error line 1: Expected newline, got Ident(\"y\")"},
      {"f(\"s\" \"t\")", "error line 1: Expected ',' or ')' in argument list, got Str(\"t\")"},
      {"f(1", "error line 1: Expected ',' or ')' in argument list, got Eof"},
      {"ok()\n\n= 2", "error line 3: Unexpected token in expression: Assign"},
      {"x = )", "error line 1: Unexpected token in expression: RParen"},
      {"a.b(1).c", "error line 1: Expected '(' after method name 'c'"},
      {"true(1)", "error line 1: Expected newline, got LParen"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump(c.source), c.error) << c.source;
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The innermost value counts as a level too: 255 calls around 1 make 256 levels and pass, and so
// does x with 255 chained calls, while 256 chained calls fail. Calls and chains share one count,
// so 200 calls around a chain of 60 exceed it. The last source never closes its parentheses, yet
// it reports the nesting, which shows that parsing stops at the limit.
TEST(Parser, NestingIsLimitedWithALineNumberedError) {
  const std::string limit_error = "Expression nested too deeply (more than 256 levels)";
  struct Case {
    const char* name;
    std::string source;
    std::string want;  // "ok" or the error with its line
  } cases[] = {
      {"arguments at the limit", repeat("f(", 255) + "1" + repeat(")", 255), "ok"},
      {"arguments beyond the limit", "\n" + repeat("f(", 300) + "1" + repeat(")", 300), "error line 2: " + limit_error},
      {"chain at the limit", "x" + repeat(".m()", 255), "ok"},
      {"chain beyond the limit", "ok()\n\nx" + repeat(".m()", 256), "error line 3: " + limit_error},
      {"chains inside arguments add up", repeat("f(", 200) + "x" + repeat(".m()", 60) + repeat(")", 200),
       "error line 1: " + limit_error},
      {"very deep input ends early", repeat("f(", 200000), "error line 1: " + limit_error},
  };
  for (const auto& c : cases) {
    std::string got = dump(c.source);
    // Sources within the limit are checked only for not failing, since their pictures would be
    // hundreds of calls long.
    if (c.want == "ok")
      EXPECT_FALSE(got.starts_with("error")) << c.name << ": " << got;
    else
      EXPECT_EQ(got, c.want) << c.name;
  }
}

}  // namespace
}  // namespace parser_test
}  // namespace app_lib::script
