// Posting new messages into the Hudson base, for the reply import.  The
// messages are queued and written in batches (a packet's replies, up to
// POST_BATCH_MAX at a time), each with one journal and one set of commits.
// Other nodes, the BBS and its mail processor use the same files, so a
// batch is written under the door's lock (TWKPOST.LCK) and the DOS-style
// lock on MSGINFO.BBS, both taken for the writes alone, in an order that
// never shows a header without its text: MSGINFO.BBS first (it takes the
// batch's numbers, so that a program posting after a kill numbers above
// them), then the text blocks, the headers, MSGIDX.BBS, MSGTOIDX.BBS and the
// companion records.  TWKPOST.JNL, committed before the first write, lets a
// batch cut off by a full disk be undone at once, and one cut off by a kill
// be finished or undone by the next poster (post_recover.cpp).
#include "msgbase/msgbase.h"
#include "msgbase/hudson.h"
#include "msgbase/post_journal.h"
#include "comm/comm.h"
#include "common/bytes.h"
#include "common/call_state.h"
#include "common/text.h"
#include "platform/dos.h"
#include <cstdlib>
#include <cstring>

// One message waiting in the batch.
struct post_queued {
    new_message m;              // its text is in the batch's blocks
    uint32_t block, blocks;     // its first block in the batch's text, and how many
    uint8_t companion[POST_COMPANION_MAX];
    post_status outcome;        // POST_OK while it is to be written
    uint16_t number;
};

struct post_batch {
    uint32_t count, blocks;
    post_queued q[POST_BATCH_MAX];
    uint8_t text[size_t(POST_BATCH_BLOCKS) * TEXT_BLOCK_SIZE];
    // The companion file of every message of the batch (none: size 0).
    char companion_file[JN_COMPANION_FIELD];
    uint32_t companion_size, key_size;
    int number_at, key_at;
    // What a commit writes, laid out.
    uint8_t headers[size_t(POST_BATCH_MAX) * HEADER_SIZE];
    uint8_t idx[size_t(POST_BATCH_MAX) * IDX_RECORD_SIZE];
    uint8_t toidx[size_t(POST_BATCH_MAX) * TOIDX_RECORD_SIZE];
    uint8_t records[size_t(POST_BATCH_MAX) * POST_COMPANION_MAX];
    uint8_t journal[JOURNAL_MAX];
    uint8_t *base_idx;          // MSGIDX.BBS as post_begin found it
    uint32_t base_idx_size;
};

