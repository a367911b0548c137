// Console and break-signal services: the terminal on fd 0 and fd 1, and the
// Ctrl-C flag that the HTTP session polls.
#pragma once

// Console handles recorded at start-up; -1 when there is none.
extern int stdinBptr;
extern int stdoutBptr;

// Raw (1) or cooked (0) mode on the input handle; nothing happens when it is
// not a terminal. 1 on success.
int kelmirad_aros_setmode(int fd, int raw);
// -1 when a character can be read within usec microseconds, else 0.
int kelmirad_aros_waitforchar(int fd, long usec);
// Discards typed-ahead input when fd is a terminal.
void kelmirad_aros_flush_input(int fd);
// One line of console input into buf (at most n-1 bytes, zero-terminated);
// null at the end of input.
char* kelmirad_aros_fgets(char* buf, int n);
// Columns of the terminal on fd, or 0 when unknown (not a terminal).
int kelmirad_aros_console_width(int fd);

// Installs the Ctrl-C handler (SIGINT without SA_RESTART, so that a blocking
// read returns -1). Idempotent.
void kelmirad_aros_install_break();
// 1 when Ctrl-C was pressed since the last call; the flag is cleared.
int kelmirad_aros_check_break();
// Sets the flag as the handler does (tests).
void kelmirad_aros_raise_break();
