#!/usr/bin/env bash
# Fails on any clang-tidy finding in the product code (.clang-tidy; scripts/tidy runs it and
# lists the findings). Units whose text did not change come from build/tidy-cache.
set -uo pipefail
cd "$1"
build_dir="$2"
out=$(VELKO_BUILD_DIR="$build_dir" scripts/tidy 2>&1)
status=$?
summary=$(grep -E '^tidy: ' <<<"$out" | tail -n 1)
if [ $status -ne 0 ]; then
  echo "${summary:-tidy: clang-tidy failed}:"
  grep -vE '^tidy: ' <<<"$out" | sed 's/^/  /'
  exit 1
fi
echo "$summary"
