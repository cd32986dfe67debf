#!/usr/bin/env bash
# Fails when a C++ source we own is not laid out by the tree's .clang-format
# (scripts/format applies it).
set -uo pipefail
cd "$1"
files=$(git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'apps/*.cpp' 'apps/*.h' \
  'tools/*.cpp' 'tools/*.h' 'bench/*.cpp' 'bench/*.h')
if ! out=$(xargs -r clang-format-14 --dry-run --Werror <<<"$files" 2>&1); then
  echo "format: these files differ from .clang-format (run scripts/format):"
  grep -oE '^[^:]+\.(cpp|h)' <<<"$out" | sort -u
  exit 1
fi
echo "format: every C++ source follows .clang-format"
