// TWKPOST.JNL, the door's journal of a message being posted into the Hudson
// base, and TWKPOST.LCK, the file whose first byte every node locks while it
// posts.  The journal is written whole and committed before the first byte
// of a message goes into the base, and deleted once the message is whole in
// every file; one left behind names an interrupted post, which the next
// poster undoes before it writes anything.  Little-endian throughout.
#pragma once
#include <cstdint>
#include "msgbase/hudson.h"

enum : int {
    POST_FILES = 5,             // MSGHDR, MSGTXT, MSGIDX, MSGTOIDX, the companion file
    PF_HDR = 0, PF_TXT = 1, PF_IDX = 2, PF_TOIDX = 3, PF_COMPANION = 4,
};

enum : int {
    JN_MAGIC = 0, JN_MAGIC_SIZE = 4,            // "TWKJ"
    JN_BEFORE = 4,                              // POST_FILES 32-bit sizes before the post
    JN_AFTER = JN_BEFORE + 4 * POST_FILES,      // POST_FILES 32-bit sizes once it is whole
    JN_INFO = JN_AFTER + 4 * POST_FILES,        // MSGINFO.BBS as it was before
    JN_COMPANION = JN_INFO + INFO_SIZE,         // companion file name, NUL-padded
    JN_COMPANION_FIELD = 13,
    JN_HEADER = JN_COMPANION + JN_COMPANION_FIELD,  // the MSGHDR.BBS header the post writes
    JN_SUM = JN_HEADER + HEADER_SIZE,           // 32-bit sum of the bytes before it
    JOURNAL_SIZE = JN_SUM + 4,
};
static_assert(JOURNAL_SIZE == 654, "TWKPOST.JNL is 654 bytes");

inline constexpr char JOURNAL_MAGIC[] = "TWKJ";
inline constexpr char JOURNAL_FILE[] = "TWKPOST.JNL";
inline constexpr char POST_LOCK_FILE[] = "TWKPOST.LCK";
