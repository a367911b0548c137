#!/usr/bin/env bash
# Installs what is missing, builds pallorin, serves a sample file from local
# servers on 127.0.0.1 (plain HTTP, then HTTPS with a chain checked against a
# private certificate store), downloads it with build/pallorin, checks that
# each copy is identical, and stops the servers.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target pallorin

work=$(mktemp -d)
pid=""
tpid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  [ -n "$tpid" ] && kill "$tpid" 2>/dev/null && wait "$tpid" 2>/dev/null || true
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

# HTTPS: a demo CA whose root is installed in a private store, a P-256 leaf
# for localhost, openssl s_server serving the same file. No --sloppy: the
# chain is verified and the server's signature checked.
export PALLORIN_HOME="$work/home"
mkdir -p "$PALLORIN_HOME/certs" "$work/pki"
( cd "$work/pki"
  printf '[ca]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\n[leaf]\nsubjectAltName=DNS:localhost\n' > ext.cnf
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Pallorin Demo CA" -extensions ca -config ext.cnf 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout leaf.key -out leaf.csr -subj /CN=localhost 2>/dev/null
  openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out leaf.pem -days 2 -extfile ext.cnf -extensions leaf 2>/dev/null
  openssl x509 -in ca.pem -outform DER -out "$PALLORIN_HOME/certs/Pallorin_Demo_CA.cer" )
tport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
(cd "$work/served" && exec openssl s_server -accept "$tport" -cert "$work/pki/leaf.pem" -key "$work/pki/leaf.key" -WWW -quiet) >"$work/tls.log" 2>&1 &
tpid=$!
for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/$tport) 2>/dev/null && break; sleep 0.1; done
url="https://localhost:$tport/sample.bin"
rm -f "$work/download/sample.bin"
echo "== build/pallorin -p $url"
(cd "$work/download" && "$root/build/pallorin" -p "$url" </dev/null)
if cmp -s "$work/served/sample.bin" "$work/download/sample.bin"; then
  echo "== sample.bin arrived intact over HTTPS with a verified chain"
else
  echo "== the HTTPS copy differs from what the server sent" >&2
  exit 1
fi
