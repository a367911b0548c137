// Diagnostic log lines, filtered by one process-wide level, and hex helpers.
// Levels: 0 none, 1 FATAL, 2 ERROR, 3 WARN, 4 INFO, 5 DEBUG, 6 FINE, 7 TRACE, 8 ULTRA.
#pragma once

extern unsigned* DEBUG_LEVEL;

void logme(unsigned level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void setLogLevel(unsigned level);
bool isLogLevel(unsigned level);
void parseLogLevel(const char* name);

// Hex dump on standard output: offset, 16 bytes in two groups of 8, the text column.
void _dump(const char* title, const void* data, long length);
// 2*length upper-case hex digits in a new heap string (free it with free()).
char* hexlify(const void* data, int length);
// Hex text to bytes; blanks, control characters, ':' and '-' between pairs are skipped.
void unhexlify(void* out, const char* hex);
