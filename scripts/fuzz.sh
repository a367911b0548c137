#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 60).
# Seeds come from fuzz/corpus/<target>/; new inputs go to a scratch corpus.
# Exits non-zero when any target finds a crash, leak, hang or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
scripts/deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Release -DPALLORIN_FUZZ=ON -DPALLORIN_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" >/dev/null
status=0
scratch=$(mktemp -d)
for bin in build-fuzz/fuzz/fuzz-*; do
  name=${bin##*/fuzz-}
  mkdir -p "$scratch/$name" "fuzz/corpus/$name"
  echo "== $name (${secs}s)"
  if ! "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$scratch/$name-" "$scratch/$name" "fuzz/corpus/$name" >"$scratch/$name.log" 2>&1; then
    echo "FAILED: $name"; tail -40 "$scratch/$name.log"; ls "$scratch" | grep "^$name-" || true
    status=1
  else
    grep -E 'stat::number_of_executed_units|cov:' "$scratch/$name.log" | tail -2
  fi
done
rm -rf "$scratch"
exit $status
