#include "app/run.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "app/decimal.h"
#include "app/download.h"
#include "app/proxy.h"
#include "app/resume.h"
#include "app/store_commands.h"
#include "log/log.h"
#include "app/settings.h"
#include "app/verify_command.h"
#include "platform/console.h"
#include "random/random.h"
#include "tls/ssl3.h"

// The version string that AROS tools look for; also the first usage line.
static const char VERSION_TAG[] = "$VER: fenwolde 1.11(06.11.2026)";

const char* currentUrl = nullptr;
int redirectBudget = 7;
unsigned protocolMax = 4;
unsigned protocolMin = 3;
unsigned long long socketTimeout = 15;
bool showProgress = true;
bool printRequest = false;
bool printResponse = false;
bool installAll = false;
bool overwriteOutput = false;
const char* outDir = nullptr;
const char* outName = nullptr;
bool sloppyChecks = false;
mstl::vector<const char*> extraHeaders;
mstl::vector<const unsigned char*> cipherChoice;
int exitStatus = 0;
int consoleWidth = 60;

void resetSettings() {
    currentUrl = nullptr;
    redirectBudget = 7;
    protocolMax = 4;
    protocolMin = 3;
    socketTimeout = 15;
    showProgress = true;
    printRequest = printResponse = installAll = overwriteOutput = sloppyChecks = false;
    outDir = outName = nullptr;
    extraHeaders.setSize(0);
    cipherChoice.setSize(0);
    exitStatus = 0;
    consoleWidth = 60;
    resumeDownload = false;
    proxyOption = nullptr;
}

void queryConsoleSize() {
    int columns = kelmirad_aros_console_width(stdoutBptr);
    consoleWidth = columns >= 60 ? columns : 60;
}

void myinit() {
    stdinBptr = fcntl(0, F_GETFD) >= 0 ? 0 : -1;
    stdoutBptr = fcntl(1, F_GETFD) >= 0 ? 1 : -1;
    if (stdoutBptr >= 0) queryConsoleSize();
    else consoleWidth = 60;
}

static const char* const USAGE[] = {
    VERSION_TAG,
    "USAGE: pallorin 1.11 [options] <url>",
    "    -?            display this help",
    "    -C            print the outgoing headers",
    "    -D <dir>      the directory to write to (must exist)",
    "    -H <header>   add the given header",
    "    -I            install all certificates",
    "    -O            overwrite the file",
    "    -S            print the incoming headers",
    "    -T <n>        set timeout in seconds, default=15",
    "    -o <outname>  use this as out file name",
    "    -p            print progress and verbosity 4 = INFO",
    "    -q            print errors only",
    "    -v <n>        set verbosity, defaults to 2 = ERROR",
    "    --cipher <c>  use the given cipher, default uses all",
    "    --max <n>     max supported protocol version, default=4",
    "    --min <n>     min supported protocol version, default=3",
    "    --nochpo      disable chacha20_poly1305",
    "    --redir <n>   max count of redirects, default=7",
    "    --sloppy      skip signature checks",
    "    --verify <h>  check certificate files offline for host h",
    "    --help        display this help",
    "    --version     print the version line",
    "    -c            continue a partly downloaded file",
    "    --proxy <url> use this proxy (empty: none)",
    "    --certs       list the installed certificates",
    "    --import <f>  install the CA certificates of a file",
    "",
    "available ciphers:",
};

void printUsage() {
    for (const char* line : USAGE) printf("%s\n", line);
    int column = 0;
    for (int i = 0; Ssl3::CIPHERSUITENAMES[i]; ++i) {
        const char* name = Ssl3::CIPHERSUITENAMES[i];
        int len = int(strlen(name));
        if (i) {
            fputs(", ", stdout);
            column += 2;
        }
        if (column + len + 2 > consoleWidth) {
            putchar('\n');
            column = 0;
        }
        fputs(name, stdout);
        column += len;
    }
    putchar('\n');
    fflush(stdout);
}

enum { NOT_AN_OPTION = -1 };

struct OptionSpec {
    const char* name;  // the letter of a short option, the name of a long one
    bool takesValue;
};

static const OptionSpec SHORT_OPTIONS[] = {{"?", false}, {"C", false}, {"D", true}, {"H", true}, {"I", false},
                                           {"O", false}, {"S", false}, {"T", true},  {"h", false}, {"o", true},
                                           {"p", false}, {"q", false}, {"v", true},  {"c", false}};
// Compared in this order, each as a prefix of what follows "--".
static const OptionSpec LONG_OPTIONS[] = {{"nochpo", false}, {"cipher", true}, {"min", true},
                                          {"max", true},     {"redir", true},  {"sloppy", false},
                                          {"help", false},   {"version", false}, {"proxy", true},
                                          {"certs", false},  {"import", true}};

// Finds the option of an argument and where its glued value starts; null when unknown.
static const OptionSpec* findOption(const char* arg, const char*& glued) {
    if (arg[1] == '-') {
        for (const OptionSpec& o : LONG_OPTIONS) {
            size_t n = strlen(o.name);
            if (strncmp(arg + 2, o.name, n) == 0) {
                glued = arg + 2 + n;
                return &o;
            }
        }
        return nullptr;
    }
    if (!arg[1]) return nullptr;
    for (const OptionSpec& o : SHORT_OPTIONS) {
        if (o.name[0] == arg[1]) {
            glued = arg + 2;
            return &o;
        }
    }
    return nullptr;
}

// The value of a number option; false when it is not a decimal number
// (signed only for -v), which the caller refuses like an unknown option.
static bool numberValue(const char* name, const char* value, long long& out) {
    return readDecimal(value, !strcmp(name, "v"), out) == DECIMAL_OK;
}

