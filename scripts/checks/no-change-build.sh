#!/usr/bin/env bash
# With nothing changed, the build scripts/run does is no work at all: the front end is
# not built again, the assets are not embedded again, nothing is compiled or linked
# (so the studio's window comes up in seconds). Runs right after scripts/test's build.
set -uo pipefail
cd "$1"
build_dir="$2"
page=web/build/index.html
before=$(stat -c %Y "$page" 2>/dev/null || echo none)
out=$(VELKO_BUILD_DIR="$build_dir" scripts/build studio 2>&1)
status=$?
after=$(stat -c %Y "$page" 2>/dev/null || echo none)
if [ $status -ne 0 ] || [ "$before" != "$after" ] || ! grep -q '^ninja: no work to do\.$' <<<"$out"; then
  echo "no-change-build: a build with nothing changed still did work:"
  [ "$before" != "$after" ] && echo "  the front end was built again"
  printf '%s\n' "$out" | sed 's/^/  /' | tail -n 20
  exit 1
fi
echo "no-change-build: with nothing changed the studio's build does no work"
