// The 80x25 screen model: the console-library operations (window, cursor,
// colours, delete line, direct writes inside the window) and the BIOS
// teletype with its ANSI interpreter, which ignores the window and scrolls
// the whole screen.  The terminal side (console_terminal.cpp) shows it.
#include "platform/console_internal.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

con_screen con;

enum : uint8_t { ATTR_DEFAULT = 0x07, BLANK = ' ' };
enum { CSI_MAX_PARAMS = 8 };

// ANSI parser state of the teletype.
static enum { ANSI_TEXT, ANSI_ESC, ANSI_CSI } ansi_state = ANSI_TEXT;
static int ansi_params[CSI_MAX_PARAMS], ansi_count;
static int saved_x, saved_y;
static bool screen_ready = false;

void con_screen_reset() {
    for (int y = 0; y < CON_ROWS; y++) con.row[y] = uint8_t(y);
    memset(con.ch_rows, BLANK, sizeof con.ch_rows);
    memset(con.attr_rows, ATTR_DEFAULT, sizeof con.attr_rows);
    memset(con.written_rows, 0, sizeof con.written_rows);
    con.x = con.y = 0;
    con.left = con.top = 0;
    con.right = CON_COLS - 1;
    con.bottom = CON_ROWS - 1;
    con.text_attr = con.tty_attr = ATTR_DEFAULT;
    con.dirty_rows = (1u << CON_ROWS) - 1;
    con.cursor_moved = true;
    ansi_state = ANSI_TEXT;
    saved_x = saved_y = 0;
    screen_ready = true;
}

void con_screen_ensure() {
    if (!screen_ready) con_screen_reset();
}

static void move_to(int x, int y) {
    con.x = x;
    con.y = y;
    con.cursor_moved = true;
}

// A cursor jump (not a line feed or a wrap) to another row starts a new
// line in the transcript.
static void jump_to(int x, int y) {
    if (y != con.y) con_echo_break();
    move_to(x, y);
}

static void put_cell(int x, int y, uint8_t c, uint8_t a) {
    con_ch(y)[x] = c;
    con_attr(y)[x] = a;
    con.dirty_rows |= 1u << y;
}

static void put_glyph(int x, int y, uint8_t c, uint8_t a) {
    put_cell(x, y, c, a);
    con_written(y)[x] = true;
    con_echo_char(c);
}

static void clear_cells(int left, int top, int right, int bottom, uint8_t a) {
    if (right < left) return;
    size_t n = size_t(right - left + 1);
    for (int y = top; y <= bottom; y++) {
        memset(con_ch(y) + left, BLANK, n);
        memset(con_attr(y) + left, a, n);
        std::fill_n(con_written(y) + left, n, false);
        con.dirty_rows |= 1u << y;
    }
}

// Moves rows from+1..bottom up by one inside the columns left..right and
// blanks the bottom row.
static void scroll_up(int left, int from, int right, int bottom, uint8_t a) {
    if (left == 0 && right == CON_COLS - 1) {
        // Whole rows: the top one's cells become the bottom row.
        uint8_t top_row = con.row[from];
        memmove(con.row + from, con.row + from + 1, size_t(bottom - from));
        con.row[bottom] = top_row;
        con.dirty_rows |= ((1u << bottom) - 1) & ~((1u << from) - 1);
        clear_cells(left, bottom, right, bottom, a);
        return;
    }
    size_t n = size_t(right - left + 1);
    for (int y = from; y < bottom; y++) {
        memcpy(con_ch(y) + left, con_ch(y + 1) + left, n);
        memcpy(con_attr(y) + left, con_attr(y + 1) + left, n);
        memcpy(con_written(y) + left, con_written(y + 1) + left, n);
        con.dirty_rows |= 1u << y;
    }
    clear_cells(left, bottom, right, bottom, a);
}

// ---------------------------------------------------------------------------
// Console library.

int con_wherex() { con_screen_ensure(); return con.x - con.left + 1; }
int con_wherey() { con_screen_ensure(); return con.y - con.top + 1; }

// Positions outside the window are ignored, as the library does.
void con_gotoxy(int x, int y) {
    con_screen_ensure();
    if (x < 1 || y < 1 || x > con.right - con.left + 1 || y > con.bottom - con.top + 1) return;
    jump_to(con.left + x - 1, con.top + y - 1);
    con_touched();
}

void con_window(int left, int top, int right, int bottom) {
    con_screen_ensure();
    if (left < 1 || top < 1 || right > CON_COLS || bottom > CON_ROWS || left > right || top > bottom) return;
    con.left = left - 1;
    con.top = top - 1;
    con.right = right - 1;
    con.bottom = bottom - 1;
    jump_to(con.left, con.top);
    con_touched();
}

void con_textcolor(int colour) {
    con_screen_ensure();
    con.text_attr = uint8_t((con.text_attr & 0x70) | (colour & 0x8F));
}

void con_textbackground(int colour) {
    con_screen_ensure();
    con.text_attr = uint8_t((con.text_attr & 0x8F) | ((colour & 7) << 4));
}

