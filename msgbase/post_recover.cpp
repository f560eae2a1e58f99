// Finishing or undoing a batch that was cut off (the door killed while it
// wrote, or a full disk whose undo failed too), under the locks, before
// anything else is written.  What is whole of the batch is kept: each of
// its messages whose header and text are whole in the base gets its index
// records, MSGINFO.BBS counts and companion record; the rest is taken out
// (a batch given up is taken out whole where nothing follows it).
//
// A program that knows nothing of the journal (the BBS) may have posted
// since, appending to each file at its end.  Its messages stay as it wrote
// them: its headers and text are never changed or moved; its index
// records, appended before the batch's own were all in, move up to stand
// beside its headers again; text of the batch it wrote past is blanked, not
// cut.  Where the files cannot be told apart that surely (a record torn in
// the middle, a file shorter than before, index records that do not follow
// the headers) nothing is written: the sysop is told what to do on standard
// error and in SYSTEM.LOG, and posting waits for him.
#include "msgbase/post_journal.h"
#include "comm/comm.h"
#include "common/bytes.h"
#include "common/call_state.h"
#include "common/program_exit.h"
#include "common/text.h"
#include "platform/dos.h"
#include <cstdlib>
#include <cstring>

namespace {

// A file from where the batch began to its end.
struct tail {
    uint8_t *bytes;
    uint32_t size;
};

struct recovery {
    journal_view j;
    uint32_t size[POST_FILES];      // the files now
    uint8_t info[INFO_SIZE];        // MSGINFO.BBS now
    tail hdr, idx, toidx;
    uint32_t found;                 // the batch's headers whole in MSGHDR.BBS, from where it began
    bool torn_header;               // part of the next one after them, ending the file
    uint32_t others;                // headers after them: another program's
    uint32_t kept;                  // messages of the batch that stay
    uint32_t ours_idx, ours_toidx;  // the batch's MSGIDX.BBS and MSGTOIDX.BBS records there
    bool torn_idx, torn_toidx;      // and part of one more, ending the file
    bool info_written;              // MSGINFO.BBS counts the batch (its first write)
    int comp;                       // the companion file, when the batch has one
    const char *unsafe;             // why it is left for the sysop
};

uint16_t number_of(const recovery &r, uint32_t k) { return hdr_number(r.j.header(k)); }
const uint8_t *other_header(const recovery &r, uint32_t k) { return r.hdr.bytes + (r.found + k) * HEADER_SIZE; }
uint32_t text_start(const uint8_t *h) { return uint32_t(get_le16(h + MH_FIRST_BLOCK)) * TEXT_BLOCK_SIZE; }
uint32_t text_end(const uint8_t *h) { return text_start(h) + uint32_t(get_le16(h + MH_BLOCK_COUNT)) * TEXT_BLOCK_SIZE; }

// The batch's header, though readers may have counted a read or set the
// received bit (or the sysop deleted it) since.
bool same_header(const uint8_t *now, const uint8_t *ours) {
    for (int i = 0; i < int(HEADER_SIZE); i++)
        if (i != MH_TIMES_READ && i != MH_TIMES_READ + 1 && i != MH_ATTR && now[i] != ours[i]) return false;
    return true;
}

bool read_tail(int h, uint32_t from, uint32_t to, tail *t) {
    t->size = to - from;
    t->bytes = static_cast<uint8_t *>(malloc(size_t(t->size) + 1));
    return t->bytes && (t->size == 0 || read_at(h, int32_t(from), t->bytes, t->size));
}

// The sizes, MSGINFO.BBS and the three record files' tails.  False when
// they cannot be read.
bool read_files(const post_session *s, recovery &r) {
    for (int i = 0; i < 4; i++) {
        int32_t n = file_size(s->files[i]);
        if (n < 0) return false;
        r.size[i] = uint32_t(n);
        if (r.size[i] < r.j.before[i]) r.unsafe = "a base file is shorter than before it";
    }
    if (!read_at(s->info_handle, 0, r.info, INFO_SIZE)) return false;
    if (r.j.companion_size) {
        r.comp = open_companion(r.j.companion);
        int32_t n = r.comp >= 0 ? file_size(r.comp) : -1;
        if (n < 0) return false;
        r.size[PF_COMPANION] = uint32_t(n);
        if (r.size[PF_COMPANION] > r.j.before[PF_COMPANION] + r.j.count * r.j.companion_size)
            r.unsafe = "its companion file has grown past it";
    }
    if (r.unsafe) return true;
    return read_tail(s->files[PF_HDR], r.j.before[PF_HDR], r.size[PF_HDR], &r.hdr) &&
           read_tail(s->files[PF_IDX], r.j.before[PF_IDX], r.size[PF_IDX], &r.idx) &&
           read_tail(s->files[PF_TOIDX], r.j.before[PF_TOIDX], r.size[PF_TOIDX], &r.toidx);
}

void observe_headers(recovery &r) {
    uint32_t whole = r.hdr.size / HEADER_SIZE, torn = r.hdr.size % HEADER_SIZE;
    while (r.found < whole && r.found < r.j.count && same_header(r.hdr.bytes + r.found * HEADER_SIZE, r.j.header(r.found)))
        r.found++;
    if (torn) {
        r.torn_header = whole == r.found && r.found < r.j.count &&
                        memcmp(r.hdr.bytes + r.found * HEADER_SIZE, r.j.header(r.found), torn) == 0;
        if (!r.torn_header) r.unsafe = "MSGHDR.BBS holds part of a header";
    }
    r.others = whole - r.found;
    if (r.others && r.found && hdr_number(other_header(r, 0)) <= number_of(r, r.found - 1))
        r.unsafe = "a later message numbered below it";
    // MSGINFO.BBS is the batch's first write: anything of the batch in
    // MSGHDR.BBS means it was made.  With nothing there, its highest number
    // tells: a program that posted since numbered into the batch's numbers
    // only when the batch had not taken them.
    uint16_t first = number_of(r, 0), last = number_of(r, r.j.count - 1);
    r.info_written = r.found || r.torn_header;
    if (!r.info_written && get_le16(r.info + INFO_HIGH) >= last) {
        r.info_written = true;
        for (uint32_t k = 0; k < r.others; k++) {
            uint16_t n = hdr_number(other_header(r, k));
            if (n >= first && n <= last) r.info_written = false;
        }
    }
}

// The sum of a header's text blocks, read a piece at a time (a text may
// fill a batch); false when they cannot be read.
bool text_sum_of(const post_session *s, const uint8_t *h, uint32_t *sum) {
    uint8_t buf[64 * TEXT_BLOCK_SIZE];
    *sum = 0;
    for (uint32_t at = text_start(h), end = text_end(h); at < end;) {
        uint32_t n = end - at < sizeof buf ? end - at : uint32_t(sizeof buf);
        if (!read_at(s->files[PF_TXT], int32_t(at), buf, n)) return false;
        *sum = byte_sum(buf, n, *sum);
        at += n;
    }
    return true;
}

// The headers found whose text is whole, summed as the journal has it.
uint32_t whole_texts(const post_session *s, const recovery &r) {
    uint32_t k = 0, sum;
    for (; k < r.found; k++) {
        const uint8_t *h = r.j.header(k);
        if (text_end(h) - text_start(h) > POST_BATCH_BLOCKS * uint32_t(TEXT_BLOCK_SIZE) || text_end(h) > r.size[PF_TXT] ||
            !text_sum_of(s, h, &sum) || sum != r.j.text_sum(k))
            break;
    }
    return k;
}

void decide_kept(const post_session *s, recovery &r) {
    uint32_t whole = whole_texts(s, r);
    r.kept = r.j.state == JS_GIVEN_UP && r.others == 0 ? 0 : whole;
    if (r.kept < r.found && r.others) r.unsafe = "a header of it lacks its text";
}

// Record k of a record file's tail: the batch's own first, then one for
// each of the other program's headers.
bool idx_matches(const uint8_t *rec, const uint8_t *h) {
    return get_le16(rec + IDX_NUMBER) == hdr_number(h) && rec[IDX_BOARD] == hdr_area(h);
}

bool toidx_matches(const uint8_t *rec, const uint8_t *h) {
    char name[NAME_TEXT], to[NAME_TEXT];
    pascal_to_c(rec + TOIDX_NAME, TOIDX_NAME_FIELD, name, sizeof name);
    hdr_to_name(h, to);
    return strcmp(name, to) == 0 || memcmp(rec, call.read_stamp, sizeof call.read_stamp) == 0;
}

// How many of the batch's records a record file holds after where it
// began, its records for the other program's headers following them.
uint32_t observe_records(recovery &r, const tail &t, uint32_t rec_size, bool (*matches)(const uint8_t *, const uint8_t *),
                         bool *torn, const char *what) {
    uint32_t recs = t.size / rec_size;
    *torn = t.size % rec_size != 0;
    if ((*torn && r.others) || recs < r.others || recs - r.others > r.j.count) {
        r.unsafe = what;
        return 0;
    }
    uint32_t ours = recs - r.others;
    for (uint32_t k = 0; k < ours; k++)
        if (!matches(t.bytes + k * rec_size, r.j.header(k))) r.unsafe = what;
    for (uint32_t k = 0; k < r.others; k++)
        if (!matches(t.bytes + (ours + k) * rec_size, other_header(r, k))) r.unsafe = what;
    if (r.others && ours > r.kept) r.unsafe = what;     // its records would have to move down
    return ours;
}

// Where the other program's text begins past the batch's kept text; the
// end of MSGTXT.BBS when nothing of it is there.
uint32_t others_text_start(const recovery &r, uint32_t kept_end) {
    uint32_t start = r.size[PF_TXT];
    for (uint32_t k = 0; k < r.others; k++) {
        uint32_t at = text_start(other_header(r, k));
        if (at >= kept_end && at < start) start = at;
    }
    return start;
}

uint32_t kept_text_end(const recovery &r) { return r.kept ? text_end(r.j.header(r.kept - 1)) : r.j.before[PF_TXT]; }

void observe_text(recovery &r) {
    uint32_t kept_end = kept_text_end(r), planned_end = text_end(r.j.header(r.j.count - 1));
    bool cut = others_text_start(r, kept_end) == r.size[PF_TXT] && r.size[PF_TXT] <= planned_end;
    if (!cut && r.size[PF_TXT] % TEXT_BLOCK_SIZE) r.unsafe = "MSGTXT.BBS holds part of a block";
}

// --- the writes -------------------------------------------------------------

bool cut_to(int h, uint32_t size) { return dos_truncate(h, size) == 0; }

// A record file from where the batch began: the kept records of the batch
// (as they are there, else as the journal has them) and the other
// program's after them.
bool rewrite_records(int h, uint32_t from, const recovery &r, const tail &t, uint32_t rec_size, uint32_t ours,
                     void (*encode)(const uint8_t *h, uint8_t *rec)) {
    uint32_t size = (r.kept + r.others) * rec_size;
    uint8_t *out = static_cast<uint8_t *>(malloc(size_t(size) + 1));
    if (!out) return false;
    for (uint32_t k = 0; k < r.kept; k++) {
        if (k < ours) memcpy(out + k * rec_size, t.bytes + k * rec_size, rec_size);
        else encode(r.j.header(k), out + k * rec_size);
    }
    memcpy(out + r.kept * rec_size, t.bytes + ours * rec_size, size_t(r.others) * rec_size);
    bool ok = write_at(h, int32_t(from), out, size) && cut_to(h, from + size);
    free(out);
    return ok;
}

void encode_idx(const uint8_t *h, uint8_t *rec) {
    put_le16(rec + IDX_NUMBER, hdr_number(h));
    rec[IDX_BOARD] = hdr_area(h);
}

void encode_toidx(const uint8_t *h, uint8_t *rec) {
    memset(rec, 0, TOIDX_RECORD_SIZE);
    memcpy(rec + TOIDX_NAME, h + MH_TO, TOIDX_NAME_FIELD);
}

// The batch's text past what is kept: cut when nothing follows it, else
// blanked up to where the other program's text begins.
bool mend_text(const post_session *s, const recovery &r, bool *changed) {
    uint32_t kept_end = kept_text_end(r), planned_end = text_end(r.j.header(r.j.count - 1));
    uint32_t others_start = others_text_start(r, kept_end);
    int h = s->files[PF_TXT];
    if (others_start == r.size[PF_TXT] && r.size[PF_TXT] <= planned_end) {
        if (r.size[PF_TXT] <= kept_end) return true;
        *changed = true;
        return cut_to(h, kept_end);
    }
    uint32_t end = others_start < planned_end ? others_start : planned_end;
    static const uint8_t blank[TEXT_BLOCK_SIZE] = {};
    for (uint32_t at = kept_end; at + TEXT_BLOCK_SIZE <= end; at += TEXT_BLOCK_SIZE) {
        *changed = true;
        if (!write_at(h, int32_t(at), blank, TEXT_BLOCK_SIZE)) return false;
    }
    return true;
}

bool mend_companion(const recovery &r, bool *changed) {
    if (!r.j.companion_size) return true;
    uint32_t cs = r.j.companion_size, from = r.j.before[PF_COMPANION];
    if (r.size[PF_COMPANION] < from) from = r.size[PF_COMPANION];   // the file was emptied since
    uint32_t want = from + r.kept * cs;
    bool same = r.size[PF_COMPANION] == want;
    uint8_t rec[POST_COMPANION_MAX];
    for (uint32_t k = 0; same && k < r.kept; k++)
        same = read_at(r.comp, int32_t(from + k * cs), rec, cs) && memcmp(rec, r.j.companion_record(k), cs) == 0;
    if (same) return true;
    *changed = true;
    for (uint32_t k = 0; k < r.kept; k++)
        if (!write_at(r.comp, int32_t(from + k * cs), r.j.companion_record(k), cs)) return false;
    return cut_to(r.comp, want);
}

// The active messages of the batch's boards, counted in MSGHDR.BBS as it
// stands once the batch's headers are finished or cut; false when it
// cannot be read.
bool count_boards(const post_session *s, const recovery &r, uint16_t *count) {
    bool wanted[CFG_AREA_COUNT] = {};
    for (uint32_t k = 0; k < r.j.count; k++) {
        uint8_t a = hdr_area(r.j.header(k));
        if (a >= 1 && a <= CFG_AREA_COUNT) wanted[a - 1] = true;
    }
    constexpr uint32_t CHUNK = 256;     // headers a read
    int32_t size = file_size(s->files[PF_HDR]);
    uint8_t *buf = static_cast<uint8_t *>(malloc(CHUNK * HEADER_SIZE));
    bool ok = buf && size >= 0;
    uint32_t headers = ok ? uint32_t(size) / HEADER_SIZE : 0;
    for (uint32_t at = 0; ok && at < headers; at += CHUNK) {
        uint32_t n = headers - at < CHUNK ? headers - at : CHUNK;
        ok = read_at(s->files[PF_HDR], int32_t(at * HEADER_SIZE), buf, n * HEADER_SIZE);
        for (uint32_t i = 0; ok && i < n; i++) {
            const uint8_t *h = buf + i * HEADER_SIZE;
            uint8_t a = hdr_area(h);
            if (!(h[MH_ATTR] & MA_DELETED) && a >= 1 && a <= CFG_AREA_COUNT && wanted[a - 1]) count[a - 1]++;
        }
    }
    free(buf);
    for (int a = 0; a < CFG_AREA_COUNT; a++)
        if (!wanted[a]) count[a] = get_le16(r.info + INFO_BOARDS + 2 * a);
    return ok;
}

// MSGINFO.BBS, last.  When it counted the batch, its boards' counts are
// counted again in MSGHDR.BBS (the total moving with them), not taken down
// by what is taken out: a recovery killed after this write but before the
// journal went runs again on counts already right, and must leave them so.
bool mend_info(const post_session *s, const recovery &r, bool *changed) {
    if (!r.info_written) return true;       // nothing of the batch in the base
    uint8_t info[INFO_SIZE];
    memcpy(info, r.info, INFO_SIZE);
    uint16_t count[CFG_AREA_COUNT] = {};
    if (!count_boards(s, r, count)) return false;
    int32_t total = get_le16(info + INFO_TOTAL);
    for (int a = 0; a < CFG_AREA_COUNT; a++) {
        uint8_t *board = info + INFO_BOARDS + 2 * a;
        total += int32_t(count[a]) - int32_t(get_le16(board));
        put_le16(board, count[a]);
    }
    put_le16(info + INFO_TOTAL, uint16_t(total < 0 ? 0 : total > 0xFFFF ? 0xFFFF : total));
    uint16_t high = r.kept ? number_of(r, r.kept - 1) : get_le16(r.j.info + INFO_HIGH);
    if (r.kept < r.j.count && r.others == 0 && get_le16(info + INFO_HIGH) == number_of(r, r.j.count - 1))
        put_le16(info + INFO_HIGH, high);
    if (r.kept == 0 && get_le16(info + INFO_LOW) == number_of(r, 0))
        put_le16(info + INFO_LOW, r.others ? hdr_number(other_header(r, 0)) : get_le16(r.j.info + INFO_LOW));
    if (memcmp(info, r.info, INFO_SIZE) == 0) return true;
    *changed = true;
    return write_at(s->info_handle, 0, info, INFO_SIZE);
}

bool mend(const post_session *s, const recovery &r, bool *changed) {
    bool ok = true;
    if (r.found > r.kept || r.torn_header) {
        *changed = true;
        ok = cut_to(s->files[PF_HDR], r.j.before[PF_HDR] + r.kept * HEADER_SIZE);
    }
    if (ok && (r.ours_idx != r.kept || r.torn_idx)) {
        *changed = true;
        ok = rewrite_records(s->files[PF_IDX], r.j.before[PF_IDX], r, r.idx, IDX_RECORD_SIZE, r.ours_idx, encode_idx);
    }
    if (ok && (r.ours_toidx != r.kept || r.torn_toidx)) {
        *changed = true;
        ok = rewrite_records(s->files[PF_TOIDX], r.j.before[PF_TOIDX], r, r.toidx, TOIDX_RECORD_SIZE, r.ours_toidx,
                             encode_toidx);
    }
    ok = ok && mend_text(s, r, changed) && mend_companion(r, changed) && mend_info(s, r, changed);
    for (int i = 0; i < 4 && ok; i++) ok = dos_commit(s->files[i]) == 0;
    return ok && dos_commit(s->info_handle) == 0 && (r.comp < 0 || dos_commit(r.comp) == 0);
}

// "#41", or "#41 to #43".
void numbers_text(char *out, size_t size, uint16_t first, uint16_t last) {
    if (first == last) str_format(out, size, "#%u", first);
    else str_format(out, size, "#%u to #%u", first, last);
}

void log_outcome(const recovery &r, bool changed) {
    char kept[24], undone[24];
    if (r.kept) numbers_text(kept, sizeof kept, number_of(r, 0), number_of(r, r.kept - 1));
    if (r.kept < r.j.count) numbers_text(undone, sizeof undone, number_of(r, r.kept), number_of(r, r.j.count - 1));
    if (r.kept == r.j.count) write_logf("TWK **REPLY** Interrupted post finished: %s in the base", kept);
    else if (r.kept) write_logf("TWK **REPLY** Interrupted post finished: %s in the base, %s undone", kept, undone);
    else if (changed) write_log("TWK **REPLY** Interrupted post undone");
    else write_log("TWK **REPLY** Interrupted post had not reached the base: nothing undone");
}

// The one text the sysop gets, in SYSTEM.LOG and on standard error.
void tell_left_for_sysop(const recovery &r) {
    char text[256];
    str_format(text, sizeof text,
               "Interrupted post #%u-#%u left for the sysop (%s): make MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS agree "
               "with MSGHDR.BBS with the BBS's message base tools, check those messages, then delete TWKPOST.JNL",
               number_of(r, 0), number_of(r, r.j.count - 1), r.unsafe);
    write_logf("TWK **REPLY** %s", text);
    tell_sysop(text);
}

post_status recover(const post_session *s, recovery &r) {
    if (!read_files(s, r)) {
        write_log("TWK **REPLY** Interrupted post could not be read: base left for the next poster");
        return POST_BASE_BAD;
    }
    if (!r.unsafe) observe_headers(r);
    if (!r.unsafe) decide_kept(s, r);
    if (!r.unsafe) r.ours_idx = observe_records(r, r.idx, IDX_RECORD_SIZE, idx_matches, &r.torn_idx, "MSGIDX.BBS does not follow MSGHDR.BBS");
    if (!r.unsafe)
        r.ours_toidx = observe_records(r, r.toidx, TOIDX_RECORD_SIZE, toidx_matches, &r.torn_toidx,
                                       "MSGTOIDX.BBS does not follow MSGHDR.BBS");
    if (!r.unsafe) observe_text(r);
    if (r.unsafe) {
        tell_left_for_sysop(r);
        return POST_BASE_BAD;
    }
    bool changed = false;
    if (!mend(s, r, &changed)) {
        write_log("TWK **REPLY** Interrupted post could not be finished: base left for the next poster");
        return POST_BASE_BAD;
    }
    log_outcome(r, changed);
    return dos_delete(JOURNAL_FILE) == 0 ? POST_OK : POST_BASE_BAD;
}

}  // namespace

post_status recover_interrupted(const post_session *s) {
    uint8_t *buf = static_cast<uint8_t *>(malloc(JOURNAL_MAX));
    recovery r = {};
    r.comp = -1;
    int found = buf ? load_journal(buf, &r.j) : -1;
    post_status st = POST_OK;
    if (found < 0) {
        write_log("TWK **REPLY** TWKPOST.JNL could not be read: base left for the next poster");
        st = POST_BASE_BAD;
    } else if (found == 0) {
        dos_delete(JOURNAL_FILE);       // none, or one cut off before its batch began
    } else {
        st = recover(s, r);
    }
    if (r.comp >= 0) dos_close(r.comp);
    free(r.hdr.bytes);
    free(r.idx.bytes);
    free(r.toidx.bytes);
    free(buf);
    return st;
}
