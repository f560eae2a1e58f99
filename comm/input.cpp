// Key input from the local keyboard and the modem, with the idle warning,
// the three-minute time-out and the carrier watch.  The time-out is a poll
// of the BIOS tick counter inside the key wait; the door has no timers.
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/text.h"
#include "platform/bios.h"

static const uint32_t IDLE_TIMEOUT = 3278;         // ticks, about 180 seconds
static const uint32_t WARNING_LEAD = 1092;         // ticks, about 60 seconds before the time-out
static const uint32_t WARNING_CEILING = 1570000;   // a warning time above this is taken as 0
static const uint32_t TICKS_PER_DAY = BIOS_TICKS_PER_DAY;
static const uint32_t LAST_TICK = TICKS_PER_DAY - 1;        // the counter's highest value
enum : uint16_t { BUSY_PAUSE = 15000, REMOTE_SCAN = 0xFFFF };

// The deadline of one wait started at tick `now`.  A wait that would run past
// midnight is "wrapped": its deadline is a time on the new day's count.  The
// warning time is formed unsigned, so a subtraction below zero (and the band
// of starts whose deadline lies just before midnight) comes out as 0.  The
// time-out comes when the counter is past the deadline, so a deadline on the
// counter's last value before midnight could never be passed: it is held one
// tick lower.
key_deadline compute_key_deadline(uint32_t now) {
    key_deadline d;
    d.wrapped = now >= TICKS_PER_DAY - IDLE_TIMEOUT;
    d.deadline = d.wrapped ? now + IDLE_TIMEOUT - TICKS_PER_DAY : now + IDLE_TIMEOUT;
    if (!d.wrapped && d.deadline > LAST_TICK - 1) d.deadline = LAST_TICK - 1;
    d.warning = d.deadline - WARNING_LEAD;
    if (d.warning > WARNING_CEILING) d.warning = 0;
    return d;
}

// Three bells with busy pauses between them.  The pause length depends on the
// processor's speed, as it always has.
static void idle_warning(uint16_t port) {
    send_to_caller(port, "\a");
    for (call.busy_counter = 0; call.busy_counter < BUSY_PAUSE; call.busy_counter++) {}
    send_to_caller(port, "\a");
    for (call.busy_counter = 0; call.busy_counter < BUSY_PAUSE; call.busy_counter++) {}
    send_to_caller(port, "\a");
}

// One look at both sources: the local keyboard first, then the modem.  The
// carrier is tested on every pass of a remote call.  0 when no key waits.
static int poll_key(uint16_t port, uint16_t *scan, uint16_t *ch) {
    if ((fossil_key_peek() & 0xFF) != 0xFF) {
        uint16_t key = fossil_key_read();
        *scan = uint16_t(key >> 8);
        *ch = uint16_t(key & 0xFF);
        return KEY_LOCAL;
    }
    if (port == LOCAL_PORT) return 0;
    if (!carrier_present(port)) carrier_lost_exit(port, 3);
    if (fossil_peek(port) == 0xFFFF) return 0;
    *scan = REMOTE_SCAN;
    *ch = fossil_receive(port);
    return KEY_REMOTE;
}

// The time test of one pass.  A wrapped wait tests nothing until the counter
// has passed midnight (it is then 3278 or less).
static void check_idle_time(uint16_t port, const key_deadline &d, bool *warned) {
    uint32_t now = bios_ticks();
    if (d.wrapped && now > IDLE_TIMEOUT) return;
    if (now > d.deadline) input_timeout_exit(port, 69);
    if (now > d.warning && !*warned) {
        *warned = true;
        idle_warning(port);
    }
}

int wait_for_key(uint16_t port, uint16_t *scan, uint16_t *ch) {
    key_deadline d = compute_key_deadline(bios_ticks());
    bool warned = false;
    for (;;) {
        int answer = poll_key(port, scan, ch);
        check_idle_time(port, d, &warned);      // also on the pass that read a key
        if (answer) return answer;
    }
}

// Echo of one line key: backspace rubs out on screen, or rings when there is
// nothing to rub out.  A character code 0 (a local extended key) echoes
// nothing, being the end of the text.
static void echo_line_key(uint16_t port, char c, int stored) {
    if (c == '\b') {
        send_to_caller(port, stored > 0 ? "\b \b" : "\a");
        return;
    }
    char one[2] = {c, 0};
    send_to_caller(port, one);
}

void read_line(uint16_t port, char *buffer, int max) {
    int i = 0;
    while (i < max) {
        uint16_t scan, ch;
        wait_for_key(port, &scan, &ch);
        char c = char(ch);
        echo_line_key(port, c, i);
        if (c == '\r') break;
        if (c == '\b') {
            if (i > 0) buffer[--i] = ' ';
        } else {
            buffer[i++] = c;
        }
    }
    buffer[i] = 0;
}

uint8_t read_key_upper(uint16_t port) {
    uint16_t scan, ch;
    wait_for_key(port, &scan, &ch);
    call.last_key = uint8_t(char_upper(char(ch)));
    return call.last_key;
}
