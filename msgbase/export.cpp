// Writing messages into BATnMAIL.VLT and MAILnIDX.VLT: the bundle header and
// trailer, the message blocks with their index records, the text conversion
// from MSGTXT.BBS blocks into lines of at most 80 characters, and the
// time-stamp notice.  Each message also goes to call.feed as it is written
// (the packet formats above take it from there).  The received marks are
// marks.cpp's.
#include "msgbase/msgbase.h"
#include "msgbase/hudson.h"
#include "msgbase/vlt_bundle.h"
#include "comm/comm.h"
#include "comm/product.h"
#include "common/call_state.h"
#include "common/stream.h"
#include "common/text.h"
#include "platform/dos.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

enum : int { BREAK_SEARCH_FROM = 69, BREAK_SEARCH_TO = 2 };
enum : uint32_t { BUNDLE_BUFFER = 65536 };
enum : uint8_t { TEXT_NUL = 0x00, TEXT_LF = 0x0A, TEXT_CR = 0x0D, SOFT_CR = 0x8D, CONTROL_MARK = 0x01 };

static void bat_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void bat_printf(const char *fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (!call.bat_file || ds_puts(text, call.bat_file) < 0) call.bundle_write_failed = 1;
}

static void bat_put(const char *text, size_t n) {
    if (!call.bat_file || ds_write(text, uint32_t(n), call.bat_file) != n) call.bundle_write_failed = 1;
}

// --- the text conversion -------------------------------------------------
//
// One body for every receiver of the lines: the export's own writer is
// inlined into it (a quarter of a million lines in the largest bundle), the
// line_sink form below serves everything else.  The receiver takes each
// finished line (text, length) and says where the next one is built.

// The line is full: break it at the rightmost blank in positions 69..2
// (counting from 1), dropping the blank; with none, all 80 go out.  What
// follows the blank begins the next line.
template <typename Emit> static char *break_full_line(char *line, int *len, Emit &emit) {
    for (int p = BREAK_SEARCH_FROM; p >= BREAK_SEARCH_TO; p--) {
        if (line[p - 1] != ' ') continue;
        char rest[MESSAGE_LINE_MAX];
        *len = MESSAGE_LINE_MAX - p;
        memcpy(rest, line + p, size_t(*len));
        char *next = emit(line, size_t(p - 1));
        memcpy(next, rest, size_t(*len));
        return next;
    }
    *len = 0;
    return emit(line, size_t(MESSAGE_LINE_MAX));
}

#if defined(__SSE2__)
enum : size_t { SCAN_GROUP = 16 };
// Bit k set when byte k of the group is NUL, LF, CR or 8Dh.
static unsigned special_bytes(__m128i v) {
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(TEXT_NUL))),
                                            _mm_cmpeq_epi8(v, _mm_set1_epi8(char(TEXT_LF)))),
                               _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(TEXT_CR))),
                                            _mm_cmpeq_epi8(v, _mm_set1_epi8(char(SOFT_CR)))));
    return unsigned(_mm_movemask_epi8(hit));
}

// Copies the ordinary bytes from `from` on to out, sixteen at a time (every
// x86-64 has SSE2), up to the first NUL, LF, CR or 8Dh or to limit; returns
// where the copy ended.  Up to 15 bytes past limit are read and stored.
static size_t copy_ordinary(const uint8_t *bytes, size_t from, size_t limit, char *out) {
    for (size_t j = from;; j += SCAN_GROUP) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + j));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + (j - from)), v);
        unsigned mask = special_bytes(v);
        size_t end = mask ? j + size_t(__builtin_ctz(mask)) : j + SCAN_GROUP;
        if (end >= limit) return limit;
        if (mask) return end;
    }
}
#else
enum : size_t { SCAN_GROUP = 1 };
static bool ends_or_dropped(uint8_t c) { return c == TEXT_NUL || c == TEXT_LF || c == SOFT_CR || c == TEXT_CR; }

static size_t copy_ordinary(const uint8_t *bytes, size_t from, size_t limit, char *out) {
    size_t j = from;
    for (; j < limit && !ends_or_dropped(bytes[j]); j++) out[j - from] = char(bytes[j]);
    return j;
}
#endif

