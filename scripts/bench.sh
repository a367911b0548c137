#!/usr/bin/env bash
# Runs the primitive benchmarks twice, against OpenSSL as shipped (native) and
# with every CPU extension of libcrypto masked and our portable code only
# (scalar), and prints ours/OpenSSL.
# Benchmarks come in pairs named NAME/ours and NAME/openssl.
# Usage: scripts/bench.sh [benchmark filter regex]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPALLORIN_BENCH=ON -DPALLORIN_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target pallorin-bench
filter=${1:-.}
out=$(mktemp -d)
build-bench/pallorin-bench --benchmark_filter="$filter" --benchmark_format=json --benchmark_min_time=0.2 >"$out/native.json"
PALLORIN_PORTABLE=1 OPENSSL_ia32cap="~0xFFFFFFFFFFFFFFFF:~0xFFFFFFFFFFFFFFFF" \
  build-bench/pallorin-bench --benchmark_filter="$filter" --benchmark_format=json --benchmark_min_time=0.2 >"$out/scalar.json"
python3 scripts/bench_ratio.py "$out/native.json" "$out/scalar.json"
rm -rf "$out"