namespace {

enum : uint32_t {
    POST_LOCK_WAIT_MS = 60000,  // another node writes a batch: a moment
    INFO_LOCK_WAIT_MS = 30000,  // the BBS updates MSGINFO.BBS in a moment
};

const char *const base_names[4] = {"MSGHDR.BBS", "MSGTXT.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS"};

void report(const post_session *s, const new_message &m, uint16_t number, post_status st) {
    if (s->report) s->report(s->report_ctx, m, number, st);
}

// At least one block, for an empty text too: a header of no blocks would
// name the first block of the message posted after it.
static_assert(POST_TEXT_MAX == POST_BATCH_BLOCKS * uint32_t(TB_TEXT_MAX), "the longest text fills a batch's blocks");

uint32_t text_blocks(uint32_t len) { return len == 0 ? 1 : (len + TB_TEXT_MAX - 1) / TB_TEXT_MAX; }

// The text in `count` blocks: a length byte and up to 255 bytes each.
void lay_out_text(uint8_t *out, const uint8_t *text, uint32_t len, uint32_t count) {
    memset(out, 0, size_t(count) * TEXT_BLOCK_SIZE);
    for (uint32_t b = 0, at = 0; b < count; b++, at += TB_TEXT_MAX) {
        uint32_t n = at >= len ? 0 : len - at < uint32_t(TB_TEXT_MAX) ? len - at : uint32_t(TB_TEXT_MAX);
        out[b * TEXT_BLOCK_SIZE + TB_USED] = uint8_t(n);
        if (n) memcpy(out + b * TEXT_BLOCK_SIZE + TB_TEXT, text + at, n);
    }
}

void close_session(post_session *s) {
    for (int &h : s->files) {
        if (h >= 0) dos_close(h);
        h = -1;
    }
    if (s->info_handle >= 0) dos_close(s->info_handle);
    s->info_handle = -1;
    if (s->lock_handle >= 0) dos_close(s->lock_handle);
    s->lock_handle = -1;
    if (s->batch) free(s->batch->base_idx);
    free(s->batch);
    s->batch = nullptr;
}

// A file missing is a base that cannot be written.
post_status open_files(post_session *s) {
    s->lock_handle = dos_open(POST_LOCK_FILE, DOS_RDWR);
    if (s->lock_handle < 0) {
        int c = dos_create(POST_LOCK_FILE);
        if (c >= 0) dos_close(c);
        s->lock_handle = dos_open(POST_LOCK_FILE, DOS_RDWR);
    }
    if (s->lock_handle < 0) return POST_LOCKED;
    for (int i = 0; i < 4; i++)
        if ((s->files[i] = dos_open(base_names[i], DOS_RDWR | share_mode())) < 0) return POST_BASE_BAD;
    s->info_handle = dos_open("MSGINFO.BBS", DOS_RDWR | share_mode());
    return s->info_handle < 0 ? POST_BASE_BAD : POST_OK;
}

// Another node's batch, or MSGINFO.BBS held by the BBS, for longer than the
// wait is a base that is busy.
// A lock at once, or else, told that the wait begins, within wait_ms.
int lock_or_wait(const post_session *s, int handle, uint32_t length, uint32_t wait_ms) {
    if (dos_lock_wait(handle, 0, length, 0) == 0) return 0;
    if (s->waiting) s->waiting(s->report_ctx);
    return dos_lock_wait(handle, 0, length, wait_ms);
}

post_status take_locks(const post_session *s) {
    if (lock_or_wait(s, s->lock_handle, 1, POST_LOCK_WAIT_MS) != 0) return POST_LOCKED;
    if (lock_or_wait(s, s->info_handle, INFO_SIZE, INFO_LOCK_WAIT_MS) == 0) return POST_OK;
    dos_unlock(s->lock_handle, 0, 1);
    return POST_LOCKED;
}

void release_locks(const post_session *s) {
    dos_unlock(s->info_handle, 0, INFO_SIZE);
    dos_unlock(s->lock_handle, 0, 1);
}

// What the base holds now, as the next batch needs it.
struct base_state {
    uint32_t size[4];
    uint8_t info[INFO_SIZE];
    uint16_t last_number;       // the last header's number, 0 when there is none
    uint32_t headers;
};

post_status read_state(const post_session *s, base_state *b) {
    for (int i = 0; i < 4; i++) {
        int32_t n = file_size(s->files[i]);
        if (n < 0) return POST_FAILED;
        b->size[i] = uint32_t(n);
    }
    if (file_size(s->info_handle) != INFO_SIZE || !read_at(s->info_handle, 0, b->info, INFO_SIZE))
        return POST_BASE_BAD;
    b->headers = b->size[PF_HDR] / HEADER_SIZE;
    if (b->size[PF_HDR] % HEADER_SIZE || b->size[PF_TXT] % TEXT_BLOCK_SIZE ||
        b->size[PF_IDX] != b->headers * IDX_RECORD_SIZE || b->size[PF_TOIDX] != b->headers * TOIDX_RECORD_SIZE)
        return POST_BASE_BAD;
    b->last_number = 0;
    if (b->headers == 0) return POST_OK;
    uint8_t h[HEADER_SIZE], idx[IDX_RECORD_SIZE];
    if (!read_at(s->files[PF_HDR], int32_t(b->size[PF_HDR] - HEADER_SIZE), h, HEADER_SIZE) ||
        !read_at(s->files[PF_IDX], int32_t(b->size[PF_IDX] - IDX_RECORD_SIZE), idx, IDX_RECORD_SIZE))
        return POST_FAILED;
    b->last_number = hdr_number(h);
    uint32_t end = uint32_t(get_le16(h + MH_FIRST_BLOCK)) + get_le16(h + MH_BLOCK_COUNT);
    if (get_le16(idx + IDX_NUMBER) != b->last_number || end * TEXT_BLOCK_SIZE > b->size[PF_TXT])
        return POST_BASE_BAD;
    return POST_OK;
}

// MSGIDX.BBS into memory, for the references of the messages to come.
bool load_index(post_session *s) {
    post_batch *b = s->batch;
    int32_t n = file_size(s->files[PF_IDX]);
    if (n < 0) return false;
    b->base_idx = static_cast<uint8_t *>(malloc(size_t(n) + 1));
    b->base_idx_size = uint32_t(n);
    return b->base_idx && (n == 0 || read_at(s->files[PF_IDX], 0, b->base_idx, uint32_t(n)));
}

void put_pascal(uint8_t *field, int field_size, const char *text) {
    size_t n = strlen(text);
    if (n > size_t(field_size - 1)) n = size_t(field_size - 1);
    field[0] = uint8_t(n);
    memcpy(field + 1, text, n);
}

void encode_header(const new_message &m, uint16_t number, uint16_t first, uint16_t count, uint8_t *h) {
    memset(h, 0, HEADER_SIZE);
    put_le16(h + MH_NUMBER, number);
    put_le16(h + MH_REPLY_TO, m.reply_to);
    put_le16(h + MH_FIRST_BLOCK, first);
    put_le16(h + MH_BLOCK_COUNT, count);
    put_le16(h + MH_ORIG_NET, get_le16(call.config_bbs + CFG_NET));
    put_le16(h + MH_ORIG_NODE, get_le16(call.config_bbs + CFG_NODE));
    h[MH_ORIG_ZONE] = uint8_t(get_le16(call.config_bbs + CFG_ZONE));
    put_le16(h + MH_DEST_NET, m.dest_net);
    put_le16(h + MH_DEST_NODE, m.dest_node);
    h[MH_DEST_ZONE] = m.dest_zone;
    h[MH_ATTR] = m.attr;
    h[MH_AREA] = m.area;
    put_pascal(h + MH_TIME, MH_TIME_FIELD, m.time);
    put_pascal(h + MH_DATE, MH_DATE_FIELD, m.date);
    put_pascal(h + MH_TO, MH_TO_FIELD, m.to);
    put_pascal(h + MH_FROM, MH_FROM_FIELD, m.from);
    put_pascal(h + MH_SUBJECT, MH_SUBJECT_FIELD, m.subject);
}

bool same_companion(const post_batch *b, const post_companion *c) {
    if (!c) return b->companion_size == 0;
    return b->companion_size == c->size && strcmp(b->companion_file, c->file) == 0 && b->number_at == c->number_at &&
           b->key_at == c->key_at && b->key_size == c->key_size;
}

bool valid_message(const new_message &m, const post_companion *c) {
    if (m.area < 1 || m.area > CFG_AREA_COUNT || m.text_len > POST_TEXT_MAX) return false;
    if (!c) return true;
    return c->size > 0 && c->size <= POST_COMPANION_MAX && strlen(c->file) < size_t(JN_COMPANION_FIELD) &&
           (c->number_at < 0 || uint32_t(c->number_at) + 2 <= c->size) &&
           (c->key_size == 0 || (c->key_at >= 0 && uint32_t(c->key_at) + c->key_size <= c->size));
}

const uint8_t *key_of(const post_batch *b, const post_queued &q) { return q.companion + b->key_at; }

void queue(post_batch *b, const new_message &m, const post_companion *c) {
    if (b->count == 0) {
        b->companion_size = c ? c->size : 0;
        str_copy(b->companion_file, sizeof b->companion_file, c ? c->file : "");
        b->number_at = c ? c->number_at : -1;
        b->key_at = c ? c->key_at : 0;
        b->key_size = c ? c->key_size : 0;
    }
    post_queued &q = b->q[b->count];
    q.m = m;
    q.m.text = nullptr;
    q.outcome = POST_OK;
    q.number = 0;
    if (c) memcpy(q.companion, c->bytes, c->size);
    q.block = b->blocks;
    q.blocks = text_blocks(m.text_len);
    lay_out_text(b->text + size_t(q.block) * TEXT_BLOCK_SIZE, m.text, m.text_len, q.blocks);
    b->blocks += q.blocks;
    b->count++;
}

// The batch being sorted by key (qsort has no context of its own).
const post_batch *sorting;

int by_key(const void *a, const void *b) {
    uint32_t i = *static_cast<const uint32_t *>(a), k = *static_cast<const uint32_t *>(b);
    int c = memcmp(key_of(sorting, sorting->q[i]), key_of(sorting, sorting->q[k]), sorting->key_size);
    return c ? c : i < k ? -1 : i > k;
}

// The messages posted before: a key that the batch holds twice (all but
// its first), or that the companion file holds already (an earlier upload,
// or another node since the messages were queued).  One read of the file
// for the whole batch: its keys are looked up among the batch's, sorted.
bool mark_posted_before(post_batch *b, int comp) {
    if (b->key_size == 0) return true;
    uint32_t order[POST_BATCH_MAX], n = 0;
    for (uint32_t i = 0; i < b->count; i++)
        if (b->q[i].outcome == POST_OK) order[n++] = i;
    sorting = b;
    qsort(order, n, sizeof order[0], by_key);
    for (uint32_t i = 1; i < n; i++)
        if (memcmp(key_of(b, b->q[order[i]]), key_of(b, b->q[order[i - 1]]), b->key_size) == 0)
            b->q[order[i]].outcome = POST_DUPLICATE;
    uint8_t buf[POST_COMPANION_MAX * 256];
    uint32_t per = b->companion_size, chunk = per * 256;
    if (dos_seek(comp, 0, DOS_SEEK_SET) != 0) return false;
    for (;;) {
        int32_t got = dos_read(comp, buf, chunk);
        if (got < 0) return false;
        for (uint32_t at = 0; at + per <= uint32_t(got); at += per) {
            const uint8_t *key = buf + at + b->key_at;
            uint32_t lo = 0, hi = n;
            while (lo < hi) {       // the first of the batch's keys not below it
                uint32_t mid = (lo + hi) / 2;
                if (memcmp(key_of(b, b->q[order[mid]]), key, b->key_size) < 0) lo = mid + 1;
                else hi = mid;
            }
            if (lo < n && memcmp(key_of(b, b->q[order[lo]]), key, b->key_size) == 0)
                b->q[order[lo]].outcome = POST_DUPLICATE;
        }
        if (uint32_t(got) < chunk) return true;
    }
}

// Numbers, first blocks and every record of the messages that fit, laid
// out in the batch's buffers (the text moved together over the messages
// that are not written); the count of them, and MSGINFO.BBS as it will be.
uint32_t lay_out_batch(post_batch *b, const base_state &bs, uint8_t *info) {
    memcpy(info, bs.info, INFO_SIZE);
    uint16_t high = get_le16(bs.info + INFO_HIGH);
    uint32_t next = uint32_t(high > bs.last_number ? high : bs.last_number) + 1;
    uint32_t block = bs.size[PF_TXT] / TEXT_BLOCK_SIZE, headers = bs.headers, n = 0, laid = 0;
    for (uint32_t i = 0; i < b->count; i++) {
        post_queued &q = b->q[i];
        if (q.outcome != POST_OK) continue;
        if (next > 0xFFFF || block >= TEXT_BLOCK_LIMIT || block + q.blocks > TEXT_BLOCK_LIMIT || headers >= 0xFFFF ||
            get_le16(info + INFO_TOTAL) == 0xFFFF) {
            q.outcome = POST_BASE_FULL;
            continue;
        }
        q.number = uint16_t(next);
        memmove(b->text + size_t(laid) * TEXT_BLOCK_SIZE, b->text + size_t(q.block) * TEXT_BLOCK_SIZE,
                size_t(q.blocks) * TEXT_BLOCK_SIZE);
        q.block = laid;
        encode_header(q.m, q.number, uint16_t(block), uint16_t(q.blocks), b->headers + n * HEADER_SIZE);
        uint8_t *idx = b->idx + n * IDX_RECORD_SIZE, *toidx = b->toidx + n * TOIDX_RECORD_SIZE;
        put_le16(idx + IDX_NUMBER, q.number);
        idx[IDX_BOARD] = q.m.area;
        memset(toidx, 0, TOIDX_RECORD_SIZE);
        put_pascal(toidx + TOIDX_NAME, TOIDX_NAME_FIELD, q.m.to);
        uint8_t *record = b->records + n * b->companion_size;
        memcpy(record, q.companion, b->companion_size);
        if (b->number_at >= 0) put_le16(record + b->number_at, q.number);
        if (headers == 0) put_le16(info + INFO_LOW, q.number);     // an empty base's first message
        info_count_in(info, q.number, q.m.area);
        next++, block += q.blocks, laid += q.blocks, headers++, n++;
    }
    return n;
}

// The journal of n laid-out messages, in b->journal; its size.
uint32_t lay_out_journal(post_batch *b, uint32_t n, const base_state &bs, uint32_t companion_before) {
    uint8_t *j = b->journal;
    uint32_t size = journal_size(n, b->companion_size);
    memset(j, 0, JN_ENTRIES);
    memcpy(j + JN_MAGIC, JOURNAL_MAGIC, JN_MAGIC_SIZE);
    j[JN_STATE] = JS_UNDER_WAY;
    put_le16(j + JN_COUNT, uint16_t(n));
    put_le16(j + JN_COMPANION_SIZE, uint16_t(b->companion_size));
    memcpy(j + JN_COMPANION, b->companion_file, JN_COMPANION_FIELD);
    for (int i = 0; i < 4; i++) put_le32(j + JN_BEFORE + 4 * i, bs.size[i]);
    put_le32(j + JN_BEFORE + 4 * PF_COMPANION, companion_before);
    memcpy(j + JN_INFO, bs.info, INFO_SIZE);
    uint32_t k = 0;
    for (uint32_t i = 0; i < b->count; i++) {
        const post_queued &q = b->q[i];
        if (q.outcome != POST_OK) continue;
        uint8_t *e = j + JN_ENTRIES + k * journal_entry_size(b->companion_size);
        memcpy(e + JE_HEADER, b->headers + k * HEADER_SIZE, HEADER_SIZE);
        put_le32(e + JE_TEXT_SUM, byte_sum(b->text + size_t(q.block) * TEXT_BLOCK_SIZE, q.blocks * TEXT_BLOCK_SIZE));
        memcpy(e + JE_COMPANION, b->records + k * b->companion_size, b->companion_size);
        k++;
    }
    return size;
}

// Everything back as the batch found it; right after the batch failed,
// under the locks, nothing else can have changed the files.  Every step is
// tried, so that as much as can be is undone.
bool undo_batch(const post_session *s, const base_state &bs, int comp, uint32_t companion_before) {
    bool ok = true;
    for (int i = 0; i < 4; i++) ok = dos_truncate(s->files[i], bs.size[i]) == 0 && dos_commit(s->files[i]) == 0 && ok;
    if (comp >= 0) ok = dos_truncate(comp, companion_before) == 0 && dos_commit(comp) == 0 && ok;
    return write_at(s->info_handle, 0, bs.info, INFO_SIZE) && dos_commit(s->info_handle) == 0 && ok;
}

// The writes themselves, each file in one, then the commits.
bool write_laid_out(const post_session *s, const post_batch *b, const base_state &bs, uint32_t n, uint32_t blocks,
                    const uint8_t *info, int comp, uint32_t companion_before) {
    bool ok = write_at(s->info_handle, 0, info, INFO_SIZE) &&
              write_at(s->files[PF_TXT], int32_t(bs.size[PF_TXT]), b->text, blocks * TEXT_BLOCK_SIZE) &&
              write_at(s->files[PF_HDR], int32_t(bs.size[PF_HDR]), b->headers, n * HEADER_SIZE) &&
              write_at(s->files[PF_IDX], int32_t(bs.size[PF_IDX]), b->idx, n * IDX_RECORD_SIZE) &&
              write_at(s->files[PF_TOIDX], int32_t(bs.size[PF_TOIDX]), b->toidx, n * TOIDX_RECORD_SIZE) &&
              (comp < 0 || write_at(comp, int32_t(companion_before), b->records, n * b->companion_size));
    for (int i = 0; i < 4 && ok; i++) ok = dos_commit(s->files[i]) == 0;
    return ok && dos_commit(s->info_handle) == 0 && (comp < 0 || dos_commit(comp) == 0);
}

// The batch's messages that are to be written, under the locks.  Cut off
// half way (a full disk) it is undone at once; if even that fails, the
// journal is left, marked given up, for the next poster to take it out.
post_status write_batch(post_session *s, const base_state &bs, int comp) {
    post_batch *b = s->batch;
    int32_t companion_before = comp >= 0 ? file_size(comp) : 0;
    if (companion_before < 0) return POST_FAILED;
    uint8_t info[INFO_SIZE];
    uint32_t n = lay_out_batch(b, bs, info);
    if (n == 0) return POST_OK;
    uint32_t blocks = 0;
    for (uint32_t i = 0; i < b->count; i++)
        if (b->q[i].outcome == POST_OK) blocks += b->q[i].blocks;
    uint32_t size = lay_out_journal(b, n, bs, uint32_t(companion_before));
    if (!store_journal(b->journal, size)) return POST_FAILED;
    if (write_laid_out(s, b, bs, n, blocks, info, comp, uint32_t(companion_before))) {
        dos_delete(JOURNAL_FILE);
        return POST_OK;
    }
    if (undo_batch(s, bs, comp, uint32_t(companion_before))) {
        dos_delete(JOURNAL_FILE);
    } else {
        give_up_journal();
        s->half_post = true;
    }
    return POST_FAILED;
}

// Writes the batch and tells what became of each of its messages.
void commit_batch(post_session *s) {
    post_batch *b = s->batch;
    if (b->count == 0) return;
    post_status st = take_locks(s);
    bool locked = st == POST_OK;
    if (st == POST_OK) st = recover_interrupted(s);
    base_state bs;
    if (st == POST_OK) st = read_state(s, &bs);
    int comp = -1;
    if (st == POST_OK && b->companion_size && (comp = open_companion(b->companion_file)) < 0) st = POST_FAILED;
    if (st == POST_OK && !mark_posted_before(b, comp)) st = POST_FAILED;
    if (st == POST_OK) st = write_batch(s, bs, comp);
    if (comp >= 0) dos_close(comp);
    if (locked) release_locks(s);
    for (uint32_t i = 0; i < b->count; i++) {
        const post_queued &q = b->q[i];
        if (q.outcome != POST_OK) report(s, q.m, 0, q.outcome);
        else report(s, q.m, st == POST_OK ? q.number : 0, st);
    }
    b->count = b->blocks = 0;
}

bool batch_has_room(const post_batch *b, const new_message &m, const post_companion *c) {
    return b->count == 0 ||
           (b->count < POST_BATCH_MAX && b->blocks + text_blocks(m.text_len) <= POST_BATCH_BLOCKS && same_companion(b, c));
}

}  // namespace

