// The usage text of build/pallorin as printed for a console of 60 columns
// (also what a run without a terminal prints).
#pragma once

#include <string>

// Builds the expected help text as one string, with the options first and the cipher list after an
// empty line. The list shows the wrapping at 60 columns: the first line holds 54 characters with
// its trailing space, and the next name with its separator would add 24. Each name but the last is
// followed by a comma and a space, so wrapped lines end in a space, which a comparison of the
// whole text depends on. A changed option, default or cipher order in the program has to be
// repeated here.
inline std::string usageText() {
    return "$VER: fenwolde 1.11(06.11.2026)\n"
           "USAGE: pallorin 1.11 [options] <url>\n"
           "    -?            display this help\n"
           "    -C            print the outgoing headers\n"
           "    -D <dir>      the directory to write to (must exist)\n"
           "    -H <header>   add the given header\n"
           "    -I            install all certificates\n"
           "    -O            overwrite the file\n"
           "    -S            print the incoming headers\n"
           "    -T <n>        set timeout in seconds, default=15\n"
           "    -o <outname>  use this as out file name\n"
           "    -p            print progress and verbosity 4 = INFO\n"
           "    -q            print errors only\n"
           "    -v <n>        set verbosity, defaults to 2 = ERROR\n"
           "    --cipher <c>  use the given cipher, default uses all\n"
           "    --max <n>     max supported protocol version, default=4\n"
           "    --min <n>     min supported protocol version, default=3\n"
           "    --nochpo      disable chacha20_poly1305\n"
           "    --redir <n>   max count of redirects, default=7\n"
           "    --sloppy      skip signature checks\n"
           "    --verify <host> <file>...  check a certificate chain offline\n"
           "\n"
           "available ciphers:\n"
           "TLS_CHACHA20_POLY1305_SHA256, TLS_AES_128_GCM_SHA256, \n"
           "TLS_AES_256_GCM_SHA384, \n"
           "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, \n"
           "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256, \n"
           "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384, \n"
           "TLS_DHE_RSA_WITH_AES_256_GCM_SHA384, \n"
           "TLS_DHE_RSA_WITH_AES_256_CBC_SHA256, \n"
           "TLS_DHE_RSA_WITH_AES_256_CBC_SHA, \n"
           "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256, \n"
           "TLS_DHE_RSA_WITH_AES_128_CBC_SHA256, \n"
           "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA, \n"
           "TLS_DHE_RSA_WITH_AES_128_CBC_SHA, \n"
           "TLS_RSA_WITH_AES_128_CBC_SHA256, \n"
           "TLS_RSA_WITH_AES_128_CBC_SHA, \n"
           "TLS_RSA_WITH_AES_256_CBC_SHA256, \n"
           "TLS_RSA_WITH_AES_256_CBC_SHA, \n"
           "TLS_RSA_WITH_3DES_EDE_CBC_SHA, TLS_RSA_WITH_DES_CBC_SHA, \n"
           "TLS_RSA_WITH_RC4_128_SHA\n";
}
