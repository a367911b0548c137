// The offline chain check:
//   pallorin --verify [--time <t>] [--trust <file>]... <host> <file>...
// reads the certificates (DER or PEM; the leaf first, the rest in any order),
// checks them against the store (and the certificates of the --trust files,
// trusted as if installed) for the host at the current time (or at <t>:
// seconds since 1970, YYYYMMDDhhmmssZ or YYYY-MM-DDThh:mm:ssZ), prints one line per finding and
// then "verified" or "not verified: <reason>". It never asks.
#pragma once

// argv holds what follows --verify. The exit status: 0 verified, else 10.
int runVerifyCommand(int argc, char** argv);
