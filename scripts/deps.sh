#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when missing.
set -euo pipefail
want=(cmake g++ make libgtest-dev nlohmann-json3-dev libbenchmark-dev libssl-dev openssl
      gnutls-bin nginx python3 python3-scapy faketime tmux clang libclang-rt-14-dev curl time tinyproxy-bin mandoc valgrind golang-go)
want+=(ca-certificates)  # the system CA bundle that the import test reads
want+=(nodejs)  # Node's http module: a real server sending 103 Early Hints
want+=(lighttpd lighttpd-mod-mbedtls lighttpd-mod-wolfssl lighttpd-mod-nss)  # more TLS stacks behind one server
missing=()
for p in "${want[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || true
$SUDO apt-get install -y -qq "${missing[@]}"
