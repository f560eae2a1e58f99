// Everything the caller sees goes through send_to_caller: one character at a
// time to the port, echoed on the local screen, with the carrier watched and
// the screen kept off the status line.  Also the colour and formatted-text
// helpers built on it.
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/text.h"
#include "platform/console.h"
#include <cstdarg>
#include <cstdio>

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

// A remote character costs a carrier poll, the transmit and the echo; the
// screen check follows every character.  A local text is only echoed and
// checked once at its end.
void send_to_caller(uint16_t port, const char *text) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
    if (port == LOCAL_PORT) {
        for (; *p; p++) local_echo(*p);
        screen_check();
        return;
    }
    for (; *p; p++) {
        if (!carrier_present(port)) carrier_lost_exit(port, 2);
        if (!(fossil_transmit(port, *p) & STATUS_CARRIER)) carrier_lost_exit(port, 1);
        local_echo(*p);
        screen_check();
    }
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
