// EXITINFO.BBS, as far as the door reads and writes it.  The BBS owns the
// file; everything not listed here is carried along untouched.
//
// EXITINFO.BBS (EXITINFn.BBS on other nodes): the door reads the first 453
// bytes and writes two words back at the end of the call.  It embeds a copy
// of the caller's 158-byte USERS.BBS record at offset 241.
#pragma once
#include "common/call_state.h"
#include "msgbase/hudson.h"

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

// The embedded copy has the USERS.BBS record's layout (msgbase/hudson.h).
static_assert(int(EI_USER_RECORD) + int(UR_LAST_READ) == int(EI_HIGH_MSG_READ), "the embedded record's pointer");
static_assert(int(EI_USER_RECORD) + int(USER_RECORD_SIZE) <= int(EI_USER_NUMBER),
              "the embedded record ends before the number");
