// TWKPOST.JNL, the door's journal of a batch of messages being posted into
// the Hudson base, and TWKPOST.LCK, the file whose first byte every node
// locks while it posts.  The journal is written whole and committed before
// the first byte of a batch goes into the base, and deleted once the batch
// is whole in every file; one left behind names an interrupted batch, which
// the next poster finishes or undoes (post_recover.cpp) before it writes
// anything.  Little-endian throughout.  Also the poster's own helpers that
// post.cpp and post_recover.cpp share.
#pragma once
#include <cstdint>
#include "msgbase/hudson.h"
#include "msgbase/msgbase.h"

enum : int {
    POST_FILES = 5,             // MSGHDR, MSGTXT, MSGIDX, MSGTOIDX, the companion file
    PF_HDR = 0, PF_TXT = 1, PF_IDX = 2, PF_TOIDX = 3, PF_COMPANION = 4,
};

// The fixed part, then one entry per message of the batch, then the sum.
enum : int {
    JN_MAGIC = 0, JN_MAGIC_SIZE = 4,            // "TWKB"
    JN_STATE = 4,                               // JS_ value, written in place: outside the sum
    JN_COUNT = 5,                               // 16-bit: messages in the batch, 1..POST_BATCH_MAX
    JN_COMPANION_SIZE = 7,                      // 16-bit: bytes of each companion record, 0: none
    JN_COMPANION = 9, JN_COMPANION_FIELD = 13,  // companion file name, NUL-padded
    JN_BEFORE = JN_COMPANION + JN_COMPANION_FIELD,  // POST_FILES 32-bit sizes before the batch
    JN_INFO = JN_BEFORE + 4 * POST_FILES,       // MSGINFO.BBS as it was before
    JN_ENTRIES = JN_INFO + INFO_SIZE,
    // Each entry: the header the batch writes, the sum of its text blocks,
    // its companion record (JN_COMPANION_SIZE bytes).
    JE_HEADER = 0, JE_TEXT_SUM = JE_HEADER + HEADER_SIZE, JE_COMPANION = JE_TEXT_SUM + 4,
    JN_SUM_SIZE = 4,                            // 32-bit sum of every byte before it but JN_STATE
};
static_assert(JN_ENTRIES == 448, "TWKPOST.JNL's fixed part is 448 bytes");

enum : uint8_t {
    JS_UNDER_WAY = 0,           // the batch was being written: what is whole of it is kept
    JS_GIVEN_UP = 1,            // the batch failed and its undo too: take it out
};

inline constexpr char JOURNAL_MAGIC[] = "TWKB";
inline constexpr char JOURNAL_FILE[] = "TWKPOST.JNL";
inline constexpr char POST_LOCK_FILE[] = "TWKPOST.LCK";

inline constexpr uint32_t journal_entry_size(uint32_t companion_size) { return JE_COMPANION + companion_size; }
inline constexpr uint32_t journal_size(uint32_t count, uint32_t companion_size) {
    return JN_ENTRIES + count * journal_entry_size(companion_size) + JN_SUM_SIZE;
}
enum : uint32_t { JOURNAL_MAX = journal_size(POST_BATCH_MAX, POST_COMPANION_MAX) };

// A journal as read back: `bytes` holds it whole, `count` entries.
struct journal_view {
    const uint8_t *bytes;
    uint32_t count, companion_size;
    uint8_t state;
    char companion[JN_COMPANION_FIELD];
    uint32_t before[POST_FILES];
    const uint8_t *info;                        // MSGINFO.BBS before
    const uint8_t *header(uint32_t i) const { return entry(i) + JE_HEADER; }
    uint32_t text_sum(uint32_t i) const;
    const uint8_t *companion_record(uint32_t i) const { return entry(i) + JE_COMPANION; }
    const uint8_t *entry(uint32_t i) const { return bytes + JN_ENTRIES + i * journal_entry_size(companion_size); }
};

/* post_journal.cpp */
// A sum of bytes that order changes; sum goes on from an earlier part's.
uint32_t byte_sum(const uint8_t *p, uint32_t n, uint32_t sum = 0);
// Fills in the sum of a journal whose other bytes are laid out, and writes it
// whole and committed.  False (and no journal) when it could not be.
bool store_journal(uint8_t *bytes, uint32_t size);
// The journal left behind, into buf (JOURNAL_MAX bytes): 1 found whole, 0 none
// or a torn one (a batch that had not begun), -1 unreadable.
int load_journal(uint8_t *buf, journal_view *j);
// Marks the journal given up (its batch to be taken out by the next poster).
void give_up_journal();

int32_t file_size(int h);
bool write_at(int h, int32_t pos, const void *bytes, uint32_t n);
bool read_at(int h, int32_t pos, void *bytes, uint32_t n);
// The companion file, created when missing (under the lock, so only one
// node creates it).
int open_companion(const char *name);
// MSGINFO.BBS counting one message more: the highest number, the lowest
// when there was no message, the total and its board's count.
void info_count_in(uint8_t *info, uint16_t number, uint8_t area);
// And one message less (counts never below 0).
void info_count_out(uint8_t *info, uint8_t area);

/* post_recover.cpp */
// Finishes or undoes a batch left half written (the journal), under the
// locks.  POST_OK when there is none now; POST_BASE_BAD when it had to be
// left for the sysop (he is told what to do; posting waits for him).
post_status recover_interrupted(const post_session *s);
