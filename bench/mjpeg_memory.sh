#!/usr/bin/env bash
# Peak memory of the program on an MJPEG camera that sends one 100 MB part among its frames,
# against the same camera without it: each run takes a picture every second for SECONDS
# (default 20) under /usr/bin/time -v, and reports its maximum resident set size, the pictures
# taken and the "dropped" lines logged.
#   bench/mjpeg_memory.sh [build dir] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-20}
work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
[ -d "$build" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target lumivo >/dev/null
gst-launch-1.0 -q videotestsrc num-buffers=1 pattern=smpte ! \
  video/x-raw,width=1280,height=720 ! jpegenc ! filesink location="$work/frame.jpg"
/usr/bin/python3 tests/video/http_camera.py --jpeg "$work/frame.jpg" >"$work/port" &
server=$!
until grep -q port "$work/port" 2>/dev/null; do sleep 0.1; done
port=$(awk '{print $2}' "$work/port")

printf '%-12s %14s %9s %14s\n' stream 'max RSS (KB)' pictures 'dropped lines'
for path in stream huge; do
  home="$work/$path"
  mkdir -p "$home/rt" && chmod 700 "$home/rt"
  printf '[ImageSettings]\nAutoCaptureInterval=1\nAutoCaptureTimeUnit=seconds\nFilename=p[C]\nCounterEnd=99999\nCounterDigits=5\n[DeviceSettings]\nDeviceName=Door\n' >"$home/lumivo.ini"
  LUMIVO_HOME="$home" LUMIVO_TEST_DEVICES="Door=http://127.0.0.1:$port/$path.mjpg" \
    LUMIVO_AUTOMATION=1 QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$home/rt" \
    /usr/bin/time -v -o "$home/time" timeout -s TERM "$seconds" "$build/bin/lumivo" log \
    2>/dev/null || true
  printf '%-12s %14s %9s %14s\n' "/$path.mjpg" \
    "$(awk -F': ' '/Maximum resident/ {print $2}' "$home/time")" \
    "$(grep -c ' DONE' "$home/lumivo.log" || true)" \
    "$(grep -c 'dropped' "$home/lumivo.log" || true)"
done
