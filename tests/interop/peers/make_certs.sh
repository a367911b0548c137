#!/bin/sh
# Makes the test PKI once into DIR (idempotent, safe to run in parallel):
#   ca.pem/ca.der (root "PallorinTestRoot"), sub.pem (intermediate
#   "PallorinTestSub"), and leaves for "localhost" with their chain files
#   leaf-<kind>.key and chain-<kind>.pem (leaf then intermediate) for the
#   kinds rsa2048, rsa4096, p256, p384.
set -eu
DIR=$1
mkdir -p "$DIR"
exec 9>"$DIR/.lock"
flock 9
[ -f "$DIR/done" ] && exit 0
cd "$DIR"

cat > ext.cnf <<'CNF'
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[leaf]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost
CNF

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 \
    -subj "/CN=PallorinTestRoot" -extensions ca -config ext.cnf -sha256 2>/dev/null
openssl x509 -in ca.pem -outform DER -out ca.der

openssl req -newkey rsa:2048 -nodes -keyout sub.key -out sub.csr -subj "/CN=PallorinTestSub" 2>/dev/null
openssl x509 -req -in sub.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out sub.pem -days 3650 \
    -extfile ext.cnf -extensions ca -sha256 2>/dev/null

leaf() {
    kind=$1; shift
    openssl genpkey "$@" -out "leaf-$kind.key" 2>/dev/null
    openssl req -new -key "leaf-$kind.key" -out "leaf-$kind.csr" -subj "/CN=localhost" 2>/dev/null
    openssl x509 -req -in "leaf-$kind.csr" -CA sub.pem -CAkey sub.key -CAcreateserial \
        -out "leaf-$kind.pem" -days 3650 -extfile ext.cnf -extensions leaf -sha256 2>/dev/null
    cat "leaf-$kind.pem" sub.pem > "chain-$kind.pem"
}
leaf rsa2048 -algorithm RSA -pkeyopt rsa_keygen_bits:2048
leaf rsa4096 -algorithm RSA -pkeyopt rsa_keygen_bits:4096
leaf p256 -algorithm EC -pkeyopt ec_paramgen_curve:P-256
leaf p384 -algorithm EC -pkeyopt ec_paramgen_curve:P-384
# scapy reads traditional RSA key files
openssl rsa -in leaf-rsa2048.key -out leaf-rsa2048.rsa.key -traditional 2>/dev/null
head -c 300000 /dev/urandom > payload.bin
touch done
