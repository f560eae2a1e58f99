// The run-time's normal exit, and the sysop's copy of errors on standard
// error.
#include "common/program_exit.h"
#include "common/stream.h"
#include "common/text.h"
#include "platform/dos.h"
#include <cstdarg>
#include <cstdio>

// Turns errors into single lines for the sysop and ends the run: each reporting function formats
// its text and passes it to tell_sysop, and fatal_exit then goes on to program_exit.
enum : size_t { SYSOP_LINE_MAX = 400 };

// Buffered bytes sit in the streams' own memory, so the streams are closed before the process
// ends.
void program_exit(int code) {
    ds_close_all();
    dos_exit(code);
}

// The 16 extra bytes hold the prefix: 9 for "twkdoor: ", up to 399 of text and the NUL make 409 of
// 416.
void tell_sysop(const char *text) {
    char plain[SYSOP_LINE_MAX];
    str_plain_line(plain, sizeof plain, text);
    char line[SYSOP_LINE_MAX + 16];
    str_format(line, sizeof line, "twkdoor: %s", plain);
    dos_error_line(line);
}

void tell_sysopf(const char *fmt, ...) {
    char text[SYSOP_LINE_MAX];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    tell_sysop(text);
}

// Only a negative status means the program never started; zero and above are reported as its exit
// status.
void program_failure_text(char *out, size_t size, const char *program, const char *what, int status) {
    if (status < 0) str_format(out, size, "%s could not be started for %s: it is not on PATH", program, what);
    else str_format(out, size, "%s failed with exit status %d: %s", program, status, what);
}

void tell_program_failed(const char *program, const char *what, int status) {
    char text[SYSOP_LINE_MAX];
    program_failure_text(text, sizeof text, program, what, status);
    tell_sysop(text);
}

// With code 13, "Disk full" and the remedy "free space" give "twkdoor: Disk full - free space
// (exit 13)".
void fatal_exit(int code, const char *text, const char *remedy) {
    char plain[SYSOP_LINE_MAX];
    str_plain_line(plain, sizeof plain, text);
    if (remedy) tell_sysopf("%s - %s (exit %d)", plain, remedy, code);
    else tell_sysopf("%s (exit %d)", plain, code);
    program_exit(code);
}
