#!/usr/bin/env bash
# Download benchmark: a local nginx on 127.0.0.1 (private config and prefix in
# a temp dir) serves a large file, and build/pallorin and curl fetch it in
# alternating runs with the same protocol and suite. Prints each run, then per
# case the median throughput of both, the ratio pallorin/curl and both peak
# RSS figures.
# HTTPS: the server's RSA-2048 leaf is issued (through an intermediate) by the
# test root, which pallorin finds in a temporary PALLORIN_HOME store and curl
# gets with --cacert, so both verify the chain. The "small" and "small1k"
# cases time 50 sequential downloads of a 16 KiB or 1 KiB file over TLS 1.3,
# whole processes. Both clients run pinned to one CPU (BENCH_CLIENT_CPU,
# default 2) and nginx to another (BENCH_SERVER_CPU, default 4).
# Usage: scripts/bench-download.sh [runs per tool, default 5] [size, default 1G]
# BENCH_CASES picks the cases (default "http https13 https12 defaults small
# small1k"; https13 is tls13_aes, tls13_aes256 and tls13_chacha, https12 is
# tls12_gcm and tls12_cbc, defaults names no suite on either side); each case
# is one function case_NAME. BUILD_DIR is the build directory (build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${1:-5}
size=${2:-1G}
build=${BUILD_DIR:-build}
small_count=50
small_size=16384
client_cpu=${BENCH_CLIENT_CPU:-2}
server_cpu=${BENCH_SERVER_CPU:-4}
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
nginx_pid="" base=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work" "$outdir"
}
trap cleanup EXIT
mkdir -p "$outdir" "$work/www" "$work/nginx/logs"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# start_nginx PORT EXTRA_SERVER_LINES: nginx with a private prefix serving $work/www.
start_nginx() {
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
    listen 127.0.0.1:$1${3:-};
    root $work/www;
    $2
  }
}
CONF
  taskset -c "$server_cpu" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" &
  nginx_pid=$!
  for _ in $(seq 100); do
    curl -s -o /dev/null "${curl_base[@]}" "$base/small.bin" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nginx did not start" >&2; cat "$work/nginx/logs/error.log" >&2; exit 1
}

stop_nginx() {
  [ -n "$nginx_pid" ] || return 0
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
}

# timed TOOL URL OUT [TOOL OPTIONS...]: one download to OUT under
# /usr/bin/time, which leaves the peak RSS in KiB in $work/time.
timed() {
  local tool=$1 url=$2 out=$3
  shift 3
  case $tool in
    pallorin) taskset -c "$client_cpu" /usr/bin/time -f "%M" -o "$work/time" "$pallorin" -q -O -o "$out" "$@" "$url" ;;
    curl) taskset -c "$client_cpu" /usr/bin/time -f "%M" -o "$work/time" curl -s "${curl_base[@]}" -o "$out" "$@" "$url" ;;
  esac
}

# run_one TOOL FILE COUNT [TOOL OPTIONS...]: COUNT sequential downloads of
# FILE; prints "seconds peak-RSS-KiB". A single download runs under
# /usr/bin/time, which gives its peak RSS. For many, the timed loop runs the
# bare program in a shell pinned to the client CPU, so that the loop's own
# forks (time, stat) do not dilute the difference between the two programs;
# each exit status is checked in the loop, every file's size after it, and
# the peak RSS comes from one more download under /usr/bin/time.
run_one() {
  local tool=$1 file=$2 count=$3 out="$outdir/file" want start end peak=0 m
  shift 3
  want=$(stat -c %s "$work/www/$file")
  if [ "$count" = 1 ]; then
    rm -f "$out"
    start=$(date +%s.%N)
    timed "$tool" "$base/$file" "$out" "$@" || { echo "$tool failed on $file" >&2; exit 1; }
    end=$(date +%s.%N)
    check_size "$tool" "$out" "$want"
    peak=$(tail -1 "$work/time")
  else
    rm -f "$outdir"/many.*
    local cmd
    case $tool in
      pallorin) cmd=("$pallorin" -q -O) ;;
      curl) cmd=(curl -s "${curl_base[@]}") ;;
    esac
    start=$(date +%s.%N)
    taskset -c "$client_cpu" bash -c 'cmd=("${@:4}"); for ((i = 0; i < $2; i++)); do
        "${cmd[@]}" -o "$3.$i" "$1" || exit 1; done' _ "$base/$file" "$count" "$outdir/many" "${cmd[@]}" "$@" \
      || { echo "$tool failed on $file" >&2; exit 1; }
    end=$(date +%s.%N)
    for ((i = 0; i < count; i++)); do check_size "$tool" "$outdir/many.$i" "$want"; done
    rm -f "$outdir"/many.*
    rm -f "$out"
    timed "$tool" "$base/$file" "$out" "$@" || { echo "$tool failed on $file" >&2; exit 1; }
    check_size "$tool" "$out" "$want"
    peak=$(tail -1 "$work/time")
  fi
  rm -f "$out"
  echo "$(python3 -c "print(f'{$end - $start:.3f}')") $peak"
}