// The bytes of a text block in the order they come; bytes[n] to
// bytes[n + 14] must be readable (copy_ordinary reads whole groups).  CR
// ends a line, NUL, LF and 8Dh are dropped, and a run of ordinary bytes is
// copied in one piece, never past the 80th character, so the break comes
// right after the byte that fills the line.
template <typename Emit> static void convert_text(text_line *t, const uint8_t *bytes, size_t n, Emit &emit) {
    char *line = t->text;
    int len = t->len;
    for (size_t i = 0; i < n;) {
        size_t limit = i + size_t(MESSAGE_LINE_MAX - len);
        if (limit > n) limit = n;
        size_t j = copy_ordinary(bytes, i, limit, line + len);
        len += int(j - i);
        i = j;
        if (len == MESSAGE_LINE_MAX) {
            line = break_full_line(line, &len, emit);
        } else if (i < n && bytes[i++] == TEXT_CR) {
            line = emit(line, size_t(len));
            len = 0;
        }
    }
    t->text = line;
    t->len = len;
}

// Characters after the last CR still go out as a last line: a text the BBS
// left without its final CR would otherwise lose its end.
template <typename Emit> static void finish_text(text_line *t, Emit &emit) {
    if (t->len > 0) t->text = emit(t->text, size_t(t->len));
    t->len = 0;
}

// The line_sink form builds in the line's own room and reads the bytes from
// a copy with the room after them that the scan needs.
struct sink_call {
    line_sink emit;
    void *ctx;
    char *operator()(char *line, size_t len) const {
        emit(line, len, ctx);
        return line;
    }
};

void text_convert(text_line *t, const uint8_t *bytes, size_t n, line_sink emit, void *ctx) {
    if (!t->text) t->text = t->room;
    sink_call sink{emit, ctx};
    uint8_t piece[size_t(TB_TEXT_MAX) + SCAN_GROUP];
    for (size_t at = 0; at < n; at += TB_TEXT_MAX) {
        size_t k = n - at < size_t(TB_TEXT_MAX) ? n - at : size_t(TB_TEXT_MAX);
        memcpy(piece, bytes + at, k);
        memset(piece + k, 0, SCAN_GROUP);
        convert_text(t, piece, k, sink);
    }
}

void text_finish(text_line *t, line_sink emit, void *ctx) {
    if (!t->text) t->text = t->room;
    sink_call sink{emit, ctx};
    finish_text(t, sink);
}

// Control lines (01h first) travel only as EID: anywhere and MSGID: in netmail.
bool keep_text_line(const char *line, size_t len, bool netmail) {
    if (len == 0 || uint8_t(line[0]) != CONTROL_MARK) return true;
    if (len >= 5 && memcmp(line + 1, "EID:", 4) == 0) return true;
    return netmail && len >= 7 && memcmp(line + 1, "MSGID:", 6) == 0;
}

// Text lines are the bulk of the bundle: written as they are with their
// CR LF, without going through the formatter, and handed on to the feed.
static void put_text_line(const char *line, size_t len) {
    if (!call.bat_file || ds_write_crlf(line, uint32_t(len), call.bat_file) != len + 2) call.bundle_write_failed = 1;
    if (call.feed) call.feed->line(line, len);
}

// The message's lines into the bundle, those the control-line rule keeps,
// each built in place in BATnMAIL.VLT's buffer; where the buffer cannot
// give the room, in the line's own and written from there.
struct bundle_lines {
    text_line *t;
    bool netmail;
    bool in_place;
    char *start() {
        uint8_t *at = call.bat_file ? ds_write_reserve(call.bat_file, LINE_ROOM) : nullptr;
        in_place = at != nullptr;
        return in_place ? reinterpret_cast<char *>(at) : t->room;
    }
    char *operator()(char *line, size_t len) {
        if (!keep_text_line(line, len, netmail)) return line;
        if (in_place) {
            line[len] = '\r';
            line[len + 1] = '\n';
            ds_write_commit(call.bat_file, uint32_t(len + 2));
            if (call.feed) call.feed->line(line, len);
        } else {
            put_text_line(line, len);
        }
        return start();
    }
};

