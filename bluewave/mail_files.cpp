// ID.DAT and ID.FTI: the texts of the exported messages back to back, each a
// blank and its lines ended by CR, exactly the lines of the bundle (the
// netmail address line, the text after the line breaking and the
// control-line rule, kludge lines as their 01h lines); and one header per
// message, grouped by area in .INF order.  The export comes in message
// order, not by area: each header goes into a scratch file of the node as
// its message ends, with the area in front, and at the end of the pack one
// pass over that file puts every header at its place in ID.FTI (each area's
// place is known from the pack's counts), through a few records of buffer
// per area, so that nothing grows with the messages.
#include "bluewave/bluewave.h"
#include "bluewave/bluewave_layout.h"
#include "offline/offline.h"
#include "common/bytes.h"
#include "common/call_state.h"
#include "common/stream.h"
#include "msgbase/hudson.h"
#include "msgbase/msgbase.h"
#include "platform/dos.h"
#include <cstring>

namespace {

enum : uint32_t {
    DAT_BUFFER = 65536,
    NOTES_BUFFER = 16384,
};
enum : int {
    NOTE_AREA = 0,              // 8-bit area, then the .FTI record
    NOTE_FTI = 1,
    NOTE_SIZE = NOTE_FTI + FTI_SIZE,
    NOTES_READ = 64,            // notes read back at a time
    AREA_BATCH = 8,             // .FTI records held per area before they are written
};

#define FTI_NOTES_FILE "BWFTI.TMP"

struct mail_files {
    dstream *dat, *notes;
    uint8_t note[NOTE_SIZE];    // the message being written
    uint32_t text_bytes;        // its text so far, the leading blank included
} mf;

// The bundle's "DD Mon YY HH:MM:00", without its padding.
void date_text(const uint8_t *header, uint8_t *fti) {
    char date[FTI_DATE_FIELD + 8];
    posting_date_text(header, date, sizeof date);
    size_t n = strlen(date);
    while (n > 0 && date[n - 1] == ' ') date[--n] = 0;
    bw_put_text(fti, FTI_DATE, FTI_DATE_FIELD, date);
}

uint16_t fti_flags(const uint8_t *header, bool to_caller) {
    uint8_t attr = header[MH_ATTR];
    uint16_t flags = 0;
    if (attr & MA_PRIVATE) flags |= FTI_PRIVATE;
    if ((attr & MA_RECEIVED) && to_caller) flags |= FTI_READ;
    if (attr & MA_LOCAL) flags |= FTI_LOCAL;
    return flags;
}

// The .FTI record of a message, all but its text's length.
void build_fti(const offline_message &m, uint32_t dat_at, uint8_t *fti) {
    const uint8_t *h = m.header;
    char to[NAME_TEXT], from[NAME_TEXT], subject[SUBJECT_TEXT];
    hdr_to_name(h, to);
    hdr_from_name(h, from);
    hdr_subject(h, subject);
    memset(fti, 0, FTI_SIZE);
    bw_put_text(fti, FTI_FROM, FTI_FROM_FIELD, from);
    bw_put_text(fti, FTI_TO, FTI_TO_FIELD, to);
    bw_put_text(fti, FTI_SUBJECT, FTI_SUBJECT_FIELD, subject, true);    // Hudson's 72 fill it
    date_text(h, fti);
    put_le16(fti + FTI_MSGNUM, hdr_number(h));
    put_le16(fti + FTI_REPLYTO, get_le16(h + MH_REPLY_TO));
    put_le32(fti + FTI_MSGPTR, dat_at);
    put_le16(fti + FTI_FLAGS, fti_flags(h, m.to_caller));
    if (hdr_area(h) == netmail_area()) {
        put_le16(fti + FTI_ORIG_ZONE, h[MH_ORIG_ZONE]);
        put_le16(fti + FTI_ORIG_NET, get_le16(h + MH_ORIG_NET));
        put_le16(fti + FTI_ORIG_NODE, get_le16(h + MH_ORIG_NODE));
    }
}

// Each area's headers go to their place in ID.FTI a few at a time.
struct area_out {
    int32_t at;                 // where the next one goes
    int used;                   // records held
};
uint8_t held[AREA_COUNT][AREA_BATCH * int(FTI_SIZE)];

void flush_area(dstream *fti, int area, area_out *o) {
    uint32_t n = uint32_t(o->used) * FTI_SIZE;
    if (n && ds_write_at(fti, o->at, held[area], n) != n) call.bundle_write_failed = 1;
    o->at += int32_t(n);
    o->used = 0;
}

void split_notes(dstream *fti) {
    area_out out[AREA_COUNT] = {};
    for (int a = 1; a < AREA_COUNT; a++) out[a].at = int32_t(fti_area_start(a));
    if (ds_seek(mf.notes, 0, DOS_SEEK_SET) != 0) {
        call.bundle_write_failed = 1;
        return;
    }
    uint8_t buf[NOTES_READ * NOTE_SIZE];
    uint32_t got;
    while ((got = ds_read(buf, sizeof buf, mf.notes)) >= uint32_t(NOTE_SIZE)) {
        for (uint32_t at = 0; at + NOTE_SIZE <= got; at += NOTE_SIZE) {
            int area = buf[at + NOTE_AREA];
            if (area < 1 || area >= AREA_COUNT) continue;   // the feed counts areas 1..200 only
            area_out &o = out[area];
            memcpy(held[area] + o.used * FTI_SIZE, buf + at + NOTE_FTI, FTI_SIZE);
            if (++o.used == AREA_BATCH) flush_area(fti, area, &o);
        }
    }
    if (mf.notes->error || mf.notes->write_error) call.bundle_write_failed = 1;
    for (int a = 1; a < AREA_COUNT; a++) flush_area(fti, a, &out[a]);
}

}  // namespace

