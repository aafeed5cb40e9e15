# Shared by the screen benchmarks (sourced): checks the tools, starts a private X server of
# width x height with content that changes everywhere in every frame, and gives the file
# analyses. Expects root, build, recorder, bench_name, width, height and fps to be set
# (bench_tools: further commands needed);
# sets work, display and the cleanup trap.

for tool in Xvfb ffmpeg ffprobe gst-launch-1.0 /usr/bin/time ${bench_tools:-}; do
  command -v "$tool" >/dev/null || {
    echo "$bench_name: $tool is missing (bash scripts/install-deps.sh)" >&2
    exit 1
  }
done
[ -x "$recorder" ] || {
  echo "$bench_name: $recorder is missing; build first" >&2
  exit 1
}

work=$(mktemp -d "/tmp/tandrel-$bench_name.XXXXXX")
cleanup() {
  [ -n "${content_pid:-}" ] && kill "$content_pid" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home"

# A private X server of the size we record.
for n in $(seq 150 199); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || {
    display=":$n"
    break
  }
done
Xvfb "$display" -screen 0 "${width}x${height}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done
export DISPLAY=$display

# Colour bars scrolling sideways (with a patch of noise), drawn by one cheap process that
# is the same for every run.
gst-launch-1.0 -q videotestsrc is-live=true pattern=smpte horizontal-speed=8 \
  ! "video/x-raw,format=BGRx,width=$width,height=$height,framerate=$fps/1" \
  ! ximagesink sync=true >"$work/content.log" 2>&1 &
content_pid=$!
sleep 2
kill -0 "$content_pid" 2>/dev/null || {
  echo "$bench_name: the moving content did not start:" >&2
  cat "$work/content.log" >&2
  exit 1
}

median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Sorted, as packets come in decoding order.
timestamps() {
  ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 "$1" |
    grep -v '^N/A' | sort -g
}

# "duration dropped repeated" from the timestamps: a step of 1.5 frames or more loses
# frames, one under half a frame repeats one.
analyse() {
  timestamps "$1" | awk -v fps="$fps" '
    NR == 1 { first = $1 }
    NR > 1 {
      step = ($1 - last) * fps
      if (step >= 1.5) dropped += int(step + 0.5) - 1
      else if (step < 0.5) repeated++
    }
    { last = $1 }
    END { printf "%.3f %d %d\n", NR ? last - first + 1 / fps : 0, dropped, repeated }'
}

# Decoded, so a frame written but broken does not count.
decoded_frames() {
  ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames \
    -of csv=p=0 "$1"
}

