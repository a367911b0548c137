#!/usr/bin/env bash
# Checks that a built program carries the release hardening: position
# independent (ELF type DYN), full RELRO (a GNU_RELRO segment and BIND_NOW),
# a non-executable stack, stack protector checks and _FORTIFY_SOURCE's
# checked calls. Usage: scripts/check-hardening.sh build/pallorin
set -euo pipefail
bin=${1:-build/pallorin}
fail=0
say() { echo "check-hardening: $*"; }
bad() { say "$bin: $*"; fail=1; }

header=$(readelf -hW "$bin")
segments=$(readelf -lW "$bin")
dynamic=$(readelf -dW "$bin")
symbols=$(readelf --dyn-syms -W "$bin")

grep -qE 'Type:[[:space:]]+DYN' <<<"$header" || bad "not position independent (-fPIE -pie)"
grep -q 'GNU_RELRO' <<<"$segments" || bad "no RELRO segment (-z relro)"
grep -qE 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || bad "lazy binding (-z now)"
if grep -E 'GNU_STACK' <<<"$segments" | grep -q 'RWE'; then bad "executable stack"; fi
grep -q '__stack_chk_fail' <<<"$symbols" || bad "no stack protector checks (-fstack-protector-strong)"
grep -qE '__[a-z0-9_]+_chk(@|$|[[:space:]])' <<<"$symbols" || bad "no fortified calls (-D_FORTIFY_SOURCE)"

[ "$fail" -eq 0 ] && say "$bin: PIE, full RELRO, NX stack, stack protector, fortified calls"
exit "$fail"
