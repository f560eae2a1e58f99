// The run-time's normal exit: open streams are flushed and closed, then the
// program ends with the code.  The door's own clean-up (exit_cleanup) is a
// separate step that the orderly ends run first.
//
// With no local console the sysop sees nothing of what the caller or the
// screen is told, so errors are also copied to standard error (the BBS's
// door log) as one plain line each, "twkdoor: TEXT".
#pragma once

[[noreturn]] void program_exit(int code);

// An error text, already shown where it belongs, copied to standard error
// with the exit code ("... (exit 13)"), then program_exit.
[[noreturn]] void fatal_exit(int code, const char *text);

// One plain line for the sysop on standard error.
void tell_sysop(const char *text);
void tell_sysopf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The sysop's line for a child program that failed: `what` says what it
// was doing; status as dos_spawn returns it.
void tell_program_failed(const char *program, const char *what, int status);
