// The journal's bytes on disk, and the small file and MSGINFO.BBS helpers
// the poster and its recovery share.
#include "msgbase/post_journal.h"
#include "comm/comm.h"
#include "common/bytes.h"
#include "common/text.h"
#include "platform/dos.h"
#include <cstring>

uint32_t byte_sum(const uint8_t *p, uint32_t n, uint32_t sum) {
    // Multiplying before each add makes order count: bytes 1, 2 give 33, while 2, 1 give 63. The
    // sum wraps at 32 bits, and passing an earlier result back in equals one pass over both parts,
    // which text_sum_of relies on.
    for (uint32_t i = 0; i < n; i++) sum = sum * 31 + p[i];
    return sum;
}

// The state byte is rewritten in place when a batch is given up, so the
// sum leaves it out.
static uint32_t journal_sum(const uint8_t *bytes, uint32_t size) {
    uint32_t end = size - JN_SUM_SIZE;
    // The second part is summed from 0 and then joined on, so the result differs from one running
    // sum over the same bytes.
    return byte_sum(bytes, JN_STATE) * 31 + byte_sum(bytes + JN_STATE + 1, end - JN_STATE - 1);
}

bool store_journal(uint8_t *bytes, uint32_t size) {
    put_le32(bytes + size - JN_SUM_SIZE, journal_sum(bytes, size));
    int h = dos_create(JOURNAL_FILE);
    if (h < 0) return false;
    bool ok = dos_write(h, bytes, size) == int32_t(size) && dos_commit(h) == 0;
    dos_close(h);
    if (!ok) dos_delete(JOURNAL_FILE);
    return ok;
}

uint32_t journal_view::text_sum(uint32_t i) const { return get_le32(entry(i) + JE_TEXT_SUM); }

// A journal cut off while it was written is no journal: its batch had not
// begun (nothing goes into the base before the journal is committed).
int load_journal(uint8_t *buf, journal_view *j) {
    int h = dos_open(JOURNAL_FILE, DOS_READ);
    if (h < 0) return 0;
    int32_t size = file_size(h);
    // The size is checked first so that the read cannot overrun buf; an oversized file counts as
    // no journal, not as unreadable.
    bool read = size >= 0 && size <= int32_t(JOURNAL_MAX) && read_at(h, 0, buf, uint32_t(size));
    dos_close(h);
    // A failed read must stay apart from 0, because recover_interrupted deletes the journal on 0
    // and keeps it on -1.
    if (size < 0 || (size <= int32_t(JOURNAL_MAX) && !read)) return -1;
    if (!read || size < int32_t(journal_size(1, 0)) || memcmp(buf + JN_MAGIC, JOURNAL_MAGIC, JN_MAGIC_SIZE) != 0)
        return 0;
    j->bytes = buf;
    j->count = get_le16(buf + JN_COUNT);
    j->companion_size = get_le16(buf + JN_COMPANION_SIZE);
    // The exact size match keeps entry(i) inside buf for each i below count.
    if (j->count < 1 || j->count > POST_BATCH_MAX || j->companion_size > POST_COMPANION_MAX ||
        uint32_t(size) != journal_size(j->count, j->companion_size) ||
        get_le32(buf + size - JN_SUM_SIZE) != journal_sum(buf, uint32_t(size)))
        return 0;
    j->state = buf[JN_STATE];
    memcpy(j->companion, buf + JN_COMPANION, JN_COMPANION_FIELD);
    j->companion[JN_COMPANION_FIELD - 1] = 0;
    for (int i = 0; i < POST_FILES; i++) j->before[i] = get_le32(buf + JN_BEFORE + 4 * i);
    // Points into buf, as bytes does, so buf must outlive the view.
    j->info = buf + JN_INFO;
    return 1;
}

void give_up_journal() {
    int h = dos_open(JOURNAL_FILE, DOS_RDWR);
    if (h < 0) return;
    const uint8_t state = JS_GIVEN_UP;
    if (write_at(h, JN_STATE, &state, 1)) dos_commit(h);
    dos_close(h);
}

// Leaves the file position at the end; read_at and write_at seek for themselves. A failed seek
// comes back negative.
int32_t file_size(int h) { return dos_seek(h, 0, DOS_SEEK_END); }

bool write_at(int h, int32_t pos, const void *bytes, uint32_t n) {
    return dos_seek(h, pos, DOS_SEEK_SET) == pos && dos_write(h, bytes, n) == int32_t(n);
}

bool read_at(int h, int32_t pos, void *bytes, uint32_t n) {
    return dos_seek(h, pos, DOS_SEEK_SET) == pos && dos_read(h, bytes, n) == int32_t(n);
}

int open_companion(const char *name) {
    int h = dos_open(name, DOS_RDWR | share_mode());
    if (h < 0) {
        int c = dos_create(name);
        if (c >= 0) dos_close(c);
        // Opened again so that the handle returned has the share mode; it is still negative if
        // creating failed.
        h = dos_open(name, DOS_RDWR | share_mode());
    }
    return h;
}

void info_count_in(uint8_t *info, uint16_t number, uint8_t area) {
    // Tested before the total goes up, since a total of 0 is what marks the base as empty.
    if (get_le16(info + INFO_TOTAL) == 0) put_le16(info + INFO_LOW, number);
    if (number > get_le16(info + INFO_HIGH)) put_le16(info + INFO_HIGH, number);
    put_le16(info + INFO_TOTAL, uint16_t(get_le16(info + INFO_TOTAL) + 1));
    if (area < 1 || area > CFG_AREA_COUNT) return;
    // Boards count from 1: board 3 has its 16-bit count at INFO_BOARDS + 4.
    uint8_t *board = info + INFO_BOARDS + 2 * (area - 1);
    put_le16(board, uint16_t(get_le16(board) + 1));
}

// The lowest and highest numbers stay as they are, even when the total reaches 0.
void info_count_out(uint8_t *info, uint8_t area) {
    if (get_le16(info + INFO_TOTAL)) put_le16(info + INFO_TOTAL, uint16_t(get_le16(info + INFO_TOTAL) - 1));
    if (area < 1 || area > CFG_AREA_COUNT) return;
    uint8_t *board = info + INFO_BOARDS + 2 * (area - 1);
    if (get_le16(board)) put_le16(board, uint16_t(get_le16(board) - 1));
}
