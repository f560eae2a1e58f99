// The Blue Wave archive's name of the day: the packet id, then the
// weekday's two letters and a digit that counts the caller's packets of
// that day.  The counts live in TWK_BWAV.SYS (archive_counts.h), read and
// rewritten under the nodes' lock of TWK_CONF.SYS.
#include "bluewave/bluewave.h"
#include "bluewave/archive_counts.h"
#include "comm/comm.h"
#include "common/bytes.h"
#include "common/call_state.h"
#include "config/config.h"
#include "platform/dos.h"
#include <cstring>

namespace {

const char weekdays[7][3] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};   // by DOS's day of the week

enum : int { COUNTS_READ = 64 };        // records read at a time

uint16_t packed_date(const dos_date &d) {
    return uint16_t((d.year - 1980) << 9 | d.month << 5 | d.day);
}

// The caller's record: its position, and the record in rec; -1 when he has
// none (the file's whole records end there, *end).
int32_t find_count(int h, const char *key, uint8_t *rec, int32_t *end) {
    uint8_t buf[COUNTS_READ * int(ARCHIVE_COUNT_RECORD)];
    int32_t at = 0, got;
    while ((got = dos_read(h, buf, sizeof buf)) >= ARCHIVE_COUNT_RECORD) {
        for (int32_t i = 0; i + ARCHIVE_COUNT_RECORD <= got; i += ARCHIVE_COUNT_RECORD) {
            if (memcmp(buf + i + AC_NAME, key, AC_NAME_LEN) == 0) {
                memcpy(rec, buf + i, ARCHIVE_COUNT_RECORD);
                return at + i;
            }
        }
        at += got - got % ARCHIVE_COUNT_RECORD;
        if (got % ARCHIVE_COUNT_RECORD) break;      // a torn tail: the next record goes over it
    }
    *end = at;
    return -1;
}

// The digit for today, counted on from his last packet when that was today;
// the record is written back with it.  -1 when the file cannot be used.
int next_digit(const char *key, uint16_t today) {
    int h = dos_open(ARCHIVE_COUNT_FILE, DOS_RDWR | share_mode());
    if (h < 0) h = dos_create(ARCHIVE_COUNT_FILE);
    if (h < 0) return -1;
    uint8_t rec[ARCHIVE_COUNT_RECORD] = {};
    int32_t end = 0, pos = find_count(h, key, rec, &end);
    int digit = pos >= 0 && get_le16(rec + AC_DATE) == today && rec[AC_COUNT] < 10 ? (rec[AC_COUNT] + 1) % 10 : 0;
    if (pos < 0) {
        pos = end;
        memset(rec, 0, sizeof rec);
        memcpy(rec + AC_NAME, key, AC_NAME_LEN);
    }
    put_le16(rec + AC_DATE, today);
    rec[AC_COUNT] = uint8_t(digit);
    bool ok = dos_seek(h, pos, DOS_SEEK_SET) == pos && dos_write(h, rec, sizeof rec) == ARCHIVE_COUNT_RECORD;
    dos_close(h);
    return ok ? digit : -1;
}

}  // namespace

void bluewave_archive_extension(char out[4]) {
    dos_date d;
    dos_getdate(&d);
    char key[AC_NAME_LEN + 1] = {};
    caller_key(call.caller_name, key);
    int lock = caller_lock();
    int digit = lock == CALLER_LOCK_BUSY ? -1 : next_digit(key, packed_date(d));
    caller_unlock(lock);
    if (digit < 0) {
        write_logf("TWK **ERROR** %s not kept: this Blue Wave packet takes the digit 0", ARCHIVE_COUNT_FILE);
        digit = 0;
    }
    out[0] = weekdays[d.dayofweek % 7][0];
    out[1] = weekdays[d.dayofweek % 7][1];
    out[2] = char('0' + digit);
    out[3] = 0;
}
