#!/usr/bin/env bash
# Sets up a fresh machine, builds, and starts the recorder. On a machine
# without a display it shows the main job instead: it records a few seconds
# of a private virtual screen with moving content through tandrel-record and
# prints what the finished file holds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$build/bin/tandrel" "$@"
fi

out=${TANDREL_DEMO_FILE:-$PWD/tandrel-demo.mkv}
echo "No display here: recording 5 seconds of a virtual screen into $out"
export TANDREL_DEMO_FILE=$out TANDREL_BUILD=$build
bash "$root/scripts/test-env.sh" bash -c '
  gst-launch-1.0 -q videotestsrc pattern=ball is-live=true ! \
    video/x-raw,width=640,height=480,framerate=30/1 ! ximagesink >/dev/null 2>&1 &
  painter=$!
  sleep 1
  status=0
  "$TANDREL_BUILD/bin/tandrel-record" -o "$TANDREL_DEMO_FILE" --seconds 5 --fps 30 --cursor || status=$?
  kill $painter 2>/dev/null
  exit $status'
echo
echo "What the file holds (ffprobe):"
ffprobe -v error -show_entries format=format_name,duration,size \
  -show_entries stream=codec_type,codec_name,width,height,r_frame_rate -of default=noprint_wrappers=1 "$out"
