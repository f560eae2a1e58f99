// TWK_CONF.SYS: loading the caller's record and defaults at the start of a
// call, registering a new caller, and writing his record back.  The lookup
// and the nodes' lock are in caller_lookup.cpp.
//
// With file sharing every write happens under the nodes' lock (see
// caller_lookup.cpp):
//   - In place: the record at record_pos must still carry the caller's name;
//     when another node's insertion has moved it, it is found again.
//   - Registration: under the lock the caller is looked up again and the
//     point number comes from the file as it is then.  The whole file is
//     copied into TWK_CONF.NEW with the new record in its place, committed
//     to disk and renamed over TWK_CONF.SYS in one step, so a run that dies
//     at any moment leaves the old file or the new one, whole.
//   - A caller not found at the look-up whose record another node has
//     stored by then keeps that record: the one in memory was built fresh
//     (the look-up may only have failed to open the file) and would wipe
//     his saved areas, packer, protocol and counters.  This call then saves
//     nothing for him (RECORD_KEPT) and logs each store it drops.
//   - The texts of a registration go to the caller after the lock is given
//     back: byte for byte what the copy would have shown as it went, while
//     the lock is held for the disk work only and a dropped carrier cannot
//     cut a rewrite short.
// A write that cannot be done (no lock within the wait, a full disk, a
// failed rename) leaves the file as it was and says so in the log; a new
// caller then sees the notice and a line end but no point number.
// A damaged file loses no whole record: a torn tail is dropped, a copy that
// finds no low or high sentinel writes one, and a file too large to seek in
// (over 2 GiB) is never rewritten.
#include "config/caller_record.h"
#include "config/config.h"
#include "common/call_state.h"
#include "common/text.h"
#include "comm/comm.h"
#include "platform/dos.h"
#include <cstring>

static const char NEW_FILE[] = "TWK_CONF.NEW";
static const char REWRITE_NOTICE[] = "\r\nOne moment please - New User - Rewriting File...";
static const char NOT_SAVED_LOG[] = "TWK **ERROR** Caller record not saved: TWK_CONF.SYS busy or unwritable";
static const char KEPT_LOG[] =
    "TWK **ERROR** Caller record not saved: not found at the start of the call, his stored record is kept";
static constexpr int COPY_CHUNK = 64;    // records moved per read or write

enum insert_status { INSERT_FAILED, INSERT_FOUND, INSERT_KEPT, INSERT_DONE };
struct insert_outcome {
    insert_status status;
    int32_t dots_before, dots_after;    // records copied before and after the new one
};

struct record_writer {
    int handle;
    uint8_t buf[COPY_CHUNK * CALLER_RECORD_SIZE];
    uint32_t used;
    int32_t written;                    // records so far
    bool failed;
};

static void writer_flush(record_writer *w) {
    if (w->used && !w->failed && dos_write(w->handle, w->buf, w->used) != int32_t(w->used))
        w->failed = true;
    w->used = 0;
}

static void writer_put(record_writer *w, const uint8_t *rec) {
    memcpy(w->buf + w->used, rec, CALLER_RECORD_SIZE);
    w->used += CALLER_RECORD_SIZE;
    w->written++;
    if (w->used == sizeof w->buf) writer_flush(w);
}

static void writer_put_fill(record_writer *w, uint8_t fill) {
    uint8_t rec[CALLER_RECORD_SIZE];
    memset(rec, fill, sizeof rec);
    writer_put(w, rec);
}

static bool is_fill(const uint8_t *rec, uint8_t fill) {
    for (int i = 0; i < CALLER_RECORD_SIZE; i++)
        if (rec[i] != fill) return false;
    return true;
}

static bool old_has_sentinel(int old_h, int32_t index, uint8_t fill) {
    uint8_t rec[CALLER_RECORD_SIZE];
    return caller_read_at(old_h, index, rec) && is_fill(rec, fill);
}

static int rewrite_mode() { return call.sharing_enabled ? DOS_DENY_ALL : DOS_COMPAT; }

static void current_key(char key[CR_NAME_LEN + 1]) {
    caller_name_text(&call.caller, key);
    str_upper(key);
}

// The new record goes in here: its position and its point number.
static void place_new_record(record_writer *w, uint16_t point) {
    call.record_pos = w->written * CALLER_RECORD_SIZE;
    call.caller.point_number = point;
    uint8_t rec[CALLER_RECORD_SIZE];
    caller_record_encode(&call.caller, rec);
    writer_put(w, rec);
}

