#!/usr/bin/env bash
# HTTPS download benchmark: a local nginx (private config and prefix in a temp
# dir) on 127.0.0.1 serves a large file over TLS with a leaf issued by the
# test CA; build/pallorin (the CA installed in a temporary PALLORIN_HOME store,
# so the chain is verified) and curl (--cacert) fetch it with the same version
# and suite in alternating runs. A last case times 50 sequential downloads of
# a small file over TLS 1.3, whole processes, for each tool.
# Prints each run, then per case the median throughput of both, the ratio
# pallorin/curl and both peak RSS figures.
# Usage: scripts/bench-https.sh [runs per tool, default 3] [size, default 1G]
# BENCH_CASES picks the cases (default "tls13_aes tls13_chacha tls12_gcm
# tls12_cbc small"); BUILD_DIR the build directory (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${1:-3}
size=${2:-1G}
build=${BUILD_DIR:-build}
small_count=50
small_size=16384
scripts/deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target pallorin >/dev/null
pallorin="$root/$build/pallorin"

work=$(mktemp -d)
chmod 755 "$work"
# Downloads land on tmpfs when it has room, so that the disk's writeback does
# not swamp the difference between the two programs.
outdir="$work/out"
if [ -d /dev/shm ] && [ "$(df --output=avail -k /dev/shm | tail -1)" -gt 3000000 ]; then
  outdir=$(mktemp -d /dev/shm/pallorin-bench.XXXXXX)
fi
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work" "$outdir"
}
trap cleanup EXIT
mkdir -p "$outdir" "$work/www" "$work/nginx/logs" "$work/home/certs"

# The test PKI: root "PallorinTestRoot", an intermediate, an RSA-2048 leaf for localhost.
pki="$work/pki"
tests/interop/peers/make_certs.sh "$pki"
cp "$pki/ca.der" "$work/home/certs/PallorinTestRoot.cer"
export PALLORIN_HOME="$work/home"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
user root;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { application/octet-stream bin; }
  server {
    listen 127.0.0.1:$port ssl;
    root $work/www;
    ssl_certificate $pki/chain-rsa2048.pem;
    ssl_certificate_key $pki/leaf-rsa2048.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_ciphers ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-SHA:HIGH;
    ssl_session_tickets off;
  }
}
CONF

head -c "$size" /dev/urandom >"$work/www/big.bin"
head -c "$small_size" /dev/urandom >"$work/www/small.bin"
chmod 644 "$work/www/"*.bin
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" &
nginx_pid=$!
base="https://localhost:$port"
curl_base=(-s --cacert "$pki/ca.pem" --resolve "localhost:$port:127.0.0.1")
for _ in $(seq 100); do
  curl "${curl_base[@]}" -o /dev/null "$base/small.bin" 2>/dev/null && break
  sleep 0.1
done

# timed TOOL URL OUT [TOOL OPTIONS...]: one download to OUT under
# /usr/bin/time, which leaves the peak RSS in KiB in $work/time.
timed() {
  local tool=$1 url=$2 out=$3
  shift 3
  case $tool in
    pallorin) /usr/bin/time -f "%M" -o "$work/time" "$pallorin" -q -O -o "$out" "$@" "$url" ;;
    curl) /usr/bin/time -f "%M" -o "$work/time" curl "${curl_base[@]}" -o "$out" "$@" "$url" ;;
  esac
}

# run_one TOOL FILE COUNT [TOOL OPTIONS...]: COUNT sequential downloads of
# FILE, each checked for its size; prints "seconds peak-RSS-KiB" (the whole
# loop's time, the largest RSS of one process).
run_one() {
  local tool=$1 file=$2 count=$3 out="$outdir/file" want
  shift 3
  want=$(stat -c %s "$work/www/$file")
  local start end peak=0 m
  start=$(date +%s.%N)
  for _ in $(seq "$count"); do
    rm -f "$out"
    timed "$tool" "$base/$file" "$out" "$@" ||
      { echo "$tool failed on $file" >&2; exit 1; }
    [ "$(stat -c %s "$out" 2>/dev/null || echo 0)" = "$want" ] || { echo "$tool fetched a short $file" >&2; exit 1; }
    m=$(tail -1 "$work/time"); [ "$m" -gt "$peak" ] && peak=$m
  done
  end=$(date +%s.%N)
  rm -f "$out"
  echo "$(python3 -c "print(f'{$end - $start:.3f}')") $peak"
}

