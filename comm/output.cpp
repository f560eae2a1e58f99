// Everything the caller sees goes through send_to_caller: one character at a
// time to the port, echoed on the local screen, with the carrier watched and
// the screen kept off the status line.  Also the colour and formatted-text
// helpers built on it.
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/text.h"
#include "platform/console.h"
#include "platform/fossil_driver.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>

enum : uint8_t { BEL = 0x07, STATUS_CARRIER = 0x80 };
enum : int { LAST_FREE_ROW = 23 };      // rows 24 and 25 would reach the status line

static void local_echo(uint8_t c) {
    if (call.NoBeep && c == BEL) return;
    fossil_screen_putc(c);
}

// The driver's screen echo knows nothing of the console window, so after an
// echo that reached row 24 or 25 the window's top line is deleted (once or
// twice) to pull the cursor back above the status line.
void screen_check() {
    int row = con_wherey();
    call.saved_row = int16_t(row);
    if (row <= LAST_FREE_ROW || call.dv_version != 0) return;
    int col = con_wherex();
    call.saved_col = int16_t(col);
    con_gotoxy(1, 1);
    con_delline();
    if (row == 24) {
        con_gotoxy(col, 23);
    } else {
        con_delline();
        con_gotoxy(col, 24);
    }
}

// The local copy of a text in one driver call; with NoBeep its BELs stay
// off the screen.
static void local_echo_text(const uint8_t *p, size_t n) {
    while (n > 0) {
        size_t run = n;
        if (call.NoBeep) {
            const void *bel = memchr(p, BEL, n);
            run = bel ? size_t(static_cast<const uint8_t *>(bel) - p) : n;
        }
        if (run) fossil_screen_write(p, uint32_t(run));
        if (run < n) run++;             // the BEL itself
        p += run;
        n -= run;
    }
}

// Where the echo stands in an ANSI sequence (ESC, then "[", then the
// parameters up to a final byte), as the screen's parser sees it: inside one
// a character may move the cursor anywhere.
enum : uint8_t { ESC = 0x1B };
static uint8_t echo_escape = 0;         // 0 text, 1 after ESC, 2 in the parameters

static void track_escape(uint8_t c) {
    if (echo_escape == 1) echo_escape = c == '[' ? 2 : 0;
    else if (echo_escape == 2) echo_escape = (c >= 0x40 && c <= 0x7E) || c < 0x20 ? 0 : 2;
    if (c == ESC) echo_escape = 1;
}

// How many characters of a remote text can be echoed before the next
// screen check without skipping one that would act: the check acts only
// when the cursor stands below row 23, and among plain printable characters
// only the one that fills the last column moves it to another row.
static size_t echo_run(const uint8_t *p, size_t n) {
    if (p[0] < 0x20 || echo_escape != 0 || con_wherey() > LAST_FREE_ROW) return 1;
    size_t room = size_t(CON_COLS - con_wherex() + 1);
    size_t i = 1;
    while (i < n && i < room && p[i] >= 0x20) i++;
    return i;
}

// A lost carrier ends the call, unless the loss is held (hold_carrier_loss):
// then it is noted and the text goes no further.
static void carrier_gone(uint16_t port, int reason) {
    if (!call.carrier_loss_held) carrier_lost_exit(port, reason);
    if (!call.carrier_lost_held) call.carrier_lost_held = uint8_t(reason);
}

void hold_carrier_loss(bool hold) {
    call.carrier_loss_held = hold;
    if (!hold && call.carrier_lost_held) carrier_lost_exit(call.current_port, call.carrier_lost_held);
}

// The character-by-character form, for a driver that answers only the
// character calls: a carrier poll, the transmit and the echo per character.
static void send_by_character(uint16_t port, const uint8_t *p) {
    for (; *p; p++) {
        if (!carrier_present(port)) return carrier_gone(port, 2);
        if (!(fossil_transmit(port, *p) & STATUS_CARRIER)) return carrier_gone(port, 1);
        local_echo(*p);
        screen_check();
    }
}

// The same through the driver's block write: the carrier is polled before
// the text and after it, and the echo gets the screen check wherever the
// character-by-character form could have scrolled.
static void send_as_block(uint16_t port, const uint8_t *p, size_t n) {
    if (!carrier_present(port)) return carrier_gone(port, 2);
    if (fossil_write_block(port, p, uint32_t(n)) != n || !carrier_present(port)) return carrier_gone(port, 1);
    while (n > 0) {
        size_t run = echo_run(p, n);
        if (run == 1) track_escape(p[0]);
        local_echo_text(p, run);
        screen_check();
        p += run;
        n -= run;
    }
}

// A remote text gets the carrier watch and a screen check after every
// character that could need one; a local text is only echoed and checked
// once at its end.
void send_to_caller(uint16_t port, const char *text) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
    size_t n = strlen(text);
    if (port == LOCAL_PORT) {
        if (fossil_block_calls()) local_echo_text(p, n);
        else for (; *p; p++) local_echo(*p);
        screen_check();
        return;
    }
    if (n == 0 || call.carrier_lost_held) return;
    if (fossil_block_calls()) send_as_block(port, p, n);
    else send_by_character(port, p);
}

void send_ansi_attr(int16_t n) {
    char seq[16];
    str_format(seq, sizeof seq, "\x1b[%dm", n);
    send_to_caller(call.current_port, seq);
}

void send_text(const char *text) { send_to_caller(call.current_port, text); }

void send_fmt(const char *fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    send_to_caller(call.current_port, text);
}

void colour(int16_t n) {
    if (call.ansi_enabled) send_ansi_attr(n);
}
