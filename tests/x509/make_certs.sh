#!/bin/sh
# Regenerates the certificate fixtures in tests/data/certs/ (or in the
# directory given) with the openssl CLI (and python3 for the one forged
# signature). The DER files are checked in, so the unit tests never need this
# script or the CLI.
#   <kind>-<hash>-{root,int,leaf}.der  chains root -> intermediate -> leaf
#   names-leaf.der      C=US, O=Example Org, CN=host.example; SAN a.example, b.example
#   times-*.der         UTCTime 1950/2049, GeneralizedTime 2060
#   leafsigned.der      signed by the rsa2048-sha256 leaf (not a CA)
#   nocertsign-*.der    an intermediate whose keyUsage lacks keyCertSign, and its leaf
#   e3-*.der            an e = 3 root, a leaf it signed, and a forgery with bytes after the DigestInfo
#   host-*.der          leaves for the host-name rules, under rsa2048-sha256-int
#   selfsigned.der, expired.der, v1root.der, v1leaf.der
set -eu
. "$(cd "$(dirname "$0")/../common" && pwd)/pki.sh"
OUT=${1:-$(cd "$(dirname "$0")/../data/certs" && pwd)}
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
cd "$W"
pki_init

cat > ext.cnf <<'CNF'
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[nocertsign]
basicConstraints = critical, CA:TRUE
keyUsage = critical, digitalSignature
[leaf]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
subjectAltName = DNS:leaf.example
[names]
basicConstraints = CA:FALSE
subjectAltName = DNS:a.example, DNS:b.example
[wild]
basicConstraints = CA:FALSE
subjectAltName = DNS:*.example.org
[exact]
basicConstraints = CA:FALSE
subjectAltName = DNS:mail.example.org, DNS:example.org
[cnonly]
basicConstraints = CA:FALSE
[selfsigned]
basicConstraints = critical, CA:TRUE
subjectAltName = DNS:selfsigned.example
CNF

key() { pki_key "$@"; }
csr() { pki_csr "$@"; }
# sign OUT CSR ISSUER-KEY ISSUER-CERT|self HASH EXTENSIONS START END
sign() {
    pki_sign "$1" "$2" "$3" "$4" "$5" ext.cnf "$6" "$7" "$8"
    cp "$1.der" "$OUT/$1.der"
}
START=250101000000Z
END=20451231235959Z

chain() { # name hash key-kind key-argument
    k=$1; h=$2; shift 2
    key "$k-root" "$@"; key "$k-int" "$@"; key "$k-leaf" "$@"
    csr "$k-root" "/CN=$k Root"; csr "$k-int" "/CN=$k Intermediate"; csr "$k-leaf" "/CN=leaf.example"
    sign "$k-$h-root" "$k-root" "$k-root" self "$h" ca $START $END
    sign "$k-$h-int" "$k-int" "$k-root" "$k-$h-root" "$h" ca $START $END
    sign "$k-$h-leaf" "$k-leaf" "$k-int" "$k-$h-int" "$h" leaf $START $END
    cp "$k-$h-root.pem" "$k-$h-root.crt"
}
for h in sha1 sha256 sha384 sha512; do
    chain rsa2048 $h rsa 2048
    chain rsa4096 $h rsa 4096
done
chain p256 sha256 ec P-256
chain p384 sha384 ec P-384

# Under the rsa2048-sha256 intermediate.
I="rsa2048-int rsa2048-sha256-int"
key other rsa 2048
csr other "/C=US/O=Example Org/CN=host.example"
sign names-leaf other $I sha256 names $START $END
csr other "/CN=times.example"
sign times-1950-2049 other $I sha256 cnonly 500101000000Z 491231235959Z
sign times-2060 other $I sha256 cnonly $START 20600101000000Z
csr other "/CN=wild.example.org"
sign host-wild other $I sha256 wild $START $END
csr other "/CN=exact.example.org"
sign host-exact other $I sha256 exact $START $END
csr other "/CN=cn.example"
sign host-cnonly other $I sha256 cnonly $START $END
csr other "/CN=cn.example/O=Example Org"
sign host-cnorg other $I sha256 cnonly $START $END

# A valid leaf used as an issuer.
csr other "/CN=victim.example"
sign leafsigned other rsa2048-leaf rsa2048-sha256-leaf sha256 leaf $START $END

# An intermediate that may not sign certificates, and a leaf under it.
key nocs rsa 2048
csr nocs "/CN=No CertSign Intermediate"
sign nocertsign-int nocs rsa2048-root rsa2048-sha256-root sha256 nocertsign $START $END
sign nocertsign-leaf other nocs nocertsign-int sha256 leaf $START $END

# e = 3: a root, a leaf it really signed, and the low-exponent forgery.
key e3 rsa 2048 3
csr e3 "/CN=Exponent Three Root"
sign e3-root e3 e3 self sha256 ca $START $END
csr other "/CN=e3.example"
sign e3-leaf other e3 e3-root sha256 leaf $START $END
csr other "/CN=forged.example"
sign e3-forged-base other e3 e3-root sha256 leaf $START $END
pki_forge_e3 "$OUT/e3-forged-base.der" "$OUT/e3-forged.der" e3.key
rm "$OUT/e3-forged-base.der"

# Self-signed leaves for the dialogue.
csr other "/CN=selfsigned.example"
sign selfsigned other other self sha256 selfsigned $START $END
csr other "/CN=expired.example"
sign expired other other self sha256 selfsigned 000101000000Z 010101000000Z

# Version 1: a root and a leaf without extensions.
key v1 rsa 2048
csr v1 "/CN=Version One Root"
openssl x509 -req -in v1.csr -key v1.key -days 7300 -sha256 -out v1root.pem 2>/dev/null
openssl x509 -in v1root.pem -outform DER -out "$OUT/v1root.der"
csr other "/CN=v1leaf.example"
openssl x509 -req -in other.csr -CA v1root.pem -CAkey v1.key -set_serial 7 -days 7300 -sha256 -out v1leaf.pem 2>/dev/null
openssl x509 -in v1leaf.pem -outform DER -out "$OUT/v1leaf.der"
