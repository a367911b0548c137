#!/bin/sh
# ECDSA signatures made with the OpenSSL command line (fresh keys, random k).
set -e
for curve in prime256v1 secp384r1; do
  openssl ecparam -name $curve -genkey -noout -out $curve.pem 2>/dev/null
  pub=$(openssl ec -in $curve.pem -pubout -outform DER 2>/dev/null | tail -c $([ $curve = prime256v1 ] && echo 65 || echo 97) | xxd -p | tr -d '\n')
  for h in sha256 sha384; do
    for msg in "" "abc" "pallorin test message"; do
      printf '%s' "$msg" | openssl dgst -$h -binary > d.bin
      openssl pkeyutl -sign -inkey $curve.pem -in d.bin -out s.bin
      echo "# $curve $h \"$msg\""
      echo "Curve = $curve"
      echo "Key = $pub"
      echo "Hash = $(xxd -p d.bin | tr -d '\n')"
      echo "Sig = $(xxd -p s.bin | tr -d '\n')"
      echo
    done
  done
done
