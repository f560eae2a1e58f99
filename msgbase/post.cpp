// Posting new messages into the Hudson base, for the reply import.  Other
// nodes, the BBS and its mail processor use the same files, so a post holds
// the door's lock (TWKPOST.LCK) and the DOS-style lock on MSGINFO.BBS, and
// writes in an order that never shows a header without its text: text
// blocks, header, MSGIDX.BBS, MSGTOIDX.BBS, MSGINFO.BBS.  TWKPOST.JNL,
// committed before the first write, lets a post that was cut off (killed,
// disk full) be undone by the next poster before it writes anything.
#include "msgbase/msgbase.h"
#include "msgbase/hudson.h"
#include "msgbase/post_journal.h"
#include "comm/comm.h"
#include "common/bytes.h"
#include "common/call_state.h"
#include "common/text.h"
#include "platform/dos.h"
#include <cstring>

namespace {

enum : uint32_t {
    POST_LOCK_WAIT_MS = 60000,  // another node posts a packet's replies, a few at most
    INFO_LOCK_WAIT_MS = 30000,  // the BBS updates MSGINFO.BBS in a moment
};

const char *const base_names[4] = {"MSGHDR.BBS", "MSGTXT.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS"};

struct journal {
    uint32_t before[POST_FILES], after[POST_FILES];
    uint8_t info[INFO_SIZE];
    char companion[JN_COMPANION_FIELD];
    uint8_t header[HEADER_SIZE];
};

int32_t file_size(int h) { return dos_seek(h, 0, DOS_SEEK_END); }

bool write_at(int h, int32_t pos, const void *bytes, uint32_t n) {
    return dos_seek(h, pos, DOS_SEEK_SET) == pos && dos_write(h, bytes, n) == int32_t(n);
}

bool read_at(int h, int32_t pos, void *bytes, uint32_t n) {
    return dos_seek(h, pos, DOS_SEEK_SET) == pos && dos_read(h, bytes, n) == int32_t(n);
}

uint32_t byte_sum(const uint8_t *p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; i++) sum = sum * 31 + p[i];
    return sum;
}

void encode_journal(const journal &j, uint8_t out[JOURNAL_SIZE]) {
    memset(out, 0, JOURNAL_SIZE);
    memcpy(out + JN_MAGIC, JOURNAL_MAGIC, JN_MAGIC_SIZE);
    for (int i = 0; i < POST_FILES; i++) {
        put_le32(out + JN_BEFORE + 4 * i, j.before[i]);
        put_le32(out + JN_AFTER + 4 * i, j.after[i]);
    }
    memcpy(out + JN_INFO, j.info, INFO_SIZE);
    memcpy(out + JN_COMPANION, j.companion, JN_COMPANION_FIELD);
    memcpy(out + JN_HEADER, j.header, HEADER_SIZE);
    put_le32(out + JN_SUM, byte_sum(out, JN_SUM));
}

// False for anything but a whole journal: one cut off while it was written
// stands for a post that had not begun.
bool decode_journal(const uint8_t in[JOURNAL_SIZE], journal *j) {
    if (memcmp(in + JN_MAGIC, JOURNAL_MAGIC, JN_MAGIC_SIZE) != 0) return false;
    if (get_le32(in + JN_SUM) != byte_sum(in, JN_SUM)) return false;
    for (int i = 0; i < POST_FILES; i++) {
        j->before[i] = get_le32(in + JN_BEFORE + 4 * i);
        j->after[i] = get_le32(in + JN_AFTER + 4 * i);
    }
    memcpy(j->info, in + JN_INFO, INFO_SIZE);
    memcpy(j->companion, in + JN_COMPANION, JN_COMPANION_FIELD);
    j->companion[JN_COMPANION_FIELD - 1] = 0;
    memcpy(j->header, in + JN_HEADER, HEADER_SIZE);
    return true;
}

