#!/usr/bin/env bash
# Takes the test camera away and brings it back N times (default 20) while the countdown asks
# for a picture every second, and prints per cycle the pictures taken and captures failed so
# far, the "lost" and "back" log lines, resident memory and open file descriptors.
#   bench/camera_cycles.sh [cycles]
set -euo pipefail
cd "$(dirname "$0")/.."
cycles=${1:-20}
home=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" || true
  rm -rf "$home"
}
trap cleanup EXIT
[ -d build ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target lumivo >/dev/null
printf '[ImageSettings]\nAutoCaptureInterval=1\nAutoCaptureTimeUnit=seconds\nFilename=cycle[C]\nCounterEnd=99999\nCounterDigits=5\n[DeviceSettings]\nDeviceName=Test Camera\n' >"$home/lumivo.ini"
printf 'video/x-raw,format=YUY2,width=640,height=480,framerate=30/1\n' >"$home/device_Test Camera.cfg"
echo 'Test Camera' >"$home/cameras"
mkdir -p "$home/rt" && chmod 700 "$home/rt"
LUMIVO_HOME="$home" LUMIVO_TEST_DEVICES_FILE="$home/cameras" LUMIVO_AUTOMATION=1 \
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$home/rt" build/bin/lumivo log 2>/dev/null &
pid=$!

count() {
  if [ -f "$home/lumivo.log" ]; then grep -c -- "$1" "$home/lumivo.log" || true; else echo 0; fi
}
wait_for() { until [ "$(count "$1")" -ge "$2" ]; do sleep 0.2; done; }
report() {
  printf '%5s %8s %7s %5s %5s %9s %4s\n' "$1" "$(count ' DONE')" \
    "$(count 'No picture from the camera')" "$(count '" lost: ')" "$(count '" is back')" \
    "$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")" "$(ls "/proc/$pid/fd" | wc -l)"
}

printf '%5s %8s %7s %5s %5s %9s %4s\n' cycle pictures failed lost back 'RSS(KB)' fds
wait_for ' DONE' 3
report 0
start=$(date +%s)
for i in $(seq 1 "$cycles"); do
  : >"$home/cameras"
  wait_for '" lost: ' "$i"
  wait_for 'No picture from the camera' "$i"
  echo 'Test Camera' >"$home/cameras"
  wait_for '" is back' "$i"
  wait_for ' DONE' $(($(count ' DONE') + 1))
  report "$i"
done
echo "seconds for $cycles cycles: $(($(date +%s) - start))"
echo "other errors logged: $(grep '\[ERROR\]' "$home/lumivo.log" | grep -v -c -e 'COM1' -e 'No picture from the camera' -e '" lost: ' || true)"
