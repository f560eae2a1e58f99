// TWK_CONF.SYS: finding a caller by halving search, the whole-name order of
// the file, and the nodes' lock around every use of the file.
//
// The lock.  With file sharing several nodes use the file at once, and a new
// caller's registration replaces the whole file by renaming TWK_CONF.NEW over
// it, so a lock on TWK_CONF.SYS itself would stay behind on the old file.
// The nodes lock byte 0 of TWK_CONF.LCK instead, a companion file that is
// never replaced (created empty when missing).  Every lookup, in-place write
// and rewrite holds that lock for its disk work only, waiting for it up to
// CALLER_LOCK_WAIT_MS:
//   - a lookup thus waits for a rewrite in progress instead of meeting the
//     rewrite's deny-all open and taking the caller for unknown; when the
//     wait runs out it reads anyway (the file is only ever replaced whole, so
//     any open sees one complete file);
//   - a write that cannot get the lock is given up and logged (caller_file.cpp).
// Without file sharing there is one node and no lock.
#include "config/caller_record.h"
#include "config/config.h"
#include "common/call_state.h"
#include "common/text.h"
#include "comm/comm.h"
#include "platform/dos.h"
#include <cstring>

static const char LOCK_FILE[] = "TWK_CONF.LCK";
enum : uint32_t { CALLER_LOCK_WAIT_MS = 10000 };

int caller_lock() {
    if (!call.sharing_enabled) return CALLER_LOCK_NONE;
    int h = dos_open(LOCK_FILE, DOS_RDWR);
    if (h < 0) h = dos_create(LOCK_FILE);
    if (h < 0) return CALLER_LOCK_BUSY;
    if (dos_lock_wait(h, 0, 1, CALLER_LOCK_WAIT_MS) != 0) {
        dos_close(h);
        return CALLER_LOCK_BUSY;
    }
    return h;
}

void caller_unlock(int lock) {
    if (lock < 0) return;
    dos_unlock(lock, 0, 1);
    dos_close(lock);
}

void caller_key(const char *name, char key[CR_NAME_LEN + 1]) {
    str_copy(key, CR_NAME_LEN + 1, name);
    str_upper(key);
}

// Whole names, upper-cased, as unsigned bytes: a name that is a prefix of
// another sorts first and is a different caller.  The sentinels' names (all
// 0x00, all 0xFF) sort before and after every name.
int caller_compare(const char *key, const uint8_t *rec) {
    char name[CR_NAME_LEN + 1];
    memcpy(name, rec + CR_NAME, CR_NAME_LEN);
    name[CR_NAME_LEN] = 0;
    str_upper(name);
    const uint8_t *a = reinterpret_cast<const uint8_t *>(key);
    const uint8_t *b = reinterpret_cast<const uint8_t *>(name);
    for (; *a && *a == *b; a++, b++) {}
    return int(*a) - int(*b);
}

// Whole records only: a torn tail is not a record.  A size that cannot be
// sought is no count at all: read as 0 records it would let the next
// registration replace the whole file with the new caller alone.
int16_t caller_file_records(int h) {
    int32_t size = dos_seek(h, 0, DOS_SEEK_END);
    if (size < 0) return -1;
    int32_t n = size / CALLER_RECORD_SIZE;
    return int16_t(n > CALLER_MAX_RECORDS ? CALLER_MAX_RECORDS : n);
}

bool caller_read_at(int h, int32_t index, uint8_t *rec) {
    return dos_seek(h, index * CALLER_RECORD_SIZE, DOS_SEEK_SET) == index * CALLER_RECORD_SIZE &&
           dos_read(h, rec, CALLER_RECORD_SIZE) == CALLER_RECORD_SIZE;
}

int32_t caller_search(int h, const char *key, int16_t count, uint8_t *found) {
    int32_t low = 0, high = int32_t(count) - 1;
    while (low <= high) {
        int32_t mid = low + (high - low) / 2;
        if (!caller_read_at(h, mid, found)) return -2;
        int c = caller_compare(key, found);
        if (c < 0) high = mid - 1;
        else if (c > 0) low = mid + 1;
        else return mid * CALLER_RECORD_SIZE;
    }
    return -1;
}

// A caller not in the file: no defaults, no point number, his name.
void caller_prepare_fresh(const char *name) {
    char key[CR_NAME_LEN + 1];
    caller_key(name, key);
    call.caller = caller_record{};
    call.caller.point_number = POINT_UNASSIGNED;
    memcpy(call.caller.caller_name, key, strlen(key));
}

// Looks the caller up and, when he is found, reads his record into `call`
// in the same look, so that no other node's insertion can move it between
// the two.
int32_t find_caller(const char *name) {
    char key[CR_NAME_LEN + 1];
    caller_key(name, key);
    int lock = caller_lock();
    int h = dos_open(CALLER_FILE, DOS_READ | share_mode());
    if (h < 0) {
        caller_unlock(lock);
        return -2;
    }
    int16_t count = caller_file_records(h);
    uint8_t rec[CALLER_RECORD_SIZE];
    int32_t pos = count < 0 ? -2 : caller_search(h, key, count, rec);
    dos_close(h);
    caller_unlock(lock);
    if (pos == -2) return -2;
    call.record_count = count;
    if (pos >= 0) {
        caller_record_decode(rec, &call.caller);
        return pos;
    }
    caller_prepare_fresh(key);
    return -1;
}