// Copies `count` records of the old file (none when old_h < 0) to `w`,
// placing the in-memory record in name order when `key` is given.
static bool copy_records(int old_h, int16_t count, const char *key, uint16_t point,
                         record_writer *w, insert_outcome *out) {
    uint8_t chunk[COPY_CHUNK * CALLER_RECORD_SIZE];
    bool placed = key == nullptr;
    int32_t copied = 0;
    if (old_h >= 0 && dos_seek(old_h, 0, DOS_SEEK_SET) != 0) return false;
    for (int32_t i = 0; i < count; i += COPY_CHUNK) {
        int32_t n = count - i < COPY_CHUNK ? count - i : COPY_CHUNK;
        if (dos_read(old_h, chunk, uint32_t(n * CALLER_RECORD_SIZE)) != n * CALLER_RECORD_SIZE) return false;
        for (int32_t j = 0; j < n; j++) {
            const uint8_t *rec = chunk + j * CALLER_RECORD_SIZE;
            if (!placed && caller_compare(key, rec) < 0) {
                place_new_record(w, point);
                out->dots_before = copied;
                placed = true;
            }
            writer_put(w, rec);
            copied++;
        }
    }
    if (!placed) {
        place_new_record(w, point);
        out->dots_before = copied;
    }
    out->dots_after = copied - out->dots_before;
    return true;
}

// Writes TWK_CONF.NEW from the old file (plus the new record when `key` is
// given), commits it and renames it over TWK_CONF.SYS.  The old handle is
// closed here, before the rename.
static bool rewrite_caller_file(int old_h, int16_t count, const char *key, insert_outcome *out) {
    bool has_low = count > 0 && old_has_sentinel(old_h, 0, 0x00);
    bool has_high = count > int(has_low) && old_has_sentinel(old_h, count - 1, 0xFF);
    // Auto points: the number of callers once he is in, so that no two
    // registrations ever hand out one number (count - 1 for a sound file).
    uint16_t point = call.auto_points ? uint16_t(count - has_low - has_high + 1) : call.Point;
    bool fits = int32_t(count) + 1 + !has_low + !has_high <= CALLER_MAX_RECORDS;
    static record_writer w;
    w = record_writer{};
    dos_delete(NEW_FILE);
    w.handle = fits ? dos_create(NEW_FILE) : -1;
    bool ok = w.handle >= 0;
    if (ok) {
        if (!has_low) writer_put_fill(&w, 0x00);
        ok = copy_records(old_h, has_high ? int16_t(count - 1) : count, key, point, &w, out);
        writer_put_fill(&w, 0xFF);
        writer_flush(&w);
        ok = ok && !w.failed && dos_commit(w.handle) == 0;
        ok = dos_close(w.handle) == 0 && ok;
    }
    if (old_h >= 0) dos_close(old_h);
    ok = ok && dos_rename(NEW_FILE, CALLER_FILE) == 0;
    if (!ok) dos_delete(NEW_FILE);
    if (ok && has_high) out->dots_after++;      // the old high sentinel, copied as the last record
    if (ok) call.record_count = int16_t(w.written);
    return ok;
}

static bool caller_file_exists() {
    dos_find f;
    return dos_findfirst(CALLER_FILE, &f, DOS_ATTR_NORMAL) == 0;
}

// A missing file is created with its two sentinels, under the lock and
// through TWK_CONF.NEW, so that two nodes starting at once cannot truncate
// each other's file.
static void ensure_caller_file() {
    if (caller_file_exists()) return;
    int lock = caller_lock();
    if (lock != CALLER_LOCK_BUSY && !caller_file_exists()) {
        insert_outcome out{};
        rewrite_caller_file(-1, 0, nullptr, &out);
    }
    caller_unlock(lock);
}

static void unpack_default_groups() {
    caller_record *r = &call.caller;
    if (!caller_has_defaults(r)) {
        caller_clear_areas(r);      // no saved selection: packer and protocol stay
    }
    for (int k = 0; k < SAVED_AREAS; k++)
        if (caller_area_bit(r, k)) call.area_table[k].default_group = 1;
}

void load_caller_record() {
    ensure_caller_file();
    char name[CR_NAME_LEN + 1];
    str_format(name, sizeof name, "%s %s", call.first_name, call.last_name);
    call.record_pos = find_caller(name);
    for (int k = 0; k < AREA_COUNT; k++) call.area_table[k].default_group = 0;
    if (call.record_pos >= 0) {
        unpack_default_groups();
    } else if (call.record_pos == -2) {
        caller_prepare_fresh(name);     // he may still be registered at his first store
    }
}

static bool write_record_at(int h, int32_t pos) {
    uint8_t rec[CALLER_RECORD_SIZE];
    caller_record_encode(&call.caller, rec);
    return dos_seek(h, pos, DOS_SEEK_SET) == pos && dos_write(h, rec, sizeof rec) == CALLER_RECORD_SIZE;
}

