#!/usr/bin/env bash
# Sets up a fresh machine, builds, and starts the recorder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
exec "${BUILD_DIR:-$root/build}/bin/tandrel" "$@"
