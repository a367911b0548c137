#!/bin/sh
# Makes, once into DIR, the certificates the dialogue end-to-end test serves
# with openssl s_server. Every certificate has fixed dates, so the printed
# certificate summaries are known in advance. Files (PEM unless .der):
#   root.der                 "Dialogue Root" (CA), for the store
#   sub.pem                  "Dialogue Sub" (CA) under the root
#   leaf.pem                 CN=localhost, SAN localhost, under the sub
#   until2060.pem            like leaf.pem, valid until 2060
#   exact.pem                SAN localhost, mylocalhost (stored in reverse)
#   wild.pem                 SAN *.0.0.1: one label of 127.0.0.1
#   wide.pem                 SAN *.0.1: would need two labels of 127.0.0.1
#   ipsan.pem                SAN IP 127.0.0.1 and IP ::1
#   ipdns.pem                SAN DNS 127.0.0.1: an address written as a name
#   leafsigned.pem           CN=localhost signed by leaf.pem's key (not a CA)
#   self.pem, self.der       self-signed CN=localhost
#   expired.pem, expired.der self-signed CN=localhost, ended 2001
#   e3root.der               "Exponent Three Root", e = 3 (CA)
#   e3leaf.pem               CN=localhost really signed by the e = 3 root
#   forged.pem               CN=localhost with a low-exponent forgery: bytes
#                            after the DigestInfo (Bleichenbacher 2006)
#   ecroot.der               "Curve Root", P-384 (CA)
#   ecleaf.pem, ecleaf.key   CN=localhost, P-256, ecdsa-with-SHA256 by the P-384 root
#   leaf.key                 the key of every other CN=localhost certificate
#   payload.txt              the file the server hands out
set -eu
DIR=$1
mkdir -p "$DIR"
exec 9>"$DIR/.lock"
flock 9
[ -f "$DIR/done.3" ] && exit 0
cd "$DIR"

cat > ext.cnf <<'CNF'
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
[leaf]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
subjectAltName = DNS:localhost
[exact]
basicConstraints = CA:FALSE
subjectAltName = DNS:localhost, DNS:mylocalhost
[wild]
basicConstraints = CA:FALSE
subjectAltName = DNS:*.0.0.1
[wide]
basicConstraints = CA:FALSE
subjectAltName = DNS:*.0.1
[ipsan]
basicConstraints = CA:FALSE
subjectAltName = IP:127.0.0.1, IP:::1
[ipdns]
basicConstraints = CA:FALSE
subjectAltName = DNS:127.0.0.1
[self]
basicConstraints = critical, CA:TRUE
subjectAltName = DNS:localhost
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
CNF
: > index.txt
echo 1000 > serial

key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 "$@" 2>/dev/null; }
key -out root.key
key -out sub.key
key -out leaf.key
key -pkeyopt rsa_keygen_pubexp:3 -out e3.key
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out ecroot.key 2>/dev/null
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ecleaf.key 2>/dev/null

csr() { openssl req -new -key "$1.key" -subj "$2" -out "$1.csr" 2>/dev/null; }
csr root "/CN=Dialogue Root"
csr sub "/CN=Dialogue Sub"
csr leaf "/CN=localhost"
csr e3 "/CN=Exponent Three Root"
csr ecroot "/CN=Curve Root"
csr ecleaf "/CN=localhost"

# sign OUT CSR ISSUER-KEY ISSUER-CERT|self EXTENSIONS START END
sign() {
    if [ "$4" = self ]; then issuer=-selfsign; else issuer="-cert $4.pem"; fi
    openssl ca -batch -config ca.cnf $issuer -keyfile "$3.key" -in "$2.csr" -out "$1.pem" -notext -md sha256 \
        -extfile ext.cnf -extensions "$5" -startdate "$6" -enddate "$7" 2>/dev/null
    openssl x509 -in "$1.pem" -outform DER -out "$1.der"
}
S=250101000000Z
E=20451231235959Z
sign root root root self ca $S $E
sign sub sub root root ca $S $E
sign leaf leaf sub sub leaf $S $E
sign until2060 leaf sub sub leaf $S 20600101000000Z
sign exact leaf sub sub exact $S $E
sign wild leaf sub sub wild $S $E
sign wide leaf sub sub wide $S $E
sign ipsan leaf sub sub ipsan $S $E
sign ipdns leaf sub sub ipdns $S $E
sign leafsigned leaf leaf leaf leaf $S $E
sign self leaf leaf self self $S $E
sign expired leaf leaf self self 000101000000Z 010101000000Z
sign e3root e3 e3 self ca $S $E
sign e3leaf leaf e3 e3root leaf $S $E
sign forgedbase leaf e3 e3root leaf $S $E
sign ecroot ecroot ecroot self ca $S $E
sign ecleaf ecleaf ecroot ecroot leaf $S $E

# The forgery: a cube root of 00 01 FF*8 00 DigestInfo(SHA-256 of the tbs)
# followed by free bytes, which a loose padding check accepts under e = 3.
MOD=$(openssl rsa -in e3.key -noout -modulus | cut -d= -f2)
python3 - forgedbase.der forged.der "$MOD" <<'PY'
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
prefix = b'\x00\x01' + b'\xff' * 8 + b'\x00' + bytes.fromhex('3031300d060960864801650304020105000420') \
    + hashlib.sha256(tbs).digest()
g = 8 * (k - len(prefix))
lo = int.from_bytes(prefix, 'big') << g
x = 1 << ((lo.bit_length() + 2) // 3 + 1)
while True:
    y = (2 * x + lo // (x * x)) // 3
    if y >= x: break
    x = y
while x ** 3 < lo: x += 1
assert (x ** 3) >> g == lo >> g
ah, al = element(der, h + th + tl)
alg = der[h + th + tl:h + th + tl + ah + al]
body = tbs + alg + b'\x03\x82' + (k + 1).to_bytes(2, 'big') + b'\x00' + x.to_bytes(k, 'big')
open(sys.argv[2], 'wb').write(b'\x30\x82' + len(body).to_bytes(2, 'big') + body)
PY
openssl x509 -inform DER -in forged.der -out forged.pem
echo "dialogue payload" > payload.txt
touch done.3
