#!/usr/bin/env bash
# The tests again under the sanitizers (scripts/sanitize): ASan and UBSan on the unit tests,
# TSan on the audio and broadcast tests, with the sound server and peers of this run.
set -uo pipefail
cd "$1"
scripts/sanitize
