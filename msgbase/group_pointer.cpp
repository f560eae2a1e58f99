// A group's last-read pointer moved on the caller's word from his offline
// reader (where CONFIG.BBS keeps a pointer per area in LASTREAD.BBS).  The
// pointer changes in memory, so that this call's pack and its closing
// update go on from it, and in LASTREAD.BBS at once, so that it holds
// whether or not he packs.  A group he takes in from his reader, or whose
// pointer moves back, moves this call's start back as far as its pointer
// needs: the pack after the upload holds its new messages.
#include "msgbase/msgbase.h"
#include "msgbase/hudson.h"
#include "comm/comm.h"
#include "common/bytes.h"
#include "common/call_state.h"
#include "common/stream.h"
#include "platform/dos.h"

enum : uint32_t { INDEX_READ = 512 };      // MSGIDX.BBS records read at a time

// Every MSGIDX.BBS record of the board in turn: its message number and
// how many of the board's came before it.  False when the file cannot be
// read.
static bool each_in_board(int area, void (*take)(uint16_t number, uint32_t before, void *ctx), void *ctx) {
    dstream *f = open_shared_file("MSGIDX.BBS", DOS_READ, "rb");
    if (!f) return false;
    uint8_t buf[uint32_t(IDX_RECORD_SIZE) * INDEX_READ];
    uint32_t got, seen = 0;
    while ((got = ds_read(buf, sizeof buf, f)) >= uint32_t(IDX_RECORD_SIZE)) {
        for (uint32_t at = 0; at + IDX_RECORD_SIZE <= got; at += IDX_RECORD_SIZE) {
            uint16_t number = get_le16(buf + at + IDX_NUMBER);
            // A deleted message's record holds no number.
            if (buf[at + IDX_BOARD] != area || number == 0 || number == 0xFFFF) continue;
            take(number, seen++, ctx);
        }
    }
    bool ok = !f->error;
    ds_close(f);
    return ok;
}

bool pointer_before_last(int area, uint16_t n, uint16_t *pointer) {
    struct find { uint32_t count, wanted; uint16_t number, last; } q = {0, 0, 0, 0};
    if (!each_in_board(area, [](uint16_t number, uint32_t, void *ctx) {
            static_cast<find *>(ctx)->count++;
            static_cast<find *>(ctx)->last = number;
        }, &q))
        return false;
    if (q.count == 0 || n == 0) {
        *pointer = q.count ? q.last : call.high_message;
        return true;
    }
    if (q.count <= n) {
        *pointer = 0;
        return true;
    }
    q.wanted = q.count - n - 1;
    if (!each_in_board(area, [](uint16_t number, uint32_t before, void *ctx) {
            find *p = static_cast<find *>(ctx);
            if (before == p->wanted) p->number = number;
        }, &q))
        return false;
    *pointer = q.number;
    return true;
}

bool set_group_pointer(int area, uint16_t pointer) {
    dstream *f = call.lastread_file;
    int32_t at = int32_t(call.user_record_number) * LASTREAD_RECORD_SIZE + 2 * (area - 1);
    uint8_t word[2];
    put_le16(word, pointer);
    if (!f || area < 1 || area > LASTREAD_WORDS || ds_seek(f, 0, DOS_SEEK_END) != 0 || ds_tell(f) < at + 2 ||
        ds_write_at(f, at, word, 2) != 2 || ds_flush(f) != 0)
        return false;
    call.last_read[area - 1] = pointer;
    if (call.area_table[area].default_group) start_for_group(area);
    return true;
}

// As the default start of the next call would take the group in.
void start_for_group(int area) {
    uint16_t pointer = lastread_switch_on() ? call.last_read[area - 1] : get_le16(call.user_record + UR_LAST_READ);
    uint16_t from = uint16_t(pointer + 1);
    if (pointer == 0xFFFF || from >= call.start_message) return;
    call.start_message = from < call.low_message ? call.low_message : from;
}