bool store_journal(const journal &j) {
    uint8_t bytes[JOURNAL_SIZE];
    encode_journal(j, bytes);
    int h = dos_create(JOURNAL_FILE);
    if (h < 0) return false;
    bool ok = dos_write(h, bytes, JOURNAL_SIZE) == JOURNAL_SIZE && dos_commit(h) == 0;
    dos_close(h);
    if (!ok) dos_delete(JOURNAL_FILE);
    return ok;
}

// The companion file, created when missing (under the lock, so only one
// node creates it).
int open_companion(const char *name) {
    int h = dos_open(name, DOS_RDWR | share_mode());
    if (h < 0) {
        int c = dos_create(name);
        if (c >= 0) dos_close(c);
        h = dos_open(name, DOS_RDWR | share_mode());
    }
    return h;
}

int base_handle(const post_session *s, int file) { return s->files[file]; }

void info_after_post(const journal &j, uint8_t *info);

// MSGINFO.BBS without the post's counts.  Right after the post failed,
// under the lock, nothing but the post can have changed it: the image of
// before goes back.  Later (the poster was killed, or even its undo failed)
// another program may have changed it too (a message deleted).  As the post
// left it (the new image, or its first bytes when the write was cut short)
// the image of before goes back; otherwise only the post's own change is
// taken back, when it was made (its number is the highest), so that the
// other change stays.  A change that exactly cancels the post's own in the
// bytes after a cut cannot be told from the cut, and is undone with it.
bool undo_info(const post_session *s, const journal &j, bool others_since) {
    uint8_t now[INFO_SIZE], ours[INFO_SIZE];
    uint8_t area = j.header[MH_AREA];
    bool image = !others_since || area < 1 || area > CFG_AREA_COUNT || !read_at(s->info_handle, 0, now, INFO_SIZE);
    if (!image) {
        info_after_post(j, ours);
        size_t k = 0;
        while (k < INFO_SIZE && now[k] == ours[k]) k++;
        image = memcmp(now + k, j.info + k, INFO_SIZE - k) == 0;
    }
    if (image) return write_at(s->info_handle, 0, j.info, INFO_SIZE) && dos_commit(s->info_handle) == 0;
    uint16_t number = hdr_number(j.header);
    if (get_le16(now + INFO_HIGH) != number) return true;      // the post never wrote it
    uint8_t *board = now + INFO_BOARDS + 2 * (area - 1);
    if (get_le16(now + INFO_LOW) == number) put_le16(now + INFO_LOW, get_le16(j.info + INFO_LOW));
    put_le16(now + INFO_HIGH, get_le16(j.info + INFO_HIGH));
    if (get_le16(now + INFO_TOTAL)) put_le16(now + INFO_TOTAL, uint16_t(get_le16(now + INFO_TOTAL) - 1));
    if (get_le16(board)) put_le16(board, uint16_t(get_le16(board) - 1));
    return write_at(s->info_handle, 0, now, INFO_SIZE) && dos_commit(s->info_handle) == 0;
}

// Puts every file back as the journal found it.  A file grown past what the
// post would have made of it has been written by someone else since: then
// nothing is cut, and the base is left for the sysop.
bool undo_post(const post_session *s, const journal &j, bool others_since) {
    int comp = j.companion[0] ? open_companion(j.companion) : -1;
    bool ok = true;
    for (int i = 0; i < POST_FILES && ok; i++) {
        int h = i == PF_COMPANION ? comp : base_handle(s, i);
        if (h < 0) continue;
        int32_t size = file_size(h);
        ok = size >= 0 && uint32_t(size) <= j.after[i];
    }
    for (int i = 0; i < POST_FILES && ok; i++) {
        int h = i == PF_COMPANION ? comp : base_handle(s, i);
        if (h < 0) continue;
        ok = dos_truncate(h, j.before[i]) == 0 && dos_commit(h) == 0;
    }
    if (ok) ok = undo_info(s, j, others_since);
    if (comp >= 0) dos_close(comp);
    return ok;
}

