// What the console's files share among themselves and with the FOSSIL
// stand-in: the in-memory screen record, the hooks by which the screen
// model reports what it wrote (for the transcript and the standard-error
// copy) and the terminal side's sync and key descriptor.
#pragma once
#include "platform/console.h"
#include <cstdint>

// The cells live in physical rows; row[y] says which one shows screen row
// y, so that scrolling whole-width rows moves 25 indices, not the cells.
struct con_screen {
    uint8_t row[CON_ROWS];      // screen row -> physical row
    uint8_t ch_rows[CON_ROWS][CON_COLS];
    uint8_t attr_rows[CON_ROWS][CON_COLS];
    int x, y;                   // cursor, 0-based, whole screen
    int left, top, right, bottom;   // text window, 0-based, inclusive
    uint8_t text_attr;          // console-library colour (textcolor/textbackground)
    uint8_t tty_attr;           // teletype colour, set by ANSI SGR
    uint32_t dirty_rows;        // bit y: row y changed since the last render
    // Cells a character was written to since the last render: shown even
    // when the same blank was there (a prompt's trailing blank must reach
    // the terminal); cells only cleared are shown when they changed.
    bool written_rows[CON_ROWS][CON_COLS];
    bool cursor_moved;
};
extern con_screen con;

// Screen row y's cells (0-based).
inline uint8_t *con_ch(int y) { return con.ch_rows[con.row[y]]; }
inline uint8_t *con_attr(int y) { return con.attr_rows[con.row[y]]; }
inline bool *con_written(int y) { return con.written_rows[con.row[y]]; }

/* console_screen.cpp */
// Brings the screen to its power-on state (blank, grey on black, full window).
void con_screen_reset();
// Resets once, on first use of the screen.
void con_screen_ensure();

/* console_terminal.cpp */
// Where the output goes, decided from FOSSIL_CONSOLE at first use.
void con_echo_char(uint8_t c);  // a character landed in a cell
void con_echo_text(const uint8_t *text, uint32_t n);    // n of them, side by side
void con_echo_newline();        // a line feed
void con_echo_break();          // the cursor jumped to another row
void con_echo_bell();           // a BEL: no cell, a beep on a terminal
void con_touched();             // the model changed: render when one is due
void con_sync();                // render the screen now (before any wait)

/* cp437.cpp */
extern const uint16_t cp437_unicode[256];    // code page 437 as Unicode

/* console_keys.cpp */
// The descriptor local keys arrive on (for the driver's poll), -1 for none.
int con_key_fd();
// Stops reading keys from fd (the caller's line turned out to be on it).
void con_keys_release(int fd);
void con_keys_open(int fd, bool raw);
void con_keys_restore();        // the keyboard terminal back as it was
void con_keys_reset();          // restored, no keyboard, nothing queued
