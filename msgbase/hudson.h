// The host BBS's Hudson files as the door reads and writes them: CONFIG.BBS
// (its system address, netmail area, last-read switch and area records),
// the MSGHDR.BBS header record, MSGTXT.BBS text blocks, MSGTOIDX.BBS,
// MSGIDX.BBS, MSGINFO.BBS and LASTREAD.BBS records and the fields of a
// USERS.BBS record.  Offsets are
// little-endian fields read with common/bytes.h; strings are length-prefixed
// (one length byte, then the characters) and read with pascal_to_c, which
// clamps a length byte larger than its field.
#pragma once
#include <cstdint>
#include <cstddef>
#include "common/bytes.h"
#include "common/call_state.h"
#include "common/text.h"

// --- CONFIG.BBS (the first CONFIG_BBS_SIZE bytes) ---------------------------
enum : int {
    CFG_ZONE = 598,             // 16-bit: zone of the system's own address
    CFG_NET = 600,              // 16-bit: its net
    CFG_NODE = 602,             // 16-bit: its node
    CFG_NETMAIL_AREA = 624,     // 16-bit: number of the netmail area
    CFG_LASTREAD_SWITCH = 805,  // 8-bit: non-zero = a pointer per area in LASTREAD.BBS
    CFG_AREAS = 1911,           // 200 area records, area 1 first
    CFG_AREA_COUNT = 200,
};

// One area record of CONFIG.BBS.
enum : int {
    AR_NAME = 0, AR_NAME_FIELD = 21,    // length byte (0 = no such area) + 20 characters
    AR_LEVEL1 = 21,             // 16-bit unsigned access level 1
    AR_FLAGS1 = 23,             // 4 bytes: flag sets 1 to 4, one byte each
    AR_LEVEL2 = 27,             // 16-bit unsigned access level 2
    AR_FLAGS2 = 29,             // 4 bytes, laid out like AR_FLAGS1
    AR_UNUSED = 33, AR_UNUSED_SIZE = 6,
    AREA_RECORD_SIZE = 39,
    FLAG_SETS = 4,
};
static_assert(AR_UNUSED + AR_UNUSED_SIZE == AREA_RECORD_SIZE, "CONFIG.BBS area record is 39 bytes");
static_assert(CFG_AREAS + CFG_AREA_COUNT * int(AREA_RECORD_SIZE) == int(CONFIG_BBS_SIZE),
              "the door reads CONFIG.BBS exactly up to the end of the area records");

// The record of area 1..200 inside the CONFIG.BBS image.
inline const uint8_t *config_area_record(const uint8_t *config, int area) {
    return config + CFG_AREAS + int(AREA_RECORD_SIZE) * (area - 1);
}

// --- MSGHDR.BBS header record ------------------------------------------------
enum : int {
    MH_NUMBER = 0,              // 16-bit message number
    MH_REPLY_TO = 2,            // 16-bit number of the message replied to, 0 = none
    MH_UNUSED_4 = 4,            // 2 bytes
    MH_TIMES_READ = 6,          // 16-bit
    MH_FIRST_BLOCK = 8,         // 16-bit unsigned: first text block in MSGTXT.BBS
    MH_BLOCK_COUNT = 10,        // 16-bit unsigned: number of text blocks
    MH_UNUSED_12 = 12,          // 4 bytes (a poster: MH_DEST_NET, MH_DEST_NODE)
    MH_DEST_NET = 12,           // 16-bit destination net (netmail)
    MH_DEST_NODE = 14,          // 16-bit destination node
    MH_ORIG_NET = 16,           // 16-bit
    MH_ORIG_NODE = 18,          // 16-bit
    MH_UNUSED_20 = 20,          // 1 byte (a poster: MH_DEST_ZONE)
    MH_DEST_ZONE = 20,          // 8-bit destination zone
    MH_ORIG_ZONE = 21,          // 8-bit
    MH_UNUSED_22 = 22,          // 2 bytes (a poster: MH_COST)
    MH_COST = 22,               // 16-bit cost of a netmail
    MH_ATTR = 24,               // 8-bit attributes (MA_ bits)
    MH_UNUSED_25 = 25,          // 1 byte (a poster: MH_NET_ATTR)
    MH_NET_ATTR = 25,           // 8-bit net attributes
    MH_AREA = 26,               // 8-bit unsigned board number, 1 to 200
    MH_TIME = 27, MH_TIME_FIELD = 6,        // 'HH:MM'
    MH_DATE = 33, MH_DATE_FIELD = 9,        // 'MM-DD-YY'
    MH_TO = 42, MH_TO_FIELD = 36,           // length byte + up to 35 characters
    MH_FROM = 78, MH_FROM_FIELD = 36,
    MH_SUBJECT = 114, MH_SUBJECT_FIELD = 73,
};
static_assert(MH_TIME + MH_TIME_FIELD == MH_DATE && MH_DATE + MH_DATE_FIELD == MH_TO &&
              MH_TO + MH_TO_FIELD == MH_FROM && MH_FROM + MH_FROM_FIELD == MH_SUBJECT,
              "MSGHDR.BBS string fields follow one another");