// Another header where the post's own was to go: a program that does not
// know the journal (the BBS) has posted since.  The post's header never
// reached MSGHDR.BBS, so nothing of it is visible (the index files and
// MSGINFO.BBS are written after the header, the companion last); what it
// left is text blocks no header points at, and cutting them would cut the
// other message.
bool header_taken_by_another(const post_session *s, const journal &j) {
    int h = base_handle(s, PF_HDR);
    int32_t size = file_size(h);
    uint8_t there[HEADER_SIZE];
    return size >= 0 && uint32_t(size) >= j.before[PF_HDR] + HEADER_SIZE &&
           read_at(h, int32_t(j.before[PF_HDR]), there, HEADER_SIZE) && memcmp(there, j.header, HEADER_SIZE) != 0;
}

// A journal left by a post that was cut off: undone before anything else.
bool recover_interrupted(const post_session *s) {
    int h = dos_open(JOURNAL_FILE, DOS_READ);
    if (h < 0) return true;
    uint8_t bytes[JOURNAL_SIZE];
    bool whole = file_size(h) == JOURNAL_SIZE && read_at(h, 0, bytes, JOURNAL_SIZE);
    dos_close(h);
    journal j;
    if (!whole || !decode_journal(bytes, &j)) return dos_delete(JOURNAL_FILE) == 0;
    if (header_taken_by_another(s, j)) {
        write_log("TWK **REPLY** Interrupted post had not reached the base: nothing undone");
        return dos_delete(JOURNAL_FILE) == 0;
    }
    if (!undo_post(s, j, true)) {
        write_log("TWK **REPLY** Interrupted post could not be undone: base left alone");
        return false;
    }
    write_log("TWK **REPLY** Interrupted post undone");
    return dos_delete(JOURNAL_FILE) == 0;
}

void close_files(post_session *s) {
    for (int &h : s->files) {
        if (h >= 0) dos_close(h);
        h = -1;
    }
    if (s->info_handle >= 0) {
        dos_unlock(s->info_handle, 0, INFO_SIZE);
        dos_close(s->info_handle);
    }
    s->info_handle = -1;
    if (s->lock_handle >= 0) dos_close(s->lock_handle);
    s->lock_handle = -1;
}

// A file missing is a base that cannot be written; MSGINFO.BBS held by
// the BBS for longer than the wait is a base that is busy.
post_status open_base(post_session *s) {
    for (int i = 0; i < 4; i++)
        if ((s->files[i] = dos_open(base_names[i], DOS_RDWR | share_mode())) < 0) return POST_BASE_BAD;
    s->info_handle = dos_open("MSGINFO.BBS", DOS_RDWR | share_mode());
    if (s->info_handle < 0) return POST_BASE_BAD;
    return dos_lock_wait(s->info_handle, 0, INFO_SIZE, INFO_LOCK_WAIT_MS) == 0 ? POST_OK : POST_LOCKED;
}

bool take_post_lock(post_session *s) {
    s->lock_handle = dos_open(POST_LOCK_FILE, DOS_RDWR);
    if (s->lock_handle < 0) {
        int c = dos_create(POST_LOCK_FILE);
        if (c >= 0) dos_close(c);
        s->lock_handle = dos_open(POST_LOCK_FILE, DOS_RDWR);
    }
    return s->lock_handle >= 0 && dos_lock_wait(s->lock_handle, 0, 1, POST_LOCK_WAIT_MS) == 0;
}

// What the base holds now, as the next post needs it.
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
    h[MH_ATTR] = m.attr;
    h[MH_AREA] = m.area;
    put_pascal(h + MH_TIME, MH_TIME_FIELD, m.time);
    put_pascal(h + MH_DATE, MH_DATE_FIELD, m.date);
    put_pascal(h + MH_TO, MH_TO_FIELD, m.to);
    put_pascal(h + MH_FROM, MH_FROM_FIELD, m.from);
    put_pascal(h + MH_SUBJECT, MH_SUBJECT_FIELD, m.subject);
}

// At least one block, for an empty text too: a header of no blocks would
// name the first block of the message posted after it.
uint32_t text_block_count(uint32_t len) { return len == 0 ? 1 : (len + TB_TEXT_MAX - 1) / TB_TEXT_MAX; }

