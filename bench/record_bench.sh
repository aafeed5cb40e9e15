#!/usr/bin/env bash
# tandrel-record next to ffmpeg (x11grab) and gst-launch-1.0 (ximagesrc) recording the same
# moving 1920x1080 screen with the same encoder settings, one after the other: Matroska with
# x264, WMV (WMV 2 in ASF, 2 Mbit/s, a key frame every 5 s: the shipped profile) and FLV
# (Sorenson H.263 at 500 kbit/s: the stored default).
#
#   bash bench/record_bench.sh [rounds [seconds [formats]]]
#
# Default: 3 rounds of 20 s per tool and format, formats "mkv wmv flv".
#
# BUILD_DIR picks the build tree (default build/); KEEP=1 leaves the recordings in /tmp.
# CPU is user + system of the recorder and its children (/usr/bin/time); the X server's side
# of each screen read and the moving content are left out, being the same for every tool.
# The order of the tools rotates from round to round, so drift on a shared machine evens
# out; the summary takes medians.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=${1:-3}
seconds=${2:-20}
read -r -a formats <<<"${3:-mkv wmv flv}"
fps=30
width=1920
height=1080
recorder=$build/bin/tandrel-record

bench_name=record_bench
# shellcheck source=bench/screen_bench_common.sh
. "$root/bench/screen_bench_common.sh"

x264_gst="speed-preset=superfast tune=zerolatency pass=qual quantizer=21 key-int-max=250"
# x264enc's quality mode caps the rate at its "bitrate" (2048 kbit/s unless set), with a
# buffer of 600 ms: ffmpeg gets the same cap so that x264 does the same work everywhere.
x264_vbv="-maxrate 2048k -bufsize 1228k"
frames=$((fps * seconds))

command_of() { # name format output; sets cmd
  local out=$3
  case $1-$2 in
  ours-*)
    cmd=(env "TANDREL_HOME=$work/home" "$recorder" -o "$out" --format "$2" --full-screen
      --fps "$fps" --seconds "$seconds" --no-audio)
    if [ "$2" = mkv ]; then cmd+=(--codec "H.264 Video"); fi
    ;;
  ffmpeg-*)
    cmd=(ffmpeg -hide_banner -nostdin -loglevel error -y -f x11grab -draw_mouse 0
      -framerate "$fps" -video_size "${width}x${height}" -i "$display" -t "$seconds")
    case $2 in
    # shellcheck disable=SC2206
    mkv) cmd+=(-c:v libx264 -preset superfast -tune zerolatency -crf 21 -g 250 $x264_vbv
      -pix_fmt yuv420p -an -f matroska) ;;
    wmv) cmd+=(-c:v wmv2 -b:v 2000k -maxrate 2000k -bufsize 10000k -g 150 -pix_fmt yuv420p
      -an -f asf) ;;
    flv) cmd+=(-c:v flv1 -b:v 500k -pix_fmt yuv420p -an -f flv) ;;
    esac
    cmd+=("$out")
    ;;
  gst-launch-*)
    cmd=(gst-launch-1.0 -q -e ximagesrc use-damage=false show-pointer=false
      num-buffers="$frames" ! "video/x-raw,framerate=$fps/1" ! videoconvert
      ! video/x-raw,format=I420)
    case $2 in
    # shellcheck disable=SC2206
    mkv) cmd+=(! x264enc $x264_gst ! matroskamux) ;;
    wmv) cmd+=(! avenc_wmv2 bitrate=2000000 maxrate=2000000 bufsize=10000000 gop-size=150
      ! asfmux) ;;
    flv) cmd+=(! avenc_flv bitrate=500000 ! flvmux) ;;
    esac
    cmd+=(! filesink location="$out")
    ;;
  esac
}

# The x264 settings a file was encoded with (x264 writes them into the stream).
x264_options() {
  LC_ALL=C grep -aoE -m1 'x264 - core [ -~]+' "$1" | head -1 | sed 's/.* - options: //'
}

tools=(ours ffmpeg gst-launch)

