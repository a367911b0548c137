// The certificate store: one DER file per installed certificate in certDir(),
// named after the certificate's owner text. Two different certificates whose
// names clash are kept apart: the second goes to NAME_1.cer, the next to
// NAME_2.cer, and so on; a look-up by owner tries NAME.cer, then NAME_1.cer,
// ... up to the first file that is missing.
#pragma once

#include <string>
#include <vector>

#include "platform/mstl.h"
#include "x509/pkcs6.h"

// certDir()/owner.cer with every character but a-z A-Z 0-9 - @ of the owner
// replaced by '_'; heap string (free it).
char* makeCertName(const char* owner);
// The store file for the owner with collision number i: NAME.cer for 0, NAME_i.cer above.
std::string storeFileName(const char* owner, unsigned i);
// The whole file; empty if it cannot be opened or read.
mstl::bytes loadCertificate(const char* fileName);
// Every certificate filed under the owner text, in look-up order.
std::vector<mstl::bytes> loadCertificatesNamed(const char* owner);
// The store file under the owner that holds these DER bytes (a file that
// starts with them counts); empty when there is none.
std::string installedFile(const char* owner, const mstl::__ptr_size& der);
// Installs the DER bytes under the owner unless they are there already,
// in the first free file of its name (creating certDir()); never writes over
// another certificate's file. The file that holds them, empty on failure.
std::string installDer(const char* owner, const mstl::__ptr_size& der);
// installDer with the record's owner text and bytes; a failure is silent.
void installCertificate(const CertificateInfo& info);
// 1 when a store file of its owner starts with exactly its DER bytes.
int isInstalledCertificate(const CertificateInfo& info);

// One file of the store.
struct StoredCertificate {
    std::string file;  // the file name inside certDir()
    mstl::bytes der;
};
// Every .cer file of the store, by file name.
std::vector<StoredCertificate> listInstalledCertificates();