# compare NAME FILE COUNT "PALLORIN OPTIONS" "CURL OPTIONS": alternating runs,
# then the medians and the ratio (throughput for one download, downloads per
# second for many).
compare() {
  local name=$1 file=$2 count=$3 popts=$4 copts=$5 p=() c=() pr=() cr=() t m
  echo "== $name, $runs runs each"
  for i in $(seq "$runs"); do
    # shellcheck disable=SC2086
    read -r t m < <(run_one pallorin "$file" "$count" $popts); p+=("$t"); pr+=("$m")
    # shellcheck disable=SC2086
    read -r t m < <(run_one curl "$file" "$count" $copts); c+=("$t"); cr+=("$m")
    echo "  run $i: pallorin ${p[-1]} s ${pr[-1]} KiB   curl ${c[-1]} s ${cr[-1]} KiB"
  done
  python3 - "$name" "$(stat -c %s "$work/www/$file")" "$count" "${p[*]}" "${c[*]}" "${pr[*]}" "${cr[*]}" \
    "$work/table" <<'PY'
import statistics, sys
name, size, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
p, c, pr, cr = ([float(x) for x in a.split()] for a in sys.argv[4:8])
mp, mc = max(statistics.median(p), 1e-3), max(statistics.median(c), 1e-3)
if count == 1:
    vp, vc = f"{size / mp / 1e6:.0f} MB/s", f"{size / mc / 1e6:.0f} MB/s"
else:
    vp, vc = f"{mp:.2f} s", f"{mc:.2f} s"
row = f"| {name} | {vp} | {vc} | {mc / mp:.2f} | {max(pr):.0f} KiB | {max(cr):.0f} KiB |"
print(row)
open(sys.argv[8], "a").write(row + "\n")
PY
}

case_tls13_aes() {
  compare "TLS 1.3 TLS_AES_128_GCM_SHA256 $size" big.bin 1 "--cipher TLS_AES_128_GCM_SHA256" \
    "--tlsv1.3 --tls13-ciphers TLS_AES_128_GCM_SHA256"
}
case_tls13_chacha() {
  compare "TLS 1.3 TLS_CHACHA20_POLY1305_SHA256 $size" big.bin 1 "--cipher TLS_CHACHA20_POLY1305_SHA256" \
    "--tlsv1.3 --tls13-ciphers TLS_CHACHA20_POLY1305_SHA256"
}
case_tls12_gcm() {
  compare "TLS 1.2 ECDHE-RSA-AES128-GCM-SHA256 $size" big.bin 1 "--max 3 --cipher TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256" \
    "--tlsv1.2 --tls-max 1.2 --ciphers ECDHE-RSA-AES128-GCM-SHA256"
}
case_tls12_cbc() {
  compare "TLS 1.2 ECDHE-RSA-AES128-SHA $size" big.bin 1 "--max 3 --cipher TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA" \
    "--tlsv1.2 --tls-max 1.2 --ciphers ECDHE-RSA-AES128-SHA"
}
case_small() {
  compare "TLS 1.3 TLS_AES_128_GCM_SHA256, $small_count x $small_size B" small.bin "$small_count" \
    "--cipher TLS_AES_128_GCM_SHA256" "--tlsv1.3 --tls13-ciphers TLS_AES_128_GCM_SHA256"
}

cases=${BENCH_CASES:-tls13_aes tls13_chacha tls12_gcm tls12_cbc small}
for c in $cases; do "case_$c"; done

echo
echo "Server: nginx $(nginx -v 2>&1 | sed 's/.*\///'), RSA-2048 leaf under an intermediate; pallorin verifies the chain against"
echo "the test root in its store (no --sloppy). Ratio: curl's median time / pallorin's (above 1: pallorin faster)."
echo "| case | pallorin | curl | ratio | pallorin peak RSS | curl peak RSS |"
echo "|---|---|---|---|---|---|"
cat "$work/table"
