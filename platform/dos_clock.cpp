// The DOS date and time calls and packed DOS time stamps, all in local
// time from the wall clock (so libfaketime moves them too).
#include "platform/dos.h"
#include "platform/dos_internal.h"
#include <ctime>

static struct tm local_now(long *nanoseconds) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm = {};
    localtime_r(&ts.tv_sec, &tm);
    if (nanoseconds) *nanoseconds = ts.tv_nsec;
    return tm;
}

void dos_getdate(dos_date *d) {
    struct tm tm = local_now(nullptr);
    d->year = uint16_t(tm.tm_year + 1900);
    d->month = uint8_t(tm.tm_mon + 1);
    d->day = uint8_t(tm.tm_mday);
    d->dayofweek = uint8_t(tm.tm_wday);     // 0 = Sunday, as DOS counts
}

void dos_gettime(dos_time *t) {
    long ns = 0;
    struct tm tm = local_now(&ns);
    t->hour = uint8_t(tm.tm_hour);
    t->minute = uint8_t(tm.tm_min);
    t->second = uint8_t(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    t->hundredths = uint8_t(ns / 10000000);
}

uint32_t dos_unix_time() { return uint32_t(time(nullptr)); }

void dos_pack_time(time_t stamp, uint16_t *date, uint16_t *time) {
    struct tm tm = {};
    if (!localtime_r(&stamp, &tm) || tm.tm_year < 80) {
        *date = 1 << 5 | 1;                 // 1 January 1980, 00:00:00
        *time = 0;
        return;
    }
    if (tm.tm_year > 207) {
        *date = uint16_t(127 << 9 | 12 << 5 | 31);
        *time = uint16_t(23 << 11 | 59 << 5 | 29);
        return;
    }
    int second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    *date = uint16_t((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    *time = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | second / 2);
}
