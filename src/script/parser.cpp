/*
 * Builds statements from the token list by recursive descent, looking one token ahead to tell an
 * assignment from an expression. parse reads statements, parse_expr reads a value and its chain of
 * method calls, and parse_call_args calls back into parse_expr for each argument, with make_call
 * assembling the call nodes. Two counts guard the stack: the level passed down bounds the parser's
 * own recursion, and the depth stored in a node bounds the finished tree. The first error ends
 * parsing and no partial program is returned.
 */
#include "script/parser.h"

#include <algorithm>

#include <fmt/format.h>

namespace app_lib::script {

namespace {

ScriptError too_deep(std::size_t line) {
  return ScriptError{fmt::format("Expression nested too deeply (more than {} levels)", kMaxNesting), line};
}

ScriptError at_token(std::string_view format, const SpannedToken& t) {
  return ScriptError{fmt::format(fmt::runtime(format), token_text(t.token)), t.line};
}

}  // namespace

Parser::Parser(std::vector<SpannedToken> tokens) : tokens_(std::move(tokens)) {
  if (tokens_.empty() || tokens_.back().token.kind != TokenKind::Eof) {
    std::size_t line = tokens_.empty() ? 1 : tokens_.back().line;
    tokens_.push_back({Token{TokenKind::Eof, {}, 0, 0}, line});
  }
}

std::expected<std::vector<Stmt>, ScriptError> Parser::parse() && {
  std::vector<Stmt> statements;
  while (true) {
    skip_newlines();
    if (at(TokenKind::Eof)) return statements;
    if (at(TokenKind::Ident) && next().token.kind == TokenKind::Assign) {
      std::string name = current().token.text;
      advance();
      advance();
      auto value = parse_expr(1);
      if (!value) return std::unexpected(value.error());
      statements.emplace_back(Assign{std::move(name), std::move(*value)});
    } else {
      auto expr = parse_expr(1);
      if (!expr) return std::unexpected(expr.error());
      statements.emplace_back(ExprStmt{std::move(*expr)});
    }
    // One statement per line: x = 1 y = 2 fails with Expected newline, got Ident("y").
    if (at(TokenKind::Newline))
      advance();
    else if (!at(TokenKind::Eof))
      return std::unexpected(at_token("Expected newline, got {}", current()));
  }
}

// A long chain such as a.b().c() is read in a loop and does not raise the parser's level, yet
// evaluating it recurses through the receivers. Depth is therefore one more than the deepest part,
// and the call is refused here if that passes kMaxNesting.
std::expected<Expr, ScriptError> Parser::make_call(std::string method, std::vector<Expr> args, Expr receiver,
                                                   std::size_t line) {
  std::size_t depth = receiver.depth;
  for (const auto& a : args) depth = std::max(depth, a.depth);
  if (depth + 1 > kMaxNesting) return std::unexpected(too_deep(line));
  Expr call;
  call.depth = depth + 1;
  call.node = MethodCall{std::move(method), std::move(args), std::make_unique<Expr>(std::move(receiver)), line};
  return call;
}

std::expected<Expr, ScriptError> Parser::parse_expr(std::size_t level) {
  if (level > kMaxNesting) return std::unexpected(too_deep(current().line));
  const SpannedToken head = current();
  advance();
  Expr expr;
  switch (head.token.kind) {
    case TokenKind::Ident:
      if (head.token.text == "true" || head.token.text == "false") {
        expr.node = BoolLit{head.token.text == "true"};
      } else if (at(TokenKind::LParen)) {
        // A bare call such as f(1) becomes a method call on the name in kGlobalReceiver, so the
        // interpreter has one kind of call to handle.
        auto args = parse_call_args(level);
        if (!args) return std::unexpected(args.error());
        Expr global;
        global.node = VarRef{std::string(kGlobalReceiver), head.line};
        auto call = make_call(head.token.text, std::move(*args), std::move(global), head.line);
        if (!call) return std::unexpected(call.error());
        expr = std::move(*call);
      } else {
        expr.node = VarRef{head.token.text, head.line};
      }
      break;
    case TokenKind::Str:
      expr.node = StrLit{head.token.text};
      break;
    case TokenKind::Int:
      expr.node = IntLit{head.token.integer};
      break;
    case TokenKind::Float:
      expr.node = FloatLit{head.token.number};
      break;
    default:
      return std::unexpected(at_token("Unexpected token in expression: {}", head));
  }
  // Each round wraps what was read so far as the receiver of the next call, so
  // library.all().limit(3) ends as limit on all on library. Newlines are not skipped here: a line
  // break before a dot ends the chain.
  while (at(TokenKind::Dot)) {
    const std::size_t dot_line = current().line;
    advance();
    const SpannedToken name = current();
    advance();
    if (name.token.kind != TokenKind::Ident)
      return std::unexpected(at_token("Expected method name after '.', got {}", name));
    if (!at(TokenKind::LParen))
      return std::unexpected(
          ScriptError{fmt::format("Expected '(' after method name '{}'", name.token.text), dot_line});
    auto args = parse_call_args(level);
    if (!args) return std::unexpected(args.error());
    auto call = make_call(name.token.text, std::move(*args), std::move(expr), dot_line);
    if (!call) return std::unexpected(call.error());
    expr = std::move(*call);
  }
  return expr;
}

std::expected<std::vector<Expr>, ScriptError> Parser::parse_call_args(std::size_t level) {
  if (!at(TokenKind::LParen)) return std::unexpected(ScriptError{"Expected '('", current().line});
  advance();
  skip_newlines();
  std::vector<Expr> args;
  if (at(TokenKind::RParen)) {
    advance();
    return args;
  }
  while (true) {
    // A comma must be followed by another argument, so f(a,) fails on the closing parenthesis.
    auto arg = parse_expr(level + 1);
    if (!arg) return std::unexpected(arg.error());
    args.push_back(std::move(*arg));
    skip_newlines();
    if (at(TokenKind::Comma)) {
      advance();
      skip_newlines();
    } else if (at(TokenKind::RParen)) {
      advance();
      return args;
    } else {
      return std::unexpected(at_token("Expected ',' or ')' in argument list, got {}", current()));
    }
  }
}

// Lexing finishes before parsing starts, so a bad character on the last line is reported ahead of
// a syntax error on the first.
std::expected<std::vector<Stmt>, ScriptError> parse_script(std::string_view source) {
  auto tokens = Lexer(source).tokenise();
  if (!tokens) return std::unexpected(tokens.error());
  return Parser(std::move(*tokens)).parse();
}

}  // namespace app_lib::script
