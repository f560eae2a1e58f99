// Where the local screen is shown: FOSSIL_CONSOLE, the incremental VT100
// rendering of the screen model on a terminal, the plain transcript for a
// non-terminal path, and the copy to standard error while nothing is
// decided yet (start-up errors must reach the BBS's log).
#include "platform/console_internal.h"
#include "platform/monotonic_ms.h"
#include "platform/term_restore.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

enum con_mode { CON_UNDECIDED, CON_NONE, CON_TERMINAL, CON_TRANSCRIPT };
enum { RENDER_EVERY_MS = 40, RENDER_BUF = 16384 };

static con_mode mode = CON_UNDECIDED;
static bool mode_read = false;      // FOSSIL_CONSOLE looked at
static bool attached = false;
static int out_fd = -1;             // terminal or transcript
static int64_t rendered_ms = 0;     // when the terminal was last brought up to date
static bool restored = false;       // con_restore ran: the terminal is the shell's again

static void echo_flush();

// ---------------------------------------------------------------------------
// Choosing the output.

static void open_terminal(int fd, int key_fd) {
    mode = CON_TERMINAL;
    out_fd = fd;
    con_keys_open(key_fd, isatty(key_fd));
    term_set_signal_text(fd, "\x1b[0m\r\n");
    rendered_ms = monotonic_coarse_ms();
    static bool restore_at_exit = false;
    if (!restore_at_exit) atexit(con_restore);
    restore_at_exit = true;
}

// A tty is rendered and its keys read; anything else gets the transcript,
// appended to.
static void open_console_path(const char *path) {
    struct stat st;
    if (stat(path, &st) == 0 && S_ISCHR(st.st_mode)) {
        int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 && isatty(fd)) { open_terminal(fd, fd); return; }
        if (fd >= 0) close(fd);
    }
    out_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out_fd < 0) {
        fprintf(stderr, "FOSSIL_CONSOLE=%s: %s; no local screen\n", path, strerror(errno));
        mode = CON_NONE;
        return;
    }
    mode = CON_TRANSCRIPT;
}

static void choose_mode(const char *setting) {
    if (strcmp(setting, "none") == 0) mode = CON_NONE;
    else if (strcmp(setting, "stdio") == 0) open_terminal(1, 0);
    else open_console_path(setting);
}

static void read_mode() {
    if (mode_read) return;
    mode_read = true;
    static bool sync_at_exit = false;
    if (!sync_at_exit) atexit(con_sync);
    sync_at_exit = true;
    const char *setting = getenv("FOSSIL_CONSOLE");
    if (setting && *setting) choose_mode(setting);
}

void con_attach(int port, bool line_is_stdio) {
    read_mode();
    if (attached) return;
    attached = true;
    echo_flush();               // what standard error still owes
    if (mode == CON_UNDECIDED) choose_mode(port == 255 || !line_is_stdio ? "stdio" : "none");
    // The caller's bytes on fd 0 are not the sysop's keys, and the local
    // screen must not be drawn on the caller's terminal through fd 1.
    if (line_is_stdio) {
        con_keys_release(0);
        if (mode == CON_TERMINAL && out_fd == 1) {
            fprintf(stderr, "FOSSIL_CONSOLE=stdio is the caller's line; no local screen\n");
            mode = CON_NONE;
        }
    }
    con_sync();
}

// ---------------------------------------------------------------------------
// Transcript and standard-error copy: the text as it lands on the screen,
// a '\n' for each line feed and before text that follows a cursor jump to
// another row; carriage returns, bells and escape sequences leave no trace.

static bool break_pending = false;
static char last_echoed = '\n';

static char echo_buf[512];
static size_t echo_len = 0;

static void write_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= size_t(w);
    }
}

static void echo_flush() {
    if (echo_len) write_all(mode == CON_TRANSCRIPT ? out_fd : 2, echo_buf, echo_len);
    echo_len = 0;
}

