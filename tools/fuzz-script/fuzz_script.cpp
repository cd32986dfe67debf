// libFuzzer target for the script lexer and parser: any bytes must give either a token
// list ending in exactly one Eof and a statement list, or a line-numbered error; never a
// crash, a hang, a leak or undefined behaviour. Built by scripts/fuzz-script.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "script/lexer.h"
#include "script/parser.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::size_t depth_of(const app_lib::script::Expr& e) {
  std::size_t d = 0;
  if (auto* call = std::get_if<app_lib::script::MethodCall>(&e.node)) {
    d = depth_of(*call->receiver);
    for (const auto& a : call->args) d = std::max(d, depth_of(a));
  }
  return d + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace app_lib::script;
  std::string_view source(reinterpret_cast<const char*>(data), size);

  auto tokens = Lexer(source).tokenise();
  if (!tokens) {
    check(tokens.error().line && *tokens.error().line >= 1);
    check(!parse_script(source));
    return 0;
  }
  check(!tokens->empty() && tokens->back().token.kind == TokenKind::Eof);
  std::size_t last_line = 1;
  for (std::size_t i = 0; i < tokens->size(); ++i) {
    const auto& t = (*tokens)[i];
    check(t.line >= last_line);
    last_line = t.line;
    check(!token_text(t.token).empty());
    if (i + 1 < tokens->size()) check(t.token.kind != TokenKind::Eof);
  }

  auto program = Parser(std::move(*tokens)).parse();
  if (!program) {
    check(program.error().line && *program.error().line >= 1 && *program.error().line <= last_line);
    return 0;
  }
  for (const auto& stmt : *program) {
    const Expr& e = std::holds_alternative<Assign>(stmt) ? std::get<Assign>(stmt).value : std::get<ExprStmt>(stmt).expr;
    check(depth_of(e) <= kMaxNesting);
  }
  return 0;
}
