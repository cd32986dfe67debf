#!/usr/bin/env bash
# One log target rule: every record's target is the module path of the file that
# logs, taken from `constexpr support::ModulePath kLog{__FILE__};` once per file.
# Fails on a log call in src/ whose target is anything else.
set -uo pipefail
cd "$1"
calls='(^|[^:A-Za-z_]|support::)(log_(error|warn|info|debug|trace|at)|log)\((support::)?(Level::[A-Za-z]+, *)?'
# Allowed besides kLog: the facade itself, and helpers that forward their caller's
# target (a parameter named `target`).
bad=$(grep -rnE --include='*.cpp' --include='*.h' "$calls" src \
  | grep -vE "${calls}kLog\b" \
  | grep -vE "${calls}(level, )?target," \
  | grep -vE '^src/support/log\.(h|cpp):' \
  | grep -vE '^[^:]+:[0-9]+: *//')
# Every declaration of kLog, whatever its type (a hand-written target such as
# `constexpr std::string_view kLog = "app_lib::...";` too), is the one form, once a file.
decl='(^|[^A-Za-z0-9_:.>])kLog *(\{|=|\(|;)'
bad_decl=$(grep -rnE --include='*.cpp' --include='*.h' "$decl" src \
  | grep -vE '^[^:]+:[0-9]+: *//' \
  | grep -vE '^[^:]+:[0-9]+:constexpr (support::)?ModulePath kLog\{__FILE__\};$')
twice=$(grep -rcE --include='*.cpp' --include='*.h' "$decl" src | grep -vE ':(0|1)$' | sed 's/:[0-9]*$/: kLog declared more than once/')
bad_decl=$(printf '%s\n' "$bad_decl" "$twice" | sed '/^$/d')
if [ -n "$bad$bad_decl" ]; then
  echo "log-targets: log through kLog, declared once per file as ModulePath kLog{__FILE__}:"
  printf '%s\n' "$bad" "$bad_decl" | sed '/^$/d'
  exit 1
fi
echo "log-targets: every log call in src/ names its file's module path"
