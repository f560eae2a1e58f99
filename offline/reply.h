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

struct new_message;

/* reply_import.cpp */
// An offline command: a change the caller's reader asks for in his groups
// (QWK command messages and TODOOR.EXT, Blue Wave's area changes).
enum group_op : uint8_t {
    GROUP_ADD,                  // the group is packed from now on
    GROUP_DROP,                 // it is not
    GROUP_DROP_ALL,             // no group is (a reader that lists every group it keeps after it)
    GROUP_RESET,                // its last-read pointer moves
    GROUP_BAD,                  // a command not understood: refused
};
enum group_pointer : uint8_t {
    POINTER_KEPT,               // ADD without a pointer
    POINTER_AT,                 // to message number `value`
    POINTER_FROM_END,           // `value` messages of the group stay new
};
struct group_command {
    group_op op;
    uint16_t area;              // the board (QWK: the conference); 0 or > 200: no such group
    group_pointer pointer;      // ADD and RESET: where the group's pointer goes
    uint16_t value;
};

// Where a netmail reply goes, as its reader found it.
enum reply_destination : uint8_t {
    DEST_NONE,                  // no address given
    DEST_GIVEN,                 // dest_zone, dest_net, dest_node, dest_point
    DEST_BAD,                   // an address that is none (the caller is told so)
};

// One reply as a reader hands it over.
struct reply_record {
    bool is_command;            // a command to the door (`command`), never posted
    group_command command;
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
    // A netmail reply's destination (posted only with the Netmail setting).
    reply_destination destination;
    uint16_t dest_zone, dest_net, dest_node, dest_point;
    char reply_msgid[73];       // the MSGID of the message answered (a REPLY line), empty none
    // Set when the reader found this reply damaged (it says how, in the
    // caller's words): it is refused, the rest of the packet posted.
    const char *damaged;
};

// What the commands of an import did, as the caller is told it.
enum group_refusal : int {
    GROUP_NOT_OPEN,             // no such group, or not one he may read
    GROUP_NOT_KEPT,             // group 200 has no place in the saved default
    GROUP_NOT_UNDERSTOOD,
    GROUP_NO_POINTERS,          // one pointer for all groups (CONFIG.BBS)
    GROUP_POINTER_FAILED,       // MSGIDX.BBS or his LASTREAD.BBS record not there
    GROUP_REFUSALS,
};
struct group_tally {
    bool any;                   // a command came
    uint8_t before[201];        // default_group of areas 0..200 as it stood at the first
    unsigned moved;             // pointers moved
    unsigned refused[GROUP_REFUSALS];
    // The pointer each group is to get, moved at the end (the last command
    // for a group wins, so a packet of a thousand RESETs costs one move).
    uint8_t move_wanted[201];
    group_command move[201];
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
// Several members of one archive at once (a Blue Wave packet's texts), at
// most a reply packet's limit in all: true with every one's bytes in data
// (each freed by the caller) and sizes; false with nothing kept, *why set
// when the archive is refused, null when a member is missing (or UNPACK
// knows no such archive).
enum : int { UNPACK_MEMBERS_MAX = 64 };
bool unpack_members(const char *name, const char *const *members, int count, uint8_t **data, uint32_t *sizes,
                    const char **why);
// The uploaded file \TWK\name itself, whole (the caller frees it); nullptr
// when it cannot be read or is larger than a reply packet's limit.
uint8_t *read_upload(const char *name, uint32_t *size);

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

/* reply_text.cpp */
// The end of a format's conversion of a reply's text into Hudson text (CR
// lines): the last line gets its CR.  The length, or -1 when it does not
// fit cap.
int32_t hudson_text_end(uint8_t *out, uint32_t len, uint32_t cap);
// What a board's packet id may look like: a letter, then letters, digits,
// '-' or '_' (a QWK id has at most 8; a longer one is still some board's).
bool plausible_board_id(const char *id);

/* reply_texts.cpp */
// A reader's words for a packet it refuses whole (its open's *why); the
// formatted ones last until the next call.
extern const char REFUSED_DAMAGED[];                    // "damaged"
const char *refused_other_board(const char *id);        // record 1 names another board
const char *refused_not_packed(const char *member);     // the member alone, no archive
const char *refused_without(const char *member);        // a reply packet's name, without the member

// An upload that arrived but whose DSZLOG line could not be written (a
// full disk): DSZ took it out again, the caller is told and the log says.
extern const char UPLOAD_NOT_KEPT[];
void log_upload_not_kept(const char *dsz_log);

/* group_commands.cpp */
// One command: this call's groups (default_group, and accessible for a
// group added) change at once; a pointer move waits for the end.
void take_group_command(const group_command &c, group_tally *t);
// After the import: the pointers moved, the groups saved as his default
// when they changed (config/'s store, under its lock), the caller told,
// the log a line.
void finish_group_commands(const group_tally &t);

/* netmail.cpp */
struct fido_address {
    uint16_t zone, net, node, point;
};
// "zone:net/node[.point]", or "net/node[.point]" in the board's own zone:
// false when the text is no address, or its zone does not fit the Hudson
// header (1 to 255).
bool parse_fido_address(const char *text, fido_address *out);
// A netmail reply's kludge lines (CR-ended), at most room bytes of them;
// their length.
enum : uint32_t { NETMAIL_KLUDGES_MAX = 96 };
uint32_t netmail_kludges(const reply_record &r, uint8_t *out, uint32_t room);
// Its header's attributes and destination fields.
void netmail_header(const reply_record &r, new_message *m);

/* reply_guard.cpp */
// The fingerprint of a reply as posted by this caller: area, to-name,
// subject and text.  Found in TWK_REPL.SYS means posted already.
uint64_t reply_fingerprint(const char *caller, uint8_t area, const char *to, const char *subject,
                           const uint8_t *text, uint32_t text_len);
// The TWK_REPL.SYS record of a reply being posted; the post fills in its
// message number (GR_NUMBER).
void encode_guard_record(uint64_t fingerprint, uint8_t area, uint32_t when, uint8_t *out);
