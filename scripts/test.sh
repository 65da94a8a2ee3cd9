#!/usr/bin/env bash
# Builds Lumivo with its tests and runs them all through CTest.
#   scripts/test.sh              normal build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UBSan build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
# The tests, without the benchmarks and the fuzz driver (they need tools the tests do not); the
# libraries compiled as unity sources, which saves about a fifth of a clean build.
common_args=(-DLUMIVO_BUILD_TESTS=ON -DLUMIVO_BUILD_BENCH=OFF -DLUMIVO_BUILD_FUZZ=OFF
             -DLUMIVO_UNITY_BUILD=ON)
# Line tables only (-g1): file and line in every backtrace and sanitizer report, at a fraction
# of the compile and link time of full debug information.
cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
            "${common_args[@]}")
if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build-asan
  cmake_args=(-DCMAKE_BUILD_TYPE=Debug -DLUMIVO_SANITIZE=ON "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g1"
              "${common_args[@]}")
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
fi

cmake -S . -B "$build_dir" "${cmake_args[@]}"
cmake --build "$build_dir" -j"$(nproc)"
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)"
