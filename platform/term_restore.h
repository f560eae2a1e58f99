// Terminal settings the platform layer changes (the caller's tty line put
// in raw mode, the sysop's console keyboard read raw) and puts back when the
// program ends, normally or by a fatal signal.
#pragma once

// Remembers fd's current settings (once per descriptor) so that they are put
// back at exit and on a fatal signal.  False when fd is not a terminal.
bool term_save(int fd);
// Puts every remembered setting back now.
void term_restore_all();
// Puts fd's remembered setting back now.
void term_restore_fd(int fd);
// Bytes written to fd when a fatal signal ends the program (the console's
// colour reset), so the sysop's terminal is left usable.
void term_set_signal_text(int fd, const char *text);
