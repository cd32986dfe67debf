#!/usr/bin/env bash
# A minute of fuzzing the script lexer, parser and interpreter under the sanitizers.
set -euo pipefail
cd "$1"
scripts/fuzz-script 60
