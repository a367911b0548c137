#!/bin/sh
# Makes, once into DIR, the certificate chains of the chain-check table
# (tests/e2e/verify_command_test.cpp) with the openssl CLI: every file as
# NAME.der and NAME.pem. EC P-256 keys unless a case needs another kind.
#   root, int, leaf                the good chain: Chain Root -> Chain Int -> leaf.test
#   v1int, leaf-v1                 a version 1 intermediate and a leaf under it
#   int-pl0, sub-pl0, leaf-pl0-ok, leaf-pl0-bad   pathLenConstraint 0 kept and broken
#   rootpl0, int-rootpl0, leaf-rootpl0            a root with pathlen 0 over an intermediate
#   int-nc-perm, int-nc-excl, int-nc-ip, leaf-nc-*  name constraints
#   int-certsign-noca, int-eku-client, int-unknown-crit, int-expired, int-rsa512, int-rsa1024
#   leaf-*                         leaves under int for the extension and host rules
#   xint-bad, xint-good, otherroot, leaf-x        one intermediate name and key, two issuers
#   pssroot, leaf-pss              RSASSA-PSS signatures and an id-RSASSA-PSS leaf key
set -eu
DIR=$1
. "$(dirname "$0")/../common/pki.sh"
pki_begin "$DIR" done.11

cat > ext.cnf <<'CNF'
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
[ca_pl0]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
[ca_nc_perm]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
nameConstraints = critical, permitted;DNS:good.test
[ca_nc_excl]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
nameConstraints = critical, excluded;DNS:bad.good.test
[ca_nc_ip]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
nameConstraints = critical, permitted;IP:127.0.0.0/255.0.0.0
[ca_certsign_noca]
basicConstraints = critical, CA:FALSE
keyUsage = critical, keyCertSign
[ca_eku_client]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign
extendedKeyUsage = clientAuth
[ca_unknown_crit]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign
1.3.6.1.4.1.55555.1 = critical, DER:05:00
[leaf]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:leaf.test
[leaf_noeku]
subjectAltName = DNS:leaf.test
[leaf_eku_client]
extendedKeyUsage = clientAuth
subjectAltName = DNS:leaf.test
[leaf_eku_any]
extendedKeyUsage = anyExtendedKeyUsage
subjectAltName = DNS:leaf.test
[leaf_unknown_crit]
subjectAltName = DNS:leaf.test
1.3.6.1.4.1.55555.1 = critical, DER:05:00
[leaf_unknown]
subjectAltName = DNS:leaf.test
1.3.6.1.4.1.55555.1 = DER:05:00
[leaf_nc]
subjectAltName = DNS:leaf.test
nameConstraints = critical, permitted;DNS:leaf.test
[leaf_kcs]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyCertSign
subjectAltName = DNS:leaf.test
[leaf_wild_com]
subjectAltName = DNS:*.com
[leaf_partial]
subjectAltName = DNS:ba*.x.test
[leaf_inner]
subjectAltName = DNS:a.*.x.test
[leaf_wild]
subjectAltName = DNS:*.x.test
[leaf_ip]
subjectAltName = IP:127.0.0.1, IP:::1
[leaf_ipdns]
subjectAltName = DNS:127.0.0.1
[leaf_upper]
subjectAltName = DNS:LEAF.Test
[leaf_cn]
basicConstraints = CA:FALSE
[leaf_san_email]
subjectAltName = email:someone@cn.test
[leaf_mixed]
subjectAltName = otherName:1.2.3.4;UTF8:other, IP:10.1.1.1, DNS:leaf.test
[leaf_hidden]
# otherName 1.2.3.4 holding the bytes of a dNSName evil.test, then DNS:leaf.test
2.5.29.17 = DER:30:21:A0:14:06:03:2A:03:04:A0:0D:04:0B:82:09:65:76:69:6C:2E:74:65:73:74:82:09:6C:65:61:66:2E:74:65:73:74
[leaf_good]
subjectAltName = DNS:a.good.test
[leaf_bad]
subjectAltName = DNS:a.bad.test
[leaf_excl]
subjectAltName = DNS:x.bad.good.test
[leaf_wild_good]
subjectAltName = DNS:*.good.test
[leaf_ip4]
subjectAltName = IP:127.0.0.1
[leaf_ip_out]
subjectAltName = IP:10.0.0.1
[ca_nc_dir]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign
nameConstraints = critical, permitted;dirName:good_org
[good_org]
O = Good Org
[ca_pol_req]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign
certificatePolicies = 1.2.3.4
policyConstraints = critical, requireExplicitPolicy:0
[ca_pol_inhany]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign
certificatePolicies = 2.5.29.32.0
policyConstraints = critical, requireExplicitPolicy:0
inhibitAnyPolicy = critical, 0
[ca_pol_map]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign
certificatePolicies = 1.2.3.4
policyMappings = critical, 1.2.3.4:1.2.3.9
policyConstraints = critical, requireExplicitPolicy:0
[leaf_pol_mapped]
subjectAltName = DNS:leaf.test
certificatePolicies = 1.2.3.9
[leaf_pol]
subjectAltName = DNS:leaf.test
certificatePolicies = 1.2.3.4
[leaf_pol_other]
subjectAltName = DNS:leaf.test
certificatePolicies = 1.2.3.5
[leaf_pol_any]
subjectAltName = DNS:leaf.test
certificatePolicies = 2.5.29.32.0
[leaf_ca]
basicConstraints = critical, CA:TRUE
subjectAltName = DNS:leaf.test
[leaf_bad_aia]
subjectAltName = DNS:leaf.test
1.3.6.1.5.5.7.1.1 = DER:30:00
[selfleaf]
basicConstraints = critical, CA:TRUE
subjectAltName = DNS:self.test
CNF

