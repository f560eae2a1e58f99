// Blue Wave packets: the mail packet (ID.INF, ID.MIX, ID.FTI, ID.DAT),
// written as the export goes, the archive's name of the day, and the reply
// packet's reader.  Record layouts are bluewave_layout.h's; the count of a
// caller's packets of the day is archive_counts.h's.
#pragma once
#include <cstddef>
#include <cstdint>

/* archive_name.cpp */
// The extension of this caller's Blue Wave archive today: the weekday's two
// letters and the next digit of his count for the day ("MO0", "MO1", ...,
// after "MO9" "MO0" again), the count kept in TWK_BWAV.SYS.  A count that
// cannot be read or kept gives the digit 0.
void bluewave_archive_extension(char out[4]);

struct dstream;
struct offline_message;
struct packet_writer;
struct reply_reader;

/* packet.cpp */
// The writer the board offers with the BlueWave line (bundle/packet_formats.cpp).
extern const packet_writer bluewave_packet_writer;
// ID.ext in the node's packet directory, created for writing; nullptr
// counts as a bundle write error.
dstream *bw_create(const char *ext);
// Closes a packet file; a write that failed on the way counts as an error.
void bw_close(dstream *f);
// A string into a field of `width` bytes: at most `width - 1` characters and
// the NUL (`whole`: all `width` when it is that long), the rest zeros.
void bw_put_text(uint8_t *rec, int at, int width, const char *text, bool whole = false);

/* mail_files.cpp */
// ID.DAT, written as the export goes, and the scratch file of .FTI records
// in export order; false when they cannot be made.
bool mail_files_open();
void mail_files_message(const offline_message &m);
void mail_files_line(const char *text, size_t len);
void mail_files_message_end();
// ID.DAT closed, ID.FTI written from the notes grouped by area in .INF order.
void mail_files_close();
// Where an area's first header lies in ID.FTI (the pack's counts).
uint32_t fti_area_start(int area);

/* area_files.cpp */
// An area's echo tag in the packet (replies name their area by it): its
// tag when that fits 20 characters, else its first 16 with "~" and its
// number, so that no two areas share one; "GROUPn" for an area without.
void bw_area_tag(int area, char out[21]);
// ID.INF: the board, the caller, up to five reader files (bulletins,
// welcome and goodbye screens, 12-character names), whether the packet
// holds the new-files list (as text) and every area listed; ID.MIX: one
// record per area scanned, in .INF order.
void write_area_files(const char *const *reader_files, int reader_file_count, bool new_files);

/* reply_packet.cpp */
// One reply of a Blue Wave reply packet as the packet holds it, from an
// ID.UPL record or, from older readers, an ID.UPI or ID.NET record.  Names
// and subjects are C text with control bytes blanked.
struct bw_reply {
    char to[36];
    char subject[73];
    char filename[13];          // its text's member; empty or no 8.3 name: damaged
    char echotag[21];
    bool is_private, netmail, inactive;
    uint32_t reply_to;          // the message answered, 0 none
    uint16_t dest_zone, dest_net, dest_node, dest_point;
    char reply_msgid[73];       // from "REPLY: <msgid>" in the destination field
};
// The layout of the reply list: where its records start, how long each is
// and how many there are.
struct bw_reply_list {
    uint32_t first, record_len, count;
    int form;                   // BW_FORM_ value
};
enum : int { BW_FORM_UPL, BW_FORM_UPI, BW_FORM_NET };
// ID.UPL's header: the record lengths it gives (0 counts as the standard
// size, a shorter one than the record's fields is damaged) and the login
// name it carries.  False with *why when the file does not hold together.
bool bw_upl_list(const uint8_t *data, size_t size, bw_reply_list *list, char login[45], const char **why);
// ID.UPI and ID.NET, fixed records (UPI after its header).
bool bw_upi_list(const uint8_t *data, size_t size, bw_reply_list *list, const char **why);
bool bw_net_list(const uint8_t *data, size_t size, bw_reply_list *list, const char **why);
// Record i of the list.
void bw_read_reply(const uint8_t *data, const bw_reply_list &list, uint32_t i, bw_reply *r);
// A member name a reply may give: an 8.3 name of letters, digits, "-" and
// "_" (nothing else ever reaches UNPACK).
bool bw_member_name(const char *name);
// Blue Wave text into Hudson text: lines end CR (an LF after it, or alone,
// ends a line too), hidden lines (01h first) are dropped, and so are NUL,
// 8Dh and the blanks and line ends after the last line, which gets its CR.
// The length, or -1 when it needs more than cap.
int32_t bw_text_to_hudson(const uint8_t *in, uint32_t n, uint8_t *out, uint32_t cap);

/* area_changes.cpp */
// A reply packet's area changes, ID.OLC or the older ID.PDQ, handed out one
// at a time: with area changes asked for, every area off first, then each
// area the file keeps; a file that does not hold together gives one
// change not understood and nothing else.
enum bw_changes_form : int { BW_CHANGES_OLC, BW_CHANGES_PDQ };
enum bw_change_op : uint8_t {
    BW_ALL_OFF,                 // every area off (the rest of the file lists those kept)
    BW_AREA_ON,                 // the area is scanned: all its mail
    BW_AREA_PERSONAL,           // only his own mail from it (which comes from every area)
    BW_CHANGES_BAD,             // the file does not hold together
};
struct bw_area_change {
    bw_change_op op;
    char echotag[21];           // the area by its tag (empty: longer than a tag may be)
};
struct bw_changes {
    const uint8_t *data;
    uint32_t size, pos;
    int form;                   // bw_changes_form
    bool bad, on, began;
};
void bw_changes_begin(bw_changes *c, const uint8_t *data, uint32_t size, int form);
// The next change; false after the last.
bool bw_changes_next(bw_changes *c, bw_area_change *out);

/* reply_reader.cpp */
// The Blue Wave reply packet as the reply import reads it (offline/reply.h):
// ID.UPL of an uploaded archive (ID.UPI and ID.NET only without it), its
// login name the caller's, every reply's text from the archive by its name.
extern const reply_reader bluewave_reply_reader;
