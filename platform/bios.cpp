// The BIOS stand-in: the timer tick counter (from the wall clock at the
// local time's offset when the run began, so libfaketime drives it) and the DESQview presence calls, which answer
// "absent" unless the DESQVIEW_VERSION / DESQVIEW_INT15_2 settings say
// otherwise, so the door's DESQview paths can be tried.
#include "platform/bios.h"
#include <cstdlib>
#include <cstring>
#include <ctime>

static uint32_t (*tick_source)() = nullptr;

void bios_set_tick_source(uint32_t (*source)()) { tick_source = source; }

uint32_t bios_ticks_of_day(uint32_t seconds, uint32_t microseconds) {
    uint64_t us = uint64_t(seconds) * 1000000 + microseconds;
    uint64_t ticks = us * BIOS_TICKS_PER_DAY / (86400ull * 1000000);
    return ticks < BIOS_TICKS_PER_DAY ? uint32_t(ticks) : BIOS_TICKS_PER_DAY - 1;
}

uint32_t bios_ticks_at(int64_t utc_seconds, uint32_t microseconds, int32_t utc_offset) {
    int64_t local = utc_seconds + utc_offset;
    int64_t of_day = local % 86400;
    if (of_day < 0) of_day += 86400;
    return bios_ticks_of_day(uint32_t(of_day), microseconds);
}

// The local time's offset from UTC is taken once, at the first read, and kept
// for the rest of the run: a daylight-saving change during a call must not
// jump the counter by an hour (a DOS clock never moved by itself).
uint32_t bios_ticks() {
    if (tick_source) return tick_source();
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    static const int32_t utc_offset = [&] {
        struct tm tm = {};
        localtime_r(&ts.tv_sec, &tm);
        return int32_t(tm.tm_gmtoff);
    }();
    return bios_ticks_at(ts.tv_sec, uint32_t(ts.tv_nsec / 1000), utc_offset);
}

static void set_al(x86_regs *r, uint8_t al) { r->ax = uint16_t((r->ax & 0xFF00) | al); }

// "2.26" is major.minor (021Ah); a plain word ("0x0002", "2") is BX as is.
static bool desqview_version(uint16_t *bx) {
    const char *v = getenv("DESQVIEW_VERSION");
    if (!v || !*v) return false;
    char *end;
    unsigned long major = strtoul(v, &end, strchr(v, '.') ? 10 : 0);
    if (end == v) return false;
    if (*end == '.') {
        const char *minor_text = end + 1;
        unsigned long minor = strtoul(minor_text, &end, 10);
        if (end == minor_text || *end || major > 255 || minor > 255) return false;
        *bx = uint16_t(major << 8 | minor);
        return true;
    }
    if (*end || major > 0xFFFF) return false;
    *bx = uint16_t(major);
    return true;
}

void dos_int21(x86_regs *r) {
    bool presence = r->ax == 0x2B01 && r->cx == 0x4445 && r->dx == 0x5351;
    uint16_t version;
    if (presence && desqview_version(&version)) {
        set_al(r, 0);
        r->bx = version;
    } else {
        set_al(r, 0xFF);
    }
}

void bios_int15(x86_regs *r) {
    if (r->ax != 0x110B || r->bx != 0x0200) return;
    const char *v = getenv("DESQVIEW_INT15_2");
    if (v && strcmp(v, "1") == 0) r->ax = 0x0002;
}
