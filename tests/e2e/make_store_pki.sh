#!/bin/sh
# Makes into DIR the certificates of the store command, resume and proxy
# tests, with P-256 keys unless said otherwise. Files:
#   ca1.pem, ca1.der   "Clash CA, Import Test" (CA)
#   ca2.pem, ca2.der   the same subject with another key (CA)
#   leaf.pem           "import.leaf", not a CA
#   old.pem            "Old CA" (CA), ended in 2001
#   mixed.pem          some text, then ca1, leaf and old
#   clash.pem          ca1 then ca2
#   server.pem, .key   "localhost" (DNS name localhost, RSA 2048) under ca1
set -eu
DIR=$1
mkdir -p "$DIR"
cd "$DIR"
cat > req.cnf <<'CNF'
[req]
distinguished_name = dn
[dn]
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
[leaf]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
[server]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost
CNF
# make OUT SUBJECT EXTENSIONS [command prefix]
make() {
    out=$1 subject=$2 ext=$3
    shift 3
    "$@" openssl req -x509 -config req.cnf -extensions "$ext" -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
        -keyout "$out.key" -subj "$subject" -days 365 -out "$out.pem" 2>/dev/null
    openssl x509 -in "$out.pem" -outform DER -out "$out.der"
}
make ca1 "/CN=Clash CA/O=Import Test" ca
make ca2 "/CN=Clash CA/O=Import Test" ca
make leaf "/CN=import.leaf" leaf
make old "/CN=Old CA" ca faketime "2000-01-01 00:00:00"
{ echo "Certificates for the import test"; cat ca1.pem; echo; cat leaf.pem old.pem; } > mixed.pem
cat ca1.pem ca2.pem > clash.pem
openssl req -new -config req.cnf -newkey rsa:2048 -nodes -keyout server.key \
    -subj "/CN=localhost" -out server.csr 2>/dev/null
openssl x509 -req -in server.csr -CA ca1.pem -CAkey ca1.key -CAcreateserial -days 365 -extfile req.cnf \
    -extensions server -out server.pem 2>/dev/null
