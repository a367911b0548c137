// The command line and the run loop.
#pragma once

// What main does: parse, validate, run the redirect loop; returns the exit status.
int pallorinMain(int argc, char** argv);
// Records the console handles and measures the console.
void myinit();
// Sets consoleWidth from the terminal: its columns when 60 or more, else 60.
void queryConsoleSize();
// Parses the options into the run settings. Returns -1 when a request is to
// be made, otherwise the exit status (after printing the usage text or the
// error message).
int parseArguments(int argc, char** argv);
// The usage text and the cipher list wrapped at consoleWidth; exit status 0 follows.
void printUsage();
// Calls download() for currentUrl and each redirect target within the budget.
int runRedirectLoop();
// Restores every run setting to its default (tests).
void resetSettings();
