// The received marks in MSGHDR.BBS and MSGTOIDX.BBS, and the closing update
// of the last-read pointers in EXITINFO.BBS, USERS.BBS and LASTREAD.BBS.
// These are the only places where the door changes the BBS's message base.
// The marks of a bundle wait in a scratch file until it is delivered and are
// dropped when it is not.  Every write puts back a whole record as it was
// just read, with only the door's marks applied; a header is marked under a
// lock on its bytes when other nodes may be marking it too; the marks of one
// read window of MSGHDR.BBS are applied together.
#include "msgbase/msgbase.h"
#include "msgbase/hudson.h"
#include "msgbase/exitinfo.h"
#include "msgbase/mark_file.h"
#include "comm/comm.h"
#include "common/bytes.h"
#include "common/call_state.h"
#include "common/stream.h"
#include "common/text.h"
#include "platform/dos.h"
#include <cstdlib>
#include <cstring>

enum : int { READ_STAMP_SIZE = 17 };
enum : uint32_t { HEADER_LOCK_WAIT_MS = 2000 };  // another node holds a header only to mark it
static_assert(size_t(READ_STAMP_SIZE) == sizeof call.read_stamp, "the stamp is 17 bytes");
static_assert(int(READ_STAMP_SIZE) <= int(TOIDX_RECORD_SIZE), "the stamp fits an index record");

static const char toidx_error[] = "\n\r***ERROR*** MSGTOIDX.BBS is not synchronized with MSGHDR.BBS!";

// True when the index record's text begins with "* Re": a stamp put there on
// an earlier export (or by another node), which is not an error.
static bool already_stamped(const uint8_t *rec) {
    char name[NAME_TEXT];
    pascal_to_c(rec + TOIDX_NAME, TOIDX_NAME_FIELD, name, sizeof name);
    static const char prefix[] = "* Re";
    for (size_t i = 0; i < sizeof prefix - 1; i++)
        if (char_upper(name[i]) != char_upper(prefix[i])) return false;
    return true;
}

static int32_t index_record_pos(int32_t hdr_pos) { return hdr_pos / HEADER_SIZE * TOIDX_RECORD_SIZE; }

static bool record_names_caller(const uint8_t *rec) {
    char name[NAME_TEXT];
    pascal_to_c(rec + TOIDX_NAME, TOIDX_NAME_FIELD, name, sizeof name);
    return name_equal(name, call.caller_name);
}

// Right after the export: true when the MSGTOIDX.BBS record of the header
// at hdr_pos names the caller and so takes the stamp once the header is
// marked; a record out of step with the headers is reported here, where the
// caller sees it after the message's own line.
static bool index_record_takes_stamp(int32_t hdr_pos) {
    dstream *f = call.msgtoidx_file;
    uint8_t rec[TOIDX_RECORD_SIZE];
    if (!f || ds_seek(f, index_record_pos(hdr_pos), DOS_SEEK_SET) != 0 ||
        ds_read(rec, TOIDX_RECORD_SIZE, f) != TOIDX_RECORD_SIZE) {
        send_text(toidx_error);
        return false;
    }
    if (record_names_caller(rec)) return true;
    if (!already_stamped(rec)) send_text(toidx_error);
    return false;
}

// The record, read again as it now stands, gets the read stamp over its
// first 17 bytes; its last 19 bytes keep what they held.
static void stamp_index_record(int32_t hdr_pos) {
    dstream *f = call.msgtoidx_file;
    int32_t pos = index_record_pos(hdr_pos);
    uint8_t rec[TOIDX_RECORD_SIZE];
    if (!f || ds_read_at(f, pos, rec, TOIDX_RECORD_SIZE) != TOIDX_RECORD_SIZE || !record_names_caller(rec)) return;
    memcpy(rec, call.read_stamp, READ_STAMP_SIZE);
    ds_write_at(f, pos, rec, TOIDX_RECORD_SIZE);
}

// --- the marks wait for the delivery --------------------------------------
//
// A bundle that never reached the caller (Q at the download menu, a packer
// that failed, a transfer that failed or was cut off) must leave the base as
// it was: the BBS would take his letters for received, and a later call could
// not tell.  So the selection only notes each export's mark in the node's
// scratch file (msgbase/mark_file.h), and the marks go into the base once
// the bundle is delivered.

static void mark_file_name(char *out, size_t size) { str_format(out, size, MARK_FILE_PATTERN, call.node_char); }

// Created at the first mark of the call, from empty.
static dstream *mark_file() {
    if (call.marks_file) return call.marks_file;
    char name[16];
    mark_file_name(name, sizeof name);
    call.marks_file = ds_open(name, "w+b");
    if (call.marks_file) ds_setvbuf(call.marks_file, MARK_FILE_BUFFER);
    return call.marks_file;
}

