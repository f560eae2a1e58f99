// QWK reply packets: the reply packet (ID.MSG inside ID.REP) as the door
// reads it, the guard against posting a reply twice, and the import of a
// packet's replies into the Hudson base.  Record layouts in qwk_layout.h.
#pragma once
#include <cstddef>
#include <cstdint>

/* reply_packet.cpp */
// One reply of ID.MSG; text points into the packet (its raw text records).
struct qwk_reply {
    uint16_t conference;
    bool is_private;
    char to[26], from[26], subject[26];     // blanks at the end removed
    uint32_t reference;                     // number replied to, 0 none
    const uint8_t *text;
    uint32_t text_len;
};
enum qwk_read : int { QR_REPLY, QR_SKIP, QR_END, QR_DAMAGED };
// Record 1's packet id: its first word, upper-cased; false when there is
// no whole first record.
bool qwk_packet_id(const uint8_t *data, size_t size, char *id, size_t id_size);
// The message at *pos (a record boundary, QWK_RECORD for the first): a
// reply, one marked killed (QR_SKIP), the end, or damage, with *why saying
// what.  *pos moves past it.
qwk_read qwk_next_reply(const uint8_t *data, size_t size, size_t *pos, qwk_reply *r, const char **why);
// Walks the whole packet: the number of replies, or -1 when any of it is
// damaged (then *why says what).
int qwk_count_replies(const uint8_t *data, size_t size, const char **why);
// QWK text into Hudson text: 0xE3 ends a line and becomes CR, the blank
// padding at the end goes, NUL, LF, CR, 8Dh and 01h are dropped, and the
// last line gets its CR.  The length, or -1 when it needs more than cap.
int32_t qwk_text_to_hudson(const uint8_t *in, uint32_t n, uint8_t *out, uint32_t cap);

/* reply_guard.cpp */
// The fingerprint of a reply as posted by this caller: area, to-name,
// subject and text.  Found in TWK_REPL.SYS means posted already.
uint64_t reply_fingerprint(const char *caller, uint8_t area, const char *to, const char *subject,
                           const uint8_t *text, uint32_t text_len);
// The TWK_REPL.SYS record of a reply being posted; the post fills in its
// message number (GR_NUMBER).
void encode_guard_record(uint64_t fingerprint, uint8_t area, uint32_t when, uint8_t *out);

/* reply_import.cpp */
// The files in \TWK, taken before a transfer so that the ones it added are
// known afterwards.  Every name is kept, however many (imported packets
// stay in \TWK under their new names); a listing that could not be taken
// whole is marked so, and then nothing is imported.
struct twk_listing {
    int count, room;
    char (*names)[13];          // `room` entries, grown by list_twk; free_twk_listing
    bool cut_short;             // some file of \TWK is missing from it (no memory)
};
// Fills l (reusing its names from an earlier listing).
void list_twk(twk_listing *l);
void free_twk_listing(twk_listing *l);
// The files DSZ names in its DSZLOG log as received, into l (empty when
// there is no log).  A line's eleventh word is the file name.
enum : int { DSZLOG_NAME_WORD = 11 };
void read_dsz_log(const char *path, twk_listing *l);
// Imports every reply packet of this board among the files that are in
// \TWK now but not in `before` and, with `received`, that this node's DSZ
// received (another node's upload may land while this one runs), and tells
// the caller how it went.
void import_reply_packets(const twk_listing &before, const twk_listing *received = nullptr);
