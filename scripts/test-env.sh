#!/usr/bin/env bash
# Runs a command with a private X server (Xvfb) and a PulseAudio null sink,
# stopping both afterwards. Used by the test command and by hand.
set -uo pipefail
work=$(mktemp -d /tmp/tandrel-env.XXXXXX)
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  PULSE_RUNTIME_PATH="$work/pulse" pulseaudio --kill 2>/dev/null
  # The daemon removes its files as it goes; removing the folder meanwhile fails.
  for _ in $(seq 50); do [ -e "$work/pulse/pid" ] || break; sleep 0.1; done
  rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody uses.
for n in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
if [ ! -e "/tmp/.X11-unix/X${display#:}" ]; then
  echo "test-env: Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1
fi
export DISPLAY=$display

export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_RUNTIME_PATH="$work/pulse"
pulseaudio --daemonize=yes --exit-idle-time=-1 -n \
  --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=tandrel_null" \
  --load=module-always-sink >"$work/pulse.log" 2>&1
export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
for _ in $(seq 50); do [ -S "$PULSE_RUNTIME_PATH/native" ] && break; sleep 0.1; done
if [ ! -S "$PULSE_RUNTIME_PATH/native" ]; then
  echo "test-env: PulseAudio did not start:" >&2; cat "$work/pulse.log" >&2; exit 1
fi

"$@"