void con_delline() {
    con_screen_ensure();
    if (con.y < con.top || con.y > con.bottom) return;
    scroll_up(con.left, con.y, con.right, con.bottom, con.text_attr);
    con_echo_break();
    con_touched();
}

// One character of a direct write: '\n' moves down a row (the column
// stays), '\r' goes to the window's first column, the right edge wraps and
// the window's bottom scrolls the window only.
static void window_putc(uint8_t c) {
    int x = con.x, y = con.y;
    switch (c) {
    case '\n': y++; con_echo_newline(); break;
    case '\r': x = con.left; break;
    case '\a': con_echo_bell(); break;
    case '\b': if (x > con.left) x--; break;
    default:
        put_glyph(x, y, c, con.text_attr);
        if (++x > con.right) { x = con.left; y++; con.y = y; }
        break;
    }
    if (y > con.bottom) {
        scroll_up(con.left, con.top, con.right, con.bottom, con.text_attr);
        y = con.bottom;
        con.y = y;
    }
    move_to(x, y);
}

void con_cputs(const char *text) {
    con_screen_ensure();
    for (const char *p = text; *p; p++) window_putc(uint8_t(*p));
    con_touched();
}

// The formatted forms of both write paths.
static void format_to(void (*sink)(const char *), const char *fmt, va_list ap) {
    char buf[1024];
    vsnprintf(buf, sizeof buf, fmt, ap);
    sink(buf);
}

void con_cprintf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    format_to(con_cputs, fmt, ap);
    va_end(ap);
}

// ---------------------------------------------------------------------------
// BIOS teletype with ANSI.

static void tty_newline() {
    con_echo_newline();
    if (con.y == CON_ROWS - 1) scroll_up(0, 0, CON_COLS - 1, CON_ROWS - 1, con.tty_attr);
    else con.y++;
    con.cursor_moved = true;
}

static void tty_glyph(uint8_t c) {
    put_glyph(con.x, con.y, c, con.tty_attr);
    if (++con.x == CON_COLS) {
        con.x = 0;
        if (con.y == CON_ROWS - 1) scroll_up(0, 0, CON_COLS - 1, CON_ROWS - 1, con.tty_attr);
        else con.y++;
    }
    con.cursor_moved = true;
}

// SGR: the ANSI colour order is not the PC's (red and blue swap places).
static void ansi_sgr(int n) {
    static const uint8_t pc_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    uint8_t &a = con.tty_attr;
    if (n == 0) a = ATTR_DEFAULT;
    else if (n == 1) a |= 0x08;
    else if (n == 5) a |= 0x80;
    else if (n == 7) a = uint8_t((a & 0x88) | ((a & 0x07) << 4) | ((a & 0x70) >> 4));
    else if (n == 22) a &= 0xF7;
    else if (n == 25) a &= 0x7F;
    else if (n >= 30 && n <= 37) a = uint8_t((a & 0xF8) | pc_colour[n - 30]);
    else if (n == 39) a = uint8_t((a & 0xF8) | 7);
    else if (n >= 40 && n <= 47) a = uint8_t((a & 0x8F) | (pc_colour[n - 40] << 4));
    else if (n == 49) a &= 0x8F;
}

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

static void ansi_erase_line(int mode) {
    int from = mode == 0 ? con.x : 0, to = mode == 1 ? con.x : CON_COLS - 1;
    clear_cells(from, con.y, to, con.y, con.tty_attr);
}

static void ansi_erase_screen(int mode) {
    if (mode == 2) {
        clear_cells(0, 0, CON_COLS - 1, CON_ROWS - 1, con.tty_attr);
        jump_to(0, 0);
        con_echo_break();
        return;
    }
    ansi_erase_line(mode);
    if (mode == 0 && con.y < CON_ROWS - 1) clear_cells(0, con.y + 1, CON_COLS - 1, CON_ROWS - 1, con.tty_attr);
    if (mode == 1 && con.y > 0) clear_cells(0, 0, CON_COLS - 1, con.y - 1, con.tty_attr);
}

static void ansi_execute(uint8_t final) {
    int p0 = ansi_params[0], n = p0 > 0 ? p0 : 1;
    switch (final) {
    case 'H': case 'f':
        jump_to(clamp(ansi_count > 1 ? ansi_params[1] : 1, 1, CON_COLS) - 1, clamp(n, 1, CON_ROWS) - 1);
        break;
    case 'A': jump_to(con.x, clamp(con.y - n, 0, CON_ROWS - 1)); break;
    case 'B': jump_to(con.x, clamp(con.y + n, 0, CON_ROWS - 1)); break;
    case 'C': move_to(clamp(con.x + n, 0, CON_COLS - 1), con.y); break;
    case 'D': move_to(clamp(con.x - n, 0, CON_COLS - 1), con.y); break;
    case 'J': ansi_erase_screen(p0); break;
    case 'K': ansi_erase_line(p0); break;
    case 's': saved_x = con.x; saved_y = con.y; break;
    case 'u': jump_to(saved_x, saved_y); break;
    case 'm':
        for (int i = 0; i < (ansi_count ? ansi_count : 1); i++) ansi_sgr(ansi_params[i]);
        break;
    default: break;             // other sequences are swallowed
    }
}