check_size() {
  local got; got=$(stat -c %s "$2" 2>/dev/null || echo 0)
  [ "$got" = "$3" ] || { echo "$1 fetched $got of $3 bytes" >&2; exit 1; }
}

# compare NAME FILE COUNT "PALLORIN OPTIONS" "CURL OPTIONS": alternating runs,
# then the medians and the ratio (throughput for one download, the loop's
# time for many).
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

case_http() {
  local port; port=$(free_port)
  stop_nginx
  base="http://127.0.0.1:$port" curl_base=()
  start_nginx "$port" ""
  compare "http $size" big.bin 1 "" ""
  stop_nginx
}

# The HTTPS server, started once for all HTTPS cases.
https_up() {
  [ -n "$nginx_pid" ] && [ "${base%%:*}" = https ] && return 0
  stop_nginx
  local pki="$work/pki" port; port=$(free_port)
  tests/interop/peers/make_certs.sh "$pki"
  mkdir -p "$work/home/certs"
  cp "$pki/ca.der" "$work/home/certs/PallorinTestRoot.cer"
  export PALLORIN_HOME="$work/home"
  base="https://localhost:$port"
  curl_base=(--cacert "$pki/ca.pem" --resolve "localhost:$port:127.0.0.1")
  start_nginx "$port" "ssl_certificate $pki/chain-rsa2048.pem; ssl_certificate_key $pki/leaf-rsa2048.key;
    ssl_protocols TLSv1.2 TLSv1.3; ssl_ciphers ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-SHA:HIGH;
    ssl_session_tickets off;" " ssl"
}

case_tls13_aes() {
  https_up
  compare "https TLS 1.3 TLS_AES_128_GCM_SHA256 $size" big.bin 1 "--cipher TLS_AES_128_GCM_SHA256" \
    "--tlsv1.3 --tls13-ciphers TLS_AES_128_GCM_SHA256"
}
case_tls13_aes256() {
  https_up
  compare "https TLS 1.3 TLS_AES_256_GCM_SHA384 $size" big.bin 1 "--cipher TLS_AES_256_GCM_SHA384" \
    "--tlsv1.3 --tls13-ciphers TLS_AES_256_GCM_SHA384"
}
case_defaults() {
  https_up
  compare "https, both programs' defaults $size" big.bin 1 "" ""
}
case_tls13_chacha() {
  https_up
  compare "https TLS 1.3 TLS_CHACHA20_POLY1305_SHA256 $size" big.bin 1 "--cipher TLS_CHACHA20_POLY1305_SHA256" \
    "--tlsv1.3 --tls13-ciphers TLS_CHACHA20_POLY1305_SHA256"
}
case_tls12_gcm() {
  https_up
  compare "https TLS 1.2 ECDHE-RSA-AES128-GCM-SHA256 $size" big.bin 1 \
    "--max 3 --cipher TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256" "--tlsv1.2 --tls-max 1.2 --ciphers ECDHE-RSA-AES128-GCM-SHA256"
}
case_tls12_cbc() {
  https_up
  compare "https TLS 1.2 ECDHE-RSA-AES128-SHA $size" big.bin 1 "--max 3 --cipher TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA" \
    "--tlsv1.2 --tls-max 1.2 --ciphers ECDHE-RSA-AES128-SHA"
}
case_https13() { case_tls13_aes; case_tls13_aes256; case_tls13_chacha; }
case_https12() { case_tls12_gcm; case_tls12_cbc; }
case_small() {
  https_up
  compare "https TLS 1.3 TLS_AES_128_GCM_SHA256, $small_count x $small_size B" small.bin "$small_count" \
    "--cipher TLS_AES_128_GCM_SHA256" "--tlsv1.3 --tls13-ciphers TLS_AES_128_GCM_SHA256"
}
case_small1k() {
  https_up
  compare "https TLS 1.3 TLS_AES_128_GCM_SHA256, $small_count x 1024 B" tiny.bin "$small_count" \
    "--cipher TLS_AES_128_GCM_SHA256" "--tlsv1.3 --tls13-ciphers TLS_AES_128_GCM_SHA256"
}

head -c "$size" /dev/urandom >"$work/www/big.bin"
head -c "$small_size" /dev/urandom >"$work/www/small.bin"
head -c 1024 /dev/urandom >"$work/www/tiny.bin"
chmod 644 "$work/www/"*.bin

cases=${BENCH_CASES:-http https13 https12 defaults small small1k}
for c in $cases; do "case_$c"; done

echo
echo "Ratio: curl's median time / pallorin's (above 1: pallorin faster). nginx $(nginx -v 2>&1 | sed 's/.*\///')."
echo "| case | pallorin | curl | ratio | pallorin peak RSS | curl peak RSS |"
echo "|---|---|---|---|---|---|"
cat "$work/table"