// The header's blocks from its first on; a block that cannot be read
// (beyond the end of MSGTXT.BBS) ends the text.  A header of no blocks has
// no text: the block it names belongs to the message posted after it.
static void export_text(bool netmail) {
    dstream *f = call.msgtxt_file;
    uint16_t blocks = get_le16(call.header + MH_BLOCK_COUNT);
    if (!f || blocks == 0) return;
    int32_t at = int32_t(uint32_t(get_le16(call.header + MH_FIRST_BLOCK)) * TEXT_BLOCK_SIZE);
    // Already there, the seek is saved, but not after a read that ran past
    // the end: the end-of-file mark would hide a block another node has
    // appended since.
    if ((ds_tell(f) != at || ds_eof(f)) && ds_skip_to(f, at) != 0) return;
    text_line t;
    bundle_lines lines{&t, netmail, false};
    t.text = lines.start();
    t.len = 0;
    for (uint16_t read = 0; read < blocks; read++) {
        uint8_t scratch[size_t(TEXT_BLOCK_SIZE) + SCAN_GROUP];
        const uint8_t *block;
        uint32_t got = ds_read_view(f, TEXT_BLOCK_SIZE, scratch, &block);
        if (got <= TB_TEXT) break;
        // The scan reads up to 15 bytes past the block: the next block's
        // in the buffer, else the copy's room.
        if (block != scratch && ds_buffered(f) < SCAN_GROUP) block = static_cast<uint8_t *>(memcpy(scratch, block, got));
        if (block == scratch) memset(scratch + got, 0, SCAN_GROUP);
        uint32_t used = block[TB_USED];
        if (used > got - TB_TEXT) used = got - TB_TEXT;
        convert_text(&t, block + TB_TEXT, used, lines);
        if (got < TEXT_BLOCK_SIZE) break;
    }
    finish_text(&t, lines);
}

// --- the message block ---------------------------------------------------

// The characters of every leading "Re: " among the first len.
static size_t re_prefix_length(const char *subject, size_t len) {
    size_t n = 0;
    while (len - n >= 4 && (subject[n] == 'R' || subject[n] == 'r') && (subject[n + 1] == 'E' || subject[n + 1] == 'e') &&
           subject[n + 2] == ':' && subject[n + 3] == ' ')
        n += 4;
    return n;
}

const char *strip_re(const char *subject) { return subject + re_prefix_length(subject, strlen(subject)); }

const char *month_name(int month) {
    return call.month_names[(month >= 1 && month <= 12) ? month : 0];
}

// A length-prefixed string of the header as pascal_to_c gives it, the
// bytes after its end zero.
template <size_t N> static void header_chars(const uint8_t *field, char (&out)[N]) {
    size_t n = field[0] < N - 1 ? field[0] : N - 1;
    for (size_t i = 0; i < N; i++) out[i] = i < n ? char(field[1 + i]) : 0;
}

// 'MM-DD-YY' and 'HH:MM' as "DD Mon YY HH:MM:00".  A short date or time
// ends the text early at its first missing character; the field is padded
// to 20 either way.
void posting_date_text(const uint8_t *header, char *out, size_t size) {
    char date[MH_DATE_FIELD], time[MH_TIME_FIELD];
    header_chars(header + MH_DATE, date);
    header_chars(header + MH_TIME, time);
    const char *month = month_name(leading_int16(date));
    char text[32];
    size_t n = 0;
    text[n++] = date[3];
    text[n++] = date[4];
    text[n++] = ' ';
    size_t month_len = month[0] == 0 ? 0 : month[1] == 0 ? 1 : month[2] == 0 ? 2 : 3;
    for (size_t i = month_len; i < 3; i++) text[n++] = ' ';     // "%3s"
    for (size_t i = 0; i < month_len; i++) text[n++] = month[i];
    const char rest[] = {' ', date[6], date[7], ' ', time[0], time[1], ':', time[3], time[4], ':', '0', '0', 0};
    memcpy(text + n, rest, sizeof rest);
    text_builder b = text_begin(out, size);
    text_put_field(&b, text, 20);
}

static void write_index_record(uint16_t number, int area, bool to_caller, int32_t offset) {
    uint8_t rec[INDEX_RECORD_SIZE];
    put_le16(rec + IX_NUMBER, number);
    put_le16(rec + IX_AREA, uint16_t(area));
    put_le16(rec + IX_TO_CALLER, to_caller ? 1 : 0);
    put_le16(rec + IX_REPLY_TO, get_le16(call.header + MH_REPLY_TO));
    put_le32(rec + IX_OFFSET, uint32_t(offset));
    if (!call.idx_file || ds_write(rec, INDEX_RECORD_SIZE, call.idx_file) != INDEX_RECORD_SIZE)
        call.bundle_write_failed = 1;
}

enum : int { NAME_FIELD = 25, SUBJECT_FIELD = 25, DATE_FIELD = 20, NUMBER_FIELD = 5, REFER_FIELD = 6 };

// A header string as the fields take it (pascal_padded): the blanks after
// it reach past the widest field from any starting point, so that each
// field is one copy of a fixed size.
enum : size_t { FIELD_SLACK = 32 };
struct field_text {
    char text[size_t(SUBJECT_TEXT) + FIELD_SLACK];
    size_t len;
};

