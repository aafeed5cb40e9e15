#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs the whole test suite under a
# private X server and sound server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
TANDREL_WERROR=${TANDREL_WERROR:-ON} bash "$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/test-env.sh" ctest --test-dir "$build" --output-on-failure -j2 "$@"
