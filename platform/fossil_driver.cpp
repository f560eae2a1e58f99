// The FOSSIL interrupt: one function per AH value the door issues, answered
// over the line of fossil_line.cpp, the local screen and keyboard of the
// console.  Port 255 (local) has no line: its calls succeed and touch
// nothing but the console.
#include "platform/fossil_driver.h"
#include "platform/console.h"
#include "platform/console_internal.h"
#include "platform/fossil_line.h"
#include "platform/telnet_pump.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static const uint16_t FOSSIL_SIGNATURE = 0x1954, FOSSIL_NO_CHAR = 0xFFFF, RECEIVE_TIMEOUT = 0x8000;
// Status word bits (03h, and the answer of 01h).
static const uint16_t ST_DATA = 0x0100, ST_ROOM = 0x2000, ST_EMPTY = 0x4000, ST_ALWAYS = 0x0008,
                      ST_CARRIER = 0x0080;
enum : uint8_t { FOSSIL_REVISION = 5, DRIVER_REVISION = 1, FOSSIL_TOP_FUNCTION = 0x1B };
enum : int { LOCAL_PORT = 255, IDLE_WAIT_MS = 10, INFO_SIZE = 19 };

static const uint8_t BAUD_9600_8N1 = 0xE3;
static char driver_id[] = "twkdoor POSIX FOSSIL stand-in";

// The calls made per character (01h, 03h, 13h) stay small when the rest
// is kept out of line.
#define COLD __attribute__((noinline, cold))

static void (*interrupt_hook)(fossil_regs *r) = nullptr;
static int active_port = -1;        // the port last initialised

void fossil_set_interrupt_hook(void (*hook)(fossil_regs *r)) { interrupt_hook = hook; }

void fossil_reset() {
    line_close_all();
    active_port = -1;
}

void fossil_flush_pending() {
    line_flush_all();
    con_sync();
}

int fossil_child_line_fd() {
    fossil_flush_pending();
    fossil_line *l = line_find(active_port);
    if (!l) return -1;
    // A telnet line: the child gets a clean 8-bit line of its own, pumped.
    if (l->telnet) {
        if (telnet_pump_running(l->telnet)) return l->telnet->child_fd;
        return l->hung_up ? -1 : telnet_pump_start(l->telnet);
    }
    // A child needs one descriptor it can read and write.  stdio over a
    // socket or tty has that in fd 0; stdio over two pipes has none.
    if (l->in_fd == l->out_fd || l->kind != LINE_PIPE) return l->in_fd;
    return -1;
}

bool fossil_child_line_lost() {
    fossil_line *l = line_find(active_port);
    return l && line_lost_quietly(l);
}

// What the child never read goes back into the input buffer, as on a
// plain line where it would have stayed in the descriptor.
void fossil_child_line_done() {
    fossil_line *l = line_find(active_port);
    if (!l || !l->telnet) return;
    if (!telnet_pump_stop(l->telnet)) l->hung_up = true;
    std::string &back = l->telnet->unread;
    if (l->in_head) {
        memmove(l->in, l->in + l->in_head, l->in_len);
        l->in_head = 0;
    }
    size_t n = std::min(back.size(), LINE_IN_SIZE - l->in_len);
    memcpy(l->in + l->in_len, back.data(), n);
    l->in_len += n;
    back.clear();
}

// 03h status word; 01h answers the same after queueing.
static uint16_t line_status(fossil_line *l, bool carrier) {
    uint16_t st = ST_ALWAYS | ST_ROOM;
    if (carrier) st |= ST_CARRIER;
    if (!l) return st | ST_EMPTY;
    if (l->in_len) st |= ST_DATA;
    if (!l->out_len) st |= ST_EMPTY;
    return st;
}

COLD static void fn_init(fossil_regs *r, int port) {
    static bool flush_at_exit = false;
    fossil_line *l = nullptr;
    if (port != LOCAL_PORT) {
        char err[200];
        l = line_find(port);
        if (!l && port < LOCAL_PORT) l = line_open(port, err, sizeof err);
        else if (!l) snprintf(err, sizeof err, "no such port");
        if (!l) {
            fprintf(stderr, "FOSSIL_PORT%d: %s\n", port, err);
            r->ax = 0;
            return;
        }
        line_set_dtr(l, true);
    }
    if (!flush_at_exit) {
        flush_at_exit = true;
        atexit(fossil_flush_pending);
    }
    active_port = port;
    con_attach(port, l && l->is_stdio);
    r->ax = FOSSIL_SIGNATURE;
    r->bx = reg_make(FOSSIL_REVISION, FOSSIL_TOP_FUNCTION);
}

// 0Ch: the door polls this in a loop, so an empty answer first waits a
// little for the line or a local key instead of spinning the processor.
COLD static uint16_t fn_peek(fossil_line *l) {
    line_flush(l);
    if (l->in_len == 0) line_fill(l, 0, -1);
    if (l->in_len == 0 && con_key_peek() < 0) {
        con_sync();
        line_fill(l, IDLE_WAIT_MS, con_key_fd());
    }
    int c = line_peek(l);
    return c < 0 ? FOSSIL_NO_CHAR : uint16_t(c);
}

