// Thin wrappers over the operating-system services the rest of the system uses.
// Each returns what the system call returns (-1 on failure for descriptors).
#pragma once

#include <string>

enum { MODE_OLDFILE = 0, MODE_NEWFILE = 1, MODE_READWRITE = 2 };

// Opens a file: MODE_OLDFILE an existing plain file for reading (never a FIFO,
// device or directory), MODE_NEWFILE created or
// truncated (0666 before umask), MODE_READWRITE existing for update.
// `mode` is the permission for a new file. Returns a descriptor or -1.
int kelmirad_aros_open(const char* path, int how, unsigned mode = 0666);
long kelmirad_aros_read(int fd, void* buf, long n);
long kelmirad_aros_write(int fd, const void* buf, long n);
long kelmirad_aros_seek(int fd, long off, int whence);
int kelmirad_aros_close(int fd);
// 1 when a file or directory of that name exists.
int kelmirad_aros_exists(const char* path);
// Creates the directory and missing parents with the given mode; 1 on success.
int kelmirad_aros_createdir(const char* path, unsigned mode = 0700);

// Wall-clock time, UTC: seconds since 1970-01-01 and microseconds.
void kelmirad_aros_time(long long* sec, long* usec);
// Tests replace the clock; null restores the real one.
void kelmirad_aros_set_clock(void (*clock)(long long* sec, long* usec));

// Sleeps the given microseconds; 0 when the full delay passed.
int kelmirad_aros_delay(long usec);
// A fast-running counter (time-stamp counter or a monotonic nanosecond clock).
unsigned long long kelmirad_aros_counter();

// Where the configuration lives: $PALLORIN_HOME, else $XDG_CONFIG_HOME/pallorin,
// else $HOME/.config/pallorin.
std::string configDir();
// The certificate store directory inside the configuration directory.
std::string certDir();