post_status check_base(const post_session *s) {
    base_state b;
    return read_state(s, &b);
}

post_status post_begin(post_session *s, post_report report, void *ctx, post_waiting waiting) {
    s->lock_handle = s->info_handle = -1;
    for (int &h : s->files) h = -1;
    s->half_post = false;
    s->report = report;
    s->waiting = waiting;
    s->report_ctx = ctx;
    s->batch = static_cast<post_batch *>(calloc(1, sizeof(post_batch)));
    post_status st = s->batch ? open_files(s) : POST_FAILED;
    bool locked = st == POST_OK && (st = take_locks(s)) == POST_OK;
    if (st == POST_OK) st = recover_interrupted(s);
    if (st == POST_OK) st = check_base(s);
    if (st == POST_OK && !load_index(s)) st = POST_FAILED;
    if (locked) release_locks(s);
    if (st != POST_OK) close_session(s);
    return st;
}

post_status post_message(post_session *s, const new_message &m, const post_companion *c) {
    post_status st = s->batch && !s->half_post && valid_message(m, c) ? POST_OK : POST_FAILED;
    if (st == POST_OK && !batch_has_room(s->batch, m, c)) {
        commit_batch(s);
        if (s->half_post) st = POST_FAILED;
    }
    if (st != POST_OK) {
        report(s, m, 0, st);
        return st;
    }
    queue(s->batch, m, c);
    return POST_OK;
}

