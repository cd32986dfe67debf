#!/usr/bin/env bash
# The page's static checks, all over web/ (the page, its tests, the browser tests and the
# engine check): svelte-check and tsc find no error (nor a Svelte warning), ESLint finds
# nothing, and every file is laid out by Prettier (cd web && npm run format applies it).
# The four run side by side; each one's output is shown when it fails.
set -uo pipefail
cd "$1/web"
if [ ! -d node_modules ]; then
  echo "page-lint: web/node_modules is missing (scripts/setup installs it)"
  exit 1
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
npx svelte-kit sync >/dev/null 2>&1
run() {
  local name=$1
  shift
  if "$@" >"$out/$name.log" 2>&1; then echo ok >"$out/$name.status"; else echo failed >"$out/$name.status"; fi
}
run svelte-check npx svelte-check --tsconfig ./tsconfig.json --fail-on-warnings --output human &
run tsc npx tsc --noEmit -p tsconfig.json &
run eslint npx eslint . &
run prettier npx prettier --check . &
wait
status=0
for name in svelte-check tsc eslint prettier; do
  if [ "$(cat "$out/$name.status")" != ok ]; then
    echo "page-lint: $name failed:"
    sed 's/^/  /' "$out/$name.log" | tail -n 60
    status=1
  fi
done
[ $status -eq 0 ] && echo "page-lint: svelte-check, tsc, ESLint and Prettier find nothing"
exit $status
