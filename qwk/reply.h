// QWK reply packets: the reply packet (ID.MSG inside ID.REP) as the door
// reads it, and its reader for the reply import, whose policy (checks,
// posting, the duplicate guard) is the offline layer's.  Record layouts in
// qwk_layout.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include "offline/reply.h"

/* reply_packet.cpp */
// One reply of ID.MSG; text points into the packet (its raw text records).
struct qwk_reply {
    uint16_t conference;
    bool is_private;
    char to[26], from[26], subject[26];     // blanks at the end removed
    uint32_t reference;                     // number replied to, 0 none
    const uint8_t *text;
    uint32_t text_len;
    const char *damaged;                    // set: this reply cannot be read right (how, in the caller's words)
};
enum qwk_read : int { QR_REPLY, QR_SKIP, QR_END, QR_DAMAGED };
// Record 1's packet id: its first word, upper-cased; false when there is
// no whole first record.
bool qwk_packet_id(const uint8_t *data, size_t size, char *id, size_t id_size);
// The message at *pos (a record boundary, QWK_RECORD for the first): a
// reply, one marked killed (QR_SKIP), the end, or damage, with *why saying
// what.  *pos moves past it.  A reply whose records are whole but whose
// fields contradict each other is a reply with r->damaged set: it alone is
// refused.
qwk_read qwk_next_reply(const uint8_t *data, size_t size, size_t *pos, qwk_reply *r, const char **why);
// Walks the whole packet: the number of replies, or -1 when any of it is
// damaged (then *why says what).
int qwk_count_replies(const uint8_t *data, size_t size, const char **why);
// QWK text into Hudson text: 0xE3 ends a line and becomes CR, the blank
// padding at the end goes, NUL, LF, CR, 8Dh and 01h are dropped, and the
// last line gets its CR.  The length, or -1 when it needs more than cap.
int32_t qwk_text_to_hudson(const uint8_t *in, uint32_t n, uint8_t *out, uint32_t cap);

/* reply_reader.cpp */
// The QWK reply packet as the reply import reads it (offline/reply.h): the
// ID.MSG of an uploaded archive, its first record naming this board, its
// replies as reply records.
extern const reply_reader qwk_reply_reader;

/* reply_commands.cpp */
// A reply to the door: to its CONTROLNAME (either personality's) or QMAIL.
bool qwk_is_command(const char *to);
// Its subject is CONFIG: a command per text line.
bool qwk_is_config(const char *subject);
// The command a subject carries, for the conference the reply is in.
group_command qwk_subject_command(const char *subject, uint16_t conference);
// The commands of a CONFIG reply's text or of TODOOR.EXT, one at a time
// (a range of conferences hands out one command each).
enum qwk_command_syntax : uint8_t { QC_CONFIG, QC_TODOOR };
struct qwk_commands {
    const uint8_t *at, *end;    // the text still to read
    qwk_command_syntax syntax;
    group_command range;        // the range being handed out: its last area handed out
    uint16_t range_last;        // the range's last area
};
void qwk_commands_begin(qwk_commands *c, const uint8_t *text, size_t len, qwk_command_syntax syntax);
bool qwk_commands_next(qwk_commands *c, group_command *out);

/* reply_fields.cpp */
enum : size_t { QWKE_FIELD_MAX = 128 };     // room for a QWKE line's value
// The QWKE lines at the top of a reply's text, the empty line after them
// too, taken off r's text: a "To: " or "Subject: " line whose value, cut to
// the header's 25 characters, is what the header holds (h) gives the long
// form (to gets the whole To, r->subject the subject cut to its 72
// characters); a "From: " line is dropped unread.  Other lines are text.
void qwke_long_fields(const qwk_reply &h, char *to, size_t to_size, reply_record *r);
// A netmail reply's destination, "Name@zone:net/node[.point]" as its
// to-name or else its first text line (which is then taken off the text):
// r->to gets the name, r->destination and its fields the address.
void qwk_netmail_destination(const char *to, reply_record *r);
