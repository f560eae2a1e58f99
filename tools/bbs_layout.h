// The host BBS's file layouts as the writer encodes them: offsets of every
// field it writes or reads back, one constant each, with the record sizes
// checked.  Deliberately separate from the door's own layout headers, so a
// wrong offset on either side shows up as a test failure instead of the two
// agreeing on it.  Fields the door never looks at are left zero, apart from
// the user's name and last-call date (where a BBS keeps them; the exit
// information's previous-call date at 352 is that date's characters).
#pragma once
#include <cstdint>
#include <string>

namespace bbs_layout {

// MSGHDR.BBS: one header per message, in message-number order.
inline constexpr int HDR_SIZE = 187;
inline constexpr int HDR_NUMBER = 0, HDR_REPLY_TO = 2, HDR_TIMES_READ = 6;
inline constexpr int HDR_FIRST_BLOCK = 8, HDR_BLOCK_COUNT = 10;
inline constexpr int HDR_ORIG_NET = 16, HDR_ORIG_NODE = 18, HDR_ORIG_ZONE = 21;
inline constexpr int HDR_ATTR = 24, HDR_AREA = 26;
inline constexpr int HDR_TIME = 27, HDR_TIME_LEN = 5; // length byte + 'HH:MM'
inline constexpr int HDR_DATE = 33, HDR_DATE_LEN = 8; // length byte + 'MM-DD-YY'
inline constexpr int HDR_TO = 42, HDR_FROM = 78, HDR_NAME_LEN = 35;
inline constexpr int HDR_SUBJECT = 114, HDR_SUBJECT_LEN = 72;
static_assert(HDR_TIME + 1 + HDR_TIME_LEN == HDR_DATE);
static_assert(HDR_DATE + 1 + HDR_DATE_LEN == HDR_TO);
static_assert(HDR_TO + 1 + HDR_NAME_LEN == HDR_FROM);
static_assert(HDR_SUBJECT + 1 + HDR_SUBJECT_LEN == HDR_SIZE, "a header is 187 bytes");

inline constexpr uint8_t ATTR_DELETED = 0x01, ATTR_PRIVATE = 0x08, ATTR_RECEIVED = 0x10;
inline constexpr uint8_t ATTR_ECHO_OUT = 0x20, ATTR_LOCAL = 0x40;

// MSGTXT.BBS: 256-byte blocks, byte 0 the count of text bytes used.
inline constexpr int TXT_BLOCK = 256, TXT_USED = 0, TXT_TEXT = 1, TXT_TEXT_LEN = 255;
static_assert(TXT_TEXT + TXT_TEXT_LEN == TXT_BLOCK);

// MSGTOIDX.BBS: one length-prefixed to-name per header.
inline constexpr int TOIDX_SIZE = 36;

// MSGIDX.BBS: per header its number (16-bit) and board (8-bit).
inline constexpr int IDX_SIZE = 3, IDX_NUMBER = 0, IDX_BOARD = 2;

// MSGINFO.BBS: lowest, highest, count of messages, then the active
// messages of boards 1 to 200.
inline constexpr int INFO_LOW = 0, INFO_HIGH = 2, INFO_TOTAL = 4, INFO_BOARD = 6, INFO_SIZE = 406;
static_assert(INFO_BOARD + 2 * 200 == INFO_SIZE);

// LASTREAD.BBS: 200 words per user, area n at word n - 1.
inline constexpr int LASTREAD_AREAS = 200, LASTREAD_SIZE = 400;
static_assert(LASTREAD_AREAS * 2 == LASTREAD_SIZE);

// USERS.BBS: 158-byte user records.
inline constexpr int USER_SIZE = 158;
inline constexpr int USER_NAME = 0, USER_NAME_LEN = 35; // length byte + name (writer's choice)
inline constexpr int USER_LAST_DATE = 110, USER_LAST_DATE_LEN = 8; // length byte + 'MM-DD-YY'
inline constexpr int USER_FLAGS = 120; // four flag sets, one byte each
inline constexpr int USER_HIGHEST_READ = 130;
static_assert(USER_LAST_DATE + 1 + USER_LAST_DATE_LEN < USER_FLAGS);
static_assert(USER_HIGHEST_READ + 2 <= USER_SIZE);

// CONFIG.BBS: system address, netmail area, last-read switch, 200 areas.
inline constexpr int CFG_ZONE = 598, CFG_NET = 600, CFG_NODE = 602;
inline constexpr int CFG_NETMAIL_AREA = 624;
inline constexpr int CFG_LASTREAD_SWITCH = 805;
inline constexpr int CFG_AREAS = 1911, CFG_AREA_COUNT = 200;
inline constexpr int CFG_SIZE = 9711;
// One area record of CONFIG.BBS.
inline constexpr int AREA_SIZE = 39;
inline constexpr int AREA_NAME = 0, AREA_NAME_LEN = 20; // length byte + up to 20 characters
inline constexpr int AREA_LEVEL1 = 21, AREA_FLAGS1 = 23;
inline constexpr int AREA_LEVEL2 = 27, AREA_FLAGS2 = 29;
static_assert(AREA_NAME + 1 + AREA_NAME_LEN == AREA_LEVEL1);
static_assert(AREA_FLAGS2 + 4 + 6 == AREA_SIZE);
static_assert(CFG_AREAS + CFG_AREA_COUNT * AREA_SIZE == CFG_SIZE, "CONFIG.BBS ends after area 200");

// EXITINFO.BBS: a copy of the caller's user record at 241, his record
// number at 445 and the word after it.
inline constexpr int EXIT_SIZE = 453;
inline constexpr int EXIT_USER = 241;
inline constexpr int EXIT_PREV_DATE = 352;
inline constexpr int EXIT_HIGHEST_READ = 371;
inline constexpr int EXIT_USER_RECORD = 445;
inline constexpr int EXIT_LAST_READ = 447;
static_assert(EXIT_USER + USER_LAST_DATE + 1 == EXIT_PREV_DATE);
static_assert(EXIT_USER + USER_HIGHEST_READ == EXIT_HIGHEST_READ);
static_assert(EXIT_USER + USER_SIZE <= EXIT_USER_RECORD);

// TWK_CONF.SYS: the door's caller file, 76-byte records between a record
// of 00h bytes and one of FFh bytes, sorted by upper-cased name.
inline constexpr int CONF_SIZE = 76;
inline constexpr int CONF_NAME = 0, CONF_NAME_LEN = 35;
inline constexpr int CONF_KIND = 35;       // packet kind: 0 bundle, 1 QWK, 2 Blue Wave
inline constexpr int CONF_LAST_CALL = 36, CONF_READ_TOTAL = 40;
inline constexpr int CONF_AREA_FLAGS = 44, CONF_AREA_WORDS = 13;
inline constexpr int CONF_OUT_COUNT = 70, CONF_IN_COUNT = 72, CONF_POINT = 74;
static_assert(CONF_AREA_FLAGS + 2 * CONF_AREA_WORDS == CONF_OUT_COUNT);
static_assert(CONF_POINT + 2 == CONF_SIZE, "a caller record is 76 bytes");

// Little-endian fields and length-prefixed strings, written into a byte
// string at an offset (the string must already be long enough).
inline void put16(std::string &b, size_t at, uint16_t v) {
    b[at] = char(v & 0xFF); b[at + 1] = char(v >> 8);
}
inline void put32(std::string &b, size_t at, uint32_t v) {
    put16(b, at, uint16_t(v)); put16(b, at + 2, uint16_t(v >> 16));
}
inline uint16_t get16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
// Length byte, then at most max characters.
inline void put_pascal(std::string &b, size_t at, const std::string &s, size_t max) {
    size_t n = s.size() < max ? s.size() : max;
    b[at] = char(n);
    b.replace(at + 1, n, s, 0, n);
}

}  // namespace bbs_layout
