# Shell functions the certificate-making test scripts share (source it).
# All work in the current directory with the openssl CLI:
#   pki_begin DIR STAMP            makes DIR and holds its lock for the script's run;
#                                  exits when DIR/STAMP says it is complete, else empties
#                                  DIR (what an older script left is not reused), enters
#                                  it and runs pki_init
#   pki_init                       an `openssl ca` set-up (ca.cnf, index.txt, serial)
#   pki_key NAME KIND [ARG]        NAME.key unless it exists; KIND rsa BITS [EXPONENT],
#                                  ec CURVE, rsa-pss BITS, dsa BITS
#   pki_csr NAME SUBJECT           NAME.csr for NAME.key
#   pki_sign OUT CSR ISSUER-KEY ISSUER-CERT|self HASH EXTFILE SECTION START END [openssl ca options]
#                                  OUT.pem and OUT.der; ISSUER-CERT names ISSUER-CERT.pem
#   pki_der_to_pem DER PEM
#   pki_ec_raw_public KEY LENGTH   the last LENGTH bytes of the public key, hex
#   pki_add_extension IN.der OUT.der KEY HEX   IN with one more extension (HEX: the
#                                  whole Extension element) signed again with KEY (SHA-256)
#   pki_forge_e3 BASE.der OUT.der KEY   BASE re-signed with a low-exponent forgery
#                                  against the e = 3 key KEY: a cube root of
#                                  00 01 FF*8 00 DigestInfo(SHA-256 of the tbs) followed
#                                  by free bytes, which a loose padding check accepts
#                                  (Bleichenbacher 2006)

pki_begin() {
    mkdir -p "$1"
    exec 9>"$1/.lock"
    flock 9
    [ -f "$1/$2" ] && exit 0
    find "$1" -mindepth 1 ! -name .lock -delete
    cd "$1"
    pki_init
}

pki_init() {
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
organizationalUnitName = optional
countryName = optional
CNF
    : > index.txt
    echo 1000 > serial
}

pki_key() {
    [ -f "$1.key" ] && return 0
    case $2 in
    rsa) openssl genpkey -algorithm RSA -pkeyopt "rsa_keygen_bits:$3" ${4:+-pkeyopt rsa_keygen_pubexp:$4} \
        -out "$1.key" 2>/dev/null ;;
    rsa-pss) openssl genpkey -algorithm RSA-PSS -pkeyopt "rsa_keygen_bits:$3" -out "$1.key" 2>/dev/null ;;
    ec) openssl genpkey -algorithm EC -pkeyopt "ec_paramgen_curve:$3" -out "$1.key" 2>/dev/null ;;
    dsa) openssl genpkey -genparam -algorithm DSA -pkeyopt "dsa_paramgen_bits:$3" -out "$1.params" 2>/dev/null &&
        openssl genpkey -paramfile "$1.params" -out "$1.key" 2>/dev/null ;;
    *) echo "pki_key: unknown kind $2" >&2; return 1 ;;
    esac
}

pki_csr() {
    openssl req -new -key "$1.key" -subj "$2" -out "$1.csr" 2>/dev/null
}

pki_sign() {
    out=$1 csr=$2 ikey=$3 icert=$4 hash=$5 extfile=$6 section=$7 start=$8 end=$9
    shift 9
    if [ "$icert" = self ]; then issuer=-selfsign; else issuer="-cert $icert.pem"; fi
    openssl ca -batch -config ca.cnf $issuer -keyfile "$ikey.key" -in "$csr.csr" -out "$out.pem" -notext \
        -md "$hash" -extfile "$extfile" -extensions "$section" -startdate "$start" -enddate "$end" "$@" 2>/dev/null ||
        { echo "pki_sign: $out failed" >&2; return 1; }
    openssl x509 -in "$out.pem" -outform DER -out "$out.der"
}

pki_der_to_pem() {
    openssl x509 -inform DER -in "$1" -out "$2"
}

pki_ec_raw_public() {
    openssl ec -in "$1" -pubout -outform DER 2>/dev/null | tail -c "$2" | xxd -p | tr -d '\n'
}

pki_forge_e3() {
    python3 - "$1" "$2" "$(openssl rsa -in "$3" -noout -modulus | cut -d= -f2)" <<'PY'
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
g = 8 * (k - len(prefix))  # bits of garbage after the DigestInfo
lo = int.from_bytes(prefix, 'big') << g
x = 1 << ((lo.bit_length() + 2) // 3 + 1)  # integer cube root, rounded up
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
}

pki_add_extension() {
    python3 - "$1" "$2" "$3" "$4" <<'PY'
import subprocess, sys
src, out, key, ext = sys.argv[1:5]
d = open(src, 'rb').read()
def tlv(b, p):  # (header length, content length)
    l = b[p + 1]
    return (2, l) if l < 0x80 else (2 + l - 0x80, int.from_bytes(b[p + 2:p + 2 + l - 0x80], 'big'))
def enc(tag, content):
    n = len(content)
    if n < 0x80: return bytes([tag, n]) + content
    k = (n.bit_length() + 7) // 8
    return bytes([tag, 0x80 + k]) + n.to_bytes(k, 'big') + content
h, _ = tlv(d, 0)
th, tl = tlv(d, h)
tbs = d[h + th:h + th + tl]
p, parts = 0, []
while p < len(tbs):
    eh, el = tlv(tbs, p)
    parts.append(tbs[p:p + eh + el]); p += eh + el
eh, el = tlv(parts[-1], 0)
seq = parts[-1][eh:eh + el]
sh, sl = tlv(seq, 0)
parts[-1] = enc(0xA3, enc(0x30, seq[sh:sh + sl] + bytes.fromhex(ext)))
tbs = enc(0x30, b''.join(parts))
sig = subprocess.run(['openssl', 'dgst', '-sha256', '-sign', key], input=tbs, stdout=subprocess.PIPE,
                     check=True).stdout
ah, al = tlv(d, h + th + tl)
alg = d[h + th + tl:h + th + tl + ah + al]  # the algorithm stays the original one
open(out, 'wb').write(enc(0x30, tbs + alg + enc(0x03, b'\0' + sig)))
PY
}
