// The sysop's local 80x25 text screen and keyboard, with the console-library
// operations the door uses.  Coordinates are 1-based; wherex/wherey and
// gotoxy are relative to the current text window, as in the console library.
//
// FOSSIL_CONSOLE chooses where it is shown:
//   stdio   render on the terminal of standard input/output with ANSI/VT100
//           sequences; keys read raw, without echo, when it is a tty
//   none    headless: the screen kept in memory only, no local keys
//   PATH    a tty is rendered like stdio (keys read from it); any other path
//           gets a plain transcript of every character written (for tests)
// Unset: stdio on a local call (port 255), none when the caller's line is
// stdio.  Until the driver is first initialised, text written to an unset
// console also goes to standard error, so start-up errors reach the BBS log.
#pragma once
#include <cstddef>
#include <cstdint>

enum { CON_COLS = 80, CON_ROWS = 25 };

int con_wherex();
int con_wherey();
void con_gotoxy(int x, int y);
void con_window(int left, int top, int right, int bottom);
void con_textcolor(int colour);
void con_textbackground(int colour);
void con_delline();                     // deletes the cursor's line inside the window
void con_cputs(const char *text);       // direct write inside the window (cputs rules)
void con_cprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Standard output of a DOS program: the BIOS teletype, which ignores the
// window, scrolls the whole screen and interprets ANSI sequences.
void con_stdout(const char *text);
void con_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// One character through the BIOS teletype (FOSSIL function 13h).
void con_tty_putc(uint8_t c);
void con_tty_write(const uint8_t *text, uint32_t n);    // n characters as con_tty_putc each

// Local keyboard: peek gives scan<<8 | char, or -1 when no key waits.
int con_key_peek();
int con_key_read();                     // waits
// Waits up to ms milliseconds for a local key; true when one is waiting.
bool con_key_wait(int ms);

// Decided once, when the driver is initialised on `port` (255 = local).
void con_attach(int port, bool line_is_stdio);
// A child program's standard output and error, as it wrote them: every byte
// through the teletype (8-bit, NUL included), a line feed as CR LF.
void con_child_output(const uint8_t *bytes, size_t n);
// Restores the terminal (raw mode off) at exit.
void con_restore();
// A line for standard error while the local screen is drawn on the very
// terminal standard error writes to: kept, and written once con_restore has
// given the terminal back, so that it never lands behind the screen's back.
// False when the line can be written now.
bool con_hold_error_line(const char *line, size_t n);
// Test hook: the console as the program found it at start (nothing decided,
// nothing owed to standard error, the power-on screen, no keys), so that
// tests and fuzz inputs run one after another in a process start alike.
void con_reset();

// Test access to the in-memory screen: the character and attribute at a
// cell (1-based, whole-screen coordinates), and one row as text.
uint8_t con_cell_char(int x, int y);
uint8_t con_cell_attr(int x, int y);
void con_row_text(int y, char out[CON_COLS + 1]);
