// The reply import's own parts, shared by its files in offline/ only: what
// became of each reply and the words for it (reply_texts.cpp), the lines an
// echo-area reply is posted with (echo_lines.cpp) and the MSGID serials
// (msgid_serial.cpp).  The formats' readers see offline/reply.h alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include "offline/reply.h"

/* reply_texts.cpp */
// What became of one reply.
enum outcome : int {
    O_POSTED, O_AREA, O_NETMAIL, O_NO_ADDRESS, O_BAD_ADDRESS, O_PRIVATE, O_DUPLICATE, O_TOO_LONG, O_DAMAGED,
    O_NOT_WRITTEN,
    OUTCOMES,
    O_QUEUED = OUTCOMES,        // handed to the poster, which reports it
};
// A reply as the caller and the log hear of it.
struct reply_note {
    const char *packet;         // the file it came in
    uint32_t number;            // its place in the packet, from 1
    uint16_t area;
    const char *to, *subject;
    const char *detail;         // O_DAMAGED: how (the reader's words); O_NOT_WRITTEN: why, or null
};
// Everything of an upload the caller is told at its end, and how many
// refusals he has been told of one by one.
struct import_counts {
    unsigned n[OUTCOMES];
    unsigned named;
    group_tally groups;         // the packets' commands
};
// A reply's outcome: SYSTEM.LOG gets a line for every reply, posted or not,
// with the caller's name; the caller a line for each one not posted, up to
// REFUSALS_NAMED an upload (then the counts alone), and the count.
enum : unsigned { REFUSALS_NAMED = 40 };
void tell_reply(import_counts *counts, outcome o, const reply_note &n, uint16_t posted_as);
// The counts, after the last packet of an upload.
void show_counts(const import_counts &c);
// What became of a packet, in the log (and, when refused, to the caller).
void tell_packet_refused(const char *name, const char *why);
void log_packet_posted(const char *name, const char *kept, unsigned posted, unsigned refused);
void log_packet_left(const char *name, unsigned not_written);
void log_base_not_written(const char *name, const char *why);
// The caller is told, once a packet, that the base is busy and he waits.
void tell_base_busy();
// UNPACK's refusal of an archive by its exit status, in the caller's
// words; nullptr for a status that is no refusal.
const char *unpack_refusal_text(int status);
// The longest text a reply may have, as its refusal tells the caller.
uint32_t reply_text_max();

/* echo_lines.cpp */
// An echo-area reply gets, before its text, a MSGID line (the board's
// address and a serial) and, when it answers a message that has a MSGID,
// a REPLY line with that id; after its text the tear line (the reader's
// own when its text ends with one, else ours) and the origin line, cut to
// 79 columns, its text XORIGIN.VLT's first line or the BBS's name.  A
// netmail reply gets the same MSGID and REPLY lines (before its INTL).
enum : uint32_t {
    ECHO_HEAD_ROOM = 128,       // the control lines before the text
    ECHO_TAIL_ROOM = 128,       // a line end, the tear and origin lines after it
    ECHO_ROOM = ECHO_HEAD_ROOM + ECHO_TAIL_ROOM,
};
// The board's address as the origin, MSGID and INTL lines give it
// ("zone:net/node"), at most BOARD_ADDRESS_MAX characters.
enum : size_t { BOARD_ADDRESS_MAX = 17 };
void board_address(char *out, size_t size);
// The control lines, into head (ECHO_HEAD_ROOM bytes): their length.
uint32_t echo_head(char *head, uint32_t serial, const char *reply_msgid);
// The origin line, whole and CR-ended, at most ORIGIN_COLUMNS columns: made
// once for a packet, since it reads XORIGIN.VLT.
enum : size_t { ORIGIN_COLUMNS = 79, ORIGIN_LINE_ROOM = ORIGIN_COLUMNS + 2 };
void origin_line(char *out, size_t size);
// The text's end made an echo reply's, with `origin` (origin_line's) last:
// the length with the lines after it (the buffer has ECHO_TAIL_ROOM bytes
// of room after len).
uint32_t echo_tail(uint8_t *text, uint32_t len, const char *origin);
// The origin line's own text: XORIGIN.VLT's first line when it has one,
// else the BBS's name (else the product's), control characters blanked.
void origin_text(char *out, size_t size);

/* msgid_serial.cpp */
// `count` MSGID serials for this board, unique across its nodes: the first
// of them.  TWK_MSID.SYS keeps the last one given out.
uint32_t take_msgid_serials(uint32_t count);