S=250101000000Z
E=20451231235959Z
ec() { pki_key "$1" ec P-256; pki_csr "$1" "$2"; }
# under ISSUER-NAME: OUT KEY SECTION [HASH] [START END]
under() { pki_sign "$2" "$3" "$1" "$1" "${5:-sha256}" ext.cnf "$4" "${6:-$S}" "${7:-$E}"; }

ec root "/CN=Chain Root"
pki_sign root root root self sha256 ext.cnf ca $S $E
ec int "/CN=Chain Int"
under root int int ca
ec leaf "/CN=leaf.test"
under int leaf leaf leaf

# Version 1: openssl x509 -req without extensions.
ec v1int "/CN=V1 Int"
openssl x509 -req -in v1int.csr -CA root.pem -CAkey root.key -set_serial 77 -days 3650 -sha256 -out v1int.pem 2>/dev/null
openssl x509 -in v1int.pem -outform DER -out v1int.der
under v1int leaf-v1 leaf leaf

# pathLenConstraint.
ec int-pl0 "/CN=PL0 Int"
under root int-pl0 int-pl0 ca_pl0
under int-pl0 leaf-pl0-ok leaf leaf
ec sub-pl0 "/CN=Sub Of PL0"
under int-pl0 sub-pl0 sub-pl0 ca
under sub-pl0 leaf-pl0-bad leaf leaf
ec rootpl0 "/CN=PL0 Root"
pki_sign rootpl0 rootpl0 rootpl0 self sha256 ext.cnf ca_pl0 $S $E
ec int-rootpl0 "/CN=Int Under PL0 Root"
under rootpl0 int-rootpl0 int-rootpl0 ca
under int-rootpl0 leaf-rootpl0 leaf leaf

# Name constraints.
ec int-nc-perm "/CN=Permitted Int"
under root int-nc-perm int-nc-perm ca_nc_perm
ec int-nc-excl "/CN=Excluded Int"
under root int-nc-excl int-nc-excl ca_nc_excl
ec int-nc-ip "/CN=Address Int"
under root int-nc-ip int-nc-ip ca_nc_ip
ec other "/CN=leaf.test"
under int-nc-perm leaf-nc-good other leaf_good
under int-nc-perm leaf-nc-bad other leaf_bad
under int-nc-perm leaf-nc-wild other leaf_wild_good
under int-nc-excl leaf-nc-excl other leaf_excl
under int-nc-excl leaf-nc-excl-wild other leaf_wild_good
under int-nc-excl leaf-nc-excl-ok other leaf_bad
under int-nc-ip leaf-nc-ip-in other leaf_ip4
under int-nc-ip leaf-nc-ip-out other leaf_ip_out