// Under the lock, on the file opened for writing.  A record of his found
// now is replaced only by one read from the file (`loaded`): then it is
// written in place, with the point number it carries.
static insert_outcome register_caller(const char *key, bool loaded) {
    insert_outcome out{};
    int h = -1;
    if (caller_file_exists()) {
        h = dos_open(CALLER_FILE, DOS_RDWR | rewrite_mode());
        if (h < 0) return out;
    }
    int16_t count = h >= 0 ? caller_file_records(h) : 0;
    uint8_t rec[CALLER_RECORD_SIZE];
    int32_t pos = count < 0 ? -2 : h >= 0 ? caller_search(h, key, count, rec) : -1;
    if (pos >= 0 && !loaded) {
        dos_close(h);
        call.record_pos = RECORD_KEPT;
        out.status = INSERT_KEPT;
        return out;
    }
    if (pos >= 0) {
        call.caller.point_number = get_le16(rec + CR_POINT_NUMBER);
        bool ok = write_record_at(h, pos);
        dos_close(h);
        if (!ok) return out;
        call.record_pos = pos;
        call.record_count = count;
        out.status = INSERT_FOUND;
        return out;
    }
    if (pos == -2) {
        dos_close(h);
        return out;
    }
    int32_t old_pos = call.record_pos;
    uint16_t old_point = call.caller.point_number;
    if (rewrite_caller_file(h, count, key, &out)) {
        out.status = INSERT_DONE;
    } else {
        call.record_pos = old_pos;          // still not in the file
        call.caller.point_number = old_point;
    }
    return out;
}

static void send_dots(int32_t n) {
    char dots[65];
    memset(dots, '.', 64);
    for (; n > 0; n -= 64) {
        int32_t k = n < 64 ? n : 64;
        dots[k] = 0;
        send_text(dots);
        dots[k] = '.';
    }
}

static void report_registration(const insert_outcome &out) {
    if (out.status == INSERT_DONE) {
        send_dots(out.dots_before);
        if (call.auto_points)
            send_fmt("\r\nYou have been assigned point # %u...", unsigned(call.caller.point_number));
        else
            send_text("\r\nYour new user record has been recorded...");
        send_dots(out.dots_after);
    }
    send_text("\r\n");
    if (out.status == INSERT_DONE)
        write_logf("TWK **NEW USER** Assigned to Point # %u", unsigned(call.caller.point_number));
    else if (out.status == INSERT_FAILED)
        write_log(NOT_SAVED_LOG);
    else if (out.status == INSERT_KEPT)
        write_log(KEPT_LOG);
}

static store_result insert_caller(bool loaded) {
    char key[CR_NAME_LEN + 1];
    current_key(key);
    if (!key[0]) return STORE_NOT_SAVED;    // a nameless record would take a sentinel's place
    send_text(REWRITE_NOTICE);
    insert_outcome out{};
    int lock = caller_lock();
    if (lock != CALLER_LOCK_BUSY) out = register_caller(key, loaded);
    caller_unlock(lock);
    report_registration(out);
    return out.status == INSERT_DONE ? STORE_REGISTERED
           : out.status == INSERT_FOUND ? STORE_IN_PLACE : STORE_NOT_SAVED;
}

store_result insert_new_caller() { return insert_caller(false); }

// In place, once his record is sure to be the one at record_pos.  Returns
// false, with record_pos -1, when his record is no longer in the file.
static bool write_in_place(int h) {
    char key[CR_NAME_LEN + 1];
    current_key(key);
    uint8_t rec[CALLER_RECORD_SIZE];
    int32_t pos = call.record_pos;
    bool still_here = pos % CALLER_RECORD_SIZE == 0 &&
                      caller_read_at(h, pos / CALLER_RECORD_SIZE, rec) && caller_compare(key, rec) == 0;
    if (!still_here) {
        int16_t count = caller_file_records(h);
        pos = count < 0 ? -2 : caller_search(h, key, count, rec);
        if (pos < 0) {
            if (pos == -1) call.record_pos = -1;
            return false;
        }
        call.record_pos = pos;
        call.record_count = count;
    }
    return write_record_at(h, pos);
}

store_result store_caller_record() {
    if (call.record_pos == RECORD_KEPT) {
        write_log(KEPT_LOG);
        return STORE_NOT_SAVED;
    }
    if (call.record_pos < 0) return insert_new_caller();
    int lock = caller_lock();
    bool ok = false;
    if (lock != CALLER_LOCK_BUSY) {
        int h = dos_open(CALLER_FILE, DOS_RDWR | share_mode());
        ok = h >= 0 && write_in_place(h);
        if (h >= 0) dos_close(h);
    }
    caller_unlock(lock);
    if (ok) return STORE_IN_PLACE;
    if (call.record_pos < 0) return insert_caller(true);   // his record has gone: register him again
    write_log(NOT_SAVED_LOG);
    return STORE_NOT_SAVED;
}