static_assert(MH_SUBJECT + MH_SUBJECT_FIELD == int(HEADER_SIZE), "MSGHDR.BBS header is 187 bytes");

enum : uint8_t {
    MA_DELETED = 0x01, MA_NETMAIL_OUT = 0x02, MA_NETMAIL = 0x04, MA_PRIVATE = 0x08,
    MA_RECEIVED = 0x10, MA_ECHO_OUT = 0x20, MA_LOCAL = 0x40,
};

// Room for any of the header's strings as C text (35 or 72 characters).
enum : int { NAME_TEXT = MH_TO_FIELD, SUBJECT_TEXT = MH_SUBJECT_FIELD };

inline uint16_t hdr_number(const uint8_t *h) { return get_le16(h + MH_NUMBER); }
inline uint8_t hdr_area(const uint8_t *h) { return h[MH_AREA]; }
inline void hdr_to_name(const uint8_t *h, char out[NAME_TEXT]) {
    pascal_to_c(h + MH_TO, MH_TO_FIELD, out, NAME_TEXT);
}
inline void hdr_from_name(const uint8_t *h, char out[NAME_TEXT]) {
    pascal_to_c(h + MH_FROM, MH_FROM_FIELD, out, NAME_TEXT);
}
inline void hdr_subject(const uint8_t *h, char out[SUBJECT_TEXT]) {
    pascal_to_c(h + MH_SUBJECT, MH_SUBJECT_FIELD, out, SUBJECT_TEXT);
}

// --- MSGTXT.BBS ------------------------------------------------------------
// 256-byte blocks; block b at b * 256.  Byte 0 counts the text bytes used,
// bytes 1 to 255 hold them.
enum : int { TEXT_BLOCK_SIZE = 256, TB_USED = 0, TB_TEXT = 1, TB_TEXT_MAX = 255 };
static_assert(TB_TEXT + TB_TEXT_MAX == TEXT_BLOCK_SIZE, "a text block holds 255 bytes");
// Block numbers and counts are 16-bit: the file ends at block 65535.
enum : uint32_t { TEXT_BLOCK_LIMIT = 0x10000 };
// FidoNet control lines in a text (a line that begins with 01h): a
// message's id, and in a reply the id of the message it answers.
#define KLUDGE_MSGID "\x01MSGID: "
#define KLUDGE_REPLY "\x01REPLY: "

// --- MSGTOIDX.BBS ----------------------------------------------------------
// One record per header, in header order: the to-name as a length-prefixed string.
enum : int { TOIDX_NAME = 0, TOIDX_NAME_FIELD = 36, TOIDX_RECORD_SIZE = 36 };
static_assert(TOIDX_NAME + TOIDX_NAME_FIELD == TOIDX_RECORD_SIZE, "MSGTOIDX.BBS record is 36 bytes");

// --- MSGIDX.BBS ------------------------------------------------------------
// One record per header, in header order: its number and its board.
enum : int { IDX_NUMBER = 0, IDX_BOARD = 2, IDX_RECORD_SIZE = 3 };

// --- MSGINFO.BBS -----------------------------------------------------------
// The base's totals: lowest and highest message number, count of messages,
// then the count of active messages of each board, board 1 first.
enum : int {
    INFO_LOW = 0, INFO_HIGH = 2, INFO_TOTAL = 4,
    INFO_BOARDS = 6,            // 200 16-bit counts
    INFO_SIZE = 406,
};
static_assert(INFO_BOARDS + 2 * CFG_AREA_COUNT == INFO_SIZE, "MSGINFO.BBS is 406 bytes");

// --- LASTREAD.BBS ----------------------------------------------------------
// One record per user at user record number * 400: 200 16-bit pointers,
// word k for area k + 1.
enum : int { LASTREAD_WORDS = 200, LASTREAD_RECORD_SIZE = 400 };
static_assert(LASTREAD_WORDS * 2 == LASTREAD_RECORD_SIZE, "LASTREAD.BBS record is 400 bytes");

// --- USERS.BBS record (USER_RECORD_SIZE bytes, in call_state.h) --------------
enum : int {
    UR_FLAGS = 120,             // 4 bytes: flag sets 1 to 4
    UR_LAST_READ = 130,         // 16-bit unsigned: highest message read
};
static_assert(UR_FLAGS + int(FLAG_SETS) <= UR_LAST_READ && UR_LAST_READ + 2 <= int(USER_RECORD_SIZE),
              "USERS.BBS fields lie inside the 158-byte record");
static_assert(int(USER_RECORD_SIZE) == 158, "USERS.BBS record is 158 bytes");