# Issuers that may not vouch.
ec int-certsign-noca "/CN=Not A CA"
under root int-certsign-noca int-certsign-noca ca_certsign_noca
under int-certsign-noca leaf-certsign-noca other leaf
ec int-eku-client "/CN=Client Int"
under root int-eku-client int-eku-client ca_eku_client
under int-eku-client leaf-eku-client-int other leaf
ec int-unknown-crit "/CN=Odd Int"
under root int-unknown-crit int-unknown-crit ca_unknown_crit
under int-unknown-crit leaf-unknown-crit-int other leaf
ec int-expired "/CN=Expired Int"
under root int-expired int-expired ca sha256 000101000000Z 010101000000Z
under int-expired leaf-expired-int other leaf
pki_key int-rsa512 rsa 512
pki_csr int-rsa512 "/CN=Short Int"
under root int-rsa512 int-rsa512 ca
under int-rsa512 leaf-rsa512-int other leaf
pki_key int-rsa1024 rsa 1024
pki_csr int-rsa1024 "/CN=Legacy Int"
under root int-rsa1024 int-rsa1024 ca
under int-rsa1024 leaf-rsa1024-int other leaf sha1

# Leaves under the good intermediate.
for s in noeku eku_client eku_any unknown_crit unknown nc kcs wild_com partial inner wild ip ipdns upper \
    san_email mixed hidden ca bad_aia; do
    under int "leaf-$(echo $s | tr _ -)" other "leaf_$s"
done
ec cn "/CN=cn.test"
under int leaf-cn cn leaf_cn
pki_csr cn "/CN=cn.test"
under int leaf-cn-san-email cn leaf_san_email
under int-rsa1024 leaf-md5 other leaf md5
under int leaf-sha1 other leaf sha1
pki_key rsa512 rsa 512
pki_csr rsa512 "/CN=leaf.test"
under int leaf-rsa512 rsa512 leaf
pki_key p384 ec P-384
pki_csr p384 "/CN=leaf.test"
under int leaf-p384 p384 leaf sha384
pki_key p192 ec P-192
pki_csr p192 "/CN=leaf.test"
under int leaf-p192 p192 leaf
pki_key dsa dsa 2048
pki_csr dsa "/CN=leaf.test"
under int leaf-dsa dsa leaf

# Serial numbers of 21 and 20 octets.
echo 0102030405060708090A0B0C0D0E0F1011121314 > serial
under int leaf-serial20 other leaf
echo 010203040506070809 0A0B0C0D0E0F101112131415 | tr -d ' ' > serial
under int leaf-serial21 other leaf
echo 2000 > serial

# The outer signature algorithm changed from ecdsa-with-SHA256 to -SHA384.
python3 - leaf.der leaf-sigalg.der <<'PY'
import sys
d = bytearray(open(sys.argv[1], 'rb').read())
def header(p):
    l = d[p + 1]
    return (2, l) if l < 0x80 else (2 + l - 0x80, int.from_bytes(d[p + 2:p + 2 + l - 0x80], 'big'))
h, _ = header(0)
th, tl = header(h)
outer = h + th + tl
alg = bytes.fromhex('06082a8648ce3d040302')
assert d[outer + 2:outer + 12] == alg
d[outer + 11] = 3
open(sys.argv[2], 'wb').write(bytes(d))
PY

# A second basicConstraints extension (CA:TRUE) after the leaf's own, signed again by int.
pki_add_extension leaf.der leaf-dup-bc.der int.key 300f0603551d130101ff040530030101ff
# The same with an extension of its own (1.3.6.1.4.1.55555.2, NULL): the control.
pki_add_extension leaf.der leaf-resigned.der int.key 300f06092b0601040183b2030204020500

# A self-issued intermediate (a new key under the same name) below pathlen 0.
pki_key pl0b ec P-256
pki_csr pl0b "/CN=PL0 Int"
pki_sign si-pl0 pl0b int-pl0 int-pl0 sha256 ext.cnf ca $S $E
pki_sign leaf-si-pl0 other pl0b si-pl0 sha256 ext.cnf leaf $S $E

