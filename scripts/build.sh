#!/usr/bin/env bash
# Configures and builds into build/ (override with BUILD_DIR). The run and test
# commands build with the same flags, so one never rebuilds after the other.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
  -DTANDREL_WERROR=${TANDREL_WERROR:-ON}
cmake --build "$build" -j"$(nproc)"
