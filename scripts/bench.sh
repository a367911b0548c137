#!/usr/bin/env bash
# Runs the primitive benchmarks twice, against OpenSSL as shipped (native) and
# with every CPU extension of libcrypto masked and our portable code only
# (scalar), and prints ours/OpenSSL.
# Benchmarks come in pairs named NAME/ours and NAME/openssl. The two kinds of
# run alternate BENCH_RUNS times (default 5), pinned to one CPU (BENCH_CPU,
# default 3); the table takes each benchmark's median. BUILD_DIR is the build
# directory (build-bench).
# Usage: scripts/bench.sh [benchmark filter regex]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build=${BUILD_DIR:-build-bench}
runs=${BENCH_RUNS:-5}
cpu=${BENCH_CPU:-3}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPALLORIN_BENCH=ON -DPALLORIN_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target pallorin-bench
filter=${1:-.}
out=$(mktemp -d)
for i in $(seq "$runs"); do
  taskset -c "$cpu" "$build/pallorin-bench" --benchmark_filter="$filter" --benchmark_format=json \
    --benchmark_min_time=0.2 >"$out/native.$i.json"
  PALLORIN_PORTABLE=1 OPENSSL_ia32cap="~0xFFFFFFFFFFFFFFFF:~0xFFFFFFFFFFFFFFFF" \
    taskset -c "$cpu" "$build/pallorin-bench" --benchmark_filter="$filter" --benchmark_format=json \
    --benchmark_min_time=0.2 >"$out/scalar.$i.json"
done
python3 scripts/bench_ratio.py --native "$out"/native.*.json --scalar "$out"/scalar.*.json
rm -rf "$out"