static void header_field(int offset, int field_size, field_text *out) {
    out->len = pascal_padded(call.header + offset, field_size, out->text, sizeof out->text);
}

// The strings of the message being exported; the subject past its "Re: "s.
struct message_fields {
    field_text to, from, subject_field;
    const char *subject;
    size_t subject_len;
};

static void read_fields(message_fields *m) {
    header_field(MH_TO, MH_TO_FIELD, &m->to);
    header_field(MH_FROM, MH_FROM_FIELD, &m->from);
    header_field(MH_SUBJECT, MH_SUBJECT_FIELD, &m->subject_field);
    size_t re = re_prefix_length(m->subject_field.text, m->subject_field.len);
    m->subject = m->subject_field.text + re;
    m->subject_len = m->subject_field.len - re;
}

// The To, From and Subject lines, field by field.
static void put_block_lines(text_builder *b, const message_fields &m) {
    const uint8_t *h = call.header;
    text_put(b, "      To:  ");
    text_put_padded_field(b, m.to.text, NAME_FIELD);
    text_put(b, "  Message #:  ");
    text_put_int(b, int16_t(hdr_number(h)), NUMBER_FIELD);
    int16_t refer = int16_t(get_le16(h + MH_REPLY_TO));
    if (refer != 0) {
        text_put(b, "   Refer #:  ");
        text_put_int(b, refer, REFER_FIELD);
    }
    text_put(b, "\r\n    From:  ");
    text_put_padded_field(b, m.from.text, NAME_FIELD);
    text_put(b, "  Submitted:  ");
    char submitted[DATE_FIELD + 1];
    posting_date_text(h, submitted, sizeof submitted);
    text_put_bytes(b, submitted, DATE_FIELD);       // padded to its width
    text_put(b, "\r\n Subject:  ");
    text_put_padded_field(b, m.subject, SUBJECT_FIELD);
    text_put(b, (h[MH_ATTR] & MA_PRIVATE) ? "     Status:  Private\r\n" : "     Status:  Public\r\n");
}

// The received field and the group; a message to the caller not yet
// received gets the "new" field and a "!" on the caller's screen.
static void put_received_and_group(text_builder *b, bool to_caller, int area) {
    bool received = call.header[MH_ATTR] & MA_RECEIVED;
    text_put(b, "Received:  ");
    if (to_caller && !received) {
        text_put(b, "** New Message Read! **  ");
        send_text(call.ansi_enabled ? "\x1b[5m!\x1b[0;1;33m" : "!");
    } else {
        static const char yes[] = "Yes                      ", no[] = "No                       ";
        static_assert(sizeof yes == NAME_FIELD + 1 && sizeof no == NAME_FIELD + 1, "the field is 25 wide");
        text_put_bytes(b, received ? yes : no, NAME_FIELD);
    }
    text_put(b, "      Group:  ");
    text_put(b, call.area_table[area].tag);
    text_put(b, " (");
    text_put_int(b, area, 0);
    text_put(b, ")\r\n\r\n");
}

// The separator that opens the block and its lines up to the text, built in
// place in BATnMAIL.VLT's buffer; the index record points after the
// separator.
enum : size_t { BLOCK_HEAD_ROOM = 512 };
static void write_block_head(const message_fields &m, uint16_t number, int area, bool to_caller) {
    char spare[BLOCK_HEAD_ROOM];
    uint8_t *room = call.bat_file ? ds_write_reserve(call.bat_file, BLOCK_HEAD_ROOM) : nullptr;
    char *head = room ? reinterpret_cast<char *>(room) : spare;
    text_builder b = text_begin(head, BLOCK_HEAD_ROOM);
    text_put(&b, BUNDLE_SEPARATOR);
    write_index_record(number, area, to_caller, call.bat_file ? ds_tell(call.bat_file) + BUNDLE_SEPARATOR_SIZE : 0);
    put_block_lines(&b, m);
    put_received_and_group(&b, to_caller, area);
    if (room) ds_write_commit(call.bat_file, uint32_t(text_length(&b, head)));
    else bat_put(head, text_length(&b, head));
}

