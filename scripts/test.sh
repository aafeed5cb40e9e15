#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs the whole test suite under a
# private X server and sound server. A test that skips fails the run: every
# test here has what it needs on a machine this script set up.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/test-env.sh" ctest --test-dir "$build" --output-on-failure --no-tests=error \
  -j2 "$@"
log="$build/Testing/Temporary/LastTest.log"
if grep -E '^\[  SKIPPED \]|^SKIP   :' "$log"; then
  echo "test.sh: the tests above skipped; a skipped test is a failed test" >&2
  exit 1
fi