bool write_text_blocks(int h, uint32_t first, const uint8_t *text, uint32_t len) {
    uint8_t block[TEXT_BLOCK_SIZE];
    uint32_t count = text_block_count(len);
    for (uint32_t b = first, at = 0; b < first + count; b++, at += TB_TEXT_MAX) {
        uint32_t n = len - at < uint32_t(TB_TEXT_MAX) ? len - at : uint32_t(TB_TEXT_MAX);
        memset(block, 0, sizeof block);
        block[TB_USED] = uint8_t(n);
        if (n) memcpy(block + TB_TEXT, text + at, n);     // an empty text may come without a buffer
        if (!write_at(h, int32_t(b * TEXT_BLOCK_SIZE), block, TEXT_BLOCK_SIZE)) return false;
    }
    return true;
}

void updated_info(const base_state &b, const new_message &m, uint16_t number, uint8_t *info) {
    memcpy(info, b.info, INFO_SIZE);
    if (b.headers == 0 || get_le16(info + INFO_TOTAL) == 0) put_le16(info + INFO_LOW, number);
    put_le16(info + INFO_HIGH, number);
    put_le16(info + INFO_TOTAL, uint16_t(get_le16(info + INFO_TOTAL) + 1));
    uint8_t *board = info + INFO_BOARDS + 2 * (m.area - 1);
    put_le16(board, uint16_t(get_le16(board) + 1));
}

// MSGINFO.BBS as the journal's post makes it from the image of before.
void info_after_post(const journal &j, uint8_t *info) {
    base_state b = {};
    memcpy(b.info, j.info, INFO_SIZE);
    b.headers = j.before[PF_HDR] / HEADER_SIZE;
    new_message m = {};
    m.area = j.header[MH_AREA];
    updated_info(b, m, hdr_number(j.header), info);
}

// The writes themselves, in the order that keeps every reader safe.
bool write_post(const post_session *s, const base_state &b, const new_message &m, const post_companion *c,
                int comp, uint16_t number) {
    uint32_t first = b.size[PF_TXT] / TEXT_BLOCK_SIZE;
    uint32_t count = text_block_count(m.text_len);
    uint8_t h[HEADER_SIZE], idx[IDX_RECORD_SIZE] = {}, toidx[TOIDX_RECORD_SIZE] = {}, info[INFO_SIZE];
    encode_header(m, number, uint16_t(first), uint16_t(count), h);
    put_le16(idx + IDX_NUMBER, number);
    idx[IDX_BOARD] = m.area;
    put_pascal(toidx + TOIDX_NAME, TOIDX_NAME_FIELD, m.to);
    updated_info(b, m, number, info);
    bool ok = write_text_blocks(s->files[PF_TXT], first, m.text, m.text_len) &&
              write_at(s->files[PF_HDR], int32_t(b.size[PF_HDR]), h, HEADER_SIZE) &&
              write_at(s->files[PF_IDX], int32_t(b.size[PF_IDX]), idx, IDX_RECORD_SIZE) &&
              write_at(s->files[PF_TOIDX], int32_t(b.size[PF_TOIDX]), toidx, TOIDX_RECORD_SIZE) &&
              write_at(s->info_handle, 0, info, INFO_SIZE);
    if (ok && c) {
        uint8_t record[POST_COMPANION_MAX];
        memcpy(record, c->bytes, c->size);
        if (c->number_at >= 0) put_le16(record + c->number_at, number);
        ok = comp >= 0 && write_at(comp, file_size(comp), record, c->size);
    }
    for (int i = 0; i < 4 && ok; i++) ok = dos_commit(s->files[i]) == 0;
    if (ok) ok = dos_commit(s->info_handle) == 0 && (comp < 0 || dos_commit(comp) == 0);
    return ok;
}

}  // namespace

post_status check_base(const post_session *s) {
    base_state b;
    return read_state(s, &b);
}

