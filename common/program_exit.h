// The run-time's normal exit: open streams are flushed and closed, then the
// program ends with the code.  The door's own clean-up (exit_cleanup) is a
// separate step that the orderly ends run first.
//
// With no local console the sysop sees nothing of what the caller or the
// screen is told, so errors are also copied to standard error (the BBS's
// door log) as one plain line each, "twkdoor: TEXT".
#pragma once
#include <cstddef>

[[noreturn]] void program_exit(int code);

// An error text, already shown where it belongs, copied to standard error
// with the exit code ("... (exit 13)"), then program_exit.  A `remedy`, when
// given, follows the text on that line: what the sysop must put right.
[[noreturn]] void fatal_exit(int code, const char *text, const char *remedy = nullptr);

// One plain line for the sysop on standard error.
void tell_sysop(const char *text);
void tell_sysopf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// What went wrong with a child program, as one plain sentence: `what` says
// what it was doing; status as dos_spawn returns it.
void program_failure_text(char *out, size_t size, const char *program, const char *what, int status);
// That sentence as the sysop's line on standard error.
void tell_program_failed(const char *program, const char *what, int status);
