#!/usr/bin/env bash
# Builds Lumivo and starts it; arguments are handed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVO_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target lumivo
# A machine without any camera (no V4L2 node) shows the program with its test camera; the
# program itself never swaps a test pattern in for a missing camera.
if [ -z "${LUMIVO_TEST_DEVICES+set}" ] && ! compgen -G "/dev/video*" >/dev/null; then
  echo "run.sh: no camera found: using the test camera \"Test Camera\" (LUMIVO_TEST_DEVICES)" >&2
  export LUMIVO_TEST_DEVICES="Test Camera"
fi
exec build/bin/lumivo "$@"
