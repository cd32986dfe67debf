#!/usr/bin/env bash
# The tests again under the sanitizers (scripts/sanitize): ASan and UBSan on the unit tests,
# TSan on the audio and broadcast tests, with the sound server and peers of this run.
# It builds after CTest, never beside it: a compile beside the tests that play through the
# sound server starves it enough to drop audio blocks. VELKO_SANITIZE_CHECK=0 scripts/test
# leaves it out (a quick local run).
set -uo pipefail
[ "${VELKO_SANITIZE_CHECK:-1}" = 1 ] || exit 0
cd "$1"
scripts/sanitize
