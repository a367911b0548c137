#!/bin/sh
# ECDSA signatures made with the OpenSSL command line (fresh keys, random k).
set -e
. "$(cd "$(dirname "$0")/../common" && pwd)/pki.sh"
for curve in prime256v1 secp384r1; do
  rm -f $curve.key
  pki_key $curve ec $curve
  pub=$(pki_ec_raw_public $curve.key $([ $curve = prime256v1 ] && echo 65 || echo 97))
  for h in sha256 sha384; do
    for msg in "" "abc" "pallorin test message"; do
      printf '%s' "$msg" | openssl dgst -$h -binary > d.bin
      openssl pkeyutl -sign -inkey $curve.key -in d.bin -out s.bin
      echo "# $curve $h \"$msg\""
      echo "Curve = $curve"
      echo "Key = $pub"
      echo "Hash = $(xxd -p d.bin | tr -d '\n')"
      echo "Sig = $(xxd -p s.bin | tr -d '\n')"
      echo
    done
  done
done
