// The sysop's keyboard: bytes from the console's terminal, read raw without
// echo, turned into PC keys (scan code << 8 | character).  Cursor and
// function keys arrive as VT100 escape sequences and become character 0
// with the PC scan code; a lone ESC is the Esc key.
#include "platform/console_internal.h"
#include "platform/dos.h"
#include "platform/term_restore.h"
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

enum { KEY_RAW_SIZE = 64, KEY_QUEUE_SIZE = 32, LONE_ESC_WAIT_MS = 30, SEQ_MAX = 16 };
enum : uint16_t { KEY_ESC = 0x011B, KEY_BACKSPACE = 0x0E08 };

static int key_fd = -1;
static bool key_eof = false;
static int raw_fd = -1;             // the terminal whose mode we changed
static uint8_t raw[KEY_RAW_SIZE];
static int raw_len = 0;
static uint16_t queue[KEY_QUEUE_SIZE];
static int q_head = 0, q_count = 0;

// Input only: no echo, no line editing, no signals (Ctrl-C is a key here),
// no CR translation.  Output processing stays as it is for child programs.
void con_keys_open(int fd, bool raw_mode) {
    key_fd = fd;
    termios t;
    if (!raw_mode || !term_save(fd) || tcgetattr(fd, &t) != 0) return;
    raw_fd = fd;
    t.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    t.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
}

// The line's own settings take over the descriptor from here on.
void con_keys_release(int fd) {
    if (key_fd == fd) key_fd = -1;
    if (raw_fd == fd) raw_fd = -1;
}

void con_keys_restore() {
    if (raw_fd >= 0) term_restore_fd(raw_fd);
}

void con_keys_reset() {
    con_keys_restore();
    key_fd = raw_fd = -1;
    key_eof = false;
    raw_len = q_head = q_count = 0;
}

int con_key_fd() { return key_eof ? -1 : key_fd; }

// ---------------------------------------------------------------------------
// Decoding.

static uint16_t scan_in(const char *row, const char *shifted, uint8_t first, uint8_t c) {
    const char *p = strchr(row, c);
    if (!p) p = strchr(shifted, c) ? row + (strchr(shifted, c) - shifted) : nullptr;
    return p ? uint16_t((first + (p - row)) << 8 | c) : 0;
}

