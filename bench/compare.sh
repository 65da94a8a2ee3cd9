#!/usr/bin/env bash
# Builds the pipeline benchmark and compares it with ImageMagick and fswebcam on the same
# frames, then reports the memory of 1,000 heavy 1920x1080 captures (after 1, 10, 100 and 1,000
# of them, and the peak of the whole process).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVO_BUILD_BENCH=ON >/dev/null
cmake --build build -j"$(nproc)" --target pipeline_bench >/dev/null
/usr/bin/python3 bench/compare.py build
echo
/usr/bin/time -v build/bin/pipeline_bench --memory-run 1000 2>&1 |
    grep -E 'after|Maximum resident set size'
echo "the heavy 1920x1080 benchmark alone:"
/usr/bin/time -v build/bin/pipeline_bench --benchmark_filter='BM_PipelineHeavy/1920/1080' \
    --benchmark_repetitions=1 2>&1 >/dev/null | grep -E 'Maximum resident set size'
