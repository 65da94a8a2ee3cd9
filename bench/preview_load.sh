#!/usr/bin/env bash
# Runs the program with a 1280x720 30 fps test camera under Xvfb and reports the CPU use of
# the live preview and the resident memory at each minute.
#   bench/preview_load.sh [minutes]      (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-5}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target lumivo >/dev/null
printf '[DeviceSettings]\nDeviceName=Test Camera\n' >"$home/lumivo.ini"
printf 'video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1\n' >"$home/device_Test Camera.cfg"
mkdir -p "$home/rt" && chmod 700 "$home/rt"

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  LUMIVO_HOME="$1" LUMIVO_TEST_DEVICES="Test Camera" LUMIVO_AUTOMATION=1 XDG_RUNTIME_DIR="$1/rt" \
    build/bin/lumivo 2>/dev/null &
  pid=$!
  ticks=$(getconf CLK_TCK)
  sleep 5
  cpu() { awk "{print \$14 + \$15}" /proc/$pid/stat; }
  for m in $(seq 1 "$2"); do
    c0=$(cpu); t0=$(date +%s.%N)
    sleep 60
    c1=$(cpu); t1=$(date +%s.%N)
    rss=$(awk "/VmRSS/ {print \$2}" /proc/$pid/status)
    echo "minute $m: cpu $(echo "scale=1; 100 * ($c1 - $c0) / $ticks / ($t1 - $t0)" | bc) % of one core, RSS $rss KB"
  done
  kill -TERM $pid; wait $pid
' _ "$home" "$minutes"
