#!/usr/bin/env bash
# Two instances, two test cameras of different sizes, one image folder, for N seconds
# (default 60): the whole-program test SharedFolderE2E at full length. Every picture must
# decode at its own camera's size and neither log may hold an error.
#   bench/shared_folder.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target e2e_tests lumivo >/dev/null
LUMIVO_SHARED_SECONDS="$seconds" build/bin/e2e_tests \
  --gtest_filter='SharedFolderE2E.*'
