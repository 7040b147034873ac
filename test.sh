#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test:
#  1. a Release build of the engine, the program, the tests and the benchmarks;
#  2. the engine tests again under AddressSanitizer + UndefinedBehaviorSanitizer;
#  3. each benchmark once on a small size.
# GUI tests run under xvfb-run so no real display is needed.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/deps.sh

JOBS=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$JOBS"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARNIVOX_SANITIZE=ON -DTARNIVOX_GUI=OFF -DTARNIVOX_BENCH=OFF
cmake --build build-asan -j "$JOBS"

status=0
xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 600 || status=1

ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$JOBS" --timeout 600 || status=1

echo "== benchmarks (one small run each) =="
for b in build/bench/bench_*; do
    [ -f "$b" ] && [ -x "$b" ] || continue
    echo "-- $(basename "$b")"
    TARNIVOX_BENCH_SMALL=1 "$b" --benchmark_min_time=0.001 || status=1
done

exit $status
