#!/usr/bin/env bash
# What live stream clients cost a recording: tandrel-record records a moving 1280x720 screen
# at 30 fps into WMV while serving it over HTTP to 0, 1, 5 and 10 clients (curl, reading
# as fast as they can), next to the same recording without the stream.
#
#   bash bench/stream_bench.sh [rounds [seconds]]     (default: 3 rounds of 20 s per case)
#
# BUILD_DIR picks the build tree (default build/); KEEP=1 leaves the recordings in /tmp.
# CPU is user + system of the recorder (/usr/bin/time), the clients' own left out. The
# order of the cases rotates from round to round; the summary takes medians, and each
# round's ratio to its own run without clients.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=${1:-3}
seconds=${2:-20}
fps=30
width=1280
height=720
recorder=$build/bin/tandrel-record

bench_name=stream_bench
bench_tools=curl
# shellcheck source=bench/screen_bench_common.sh
. "$root/bench/screen_bench_common.sh"

cases=(off 0 1 5 10)

# One recording; prints "cpu duration frames bytes-per-client".
record() { # case output
  local clients=$1 out=$2 log=$work/record.log url="" pid i
  local cmd=(env "TANDREL_HOME=$work/home" "$recorder" -o "$out" --format wmv --full-screen
    --fps "$fps" --seconds "$seconds" --no-audio)
  if [ "$clients" != off ]; then cmd+=(--stream 0 --max-clients 10); fi
  /usr/bin/time -f '%U %S' -o "$work/time" "${cmd[@]}" >"$log" 2>&1 &
  pid=$!
  if [ "$clients" != off ]; then
    for _ in $(seq 100); do
      url=$(sed -n 's/^streaming at //p' "$log")
      [ -n "$url" ] && break
      sleep 0.1
    done
    [ -n "$url" ] || {
      echo "stream_bench: the stream did not start:" >&2
      cat "$log" >&2
      exit 1
    }
    for i in $(seq "$clients"); do
      curl -s -o /dev/null -w '%{size_download}\n' "$url" >"$work/client-$i" 2>/dev/null &
    done
  fi
  wait "$pid" || {
    echo "stream_bench: the recording with $clients client(s) failed:" >&2
    tail -5 "$log" >&2
    exit 1
  }
  wait # the clients end with the stream
  local bytes=0
  if [ "$clients" != off ] && [ "$clients" -gt 0 ]; then
    bytes=$(cat "$work"/client-* | median)
    rm -f "$work"/client-*
  fi
  read -r user sys <"$work/time"
  read -r duration _ _ < <(analyse "$out")
  echo "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') $duration $(decoded_frames "$out") $bytes"
}

results=$work/results
: >"$results"
printf 'Recording WMV, %dx%d at %d fps for %d s, %d round(s), display %s\n\n' \
  "$width" "$height" "$fps" "$seconds" "$runs" "$display"
printf '%-5s %-8s %7s %7s %9s %7s %7s %11s\n' round clients "cpu s" "rec s" "cpu/rec s" \
  frames expect "MB/client"
for round in $(seq "$runs"); do
  for k in $(seq 0 $((${#cases[@]} - 1))); do
    c=${cases[$(((round - 1 + k) % ${#cases[@]}))]}
    out=$work/rec-$round-$c.wmv
    read -r cpu duration frames bytes < <(record "$c" "$out")
    awk -v r="$round" -v c="$c" -v cpu="$cpu" -v d="$duration" -v f="$frames" -v b="$bytes" \
      -v fps="$fps" 'BEGIN {
        printf "%-5s %-8s %7.2f %7.2f %9.3f %7d %7d %11.1f\n", r, c, cpu, d, cpu / d, f,
          int(d * fps + 0.5), b / 1e6
      }' | tee -a "$results"
    if [ -z "${KEEP:-}" ]; then rm -f "$out"; fi
  done
done

echo
echo "Medians over the rounds:"
printf '%-8s %9s %7s %7s %11s\n' clients "cpu/rec s" frames expect "MB/client"
for c in "${cases[@]}"; do
  col() { awk -v n="$c" -v k="$1" '$2 == n { print $k }' "$results" | median; }
  printf '%-8s %9.3f %7.0f %7.0f %11.1f\n' "$c" "$(col 5)" "$(col 6)" "$(col 7)" "$(col 8)"
done

echo
echo "Ratios to the stream without clients, the median of the rounds' own ratios:"
for c in off 1 5 10; do
  ratio() { # column
    awk -v n="$c" -v k="$1" '$2 == "0" { o[$1] = $k } $2 == n { q[$1] = $k }
      END { for (r in q) if (r in o) print q[r] / o[r] }' "$results" | median
  }
  printf '%-3s client(s): CPU per recorded second %.3fx, frames written %.3fx\n' "$c" \
    "$(ratio 5)" "$(ratio 6)"
done
