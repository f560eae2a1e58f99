// The reply import: the policy every packet format's replies obey.  A reply
// upload lands in \TWK; every file it added is offered to the formats'
// readers, and one that a reader takes is claimed (renamed so that no other
// node imports it too), each of its replies checked against what the caller
// may do and posted under his own name, once (TWK_REPL.SYS), with the tear
// and origin lines of an echo area, and the caller and the log told how it
// went.  A format's folder holds only its own reader: it unpacks what it
// needs (unpack_member), checks that the packet is this board's and hands
// over format-neutral reply records.  TWK_REPL.SYS's layout is
// offline/reply_guard.h's.
#pragma once
#include <cstddef>
#include <cstdint>

/* reply_import.cpp */
// One reply as a reader hands it over.
struct reply_record {
    uint16_t area;              // the board it is for (QWK: its conference)
    bool is_private;
    char to[36];                // at most 35 characters (Hudson's to-name); empty: "All"
    char subject[73];           // at most 72
    uint32_t reference;         // number of the message replied to, 0 none
    // The text as the packet holds it, and the format's conversion of it
    // into Hudson text (CR-ended lines): the length, or -1 when it needs more
    // than cap.
    const uint8_t *text;
    uint32_t text_len;
    int32_t (*to_hudson)(const uint8_t *in, uint32_t n, uint8_t *out, uint32_t cap);
    // What a format may carry beyond that; nothing posts them yet (netmail
    // from a packet is refused).
    uint16_t dest_zone, dest_net, dest_node, dest_point;    // netmail destination, 0 none given
    char reply_msgid[73];       // the MSGID of the message answered (a REPLY line), empty none
};

// What a reader makes of one file an upload added to \TWK.
enum reply_open : int {
    REPLY_NOT_OURS,             // not a reply packet of this board: left as it came
    REPLY_REFUSED,              // one that is refused whole (*why says why): left as it came
    REPLY_OPENED,               // read whole and sound: *count replies to post
};
struct reply_reader {
    reply_open (*open)(const char *name, int *count, const char **why);
    // The open packet's next reply (killed ones skipped); false at its end.
    bool (*next)(reply_record *r);
    void (*close)();
};

// The member of an uploaded archive (\TWK\name) unpacked by UNPACK into the
// node's scratch directory TWKREPn and read whole, at most a reply packet's
// limit: its bytes (the caller frees them), or nullptr with *why set when
// the archive is refused, or nullptr with *why null when it holds no such
// member (or nothing UNPACK knows).
uint8_t *unpack_member(const char *name, const char *member, uint32_t *size, const char **why);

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
// Imports every reply packet of this board that one of the readers takes
// among the files that are in \TWK now but not in `before` and, with
// `received`, that this node's DSZ received (another node's upload may land
// while this one runs), and tells the caller how it went.  The board's
// formats call it with their readers (bundle/packet_formats.cpp).
void import_replies(const twk_listing &before, const twk_listing *received, const reply_reader *const *readers,
                    int reader_count);

/* reply_guard.cpp */
// The fingerprint of a reply as posted by this caller: area, to-name,
// subject and text.  Found in TWK_REPL.SYS means posted already.
uint64_t reply_fingerprint(const char *caller, uint8_t area, const char *to, const char *subject,
                           const uint8_t *text, uint32_t text_len);
// The TWK_REPL.SYS record of a reply being posted; the post fills in its
// message number (GR_NUMBER).
void encode_guard_record(uint64_t fingerprint, uint8_t area, uint32_t when, uint8_t *out);