// A plain byte as the PC keyboard would give it.
static uint16_t plain_key(uint8_t c) {
    if (c == '\r') return 0x1C0D;
    if (c == '\n') return 0x1C0A;
    if (c == '\t') return 0x0F09;
    if (c == 0x08 || c == 0x7F) return KEY_BACKSPACE;   // a Linux Backspace sends DEL
    if (c == ' ') return 0x3920;
    if (c == 0) return 0x0300;
    if (c >= 1 && c <= 26) return uint16_t(plain_key(uint8_t('a' + c - 1)) & 0xFF00) | c;
    if (c >= 0x80) return c;
    uint16_t k;
    if ((k = scan_in("1234567890-=", "!@#$%^&*()_+", 0x02, c))) return k;
    if ((k = scan_in("qwertyuiop[]", "QWERTYUIOP{}", 0x10, c))) return k;
    if ((k = scan_in("asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E, c))) return k;
    if ((k = scan_in("\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B, c))) return k;
    return c;
}

static int seq_key(uint8_t intro, int param, uint8_t final) {
    switch (final) {
    case 'A': return 0x4800;
    case 'B': return 0x5000;
    case 'C': return 0x4D00;
    case 'D': return 0x4B00;
    case 'H': return 0x4700;
    case 'F': return 0x4F00;
    case 'Z': return 0x0F00;
    default: break;
    }
    if (intro == 'O' && final >= 'P' && final <= 'S') return (0x3B + final - 'P') << 8;
    if (final != '~') return -1;
    switch (param) {
    case 1: case 7: return 0x4700;
    case 2: return 0x5200;
    case 3: return 0x5300;
    case 4: case 8: return 0x4F00;
    case 5: return 0x4900;
    case 6: return 0x5100;
    case 23: return 0x8500;
    case 24: return 0x8600;
    default: break;
    }
    if (param >= 11 && param <= 15) return (0x3B + param - 11) << 8;
    if (param >= 17 && param <= 21) return (0x40 + param - 17) << 8;
    return -1;
}

// Bytes taken from b for one key (0: wait for more); *key is -1 for a
// sequence that means nothing here.  `final` allows a lone ESC.
static int decode_one(const uint8_t *b, int n, bool final, int *key) {
    if (b[0] != 0x1B) { *key = plain_key(b[0]); return 1; }
    if (n == 1 || (b[1] != '[' && b[1] != 'O')) {
        if (n == 1 && !final) return 0;
        *key = KEY_ESC;
        return 1;
    }
    int param = 0;
    for (int i = 2; i < n && i < SEQ_MAX; i++) {
        if (b[i] >= '0' && b[i] <= '9') { if (param < 1000) param = param * 10 + (b[i] - '0'); continue; }
        if (b[i] == ';') continue;
        *key = b[i] >= 0x40 && b[i] <= 0x7E ? seq_key(b[1], param, b[i]) : -1;
        return i + 1;
    }
    if (!final && n < SEQ_MAX) return 0;
    *key = KEY_ESC;
    return 1;
}

// With Ctrl-Break checking on, Ctrl-C at the console ends the program as
// DOS's break handler would (dos_exit sends what is queued and restores
// the terminal).
static void push_key(int key) {
    if ((key & 0xFF) == 0x03 && dos_ctrl_break()) dos_exit(255);
    if (q_count == KEY_QUEUE_SIZE) return;
    queue[(q_head + q_count++) % KEY_QUEUE_SIZE] = uint16_t(key);
}

static void decode(bool final) {
    while (raw_len > 0 && q_count < KEY_QUEUE_SIZE) {
        int key = -1, n = decode_one(raw, raw_len, final, &key);
        if (n == 0) break;
        memmove(raw, raw + n, size_t(raw_len - n));
        raw_len -= n;
        if (key >= 0) push_key(key);
    }
}

// ---------------------------------------------------------------------------
// Reading.

static void read_keys(int wait_ms) {
    if (key_fd < 0 || key_eof || raw_len == KEY_RAW_SIZE) return;
    pollfd p = {key_fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return;
    if (!(p.revents & POLLIN)) { key_eof = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0; return; }
    ssize_t r = read(key_fd, raw + raw_len, size_t(KEY_RAW_SIZE - raw_len));
    if (r > 0) raw_len += int(r);
    else if (r == 0 || (errno != EAGAIN && errno != EINTR)) key_eof = true;
}

// Reads what is there; an escape sequence cut short gets a moment to
// complete before its ESC counts as the Esc key.
static void poll_keys(int wait_ms) {
    read_keys(wait_ms);
    decode(false);
    if (raw_len > 0) {
        read_keys(LONE_ESC_WAIT_MS);
        decode(true);
    }
}

int con_key_peek() {
    con_touched();
    if (q_count == 0) poll_keys(0);
    return q_count ? queue[q_head] : -1;
}

bool con_key_wait(int ms) {
    con_sync();
    if (q_count == 0) {
        if (con_key_fd() < 0) poll(nullptr, 0, ms);
        else poll_keys(ms);
    }
    return q_count > 0;
}

// With no keyboard at all nothing can ever come: answer 0 at once
// rather than hang.
int con_key_read() {
    con_sync();
    while (q_count == 0 && con_key_fd() >= 0) poll_keys(-1);
    if (q_count == 0) return 0;
    uint16_t k = queue[q_head];
    q_head = (q_head + 1) % KEY_QUEUE_SIZE;
    q_count--;
    return k;
}
