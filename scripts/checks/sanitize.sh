#!/usr/bin/env bash
# The tests again under the sanitizers (scripts/sanitize): ASan and UBSan on the unit tests,
# TSan on the audio and broadcast tests, with the sound server and peers of this run.
# A sanitizer build from nothing takes longer than the rest of the run together, so this
# check runs only when asked for: VELKO_SANITIZE_CHECK=1 scripts/test.
set -uo pipefail
[ "${VELKO_SANITIZE_CHECK:-0}" = 1 ] || exit 0
cd "$1"
scripts/sanitize
