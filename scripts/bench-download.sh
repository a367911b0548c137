#!/usr/bin/env bash
# Download benchmark: a local nginx on 127.0.0.1 serves a large file, and
# build/pallorin and curl fetch it in alternating runs. Prints each run, then
# the throughput ratio pallorin/curl (medians) and both peak RSS figures.
# Usage: scripts/bench-download.sh [runs per tool, default 3] [size, default 1G]
# BENCH_CASES picks the cases (default "http https13 https12"); each case is one
# function case_NAME.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${1:-3}
size=${2:-1G}
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target pallorin >/dev/null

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
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work" "$outdir"
}
trap cleanup EXIT
mkdir -p "$outdir"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# start_nginx PORT EXTRA_SERVER_LINES: nginx with a private prefix serving $work/www.
start_nginx() {
  mkdir -p "$work/www" "$work/nginx/logs"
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
    listen 127.0.0.1:$1;
    root $work/www;
    $2
  }
}
CONF
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" &
  nginx_pid=$!
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$1/" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nginx did not start" >&2; cat "$work/nginx/logs/error.log" >&2; exit 1
}

stop_nginx() {
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
}

# run_one TOOL URL [TOOL OPTIONS...]: prints "seconds peak-RSS-KiB" of one download into $work/out.
run_one() {
  local tool=$1 url=$2 out="$outdir/file"
  shift 2
  rm -f "$out"
  case $tool in
    pallorin) /usr/bin/time -f "%e %M" -o "$work/time" "$root/build/pallorin" -q -O -o "$out" "$@" "$url" ;;
    curl) /usr/bin/time -f "%e %M" -o "$work/time" curl -s -o "$out" "$@" "$url" ;;
  esac
  local got; got=$(stat -c %s "$out")
  [ "$got" = "$bytes" ] || { echo "$tool fetched $got of $bytes bytes" >&2; exit 1; }
  rm -f "$out"
  cat "$work/time"
}

# compare NAME URL "PALLORIN OPTIONS" "CURL OPTIONS": alternating runs, then
# the medians and the ratio.
compare() {
  local name=$1 url=$2 popts=$3 copts=$4 p=() c=() pr=() cr=()
  for i in $(seq "$runs"); do
    # shellcheck disable=SC2086
    read -r t m < <(run_one pallorin "$url" $popts); p+=("$t"); pr+=("$m")
    # shellcheck disable=SC2086
    read -r t m < <(run_one curl "$url" $copts); c+=("$t"); cr+=("$m")
    echo "  run $i: pallorin ${p[-1]} s ${pr[-1]} KiB   curl ${c[-1]} s ${cr[-1]} KiB"
  done
  python3 - "$name" "$bytes" "${p[*]}" "${c[*]}" "${pr[*]}" "${cr[*]}" "$work/table" <<'PY'
import statistics, sys
name, size = sys.argv[1], int(sys.argv[2])
p, c, pr, cr = ([float(x) for x in a.split()] for a in sys.argv[3:7])
tp, tc = size / max(statistics.median(p), 1e-3) / 1e6, size / max(statistics.median(c), 1e-3) / 1e6
row = (f"| {name} | {tp:.0f} MB/s | {tc:.0f} MB/s | {tp / tc:.2f} | {max(pr):.0f} KiB | {max(cr):.0f} KiB |")
print(row)
open(sys.argv[7], "a").write(row + "\n")
PY
}

case_http() {
  local port; port=$(free_port)
  start_nginx "$port" ""
  echo "== http: $size over plain HTTP from nginx, $runs runs each"
  compare "http $size" "http://127.0.0.1:$port/big.bin" "" ""
  stop_nginx
}

# https_case NAME "PALLORIN OPTIONS" "CURL OPTIONS": the same file over TLS,
# one suite on both sides (certificate checks off on both: the key is made here).
https_case() {
  local port; port=$(free_port)
  [ -f "$work/key.pem" ] || openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" \
    -out "$work/cert.pem" -days 2 -subj /CN=localhost 2>/dev/null
  start_nginx "$port" "listen 127.0.0.1:$(free_port) ssl; ssl_certificate $work/cert.pem; ssl_certificate_key $work/key.pem; ssl_protocols TLSv1.2 TLSv1.3;"
  local tlsport; tlsport=$(sed -n 's/.*listen 127.0.0.1:\([0-9]*\) ssl.*/\1/p' "$work/nginx/nginx.conf")
  echo "== $1: $size over HTTPS from nginx, $runs runs each"
  compare "$1 $size" "https://127.0.0.1:$tlsport/big.bin" "--sloppy $2" "-k $3"
  stop_nginx
}

case_https13() {
  https_case "https TLS 1.3 AES-128-GCM" "--cipher TLS_AES_128_GCM_SHA256" "--tlsv1.3 --tls13-ciphers TLS_AES_128_GCM_SHA256"
}

case_https12() {
  https_case "https TLS 1.2 ECDHE-RSA-AES128-GCM" "--max 3 --cipher TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256" \
    "--tls-max 1.2 --ciphers ECDHE-RSA-AES128-GCM-SHA256"
}

mkdir -p "$work/www"
head -c "$size" /dev/urandom >"$work/www/big.bin"
chmod 644 "$work/www/big.bin"
bytes=$(stat -c %s "$work/www/big.bin")

cases=${BENCH_CASES:-http https13 https12}
for c in $cases; do "case_$c"; done

echo
echo "| case | pallorin | curl | ratio | pallorin peak RSS | curl peak RSS |"
echo "|---|---|---|---|---|---|"
cat "$work/table"