// The first text line of a netmail message.
static void write_netmail_address() {
    const uint8_t *h = call.header;
    int16_t net = int16_t(get_le16(h + MH_ORIG_NET)), node = int16_t(get_le16(h + MH_ORIG_NODE));
    uint8_t zone = h[MH_ORIG_ZONE];
    char line[48];
    int n = zone == get_le16(call.config_bbs + CFG_ZONE) ? str_format(line, sizeof line, "FROM-ADDRESS: %d/%d", net, node)
                                                         : str_format(line, sizeof line, "FROM-ADDRESS: %d:%d/%d", zone, net, node);
    put_text_line(line, size_t(n));
}

static void show_progress(uint16_t number, const message_fields &m, bool to_caller) {
    if (call.fast_listing) {
        char line[1024];
        text_builder b = text_begin(line, sizeof line);
        text_put(&b, "\r\nMesg ");
        text_put_int(&b, number, 0);
        text_put(&b, " From: ");
        text_put_padded_field(&b, m.from.text, NAME_FIELD);
        text_put(&b, " Subject: ");
        text_put_padded_cut(&b, m.subject, m.subject_len, SUBJECT_FIELD);
        send_text(line);
    } else if (call.selected_count % 5 == 0 || to_caller) {
        send_selection_counters();
    }
}

// "%-5u %-10.10s From: %-22.22s Subj: %-.25s\n"
static void write_summary_line(uint16_t number, const char *tag, const message_fields &m) {
    char line[512];
    text_builder b = text_begin(line, sizeof line);
    text_put_int(&b, number, 5);
    text_put(&b, " ");
    text_put_field(&b, tag, 10);
    text_put(&b, " From: ");
    text_put_padded_field(&b, m.from.text, 22);
    text_put(&b, " Subj: ");
    text_put_padded_cut(&b, m.subject, m.subject_len, SUBJECT_FIELD);
    text_put(&b, "\n");
    summary_write(line);
}

static void note_stream_errors() {
    dstream *files[] = {call.bat_file, call.idx_file, call.summary_file};
    for (dstream *f : files)
        if (f && f->write_error) call.bundle_write_failed = 1;
}

void export_message() {
    call.selected_count++;
    int area = hdr_area(call.header);
    uint16_t number = hdr_number(call.header);
    message_fields m;
    read_fields(&m);
    bool to_caller = header_to_caller();
    if (to_caller) call.to_you_count++;
    show_progress(number, m, to_caller);
    write_summary_line(number, call.area_table[area].tag, m);
    write_block_head(m, number, area, to_caller);
    if (call.feed) call.feed->message(call.header, to_caller);
    bool netmail = area == netmail_area();
    if (netmail) write_netmail_address();
    export_text(netmail);
    if (call.feed) call.feed->message_end();
    note_stream_errors();
    // The bundle is full: the last-read update offers no more than it holds.
    if (call.selected_count == call.message_limit) call.high_message = number;
}

// --- header, trailer, notice -----------------------------------------------

// Packing writes the whole bundle in one go: larger stream buffers turn a
// write per 512 bytes into one per 64 KB, and each is written on a worker
// while the export fills the next.
static void enlarge_bundle_buffers() {
    dstream *files[] = {call.bat_file, call.idx_file, call.summary_file};
    for (dstream *f : files)
        if (f && ds_setvbuf(f, BUNDLE_BUFFER) == 0) ds_write_behind(f);     // a failure keeps the old buffer
}

void write_bundle_header() {
    enlarge_bundle_buffers();
    bool brl = call.personality == PERSONALITY_BRL;
    char banner[BUNDLE_LINE_WIDTH + 1];
    snprintf(banner, sizeof banner, brl ? "   " BUNDLE_BANNER_TEXT : "  " BUNDLE_BANNER_TEXT,
             product_name(), door_version);
    bat_printf(BUNDLE_RULE);
    bat_printf("=%-*.*s=\r\n", BUNDLE_LINE_WIDTH - 2, BUNDLE_LINE_WIDTH - 2, banner);
    bat_printf(call.privileged ? BUNDLE_MODE_PRIVILEGED : BUNDLE_MODE_CALLER);
    note_stream_errors();
}

void write_bundle_trailer() {
    bat_printf(BUNDLE_SEPARATOR);
    note_stream_errors();
}

void announce_timestamp() {
    dos_date d;
    dos_time t;
    dos_getdate(&d);
    dos_gettime(&t);
    colour(37);
    send_text("Any new mail you read will be timestamped  ");
    colour(34);
    send_fmt("%2d %-3.3s %02d  %2d:%02d:%02d", d.day, month_name(d.month), d.year % 100, t.hour, t.minute,
             t.second);
    send_text("\r\n");
    colour(33);
}
