#!/usr/bin/env bash
# Takes N pictures (default 200) at the fastest rate the one-second capture lock allows and
# reports resident memory and open file descriptors after the first 10 and every 50 after.
#   bench/soak.sh [captures]
set -euo pipefail
cd "$(dirname "$0")/.."
captures=${1:-200}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target lumivo >/dev/null
printf '[ImageSettings]\nAutoCaptureInterval=1\nAutoCaptureTimeUnit=seconds\nFilename=soak[C]\nCounterEnd=99999\nCounterDigits=5\n[DeviceSettings]\nDeviceName=Test Camera\n' >"$home/lumivo.ini"
printf 'video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1\n' >"$home/device_Test Camera.cfg"
mkdir -p "$home/rt" && chmod 700 "$home/rt"
LUMIVO_HOME="$home" LUMIVO_TEST_DEVICES="Test Camera" LUMIVO_AUTOMATION=1 QT_QPA_PLATFORM=offscreen \
  XDG_RUNTIME_DIR="$home/rt" build/bin/lumivo log 2>/dev/null &
pid=$!
report() {
  echo "$1 pictures: RSS $(awk '/VmRSS/ {print $2}' /proc/$pid/status) KB, open files $(ls /proc/$pid/fd | wc -l)"
}
done_count() { cat "$home/lumivo.log" 2>/dev/null | grep -c 'DONE' || true; }
until [ "$(done_count)" -ge 10 ]; do sleep 1; done
report 10
start=$(date +%s)
for mark in $(seq 50 50 "$captures"); do
  until [ "$(done_count)" -ge "$mark" ]; do sleep 1; done
  report "$mark"
done
echo "seconds for pictures 10 to $captures: $(( $(date +%s) - start ))"
echo "errors logged: $(grep -c '\[ERROR\]' "$home/lumivo.log" || true)"
kill -TERM $pid; wait $pid