// Line-buffered; the rest goes out at the next sync (every wait for a key).
static void echo_write(char c) {
    if (mode != CON_TRANSCRIPT && mode != CON_UNDECIDED) return;
    echo_buf[echo_len++] = c;
    last_echoed = c;
    if (c == '\n' || echo_len == sizeof echo_buf) echo_flush();
}

void con_echo_char(uint8_t c) {
    read_mode();
    if (break_pending && last_echoed != '\n') echo_write('\n');
    break_pending = false;
    echo_write(char(c));
}

void con_echo_text(const uint8_t *text, uint32_t n) {
    if (n == 0) return;
    con_echo_char(text[0]);
    if (mode != CON_TRANSCRIPT && mode != CON_UNDECIDED) return;
    for (uint32_t i = 1; i < n; i++) echo_write(char(text[i]));
}

void con_echo_newline() {
    read_mode();
    break_pending = false;
    echo_write('\n');
}

void con_echo_break() { break_pending = true; }

// ---------------------------------------------------------------------------
// Rendering: each run of cells that differs from what the terminal shows is
// written after a cursor move, with SGR only where the colour changes.

static uint8_t shown_ch[CON_ROWS][CON_COLS], shown_attr[CON_ROWS][CON_COLS];
static bool shown_valid = false;
static char rbuf[RENDER_BUF];
static size_t rlen = 0;

static void r_flush() {
    write_all(out_fd, rbuf, rlen);
    rlen = 0;
}

static void r_put(const char *s, size_t n) {
    if (rlen + n > sizeof rbuf) r_flush();
    memcpy(rbuf + rlen, s, n);
    rlen += n;
}

static void r_puts(const char *s) { r_put(s, strlen(s)); }

static void r_printf(const char *fmt, int a, int b) {
    char s[32];
    int n = snprintf(s, sizeof s, fmt, a, b);
    r_put(s, size_t(n));
}

// Code page 437 glyphs as UTF-8.
static void r_glyph(uint8_t c) {
    uint16_t u = cp437_unicode[c];
    char s[3];
    if (u < 0x80) { s[0] = char(u); r_put(s, 1); }
    else if (u < 0x800) { s[0] = char(0xC0 | u >> 6); s[1] = char(0x80 | (u & 0x3F)); r_put(s, 2); }
    else {
        s[0] = char(0xE0 | u >> 12);
        s[1] = char(0x80 | ((u >> 6) & 0x3F));
        s[2] = char(0x80 | (u & 0x3F));
        r_put(s, 3);
    }
}

static void r_attr(uint8_t a) {
    static const int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    char s[32];
    int n = snprintf(s, sizeof s, "\x1b[0;%s%s3%d;4%dm", a & 0x08 ? "1;" : "", a & 0x80 ? "5;" : "",
                     ansi_colour[a & 7], ansi_colour[(a >> 4) & 7]);
    r_put(s, size_t(n));
}

static int term_x = -1, term_y = -1;   // where the terminal's cursor is, -1: unknown

static void r_move(int x, int y) {
    if (x != term_x || y != term_y) r_printf("\x1b[%d;%dH", y + 1, x + 1);
    term_x = x;
    term_y = y;
}

// Blanks look alike whatever their foreground.
static bool cell_shown(int x, int y) {
    uint8_t c = con_ch(y)[x], a = con_attr(y)[x];
    if (con_written(y)[x]) return false;
    if (c == ' ' && shown_ch[y][x] == ' ') return ((a ^ shown_attr[y][x]) & 0xF0) == 0;
    return shown_ch[y][x] == c && shown_attr[y][x] == a;
}

// True when a cell at x..x+3 needs writing: rewriting a short gap of
// unchanged cells is cheaper than a cursor move.
static bool change_near(int x, int y) {
    for (int i = x; i < x + 4 && i < CON_COLS; i++)
        if (!cell_shown(i, y)) return true;
    return false;
}