for format in "${formats[@]}"; do
  results=$work/results-$format
  : >"$results"
  printf 'Recording %s, %dx%d at %d fps for %d s, %d round(s), display %s\n\n' "$format" \
    "$width" "$height" "$fps" "$seconds" "$runs" "$display"
  printf '%-5s %-10s %7s %7s %9s %8s %7s %7s %7s %7s %8s %7s\n' round tool "cpu s" "rec s" \
    "cpu/rec s" "ms/frame" "peak MB" frames expect dropped repeated "Mbit/s"
  for round in $(seq "$runs"); do
    for k in 0 1 2; do
      name=${tools[$(((round - 1 + k) % 3))]}
      out=$work/$name-$round.$format
      log=$work/$name-$round-$format.log
      command_of "$name" "$format" "$out"
      if ! /usr/bin/time -f '%U %S %M' -o "$work/time" "${cmd[@]}" >"$log" 2>&1; then
        echo "record_bench: $name ($format) failed:" >&2
        tail -5 "$log" >&2
        exit 1
      fi
      read -r user sys rss <"$work/time"
      read -r duration dropped repeated < <(analyse "$out")
      count=$(decoded_frames "$out")
      bytes=$(stat -c %s "$out")
      awk -v r="$round" -v n="$name" -v u="$user" -v s="$sys" -v m="$rss" -v c="$count" \
        -v d="$duration" -v dr="$dropped" -v rp="$repeated" -v b="$bytes" -v fps="$fps" '
        BEGIN {
          cpu = u + s
          printf "%-5s %-10s %7.2f %7.2f %9.3f %8.1f %7.0f %7d %7d %7d %8d %7.2f\n", r, n, cpu,
            d, cpu / d, 1000 * cpu / c, m / 1024, c, int(d * fps + 0.5), dr, rp, b * 8 / d / 1e6
        }' | tee -a "$results"
      if [ "$round" = 1 ] && [ "$format" = mkv ]; then x264_options "$out" >"$work/$name.x264"; fi
      if [ -z "${KEEP:-}" ]; then rm -f "$out"; fi
    done
  done

  echo
  echo "Medians over the rounds ($format):"
  printf '%-10s %9s %8s %7s %7s %7s %7s %8s %7s\n' tool "cpu/rec s" "ms/frame" "peak MB" \
    frames expect dropped repeated "Mbit/s"
  for name in "${tools[@]}"; do
    col() { awk -v n="$name" -v c="$1" '$2 == n { print $c }' "$results" | median; }
    printf '%-10s %9.3f %8.1f %7.0f %7.0f %7.0f %7.0f %8.0f %7.2f\n' "$name" "$(col 5)" \
      "$(col 6)" "$(col 7)" "$(col 8)" "$(col 9)" "$(col 10)" "$(col 11)" "$(col 12)"
  done

  # Each round's ratio compares runs made a minute apart, so a machine whose speed drifts
  # (other work on it) moves both sides alike; the median of those ratios is the figure.
  echo
  echo "Ratios ours/peer ($format), the median of the rounds' own ratios:"
  for peer in ffmpeg gst-launch; do
    ratio() { # column
      awk -v p="$peer" -v c="$1" '$2 == "ours" { o[$1] = $c } $2 == p { q[$1] = $c }
        END { for (r in o) if (r in q) print o[r] / q[r] }' "$results" | median
    }
    printf 'ours/%-10s CPU per recorded second %.2fx, per frame %.2fx, peak memory %.2fx\n' \
      "$peer" "$(ratio 5)" "$(ratio 6)" "$(ratio 7)"
  done
  echo

  # The comparison holds only while every tool asks x264 for the same work.
  if [ "$format" = mkv ]; then
    for name in ffmpeg gst-launch; do
      differs=$(diff <(tr ' ' '\n' <"$work/ours.x264") <(tr ' ' '\n' <"$work/$name.x264") |
        awk '/^[<>]/ { printf "%s%s", sep, $0; sep = " " }') || true
      [ -z "$differs" ] || echo "x264 settings differ, ours < > $name: $differs"
    done
  fi
done
