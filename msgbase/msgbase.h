// Message base access: the area table and its security checks, the header
// scan and the selection, the export into the bundle, the received marks and
// the last-read update.  The message limit is config/config.h's.
#pragma once
#include <cstdint>
#include <cstddef>

struct area_entry;
struct dstream;

/* area_table.cpp */
void load_area_table();
void fill_last_read_from_user();    // last-read switch off: 200 copies of USERS.BBS offset 130
bool area_flags_fail(int area);
bool area_level_passes(int area);   // the LEVEL check; the privileged caller always passes
void security_pass();
bool lastread_switch_on();          // CONFIG.BBS keeps a pointer per area in LASTREAD.BBS
uint16_t netmail_area();            // CONFIG.BBS's netmail area number (may be 0 or > 200)
bool area_is_echo(int area);        // AREAS.BBS named it at load_area_table: its mail goes out to the network
#define NETMAIL_NAME "NETMAIL"      // both names of the netmail area
// One AREAS.BBS line: false when it carries no area 1..200 with a tag.
bool parse_areas_line(const char *line, int *area, char *tag, size_t tag_size);
// An empty tag from the name (blanks to "_", upper case), or an empty name
// from the first 16 characters of the tag.
void derive_area_names(area_entry *e);

/* header_scan.cpp */
void read_message_range();          // opens MSGHDR.BBS, low_message and high_message
void compute_default_start();
// The lowest last-read pointer of the caller's groups as they now stand
// (areas that exist and are default groups), or USERS.BBS's pointer with the
// last-read switch off; high_message at most.
uint16_t lowest_group_pointer();
void header_scan();
// Shared by the scan, the selection and the export:
bool read_header(dstream *f);       // one whole header into call.header; false at the end
bool skip_to_start(dstream *f, uint16_t start);  // first header not below start
bool header_from_caller();          // from-name is the caller's name (case-blind)
bool header_to_caller();            // to-name is the caller's name
void summary_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void summary_write(const char *text);

/* selection.cpp */
void select_messages();
void apply_start_answer(const char *line);  // the typed start; sets start_changed
bool message_eligible(int area);            // the header in call.header, area 1..200
void send_selection_counters();             // "\r %5d     %3d     %3d"

/* export.cpp */
enum : int { MESSAGE_LINE_MAX = 80 };
// The line being assembled from the message text.  It is built where it is
// written (the export's: in the bundle file's buffer), in LINE_ROOM bytes:
// the longest line with its CR LF, and the scan's 16-byte stores, which
// reach at most 15 bytes past the 80th character.
enum : size_t { LINE_ROOM = MESSAGE_LINE_MAX + 16 };
struct text_line {
    char room[LINE_ROOM];           // where the line is built when text is null
    char *text;
    int len;
};
typedef void (*line_sink)(const char *line, size_t len, void *ctx);   // len characters, not terminated
// Converts text bytes into lines (CR ends a line, NUL/LF/8Dh dropped, the
// 80-column break); every finished line goes to emit.
void text_convert(text_line *t, const uint8_t *bytes, size_t n, line_sink emit, void *ctx);
void text_finish(text_line *t, line_sink emit, void *ctx);  // what follows the last CR
bool keep_text_line(const char *line, size_t len, bool netmail);   // control-line rule
const char *strip_re(const char *subject);                 // past every leading "Re: "
const char *month_name(int month);                         // "?!?" outside 1..12
void posting_date_text(const uint8_t *header, char *out, size_t size);
void write_bundle_header();
void write_bundle_trailer();
// What the export hands on as it goes, while call.feed is set (the offline
// layer's feed to the packet writers): each message's header as the export
// read it, before its mark, and whether it is to the caller; then each of
// its text lines exactly as it goes into BATnMAIL.VLT (the netmail address
// line first, then the lines the control-line rule keeps), without CR LF;
// then its end.
struct export_feed {
    void (*message)(const uint8_t *header, bool to_caller);
    void (*line)(const char *text, size_t len);
    void (*message_end)();
};
void export_message();
void announce_timestamp();

/* group_pointer.cpp */
// The pointer that leaves the last n messages of board `area` new: the
// number of the message before them (0 when the board has no more than
// n; with n 0 its last message, or the base's last without any).  False
// when MSGIDX.BBS cannot be read.
bool pointer_before_last(int area, uint16_t n, uint16_t *pointer);
// The caller's pointer of `area` (1..200) in LASTREAD.BBS and in memory;
// false, with nothing changed, when his record is not in the file.  A
// pointer moved back in one of his groups moves this call's start back.
bool set_group_pointer(int area, uint16_t pointer);
// This call's start moved back (never forward) to take in the new
// messages of a group he has just taken: after its pointer.
void start_for_group(int area);