// A mark that cannot be kept makes the bundle one that is never sent, as a
// bundle file that cannot be written does: delivered, its marks would be
// missing.
static void note_mark(int32_t pos, uint16_t number, uint8_t flags) {
    if (call.bundle_write_failed) return;   // such a bundle is never delivered
    uint8_t rec[PENDING_MARK_SIZE] = {};
    put_le32(rec + PM_HEADER_POS, uint32_t(pos));
    put_le16(rec + PM_NUMBER, number);
    rec[PM_FLAGS] = flags;
    dstream *f = mark_file();
    if (!f || ds_write(rec, PENDING_MARK_SIZE, f) != PENDING_MARK_SIZE) call.bundle_write_failed = 1;
}

void mark_message() {
    dstream *f = call.msghdr_file;
    if (!f) return;
    int32_t pos = ds_tell(f) - HEADER_SIZE;
    if (pos < 0) return;
    bool to_caller = header_to_caller();
    bool stamp = to_caller && index_record_takes_stamp(pos);
    note_mark(pos, hdr_number(call.header), uint8_t((to_caller ? PM_TO_CALLER : 0) | (stamp ? PM_STAMP : 0)));
}

void flush_pending_marks() {
    dstream *f = call.marks_file;
    if (f && (ds_flush(f) < 0 || f->write_error)) call.bundle_write_failed = 1;
}

// Other nodes (and the BBS) write these headers too: the selection's copy
// may be stale by now, so the marks go onto the headers as they stand on
// disk, read again under a lock on their bytes that the other nodes' marks
// respect.  Written back from the old copy, another node's count or
// received bit (or the BBS's deletion) would be undone.  A header that now
// holds another message is left alone.
//
// The marks are applied a window at a time, a window spanning at most one
// read buffer's worth of headers: one lock over the window's headers, one
// fresh read of them, one write per run of changed records, one unlock.

struct pending_mark {
    int32_t pos;                // the header's byte position in MSGHDR.BBS
    uint16_t number;            // its message number as exported
    uint8_t flags;              // PM_TO_CALLER, PM_STAMP
};

struct mark_window {
    pending_mark marks[MARK_WINDOW_MAX];
    int count;
};

static void apply_mark(uint8_t *h, bool to_caller) {
    put_le16(h + MH_TIMES_READ, uint16_t(get_le16(h + MH_TIMES_READ) + 1));
    if (to_caller) h[MH_ATTR] |= MA_RECEIVED;
}

// Writes back every run of neighbouring records whose marks were applied.
static void write_marked_runs(dstream *f, int32_t lo, const uint8_t *bytes, const bool *marked, int records) {
    for (int k = 0; k < records;) {
        if (!marked[k]) { k++; continue; }
        int end = k;
        while (end < records && marked[end]) end++;
        uint32_t n = uint32_t(end - k) * HEADER_SIZE;
        ds_write_at(f, lo + k * HEADER_SIZE, bytes + size_t(k) * HEADER_SIZE, n);
        k = end;
    }
}

// Marks each header of the window that still holds its message; true per
// mark in applied[].
static void mark_headers(dstream *f, const mark_window &w, bool *applied) {
    const pending_mark *m = w.marks;
    int32_t lo = m[0].pos, hi = m[w.count - 1].pos + HEADER_SIZE;
    int records = (hi - lo) / HEADER_SIZE;
    uint8_t *bytes = static_cast<uint8_t *>(malloc(size_t(hi - lo)));
    bool *marked = static_cast<bool *>(calloc(size_t(records), sizeof(bool)));
    if (!bytes || !marked) { free(bytes); free(marked); return; }
    bool locked = call.sharing_enabled &&
                  dos_lock_wait(f->handle, uint32_t(lo), uint32_t(hi - lo), HEADER_LOCK_WAIT_MS) == 0;
    uint32_t got = ds_read_at(f, lo, bytes, uint32_t(hi - lo));
    for (int i = 0; i < w.count; i++) {
        int32_t off = m[i].pos - lo;
        if (uint32_t(off) + HEADER_SIZE > got) continue;
        uint8_t *h = bytes + off;
        applied[i] = hdr_number(h) == m[i].number;
        if (applied[i]) {
            apply_mark(h, m[i].flags & PM_TO_CALLER);
            marked[off / HEADER_SIZE] = true;
        }
    }
    write_marked_runs(f, lo, bytes, marked, records);
    if (locked) dos_unlock(f->handle, uint32_t(lo), uint32_t(hi - lo));
    free(bytes);
    free(marked);
}

// The headers first, then the index records of the caller's mail.
static void apply_window(mark_window *w) {
    if (w->count == 0) return;
    bool applied[MARK_WINDOW_MAX] = {};
    mark_headers(call.msghdr_file, *w, applied);
    for (int i = 0; i < w->count; i++)
        if (applied[i] && (w->marks[i].flags & PM_STAMP)) stamp_index_record(w->marks[i].pos);
    w->count = 0;
}

// Positions only grow within a window; a mark behind the last one (a header
// exported again after a seek back) or beyond the span starts a window of
// its own.
static bool window_ends_before(const mark_window &w, int32_t pos) {
    if (w.count == 0) return false;
    return w.count == MARK_WINDOW_MAX || pos <= w.marks[w.count - 1].pos ||
           pos + HEADER_SIZE - w.marks[0].pos > int32_t(MARK_WINDOW_MAX) * HEADER_SIZE;
}

