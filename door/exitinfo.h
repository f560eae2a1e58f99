// EXITINFO.BBS and the USERS.BBS record, as far as the door reads and writes
// them.  The BBS owns both files; everything not listed here is carried
// along untouched.
//
// EXITINFO.BBS (EXITINFn.BBS on other nodes): the door reads the first 453
// bytes and writes two words back at the end of the call.  It embeds a copy
// of the caller's 158-byte USERS.BBS record at offset 241.
#pragma once
#include "common/call_state.h"

enum : int {
    EI_USER_RECORD = 241,           // copy of the caller's USERS.BBS record
    EI_LAST_CALL_LEN = 351,         // length byte of the previous-call date (record offset 110)
    EI_LAST_CALL_DATE = 352,        // 8 characters MM-DD-YY
    EI_LAST_CALL_DATE_LEN = 8,
    EI_HIGH_MSG_READ = 371,         // the copy's highest message read (record offset 130)
    EI_USER_NUMBER = 445,           // 16-bit record number in USERS.BBS; 0 is the sysop
    EI_NEW_LAST_READ = 447,         // written with the new last-read pointer
    EI_READ_SIZE = 453,
};
static_assert(int(EI_READ_SIZE) == int(EXITINFO_SIZE), "the door reads 453 bytes of EXITINFO.BBS");
static_assert(EI_NEW_LAST_READ + 2 <= EI_READ_SIZE, "written words lie in the part read");

// USERS.BBS: 158-byte records, record n at n * 158 (formed in 32 bits).
enum : int {
    UR_FLAGS = 120, UR_FLAG_SETS = 4,   // four flag sets of 8 flags, one byte each
    UR_HIGH_MSG_READ = 130,             // 16-bit highest message read
    UR_SIZE = 158,
};
static_assert(int(UR_SIZE) == int(USER_RECORD_SIZE), "a USERS.BBS record is 158 bytes");
static_assert(int(EI_USER_RECORD) + int(UR_HIGH_MSG_READ) == int(EI_HIGH_MSG_READ), "the embedded record's pointer");
static_assert(int(EI_USER_RECORD) + int(UR_SIZE) <= int(EI_USER_NUMBER), "the embedded record ends before the number");