/* marks.cpp */
// Notes the mark of the header just exported in the node's scratch file
// (and, for mail to the caller, checks its MSGTOIDX.BBS record); nothing is
// written into the base yet.  A mark that cannot be noted sets
// bundle_write_failed, so that the bundle is never sent.
void mark_message();
void flush_pending_marks();         // the selection's end: a mark not on disk fails the bundle
// Settles the marks noted so far: those of a delivered bundle go into
// MSGHDR.BBS and MSGTOIDX.BBS, those of any other are dropped; either way
// the scratch file goes.  Every orderly end runs it.
void apply_pending_marks();
// The bundle reached the caller (or stays for him): its marks go into the
// base now, and its counters count at the close.
void deliver_marks();
void last_read_step();
void update_last_read();


/* post.cpp */
// Messages are written in batches, each one journal and one set of commits
// under the locks: at most this many messages and text blocks a batch.
enum : uint32_t { POST_BATCH_MAX = 512, POST_BATCH_BLOCKS = 4096 };
// A message to go into the base.  Strings are C text, cut to their header
// fields; the text is CR-ended lines, at most POST_TEXT_MAX bytes: as many
// as a batch's text blocks hold (the header's count could name more, but a
// message is written in one batch).
enum : uint32_t { POST_TEXT_MAX = POST_BATCH_BLOCKS * 255 };
struct new_message {
    uint8_t area;               // board 1..200
    uint16_t reply_to;          // 0: none
    uint8_t attr;               // MA_ bits
    uint8_t dest_zone;          // netmail: where it goes (0 for other mail)
    uint16_t dest_net, dest_node;
    char to[36], from[36], subject[73];
    char date[9], time[6];      // 'MM-DD-YY', 'HH:MM'
    const uint8_t *text;
    uint32_t text_len;
};
// A record appended to a file of the door's in the same step as the
// message, kept or undone with it (the reply guard).  With a key, a record
// whose key the file (or the batch) holds already is a message posted
// before: it is not posted again.
struct post_companion {
    const char *file;           // 8.3 name in the current directory
    const uint8_t *bytes;
    uint32_t size;              // at most POST_COMPANION_MAX
    int number_at;              // offset of a 16-bit field given the message number; -1: none
    int key_at;                 // offset of the key in the record
    uint32_t key_size;          // 0: no key
};
enum : uint32_t { POST_COMPANION_MAX = 64 };
enum post_status : int {
    POST_OK, POST_LOCKED, POST_BASE_BAD, POST_BASE_FULL, POST_FAILED,
    POST_DUPLICATE,             // its companion key was there: posted before
};
// What became of a message handed to post_message, told once for each: at
// once when it is refused, else when its batch has been written (POST_OK,
// in the base as `number`) or has failed.  The message's text is not given.
typedef void (*post_report)(void *ctx, const new_message &m, uint16_t number, post_status st);
// Told (with the report's ctx) when a lock is held by another node or the
// BBS and the poster begins to wait for it, up to a minute and a half.
typedef void (*post_waiting)(void *ctx);
struct post_batch;
// The open base while a poster works on it.  The locks are held only while
// a batch is written (and while post_begin looks at the base).
struct post_session {
    int lock_handle;            // TWKPOST.LCK
    int files[4];               // MSGHDR, MSGTXT, MSGIDX, MSGTOIDX
    int info_handle;            // MSGINFO.BBS
    bool half_post;             // a batch cut off and not undone: its journal waits for the next session
    post_report report;
    post_waiting waiting;
    void *report_ctx;
    post_batch *batch;          // the messages queued, and MSGIDX.BBS as post_begin found it
};
// Takes the locks (waiting a while for another node or the BBS), finishes
// or undoes an interrupted batch, checks that the base is whole and lets
// the locks go again.  On anything but POST_OK nothing is held.
post_status post_begin(post_session *s, post_report report = nullptr, void *ctx = nullptr,
                       post_waiting waiting = nullptr);
// Queues one message (and its companion record); a full batch is written
// first.  Every message of a batch is in the base whole, or none is; a
// batch cut off that could not be undone at once refuses every later
// message of the session (the next session's post_begin deals with it).
// POST_OK: queued; anything else: refused (and reported so).
post_status post_message(post_session *s, const new_message &m, const post_companion *c);
// Writes what is queued, then closes the base.
void post_end(post_session *s);
// MSGIDX.BBS held the number in that board when post_begin looked (a
// reply's reference).
bool post_number_in_area(const post_session *s, uint16_t number, uint8_t area);
// The MSGID kludge of that message (what follows "MSGID: " on a control
// line among its first text lines), for a reply's REPLY line: false when
// it has none or is not there.
bool post_reference_msgid(const post_session *s, uint16_t number, uint8_t area, char *msgid, size_t size);
// The base's consistency check alone, on open handles (also for tests).
post_status check_base(const post_session *s);