void post_end(post_session *s) {
    if (s->batch) commit_batch(s);
    close_session(s);
}

// MSGIDX.BBS's numbers rise (a base that holds together): a binary search,
// then every record of that number (a damaged base may repeat one).  The
// record's place, which is its header's place in MSGHDR.BBS too; -1 none.
static int32_t reference_index(const post_session *s, uint16_t number, uint8_t area) {
    const post_batch *b = s->batch;
    if (number == 0 || !b) return -1;
    auto number_at = [b](uint32_t i) { return get_le16(b->base_idx + i * IDX_RECORD_SIZE + IDX_NUMBER); };
    uint32_t lo = 0, hi = b->base_idx_size / IDX_RECORD_SIZE;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (number_at(mid) < number) lo = mid + 1;
        else hi = mid;
    }
    for (uint32_t i = lo; i < b->base_idx_size / IDX_RECORD_SIZE && number_at(i) == number; i++)
        if (b->base_idx[i * IDX_RECORD_SIZE + IDX_BOARD] == area) return int32_t(i);
    return -1;
}

bool post_number_in_area(const post_session *s, uint16_t number, uint8_t area) {
    return reference_index(s, number, area) >= 0;
}

// Control lines stand at the top of a text: its first blocks are enough.
enum : uint32_t { MSGID_SCAN_BLOCKS = 4 };