// Applies one option with its value (`written` is the argument that holds
// it); returns NOT_AN_OPTION to go on, else the exit status.
static int applyOption(const char* name, const char* value, const char* written) {
    static const char* const NUMBER_OPTIONS[] = {"T", "v", "min", "max", "redir"};
    long long number = 0;
    for (const char* n : NUMBER_OPTIONS) {
        if (strcmp(name, n) != 0 || numberValue(name, value, number)) continue;
        printf("invalid option %s\n", written);
        return 10;
    }
    if (!strcmp(name, "?") || !strcmp(name, "h") || !strcmp(name, "help")) {
        printUsage();
        return 0;
    }
    if (!strcmp(name, "version")) {
        printf("%s\n", VERSION_TAG);
        return 0;
    }
    if (!strcmp(name, "C")) printRequest = true;
    else if (!strcmp(name, "D")) outDir = value;
    else if (!strcmp(name, "H")) extraHeaders.push_back(value);
    else if (!strcmp(name, "I")) installAll = true;
    else if (!strcmp(name, "O")) overwriteOutput = true;
    else if (!strcmp(name, "S")) printResponse = true;
    else if (!strcmp(name, "T")) socketTimeout = (unsigned long long)number;
    else if (!strcmp(name, "o")) outName = value;
    else if (!strcmp(name, "p")) setLogLevel(4);
    else if (!strcmp(name, "q")) {
        setLogLevel(2);
        showProgress = false;
    } else if (!strcmp(name, "v")) setLogLevel(unsigned((unsigned long long)number));
    else if (!strcmp(name, "nochpo")) Ssl3::hideChaCha20Poly1305();
    else if (!strcmp(name, "cipher")) {
        const unsigned char* suite = Ssl3::lookupCipher(value);
        if (!suite) {
            printf("error: unknown cipher '%s'\n", value);
            return 10;
        }
        cipherChoice.push_back(suite);
    } else if (!strcmp(name, "min")) protocolMin = unsigned((unsigned long long)number);
    else if (!strcmp(name, "max")) protocolMax = unsigned((unsigned long long)number);
    else if (!strcmp(name, "redir")) redirectBudget = int(unsigned((unsigned long long)number));
    else if (!strcmp(name, "sloppy")) sloppyChecks = true;
    else if (!strcmp(name, "c")) resumeDownload = true;
    else if (!strcmp(name, "proxy")) proxyOption = value;
    else if (!strcmp(name, "certs")) return listCertificates();
    else if (!strcmp(name, "import")) return importCertificates(value);
    return NOT_AN_OPTION;
}

// Handles the option argument argv[i]; `i` moves past a value taken from the
// next argument, which is never examined as an option.
static int takeOption(int argc, char** argv, int& i) {
    const char* arg = argv[i];
    const char* glued = nullptr;
    const OptionSpec* opt = findOption(arg, glued);
    if (!opt) {
        printf("invalid option %s\n", arg);
        return 10;
    }
    const char* value = nullptr;
    const char* written = arg;
    if (opt->takesValue) {
        if (*glued) value = glued;
        else if (i + 1 < argc) value = written = argv[++i];
        else {
            printf("missing parameter for %s\n", arg);
            return 10;
        }
    }
    return applyOption(opt->name, value, written);
}

int parseArguments(int argc, char** argv) {
    if (argc < 2) {
        printUsage();
        return 0;
    }
    setLogLevel(2);
    int nonOptions = 0;
    for (int i = 1; i < argc; ++i) {
        if (nonOptions) {
            ++nonOptions;  // anything behind the URL is counted, never examined
        } else if (argv[i][0] == '-') {
            int r = takeOption(argc, argv, i);
            if (r != NOT_AN_OPTION) return r;
        } else {
            currentUrl = argv[i];
            ++nonOptions;
        }
    }
    if (resumeDownload && overwriteOutput) {
        printf("invalid option %s\n", "-c");  // continuing a file and replacing it exclude each other
        return 10;
    }
    if (nonOptions != 1) {
        printUsage();
        return 0;
    }
    return NOT_AN_OPTION;
}

int runRedirectLoop() {
    int budget = redirectBudget;
    bool pending = true;  // a URL still waits for its request
    while (redirectBudget > 0) {
        const char* next = download();
        currentUrl = next;
        --redirectBudget;
        pending = next != nullptr;
        if (!next) break;
        if (isLogLevel(3)) printf("redirecting to: %s\n", next);
    }
    if (pending) printf("too many redirects (%ld)\n", long(budget));
    fflush(stdout);
    // a run that saved no complete file has failed, whatever the reason
    return savedComplete ? exitStatus : 10;
}

int pallorinMain(int argc, char** argv) {
    // Console output goes out line by line, as on a console, so that messages
    // and the log lines on the error stream keep their order.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc >= 2 && !strcmp(argv[1], "--verify")) return runVerifyCommand(argc - 2, argv + 2);
    myinit();
    kelmirad_aros_install_break();
    // A run towards an https URL seeds the random pool in the background while
    // the arguments are read, the name resolved and the connection made.
    for (int i = 1; i < argc; ++i)
        if (!strncmp(argv[i], "https://", 8)) {
            aros_randpool_start();
            break;
        }
    int r = parseArguments(argc, argv);
    if (r != NOT_AN_OPTION) {
        fflush(stdout);
        return r;
    }
    logme(5, "parameters parsed");
    cipherChoice.push_back(nullptr);
    kelmirad_aros_flush_input(stdinBptr);
    return runRedirectLoop();
}