post_status post_begin(post_session *s) {
    s->lock_handle = s->info_handle = -1;
    s->half_post = false;
    for (int &h : s->files) h = -1;
    if (!take_post_lock(s)) {
        close_files(s);
        return POST_LOCKED;
    }
    post_status st = open_base(s);
    if (st == POST_OK) st = recover_interrupted(s) ? check_base(s) : POST_BASE_BAD;
    if (st != POST_OK) close_files(s);
    return st;
}

post_status post_message(post_session *s, const new_message &m, const post_companion *c, uint16_t *number) {
    if (s->half_post) return POST_FAILED;
    base_state b;
    post_status st = read_state(s, &b);
    if (st != POST_OK) return st;
    if (m.area < 1 || m.area > CFG_AREA_COUNT || m.text_len > POST_TEXT_MAX) return POST_FAILED;
    if (c && (c->size > POST_COMPANION_MAX || (c->number_at >= 0 && uint32_t(c->number_at) + 2 > c->size)))
        return POST_FAILED;
    uint16_t high = get_le16(b.info + INFO_HIGH);
    uint32_t next = uint32_t(high > b.last_number ? high : b.last_number) + 1;
    uint32_t first = b.size[PF_TXT] / TEXT_BLOCK_SIZE;
    uint32_t count = text_block_count(m.text_len);
    if (next > 0xFFFF || first + count > TEXT_BLOCK_LIMIT || first >= TEXT_BLOCK_LIMIT ||
        b.headers >= 0xFFFF || get_le16(b.info + INFO_TOTAL) == 0xFFFF)
        return POST_BASE_FULL;
    int comp = c ? open_companion(c->file) : -1;
    int32_t comp_size = comp >= 0 ? file_size(comp) : 0;
    if ((c && comp < 0) || comp_size < 0) {
        if (comp >= 0) dos_close(comp);
        return POST_FAILED;
    }
    journal j = {};
    for (int i = 0; i < 4; i++) j.before[i] = j.after[i] = b.size[i];
    j.after[PF_HDR] += HEADER_SIZE;
    j.after[PF_TXT] += count * TEXT_BLOCK_SIZE;
    j.after[PF_IDX] += IDX_RECORD_SIZE;
    j.after[PF_TOIDX] += TOIDX_RECORD_SIZE;
    j.before[PF_COMPANION] = uint32_t(comp_size);
    j.after[PF_COMPANION] = uint32_t(comp_size) + (c ? c->size : 0);
    memcpy(j.info, b.info, INFO_SIZE);
    if (c) str_copy(j.companion, sizeof j.companion, c->file);
    encode_header(m, uint16_t(next), uint16_t(first), uint16_t(count), j.header);
    if (!store_journal(j)) {
        if (comp >= 0) dos_close(comp);
        return POST_FAILED;
    }
    bool ok = write_post(s, b, m, c, comp, uint16_t(next));
    if (comp >= 0) dos_close(comp);
    // Cut off half way (a full disk): undone at once; if even that fails,
    // the journal stays for the next poster.
    if (!ok) {
        if (undo_post(s, j, false)) dos_delete(JOURNAL_FILE);
        else s->half_post = true;
        return POST_FAILED;
    }
    dos_delete(JOURNAL_FILE);
    *number = uint16_t(next);
    return POST_OK;
}

void post_end(post_session *s) { close_files(s); }

bool post_number_in_area(const post_session *s, uint16_t number, uint8_t area) {
    int h = s->files[PF_IDX];
    uint8_t buf[IDX_RECORD_SIZE * 512];
    if (number == 0 || dos_seek(h, 0, DOS_SEEK_SET) != 0) return false;
    int32_t got;
    while ((got = dos_read(h, buf, sizeof buf)) >= IDX_RECORD_SIZE)
        for (int32_t at = 0; at + IDX_RECORD_SIZE <= got; at += IDX_RECORD_SIZE)
            if (get_le16(buf + at + IDX_NUMBER) == number && buf[at + IDX_BOARD] == area) return true;
    return false;
}
