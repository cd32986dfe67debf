// libFuzzer target for the script language: any bytes must give either a token list
// ending in exactly one Eof and a statement list, or a line-numbered error; a run of the
// program on a fake studio must end within the step cap with a well-formed result; never
// a crash, a hang, a leak or undefined behaviour. Built by scripts/fuzz-script.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fake_script_host.h"
#include "script/interpreter.h"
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

// The run of a program that parsed, on a small fake studio (some of the tracks long
// enough and some too short for filter_duration, two genres, one target playlist).
void check_run(std::string_view source, const std::vector<app_lib::script::Stmt>& program, std::size_t last_line,
               bool with_target) {
  using namespace app_lib::script;
  testing::FakeScriptHost host;
  for (int i = 0; i < 12; ++i)
    host.library.push_back(testing::track("T" + std::to_string(i), 30.0 * i + 0.5, i % 2 ? "pop" : "rock"));
  host.playlists["p1"] = {};
  const std::optional<std::string> target = with_target ? std::optional<std::string>("p1") : std::nullopt;

  Interpreter interpreter(host);
  auto executed = interpreter.execute(program, target);
  check(interpreter.steps() <= kMaxSteps);
  if (!executed) {
    const auto& e = executed.error();
    check(!e.message.empty());
    // Only the cap has no line; every other error points into the source.
    check(e.line.has_value() == (e.message != kStepCapMessage));
    if (e.line) check(*e.line >= 1 && *e.line <= last_line);
  }

  ScriptRunResult r = run_script(source, host, target);
  check(r.success == !r.error.has_value());
  check(r.success || r.preview_tracks.empty());
  check(r.preview_tracks.size() <= host.library.size());
  check(r.success == executed.has_value());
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
  check_run(source, *program, last_line, size % 2 == 1);
  return 0;
}
