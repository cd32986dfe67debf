#!/usr/bin/env bash
# The page's command and event table (web/src/lib/bridge/commands.ts) against the real
# engine: a studio session through velko-cmd checks every command name, argument key and
# key of every answer and event payload in both directions (web/seam). Needs the built
# velko-cmd and the test sound server; started by hand it starts its own (scripts/test-env).
set -uo pipefail
cd "$1"
root="$PWD"
build_dir="$2"
case "$build_dir" in /*) ;; *) build_dir="$root/$build_dir" ;; esac
if [ ! -x "$build_dir/velko-cmd" ] || [ ! -d web/node_modules ]; then
  echo "page-seam: needs $build_dir/velko-cmd and web/node_modules (scripts/build, scripts/setup)"
  exit 1
fi
if [ -z "${VELKO_TEST_PULSE:-}" ]; then
  # shellcheck source=scripts/test-env
  source scripts/test-env || exit 1
fi
log=$(mktemp)
cd web
if VELKO_CMD="$build_dir/velko-cmd" npx vitest run --config vitest.seam.config.ts >"$log" 2>&1; then
  echo "page-seam: the page's table and the engine agree on every name and key"
  rm -f "$log"
else
  echo "page-seam: the page's table and the engine differ:"
  # Each failed agreement with its list of differences (the rest of vitest's report is left out).
  sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -aE '^ *(FAIL|\+   "|Error:)' | sed -E 's/^ *FAIL .* > /  /; s/^ *\+   "(.*)",?$/    \1/; s/\\"/"/g' | head -n 150
  rm -f "$log"
  exit 1
fi