uint32_t fti_area_start(int area) {
    uint32_t before = 0;
    for (int a = 1; a < area && a < AREA_COUNT; a++) before += offline_area_count(a);
    return before * FTI_SIZE;
}

bool mail_files_open() {
    mf = mail_files{};
    mf.dat = bw_create(BW_DAT_EXT);
    mf.notes = scratch_create(FTI_NOTES_FILE);
    if (!mf.dat || !mf.notes) {
        call.bundle_write_failed = 1;
        return false;
    }
    // A failure keeps the small buffer; the full ones are written on a
    // worker while the export goes on.
    if (ds_setvbuf(mf.dat, DAT_BUFFER) == 0) ds_write_behind(mf.dat);
    if (ds_setvbuf(mf.notes, NOTES_BUFFER) == 0) ds_write_behind(mf.notes);
    return true;
}

void mail_files_message(const offline_message &m) {
    uint32_t at = uint32_t(ds_tell(mf.dat));
    mf.note[NOTE_AREA] = hdr_area(m.header);
    build_fti(m, at, mf.note + NOTE_FTI);
    uint8_t mark = DAT_MARK;
    ds_write(&mark, 1, mf.dat);
    mf.text_bytes = 1;
}

void mail_files_line(const char *text, size_t len) {
    ds_write_ended(text, uint32_t(len), DAT_LINE_END, mf.dat);
    mf.text_bytes += uint32_t(len) + 1;
}

void mail_files_message_end() {
    put_le32(mf.note + NOTE_FTI + FTI_MSGLENGTH, mf.text_bytes);
    ds_write(mf.note, NOTE_SIZE, mf.notes);
}

void mail_files_close() {
    bw_close(mf.dat);
    mf.dat = nullptr;
    dstream *fti = bw_create(BW_FTI_EXT);
    if (fti) split_notes(fti);
    bw_close(fti);
    ds_close(mf.notes);
    mf.notes = nullptr;
}
