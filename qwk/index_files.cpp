// The NDX indexes: nnn.NDX for every conference with messages in the
// packet and PERSONAL.NDX for the messages to the caller, each a run of
// 5-byte records in packet order.  While the export runs each message's
// header record, conference and to-caller flag go into a scratch file of the
// node; at the end of the pack the notes are split into the indexes, a few
// dozen files open at a time, so that nothing grows with the messages.
#include "qwk/qwk.h"
#include "qwk/qwk_layout.h"
#include "offline/offline.h"
#include "common/bytes.h"
#include "common/call_state.h"
#include "common/stream.h"
#include "common/text.h"
#include "platform/dos.h"

namespace {

enum : int {
    NOTE_RECORD = 0,            // 32-bit header record number
    NOTE_AREA = 4,              // 8-bit conference
    NOTE_TO_CALLER = 5,         // 8-bit: 1 when addressed to the caller
    NOTE_SIZE = 6,
    NOTES_READ = 1024,          // notes read back at a time
    INDEXES_OPEN = 32,          // conference indexes filled in one pass over the notes
};
enum : uint32_t { NOTES_BUFFER = 16384 };

#define INDEX_NOTES_FILE "QWKNDX.TMP"

dstream *notes;

void put_record(dstream *f, uint32_t header_record, uint8_t area) {
    uint8_t rec[QWK_NDX_RECORD];
    put_msbin(rec + NDX_RECORD_NUMBER, header_record);
    rec[NDX_CONFERENCE] = area;
    if (ds_write(rec, QWK_NDX_RECORD, f) != QWK_NDX_RECORD) call.bundle_write_failed = 1;
}

// One pass over the notes: each into its conference's index when that is
// open, and into PERSONAL.NDX (when open) when it is to the caller.
void copy_notes(dstream *const *index, dstream *personal) {
    if (ds_seek(notes, 0, DOS_SEEK_SET) != 0) {
        call.bundle_write_failed = 1;
        return;
    }
    uint8_t buf[NOTES_READ * NOTE_SIZE];
    uint32_t got;
    while ((got = ds_read(buf, sizeof buf, notes)) >= uint32_t(NOTE_SIZE)) {
        for (uint32_t at = 0; at + NOTE_SIZE <= got; at += NOTE_SIZE) {
            const uint8_t *n = buf + at;
            uint32_t record = get_le32(n + NOTE_RECORD);
            if (index[n[NOTE_AREA]]) put_record(index[n[NOTE_AREA]], record, n[NOTE_AREA]);
            if (personal && n[NOTE_TO_CALLER]) put_record(personal, record, n[NOTE_AREA]);
        }
    }
    if (notes->error) call.bundle_write_failed = 1;
}

}  // namespace

// Record numbers are whole numbers below 2^24, so the single holds them
// exactly: the highest bit set gives the exponent, the bits below it the
// mantissa (the leading 1 implied, the sign bit 0).
void put_msbin(uint8_t *out, uint32_t value) {
    out[0] = out[1] = out[2] = out[3] = 0;
    if (value == 0) return;
    int e = 31 - __builtin_clz(value);
    uint32_t mantissa = e <= 23 ? (value << (23 - e)) : (value >> (e - 23));
    mantissa &= 0x7FFFFF;
    out[0] = uint8_t(mantissa);
    out[1] = uint8_t(mantissa >> 8);
    out[2] = uint8_t(mantissa >> 16);
    out[3] = uint8_t(e + 129);          // IEEE 127 + e, plus 2
}

bool index_notes_open() {
    notes = scratch_create(INDEX_NOTES_FILE);
    if (!notes) {
        call.bundle_write_failed = 1;
        return false;
    }
    ds_setvbuf(notes, NOTES_BUFFER);
    return true;
}

void note_index(uint32_t header_record, uint8_t area, bool to_caller) {
    uint8_t n[NOTE_SIZE];
    put_le32(n + NOTE_RECORD, header_record);
    n[NOTE_AREA] = area;
    n[NOTE_TO_CALLER] = to_caller ? 1 : 0;
    ds_write(n, NOTE_SIZE, notes);
}

// The files are made in the order the indexes have always been written:
// conference by conference, PERSONAL.NDX last.
void write_index_files() {
    int areas[AREA_COUNT], count = 0;
    bool personal = false;
    for (int area = 1; area < AREA_COUNT; area++) {
        if (offline_area_count(area)) areas[count++] = area;
        personal = personal || offline_area_to_caller(area);
    }
    int first = 0;
    do {
        int last = first + INDEXES_OPEN < count ? first + INDEXES_OPEN : count;
        dstream *index[256] = {};
        for (int i = first; i < last; i++) {
            char name[16];
            str_format(name, sizeof name, QWK_INDEX_NAME, areas[i]);
            index[areas[i]] = qwk_create(name);
        }
        dstream *to_caller = personal && last == count ? qwk_create(QWK_PERSONAL_INDEX) : nullptr;
        copy_notes(index, to_caller);
        for (int i = first; i < last; i++) qwk_close(index[areas[i]]);
        qwk_close(to_caller);
        first = last;
    } while (first < count);
    ds_close(notes);
    notes = nullptr;
}
