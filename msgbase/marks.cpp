// The received marks in MSGHDR.BBS and MSGTOIDX.BBS, and the closing update
// of the last-read pointers in EXITINFO.BBS, USERS.BBS and LASTREAD.BBS.
// These are the only places where the door changes the BBS's message base.
// Every write puts back a whole record as it was just read, with only the
// door's marks applied; a header is marked under a lock on its bytes when
// other nodes may be marking it too.
#include "msgbase/msgbase.h"
#include "msgbase/hudson.h"
#include "comm/comm.h"
#include "common/bytes.h"
#include "common/call_state.h"
#include "common/stream.h"
#include "common/text.h"
#include "door/exitinfo.h"
#include "platform/dos.h"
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

// The MSGTOIDX.BBS record of the header at hdr_pos gets the read stamp over
// its first 17 bytes; its last 19 bytes keep what they held.
static void stamp_index_record(int32_t hdr_pos) {
    dstream *f = call.msgtoidx_file;
    int32_t pos = hdr_pos / HEADER_SIZE * TOIDX_RECORD_SIZE;
    uint8_t rec[TOIDX_RECORD_SIZE];
    if (!f || ds_seek(f, pos, DOS_SEEK_SET) != 0 || ds_read(rec, TOIDX_RECORD_SIZE, f) != TOIDX_RECORD_SIZE) {
        send_text(toidx_error);
        return;
    }
    char name[NAME_TEXT];
    pascal_to_c(rec + TOIDX_NAME, TOIDX_NAME_FIELD, name, sizeof name);
    if (name_equal(name, call.caller_name)) {
        memcpy(rec, call.read_stamp, READ_STAMP_SIZE);
        if (ds_seek(f, pos, DOS_SEEK_SET) == 0) ds_write(rec, TOIDX_RECORD_SIZE, f);
        ds_flush(f);
    } else if (!already_stamped(rec)) {
        send_text(toidx_error);
    }
}

// Other nodes (and the BBS) write this header too: the selection's copy may
// be stale by now, so the marks go onto the header as it stands on disk,
// read again under a lock on its bytes that the other nodes' marks respect.
// Written back from the old copy, another node's count or received bit (or
// the BBS's deletion) would be undone.  A header that now holds another
// message is left alone.
static bool header_marked_fresh(dstream *f, int32_t pos, uint16_t number, bool to_caller) {
    bool locked = call.sharing_enabled &&
                  dos_lock_wait(f->handle, uint32_t(pos), HEADER_SIZE, HEADER_LOCK_WAIT_MS) == 0;
    bool same = ds_seek_fresh(f, pos) == 0 && read_header(f) && hdr_number(call.header) == number;
    if (same) {
        put_le16(call.header + MH_TIMES_READ, uint16_t(get_le16(call.header + MH_TIMES_READ) + 1));
        if (to_caller) call.header[MH_ATTR] |= MA_RECEIVED;
        if (ds_seek(f, pos, DOS_SEEK_SET) == 0) ds_write(call.header, HEADER_SIZE, f);
        ds_flush(f);
    }
    if (locked) dos_unlock(f->handle, uint32_t(pos), HEADER_SIZE);
    return same;
}

void mark_message() {
    dstream *f = call.msghdr_file;
    if (!f) return;
    int32_t pos = ds_tell(f) - HEADER_SIZE;
    if (pos < 0) return;
    bool to_caller = header_to_caller();
    bool marked = header_marked_fresh(f, pos, hdr_number(call.header), to_caller);
    // Reading the header again leaves the file just after it for the
    // selection loop, and the buffer as it now stands on disk.
    if (ds_seek(f, pos, DOS_SEEK_SET) == 0) read_header(f);
    if (marked && to_caller) stamp_index_record(pos);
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
