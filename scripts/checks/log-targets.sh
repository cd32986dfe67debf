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
bad_decl=$(grep -rnE --include='*.cpp' --include='*.h' 'ModulePath kLog\{' src | grep -v '{__FILE__}')
if [ -n "$bad$bad_decl" ]; then
  echo "log-targets: log through kLog, declared once per file as ModulePath kLog{__FILE__}:"
  printf '%s\n' "$bad" "$bad_decl" | sed '/^$/d'
  exit 1
fi
echo "log-targets: every log call in src/ names its file's module path"
