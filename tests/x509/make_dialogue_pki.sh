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
. "$(dirname "$0")/../common/pki.sh"
pki_begin "$DIR" done.3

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

for k in root sub leaf; do pki_key $k rsa 2048; done
pki_key e3 rsa 2048 3
pki_key ecroot ec P-384
pki_key ecleaf ec P-256
pki_csr root "/CN=Dialogue Root"
pki_csr sub "/CN=Dialogue Sub"
pki_csr leaf "/CN=localhost"
pki_csr e3 "/CN=Exponent Three Root"
pki_csr ecroot "/CN=Curve Root"
pki_csr ecleaf "/CN=localhost"

# sign OUT CSR ISSUER-KEY ISSUER-CERT|self EXTENSIONS START END
sign() { pki_sign "$1" "$2" "$3" "$4" sha256 ext.cnf "$5" "$6" "$7"; }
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

pki_forge_e3 forgedbase.der forged.der e3.key
pki_der_to_pem forged.der forged.pem
echo "dialogue payload" > payload.txt
touch done.3
