#!/usr/bin/env bash
# Builds pallorin and runs every test: unit, interop and e2e in a release build,
# then unit, interop and the hostile-input e2e cases again under AddressSanitizer
# and UndefinedBehaviorSanitizer,
# then a short smoke run of every fuzz target. LeakSanitizer is on in both
# sanitized stages; the release build's hardening is checked on the program,
# and the constant-time checks (label ct) run with the release tests where
# valgrind is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
# the tests reach their servers on 127.0.0.1 directly, never through a proxy of the machine
unset http_proxy https_proxy all_proxy HTTPS_PROXY ALL_PROXY no_proxy NO_PROXY

echo "== include lines against the link graph"
scripts/check-includes.py --graph

echo "== release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPALLORIN_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
scripts/check-hardening.sh build/pallorin
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600)

echo "== sanitizer build and tests"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALLORIN_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ctest --output-on-failure -j"$jobs" --timeout 900 -L 'unit|interop')
# the hostile-server and hostile-file cases, against the sanitized program
(cd build-asan && ctest --output-on-failure -j"$jobs" --timeout 900 -L e2e -R Hostile)

echo "== fuzz smoke"
scripts/fuzz.sh "${FUZZ_SMOKE_SECONDS:-10}"
