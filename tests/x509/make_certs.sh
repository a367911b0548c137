#!/bin/sh
# Regenerates the certificate fixtures in tests/data/certs/ with the openssl
# CLI (and python3 for the one forged signature). The DER files are checked
# in, so the unit tests never need this script or the CLI.
#   <kind>-<hash>-{root,int,leaf}.der  chains root -> intermediate -> leaf
#   names-leaf.der      C=US, O=Example Org, CN=host.example; SAN a.example, b.example
#   times-*.der         UTCTime 1950/2049, GeneralizedTime 2060
#   leafsigned.der      signed by the rsa2048-sha256 leaf (not a CA)
#   nocertsign-*.der    an intermediate whose keyUsage lacks keyCertSign, and its leaf
#   e3-*.der            an e = 3 root, a leaf it signed, and a forgery with bytes after the DigestInfo
#   host-*.der          leaves for the host-name rules, under rsa2048-sha256-int
#   selfsigned.der, expired.der, v1root.der, v1leaf.der
set -eu
OUT=$(cd "$(dirname "$0")/../data/certs" && pwd)
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
cd "$W"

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

cat > ca.cnf <<'CNF'
[ca]
default_ca = any
[any]
database = index.txt
new_certs_dir = .
serial = serial
policy = anything
unique_subject = no
email_in_dn = no
[anything]
commonName = optional
organizationName = optional
countryName = optional
CNF
: > index.txt
echo 1000 > serial

key() { # name algorithm-options...
    n=$1; shift
    [ -f "$n.key" ] || openssl genpkey "$@" -out "$n.key" 2>/dev/null
}
csr() { # name subject
    openssl req -new -key "$1.key" -subj "$2" -out "$1.csr" 2>/dev/null
}
# sign OUT CSR ISSUER-KEY ISSUER-CERT|self HASH EXTENSIONS START END
sign() {
    if [ "$4" = self ]; then sel=-selfsign; cert=""; else sel=""; cert="-cert $4.pem"; fi
    openssl ca -batch -config ca.cnf $sel $cert -keyfile "$3.key" -in "$2.csr" -out "$1.pem" -notext \
        -md "$5" -extfile ext.cnf -extensions "$6" -startdate "$7" -enddate "$8" 2>/dev/null
    openssl x509 -in "$1.pem" -outform DER -out "$OUT/$1.der"
}
START=250101000000Z
END=20451231235959Z

chain() { # kind hash keyopts...
    k=$1; h=$2; shift 2
    key "$k-root" "$@"; key "$k-int" "$@"; key "$k-leaf" "$@"
    csr "$k-root" "/CN=$k Root"; csr "$k-int" "/CN=$k Intermediate"; csr "$k-leaf" "/CN=leaf.example"
    sign "$k-$h-root" "$k-root" "$k-root" self "$h" ca $START $END
    sign "$k-$h-int" "$k-int" "$k-root" "$k-$h-root" "$h" ca $START $END
    sign "$k-$h-leaf" "$k-leaf" "$k-int" "$k-$h-int" "$h" leaf $START $END
    cp "$k-$h-root.pem" "$k-$h-root.crt"
}
for h in sha1 sha256 sha384 sha512; do
    chain rsa2048 $h -algorithm RSA -pkeyopt rsa_keygen_bits:2048
    chain rsa4096 $h -algorithm RSA -pkeyopt rsa_keygen_bits:4096
done
chain p256 sha256 -algorithm EC -pkeyopt ec_paramgen_curve:P-256
chain p384 sha384 -algorithm EC -pkeyopt ec_paramgen_curve:P-384

# Under the rsa2048-sha256 intermediate.
I="rsa2048-int rsa2048-sha256-int"
key other -algorithm RSA -pkeyopt rsa_keygen_bits:2048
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
key nocs -algorithm RSA -pkeyopt rsa_keygen_bits:2048
csr nocs "/CN=No CertSign Intermediate"
sign nocertsign-int nocs rsa2048-root rsa2048-sha256-root sha256 nocertsign $START $END
sign nocertsign-leaf other nocs nocertsign-int sha256 leaf $START $END

# e = 3: a root, a leaf it really signed, and the low-exponent forgery.
key e3 -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_keygen_pubexp:3
csr e3 "/CN=Exponent Three Root"
sign e3-root e3 e3 self sha256 ca $START $END
csr other "/CN=e3.example"
sign e3-leaf other e3 e3-root sha256 leaf $START $END
csr other "/CN=forged.example"
sign e3-forged-base other e3 e3-root sha256 leaf $START $END
MOD=$(openssl rsa -in e3.key -noout -modulus | cut -d= -f2)
python3 - "$OUT/e3-forged-base.der" "$OUT/e3-forged.der" "$MOD" <<'PY'
import hashlib, sys
der = open(sys.argv[1], 'rb').read()
n = int(sys.argv[3], 16)
k = (n.bit_length() + 7) // 8
def element(b, p):  # (header length, content length) at p
    l = b[p + 1]
    if l < 0x80: return 2, l
    m = l - 0x80
    return 2 + m, int.from_bytes(b[p + 2:p + 2 + m], 'big')
h, _ = element(der, 0)
th, tl = element(der, h)
tbs = der[h:h + th + tl]
digest_info = bytes.fromhex('3031300d060960864801650304020105000420') + hashlib.sha256(tbs).digest()
prefix = b'\x00\x01' + b'\xff' * 8 + b'\x00' + digest_info
g = 8 * (k - len(prefix))  # bits of garbage after the DigestInfo
lo = int.from_bytes(prefix, 'big') << g
# integer cube root, rounded up
x = 1 << ((lo.bit_length() + 2) // 3 + 1)
while True:
    y = (2 * x + lo // (x * x)) // 3
    if y >= x: break
    x = y
while x ** 3 < lo: x += 1
assert (x ** 3) >> g == lo >> g
sig = x.to_bytes(k, 'big')
ah, al = element(der, h + th + tl)
alg = der[h + th + tl:h + th + tl + ah + al]
bits = b'\x03\x82' + (k + 1).to_bytes(2, 'big') + b'\x00' + sig
body = tbs + alg + bits
out = b'\x30\x82' + len(body).to_bytes(2, 'big') + body
open(sys.argv[2], 'wb').write(out)
PY
rm "$OUT/e3-forged-base.der"

# Self-signed leaves for the dialogue.
csr other "/CN=selfsigned.example"
sign selfsigned other other self sha256 selfsigned $START $END
csr other "/CN=expired.example"
sign expired other other self sha256 selfsigned 000101000000Z 010101000000Z

# Version 1: a root and a leaf without extensions.
key v1 -algorithm RSA -pkeyopt rsa_keygen_bits:2048
csr v1 "/CN=Version One Root"
openssl x509 -req -in v1.csr -key v1.key -days 7300 -sha256 -out v1root.pem 2>/dev/null
openssl x509 -in v1root.pem -outform DER -out "$OUT/v1root.der"
csr other "/CN=v1leaf.example"
openssl x509 -req -in other.csr -CA v1root.pem -CAkey v1.key -set_serial 7 -days 7300 -sha256 -out v1leaf.pem 2>/dev/null
openssl x509 -in v1leaf.pem -outform DER -out "$OUT/v1leaf.der"
