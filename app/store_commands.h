// The store as commands: --certs lists what is installed, --import fills the
// store from a file of certificates (a system CA bundle, say). Both print to
// standard output and return the exit status.
#pragma once

// Every store file with its owner, issuer, validity and SHA-256
// fingerprint; 0.
int listCertificates();
// Installs each certificate of the file (PEM or DER) that may sign
// certificates and is valid today, unless it is in the store already;
// reports each one and a summary line. 0, or 10 when the file cannot be
// read or holds no certificate.
int importCertificates(const char* path);
