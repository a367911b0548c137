#!/usr/bin/env bash
# Installs what is missing, builds pallorin, serves a sample file from a local
# web server on 127.0.0.1, downloads it with build/pallorin, checks that the
# copy is identical, and stops the server.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target pallorin

work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/served" "$work/download"
head -c 20000000 /dev/urandom >"$work/served/sample.bin"

# Python's http.server on a free port, which it reports on its first line.
python3 -u -c '
import functools, http.server, sys
h = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), h)
print(s.server_address[1])
s.serve_forever()
' "$work/served" >"$work/port" 2>"$work/server.log" &
pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -1 "$work/port")
url="http://127.0.0.1:$port/sample.bin"

echo "== build/pallorin -p $url"
(cd "$work/download" && "$root/build/pallorin" -p "$url")
if cmp -s "$work/served/sample.bin" "$work/download/sample.bin"; then
  echo "== sample.bin arrived intact ($(stat -c %s "$work/download/sample.bin") bytes, sha256 $(sha256sum <"$work/download/sample.bin" | cut -c1-16)...)"
else
  echo "== sample.bin differs from what the server sent" >&2
  exit 1
fi