// Reads the marks back in the order of export and applies them.  A record
// that cannot name a header (the scratch file damaged) is passed over.
static void replay_marks(dstream *f) {
    if (!call.msghdr_file || ds_flush(f) < 0 || ds_seek(f, 0, DOS_SEEK_SET) != 0) return;
    mark_window w;
    w.count = 0;
    uint8_t rec[PENDING_MARK_SIZE];
    while (ds_read(rec, PENDING_MARK_SIZE, f) == PENDING_MARK_SIZE) {
        pending_mark m = {int32_t(get_le32(rec + PM_HEADER_POS)), get_le16(rec + PM_NUMBER), rec[PM_FLAGS]};
        if (m.pos < 0 || m.pos % HEADER_SIZE != 0) continue;
        if (window_ends_before(w, m.pos)) apply_window(&w);
        w.marks[w.count++] = m;
    }
    apply_window(&w);
}

void apply_pending_marks() {
    if (call.marks_file && call.bundle_delivered) replay_marks(call.marks_file);
    ds_closep(&call.marks_file);
    // Also the file of a run that ended without its clean-up.
    if (call.node_char) {
        char name[16];
        mark_file_name(name, sizeof name);
        dos_delete(name);
    }
}

void deliver_marks() {
    call.bundle_delivered = 1;
    apply_pending_marks();
}

// --- the closing last-read step ------------------------------------------

static const char update_question[] = "Do you want to Update your \"Last Message Number Read\" to %d ? (Y/N) ";

static uint8_t ask_update() {
    colour(34);
    send_text("\r\n");
    send_fmt(update_question, int16_t(call.high_message));
    uint8_t key;
    while ((key = read_key_upper(call.current_port)) != 'Y' && key != 'N') {
        send_text("\r\n\a");
        send_fmt(update_question, int16_t(call.high_message));
    }
    send_fmt("%c\r\n", key);
    return key;
}

void last_read_step() {
    if (call.lastread_allowed && call.high_message > call.lowest_last_read) {
        // "& Logoff" at the Proceed? question already said yes.
        uint8_t key = call.logoff_requested ? 'Y' : ask_update();
        if (key == 'Y') {
            update_last_read();
            send_fmt("\r\n\"Last Message Number Read\" for You has been Updated to %d", int16_t(call.high_message));
            send_text("\r\n");
        }
    }
    ds_closep(&call.users_file);
    ds_closep(&call.msgtxt_file);
    ds_closep(&call.lastread_file);
}

static void write_word_at(dstream *f, int32_t pos, uint16_t value) {
    uint8_t w[2];
    put_le16(w, value);
    if (f && ds_seek(f, pos, DOS_SEEK_SET) == 0) ds_write(w, 2, f);
}

// The two words of EXITINFO.BBS that carry the new pointer back to the BBS.
static void write_exitinfo_last_read(uint16_t high) {
    put_le16(call.exitinfo + EI_HIGH_MSG_READ, high);
    put_le16(call.exitinfo + EI_NEW_LAST_READ, high);
    write_word_at(call.exitinfo_file, EI_HIGH_MSG_READ, high);
    write_word_at(call.exitinfo_file, EI_NEW_LAST_READ, high);
    if (call.exitinfo_file) ds_flush(call.exitinfo_file);
}

// The caller's record must be in the file already: a write beyond its end
// would grow the BBS's file with zero-filled records for users who do not
// exist.  Such a record is left unwritten and logged.
static bool record_present(dstream *f, const char *file, int32_t pos, int32_t size) {
    if (!f) return false;
    if (ds_seek(f, 0, DOS_SEEK_END) == 0 && ds_tell(f) >= pos + size) return true;
    write_logf("TWK **ERROR** Last-read pointers not written: no record %u in %s",
               unsigned(call.user_record_number), file);
    return false;
}

void update_last_read() {
    uint16_t high = call.high_message;
    write_exitinfo_last_read(high);
    put_le16(call.user_record + UR_LAST_READ, high);
    int32_t user_pos = int32_t(call.user_record_number) * USER_RECORD_SIZE;
    if (record_present(call.users_file, "USERS.BBS", user_pos, USER_RECORD_SIZE))
        write_word_at(call.users_file, user_pos + UR_LAST_READ, high);
    ds_closep(&call.users_file);
    if (!lastread_switch_on()) return;
    for (int n = 1; n < AREA_COUNT; n++)
        if (call.area_table[n].default_group) call.last_read[n - 1] = high;
    uint8_t rec[LASTREAD_RECORD_SIZE];
    for (int k = 0; k < LASTREAD_WORDS; k++) put_le16(rec + 2 * k, call.last_read[k]);
    dstream *f = call.lastread_file;
    int32_t pos = int32_t(call.user_record_number) * LASTREAD_RECORD_SIZE;
    if (record_present(f, "LASTREAD.BBS", pos, LASTREAD_RECORD_SIZE) && ds_seek(f, pos, DOS_SEEK_SET) == 0)
        ds_write(rec, LASTREAD_RECORD_SIZE, f);
    ds_closep(&call.lastread_file);
}