// Returns true when c belonged to an escape sequence.
static bool ansi_feed(uint8_t c) {
    if (ansi_state == ANSI_ESC) {
        ansi_state = ANSI_TEXT;
        if (c != '[') return false;     // a stray ESC is dropped, c shown
        ansi_state = ANSI_CSI;
        memset(ansi_params, 0, sizeof ansi_params);
        ansi_count = 0;
        return true;
    }
    if (ansi_state == ANSI_CSI) {
        if (c >= '0' && c <= '9') {
            if (ansi_count == 0) ansi_count = 1;
            int &p = ansi_params[ansi_count - 1];
            if (p < 10000) p = p * 10 + (c - '0');
        } else if (c == ';') {
            if (ansi_count == 0) ansi_count = 1;
            if (ansi_count < CSI_MAX_PARAMS) ansi_count++;
        } else if (c == '?' || c == '=') {
            // private-mode marker: parameters follow as usual
        } else {
            ansi_state = ANSI_TEXT;
            if (c < 0x20) return false;     // a control character cuts it short
            if (c >= 0x40 && c <= 0x7E) ansi_execute(c);
        }
        return true;
    }
    if (c == 0x1B) { ansi_state = ANSI_ESC; return true; }
    return false;
}

static void tty_char(uint8_t c) {
    if (!ansi_feed(c)) {
        switch (c) {
        case '\r': move_to(0, con.y); break;
        case '\n': tty_newline(); break;
        case '\b': if (con.x > 0) move_to(con.x - 1, con.y); break;
        case '\a': con_echo_bell(); break;
        default: tty_glyph(c); break;
        }
    }
}

void con_tty_putc(uint8_t c) {
    con_screen_ensure();
    tty_char(c);
    con_touched();
}

// The length of the leading run of bytes from 20h up among the first n.
static uint32_t printable_run(const uint8_t *text, uint32_t n) {
    uint32_t k = 0;
#if defined(__SSE2__)
    // Sixteen at once: a byte is below 20h when its minimum with 1Fh is itself.
    const __m128i below = _mm_set1_epi8(0x1F);
    auto below_mask = [&](uint32_t at) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
        return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, below), v)));
    };
    for (; k + 16 <= n; k += 16)
        if (unsigned mask = below_mask(k)) return k + uint32_t(__builtin_ctz(mask));
    // The last few in the group that ends at n, read from before k.
    if (k < n && n >= 16) {
        unsigned mask = below_mask(n - 16) >> (k - (n - 16));
        return mask ? k + uint32_t(__builtin_ctz(mask)) : n;
    }
#endif
    while (k < n && text[k] >= 0x20) k++;
    return k;
}

// Printable characters outside an escape sequence, as tty_glyph puts them
// one by one, stopping short of the last column (whose wrap tty_glyph does).
static uint32_t tty_glyph_run(const uint8_t *text, uint32_t n) {
    if (ansi_state != ANSI_TEXT) return 0;
    uint32_t room = uint32_t(CON_COLS - 1 - con.x);
    uint32_t k = printable_run(text, n < room ? n : room);
    if (k == 0) return 0;
    int x = con.x, y = con.y;
    memcpy(con_ch(y) + x, text, k);
    memset(con_attr(y) + x, con.tty_attr, k);
    std::fill_n(con_written(y) + x, k, true);
    con.dirty_rows |= 1u << y;
    con_echo_text(text, k);
    con.x = x + int(k);
    con.cursor_moved = true;
    return k;
}

// A whole text through the teletype; the terminal is asked about once.
void con_tty_write(const uint8_t *text, uint32_t n) {
    con_screen_ensure();
    for (uint32_t i = 0; i < n;) {
        uint32_t run = tty_glyph_run(text + i, n - i);
        if (run == 0) tty_char(text[i++]);
        i += run;
    }
    con_touched();
}

// A DOS program's standard output is in text mode: '\n' goes out as CR LF.
// A host program's line feed asks for the same.
void con_child_output(const uint8_t *bytes, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (bytes[i] == '\n') con_tty_putc('\r');
        con_tty_putc(bytes[i]);
    }
}

void con_stdout(const char *text) { con_child_output(reinterpret_cast<const uint8_t *>(text), strlen(text)); }

void con_printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    format_to(con_stdout, fmt, ap);
    va_end(ap);
}

// ---------------------------------------------------------------------------
// Test access.

static bool cell_ok(int x, int y) { return x >= 1 && x <= CON_COLS && y >= 1 && y <= CON_ROWS; }

uint8_t con_cell_char(int x, int y) {
    con_screen_ensure();
    return cell_ok(x, y) ? con_ch(y - 1)[x - 1] : 0;
}

uint8_t con_cell_attr(int x, int y) {
    con_screen_ensure();
    return cell_ok(x, y) ? con_attr(y - 1)[x - 1] : 0;
}

void con_row_text(int y, char out[CON_COLS + 1]) {
    con_screen_ensure();
    out[0] = 0;
    if (y < 1 || y > CON_ROWS) return;
    memcpy(out, con_ch(y - 1), CON_COLS);
    out[CON_COLS] = 0;
}