static void render_row(int y, int *attr_now) {
    for (int x = 0; x < CON_COLS;) {
        if (cell_shown(x, y)) { x++; continue; }
        r_move(x, y);
        for (; x < CON_COLS && change_near(x, y); x++) {
            if (*attr_now != con_attr(y)[x]) { r_attr(con_attr(y)[x]); *attr_now = con_attr(y)[x]; }
            r_glyph(con_ch(y)[x]);
            shown_ch[y][x] = con_ch(y)[x];
            shown_attr[y][x] = con_attr(y)[x];
            con_written(y)[x] = false;
        }
        // After the last column the terminal's cursor may wait to wrap.
        term_x = x < CON_COLS ? x : -1;
    }
}

// A full repaint starts from a cleared terminal, taken as blank grey.
static void render_clear() {
    r_puts("\x1b[0m\x1b[H\x1b[2J");
    memset(shown_ch, ' ', sizeof shown_ch);
    memset(shown_attr, 0x07, sizeof shown_attr);
    term_x = term_y = 0;
    con.dirty_rows = (1u << CON_ROWS) - 1;
    shown_valid = true;
}

void con_sync() {
    read_mode();
    rendered_ms = monotonic_coarse_ms();
    echo_flush();
    if (mode != CON_TERMINAL || restored) return;
    con_screen_ensure();
    if (shown_valid && !con.dirty_rows && !con.cursor_moved) return;
    int attr_now = -1;
    if (!shown_valid) render_clear();
    for (int y = 0; y < CON_ROWS; y++)
        if (con.dirty_rows & (1u << y)) render_row(y, &attr_now);
    con.dirty_rows = 0;
    con.cursor_moved = false;
    r_move(con.x, con.y);
    r_flush();
}

// A bell takes no cell: the terminal gets 07h after the text written
// before it; the transcript leaves it out.
void con_echo_bell() {
    read_mode();
    if (mode != CON_TERMINAL || restored) return;
    con_sync();
    r_put("\a", 1);
    r_flush();
}

// Asked after every character that lands on the screen.
void con_touched() {
    if (mode == CON_NONE) return;
    if (monotonic_coarse_ms() - rendered_ms >= RENDER_EVERY_MS) con_sync();
}

static char held_lines[4096];        // error lines kept for after the screen
static size_t held_len = 0;

// Standard error is the terminal drawn on when both are the same device.
static bool error_lines_on_screen() {
    if (mode != CON_TERMINAL || restored) return false;
    struct stat err, screen;
    return fstat(2, &err) == 0 && fstat(out_fd, &screen) == 0 && S_ISCHR(err.st_mode) &&
           err.st_rdev == screen.st_rdev;
}

bool con_hold_error_line(const char *line, size_t n) {
    if (!error_lines_on_screen()) return false;
    if (n <= sizeof held_lines - held_len) {     // a line that no longer fits is dropped
        memcpy(held_lines + held_len, line, n);
        held_len += n;
    }
    return true;
}

// The caller's line keeps its mode until exit (term_restore_all then), so
// that output still queued for the caller goes out raw.
void con_restore() {
    if (mode != CON_TERMINAL || restored) return;
    con_sync();
    restored = true;
    r_printf("\x1b[0m\x1b[%d;%dH\r\n", CON_ROWS, 1);
    r_flush();
    con_keys_restore();
    write_all(2, held_lines, held_len);
    held_len = 0;
}

void con_reset() {
    con_restore();
    if (out_fd > 2) close(out_fd);
    out_fd = -1;
    mode = CON_UNDECIDED;
    mode_read = attached = restored = false;
    rendered_ms = 0;
    break_pending = false;
    last_echoed = '\n';
    echo_len = rlen = held_len = 0;
    shown_valid = false;
    term_x = term_y = -1;
    con_keys_reset();
    con_screen_reset();
}
