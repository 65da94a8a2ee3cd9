#!/usr/bin/env bash
# Builds Lumivo and starts it; arguments are handed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVO_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target lumivo
exec build/bin/lumivo "$@"
