// The run settings: process-wide values set once from the command line and
// read by the HTTP session and the progress display. String settings point
// into the argument strings, which live for the whole run.
#pragma once

#include "platform/mstl.h"

extern const char* currentUrl;          // URL of the next request
extern int redirectBudget;              // requests the run loop may still make (--redir)
extern unsigned protocolMax;            // highest version offered, minor of 3.n (--max)
extern unsigned protocolMin;            // lowest version accepted (--min)
extern unsigned long long socketTimeout;  // seconds (-T)
extern bool showProgress;               // progress line (-q turns it off)
extern bool printRequest;               // echo the request (-C)
extern bool printResponse;              // echo the response header lines (-S)
extern bool installAll;                 // install every accepted certificate (-I)
extern bool overwriteOutput;            // no uniqueness suffix (-O)
extern const char* outDir;              // directory for the output file (-D)
extern const char* outName;             // output file name (-o)
extern bool sloppyChecks;               // skip signature and certificate checks (--sloppy)
extern mstl::vector<const char*> extraHeaders;            // -H lines, in order
extern mstl::vector<const unsigned char*> cipherChoice;   // --cipher suites, null-terminated after parsing
extern int exitStatus;                  // returned by main
extern int consoleWidth;                // console columns, never below 60
