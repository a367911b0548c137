#!/bin/sh
# Adds RSASSA-PSS certificates to a test PKI made by make_certs.sh in DIR
# (idempotent, safe to run in parallel):
#   leaf-pss.*       an id-RSASSA-PSS key for "localhost", signed by the
#                    intermediate with RSASSA-PSS; chain-pss.pem
#   subpss.pem       intermediate "PallorinTestSubPss" (RSA key) signed by the
#                    root with RSASSA-PSS (SHA-384, salt 48)
#   leaf-psssigned.* an RSA key for "localhost" signed by subpss with
#                    RSASSA-PSS (SHA-256, salt 32); chain-psssigned.pem
set -eu
DIR=$1
exec 9>"$DIR/.lock-pss"
flock 9
[ -f "$DIR/done-pss" ] && exit 0
cd "$DIR"
PSS256="-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -sha256"
PSS384="-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:48 -sha384"

openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048 -out leaf-pss.key 2>/dev/null
openssl req -new -key leaf-pss.key -out leaf-pss.csr -subj "/CN=localhost" 2>/dev/null
openssl x509 -req -in leaf-pss.csr -CA sub.pem -CAkey sub.key -CAcreateserial -out leaf-pss.pem -days 3650 \
    -extfile ext.cnf -extensions leaf $PSS256 2>/dev/null
cat leaf-pss.pem sub.pem > chain-pss.pem

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out subpss.key 2>/dev/null
openssl req -new -key subpss.key -out subpss.csr -subj "/CN=PallorinTestSubPss" 2>/dev/null
openssl x509 -req -in subpss.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out subpss.pem -days 3650 \
    -extfile ext.cnf -extensions ca $PSS384 2>/dev/null
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out leaf-psssigned.key 2>/dev/null
openssl req -new -key leaf-psssigned.key -out leaf-psssigned.csr -subj "/CN=localhost" 2>/dev/null
openssl x509 -req -in leaf-psssigned.csr -CA subpss.pem -CAkey subpss.key -CAcreateserial -out leaf-psssigned.pem \
    -days 3650 -extfile ext.cnf -extensions leaf $PSS256 2>/dev/null
cat leaf-psssigned.pem subpss.pem > chain-psssigned.pem
touch done-pss