# Name constraints on the root itself, and on directory names.
ec rootnc "/CN=Constrained Root"
pki_sign rootnc rootnc rootnc self sha256 ext.cnf ca_nc_perm $S $E
ec int-rootnc "/CN=Int Under Constrained Root"
under rootnc int-rootnc int-rootnc ca
under int-rootnc leaf-rootnc other leaf
ec int-nc-dir "/CN=Directory Int"
under root int-nc-dir int-nc-dir ca_nc_dir
pki_csr other "/O=Good Org/CN=leaf.test"
pki_sign leaf-dir-in other int-nc-dir int-nc-dir sha256 ext.cnf leaf $S $E -preserveDN
pki_csr other "/O=Other Org/CN=leaf.test"
pki_sign leaf-dir-out other int-nc-dir int-nc-dir sha256 ext.cnf leaf $S $E -preserveDN
pki_csr other "/CN=leaf.test"

# Certificate policies: an explicit policy required, anyPolicy inhibited.
ec int-pol-req "/CN=Policy Int"
under root int-pol-req int-pol-req ca_pol_req
under int-pol-req leaf-pol-none other leaf
under int-pol-req leaf-pol-ok other leaf_pol
under int-pol-req leaf-pol-other other leaf_pol_other
ec int-pol-inhany "/CN=No AnyPolicy Int"
under root int-pol-inhany int-pol-inhany ca_pol_inhany
under int-pol-inhany leaf-pol-inhany-any other leaf_pol_any
under int-pol-inhany leaf-pol-inhany-ok other leaf_pol

ec int-pol-map "/CN=Mapping Int"
under root int-pol-map int-pol-map ca_pol_map
under int-pol-map leaf-pol-mapped other leaf_pol_mapped
under int-pol-map leaf-pol-unmapped other leaf_pol

# A subject with an escape sequence in it.
pki_csr other "/CN=evil$(printf '\033')[31m.test"
under int leaf-escape other leaf_cn
pki_csr other "/CN=leaf.test"

# Nine intermediates: a path longer than the check follows.
prev=root
for i in 1 2 3 4 5 6 7 8 9; do
    ec deep$i "/CN=Deep $i"
    under $prev deep$i deep$i ca
    prev=deep$i
done
under deep9 leaf-deep other leaf

# Served by openssl s_server to a client asking for localhost or 127.0.0.1.
cat >> ext.cnf <<'CNF'
[served]
subjectAltName = DNS:localhost
[served_ip]
subjectAltName = IP:127.0.0.1
[served_wild]
subjectAltName = DNS:*.0.0.1
CNF
under int leaf-served other served
under int leaf-served-ip other served_ip
under int leaf-served-wild other served_wild
under v1int leaf-served-v1 other served
under int-nc-perm leaf-served-nc other served

# One intermediate name and key under two issuers: the first found leads nowhere.
ec otherroot "/CN=Other Root"
pki_sign otherroot otherroot otherroot self sha256 ext.cnf ca $S $E
ec xint "/CN=Cross Int"
under otherroot xint-bad xint ca
under root xint-good xint ca
under root xint-expired xint ca sha256 000101000000Z 010101000000Z
pki_sign leaf-x other xint xint-good sha256 ext.cnf leaf $S $E

# Self-signed leaves, kept only when installed.
ec self "/CN=self.test"
pki_sign selfleaf self self self sha256 ext.cnf selfleaf $S $E

# RSASSA-PSS: a root signing with PSS, a leaf whose key is id-RSASSA-PSS.
pki_key pssroot rsa 2048
pki_csr pssroot "/CN=PSS Root"
PSS="-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32"
pki_sign pssroot pssroot pssroot self sha256 ext.cnf ca $S $E $PSS
pki_key pssleaf rsa-pss 2048
pki_csr pssleaf "/CN=leaf.test"
pki_sign leaf-pss pssleaf pssroot pssroot sha256 ext.cnf leaf $S $E $PSS
pki_sign leaf-pss-sha384 other pssroot pssroot sha384 ext.cnf leaf $S $E -sigopt rsa_padding_mode:pss \
    -sigopt rsa_pss_saltlen:48

for f in *.der; do [ -f "${f%.der}.pem" ] || pki_der_to_pem "$f" "${f%.der}.pem"; done
touch done.11