// 02h: waits for a byte; a hang-up ends the wait with AH bit 7 (time-out).
COLD static uint16_t fn_receive(fossil_line *l) {
    line_flush(l);
    con_sync();
    while (l->in_len == 0 && !l->hung_up) line_fill(l, 1000, -1);
    int c = line_take(l);
    return c < 0 ? RECEIVE_TIMEOUT : uint16_t(c);
}

// 0Dh: on a local call nothing else waits, so the idle pause is here.
COLD static uint16_t fn_key_peek() {
    int k = con_key_peek();
    if (k < 0 && !line_find(active_port)) {
        fossil_flush_pending();
        if (con_key_wait(IDLE_WAIT_MS)) k = con_key_peek();
    }
    return k < 0 ? FOSSIL_NO_CHAR : uint16_t(k);
}

COLD static uint16_t fn_break_check(fossil_line *l) {
    if (!l) return 0;
    line_fill(l, 0, -1);
    bool seen = l->break_seen;
    l->break_seen = false;
    return seen ? 1 : 0;
}

static void put_le16_at(uint8_t *p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }

// 1Bh: the revision-5 information block, CX bytes of it at ES:DI.
COLD static void fn_info(fossil_regs *r, fossil_line *l) {
    uint8_t v[INFO_SIZE] = {};
    uint32_t id = far_address(driver_id);
    put_le16_at(v + 0, INFO_SIZE);
    v[2] = FOSSIL_REVISION;
    v[3] = DRIVER_REVISION;
    put_le16_at(v + 4, uint16_t(id));
    put_le16_at(v + 6, uint16_t(id >> 16));
    put_le16_at(v + 8, LINE_IN_SIZE);
    put_le16_at(v + 10, uint16_t(l ? LINE_IN_SIZE - l->in_len : LINE_IN_SIZE));
    put_le16_at(v + 12, LINE_OUT_SIZE);
    put_le16_at(v + 14, uint16_t(l ? LINE_OUT_SIZE - l->out_len : LINE_OUT_SIZE));
    v[16] = CON_COLS;
    v[17] = CON_ROWS;
    v[18] = BAUD_9600_8N1;
    uint8_t *dst = static_cast<uint8_t *>(far_pointer(r->es, r->di));
    int n = dst ? (r->cx < int(INFO_SIZE) ? int(r->cx) : int(INFO_SIZE)) : 0;
    for (int i = 0; i < n; i++) dst[i] = v[i];
    r->ax = uint16_t(n);
}

// The calls that need an open line; port 255 or a port never initialised
// answers as an idle line (carrier present only for 255).
static void fn_line(fossil_regs *r, uint8_t ah, uint8_t al, int port) {
    fossil_line *l = line_find(port);
    bool local = port == LOCAL_PORT;
    switch (ah) {
    case 0x01: {
        bool cd = l ? line_carrier(l) : local;
        if (l && cd) {
            line_put(l, al);
            cd = !l->hung_up;       // the put may have flushed into a hang-up
        }
        r->ax = line_status(l, cd);
        break;
    }
    case 0x02: r->ax = l ? fn_receive(l) : RECEIVE_TIMEOUT; break;
    case 0x03: r->ax = line_status(l, l ? line_carrier(l) : local); break;
    case 0x05: if (l) line_flush(l); break;
    case 0x06: if (l) line_set_dtr(l, al != 0); break;
    case 0x08: if (l) line_flush(l); break;
    case 0x09: if (l) line_purge_output(l); break;
    case 0x0A: if (l) line_purge_input(l); break;
    case 0x0C: r->ax = l ? fn_peek(l) : FOSSIL_NO_CHAR; break;
    case 0x10: r->ax = fn_break_check(l); break;
    case 0x1B: fn_info(r, l); break;
    default: break;
    }
}

bool fossil_block_calls() { return interrupt_hook == nullptr; }

uint32_t fossil_write_block(uint16_t port, const uint8_t *bytes, uint32_t n) {
    fossil_line *l = line_find(port);
    if (!l || !line_carrier(l)) return 0;
    uint32_t i = 0;
    while (i < n && !l->hung_up) line_put(l, bytes[i++]);
    return i;
}

void fossil_screen_write(const uint8_t *text, uint32_t n) { con_tty_write(text, n); }

void fossil_interrupt(fossil_regs *r) {
    if (interrupt_hook) { interrupt_hook(r); return; }
    uint8_t ah = reg_hi(r->ax), al = reg_lo(r->ax);
    switch (ah) {
    case 0x04: fn_init(r, r->dx); break;
    case 0x0D: r->ax = fn_key_peek(); break;
    case 0x0E: line_flush_all(); r->ax = uint16_t(con_key_read()); break;
    case 0x13: con_tty_putc(al); break;
    default: fn_line(r, ah, al, r->dx); break;
    }
}