bool post_reference_msgid(const post_session *s, uint16_t number, uint8_t area, char *msgid, size_t size) {
    int32_t i = reference_index(s, number, area);
    uint8_t h[HEADER_SIZE];
    if (i < 0 || size == 0 || !read_at(s->files[PF_HDR], i * int32_t(HEADER_SIZE), h, HEADER_SIZE) ||
        hdr_number(h) != number || hdr_area(h) != area)
        return false;
    // The used bytes of its first blocks, one after another.
    uint8_t text[MSGID_SCAN_BLOCKS * uint32_t(TB_TEXT_MAX)], block[TEXT_BLOCK_SIZE];
    uint32_t len = 0, count = get_le16(h + MH_BLOCK_COUNT);
    for (uint32_t k = 0; k < count && k < MSGID_SCAN_BLOCKS; k++) {
        int32_t at = (int32_t(get_le16(h + MH_FIRST_BLOCK)) + int32_t(k)) * TEXT_BLOCK_SIZE;
        if (!read_at(s->files[PF_TXT], at, block, TEXT_BLOCK_SIZE)) break;
        uint32_t used = block[TB_USED] < TB_TEXT_MAX ? block[TB_USED] : uint32_t(TB_TEXT_MAX);
        memcpy(text + len, block + TB_TEXT, used);
        len += used;
    }
    const size_t kludge = sizeof KLUDGE_MSGID - 1;
    for (uint32_t at = 0; at < len;) {
        uint32_t end = at;
        while (end < len && text[end] != '\r' && text[end] != '\n') end++;
        if (end - at > kludge && memcmp(text + at, KLUDGE_MSGID, kludge) == 0) {
            // Printable bytes only: it goes into a control line of ours.
            size_t n = 0;
            for (uint32_t c = at + uint32_t(kludge); c < end && n + 1 < size && text[c] >= ' ' && text[c] != 0x7F; c++)
                msgid[n++] = char(text[c]);
            while (n > 0 && msgid[n - 1] == ' ') n--;
            msgid[n] = 0;
            return n > 0;
        }
        at = end + 1;
    }
    return false;
}
