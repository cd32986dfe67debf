// Tokens to statements: assignments and bare expressions, with chains of method calls.
//
//   auto tokens = Lexer(source).tokenise();
//   auto program = Parser(std::move(*tokens)).parse();   // expected<vector<Stmt>, ScriptError>
//   // or in one step: parse_script(source)
//
// A call without a receiver, name(...), is a call on the variable "__global__".
// Nesting (argument lists inside argument lists, receivers of chained calls) is limited to
// kMaxNesting levels so that no script can exhaust the stack of the parser, of the
// interpreter that walks the tree, or of the tree's own destruction.
// Thread contract: a Parser is used by one thread; the statements it gives are plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "script/lexer.h"
#include "script/types.h"

namespace app_lib::script {

inline constexpr std::size_t kMaxNesting = 256;
inline constexpr std::string_view kGlobalReceiver = "__global__";

struct Expr;

struct VarRef {
  std::string name;
  std::size_t line = 0;
};
struct StrLit {
  std::string value;
};
struct IntLit {
  std::int64_t value = 0;
};
struct FloatLit {
  double value = 0;
};
struct BoolLit {
  bool value = false;
};
struct MethodCall {
  std::string method;
  std::vector<Expr> args;
  std::unique_ptr<Expr> receiver;
  std::size_t line = 0;
};

struct Expr {
  std::variant<VarRef, StrLit, IntLit, FloatLit, BoolLit, MethodCall> node;
  std::size_t depth = 1;  // 1 for a leaf; a call is one deeper than its deepest part
};

struct Assign {
  std::string name;
  Expr value;
};
struct ExprStmt {
  Expr expr;
};
using Stmt = std::variant<Assign, ExprStmt>;

class Parser {
 public:
  explicit Parser(std::vector<SpannedToken> tokens);
  std::expected<std::vector<Stmt>, ScriptError> parse() &&;

 private:
  const SpannedToken& current() const { return tokens_[pos_]; }
  const SpannedToken& next() const { return tokens_[std::min(pos_ + 1, tokens_.size() - 1)]; }
  void advance() {
    if (pos_ + 1 < tokens_.size()) ++pos_;
  }
  bool at(TokenKind kind) const { return current().token.kind == kind; }
  void skip_newlines() {
    while (at(TokenKind::Newline)) advance();
  }

  std::expected<Expr, ScriptError> parse_expr(std::size_t level);
  std::expected<std::vector<Expr>, ScriptError> parse_call_args(std::size_t level);
  std::expected<Expr, ScriptError> make_call(std::string method, std::vector<Expr> args, Expr receiver,
                                             std::size_t line);

  std::vector<SpannedToken> tokens_;
  std::size_t pos_ = 0;
};

std::expected<std::vector<Stmt>, ScriptError> parse_script(std::string_view source);

}  // namespace app_lib::script
