// MESSAGES.DAT: record 1 names the door, then per exported message its
// header record and its text records, written as the export goes.  The text
// is the bundle's own: the lines the export writes into BATnMAIL.VLT
// (netmail address line, text lines after the line breaking and the
// control-line rule), each ended by the QWK line end instead of CR LF.
// Nothing is read from the message base or the bundle again.
//
// A field longer than the header's 25 characters goes whole into a line at
// the top of the text (QWKE: "To: ", "From: ", "Subject: ", then an empty
// line), which readers that know it take instead of the cut field.
//
// A header carries its message's record count, known only at the message's
// end: the header is written first and its count filled in then, inside the
// stream's buffer, which is emptied before a header whenever it has less
// room left than most messages take.
#include "qwk/qwk.h"
#include "qwk/qwk_layout.h"
#include "offline/offline.h"
#include "comm/product.h"
#include "common/call_state.h"
#include "common/stream.h"
#include "common/text.h"
#include "msgbase/hudson.h"
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

enum : uint32_t {
    MESSAGES_BUFFER = 65536,
    HEADER_ROOM = 16384,        // a message up to this size keeps its header in the buffer
};

struct messages_file {
    dstream *out;
    int32_t header_at;          // where the current message's header record lies
    uint32_t text_bytes;        // its text so far
    uint32_t next_record;       // 1-based record number of the next header
} mf;

// A Hudson string into a header field: its characters up to the first
// NUL, cut to the field's width, blanks after.
void put_field(uint8_t *rec, int at, int width, const uint8_t *hudson, int hudson_size) {
    pascal_padded(hudson, hudson_size, reinterpret_cast<char *>(rec + at), size_t(width));
}

// The same for the To, From and Subject fields, which every header has:
// their Hudson strings hold more than NAME_GROUP characters, so the field is
// made from one load of that many without a call (every x86-64 has SSE2).
constexpr int NAME_GROUP = 32;
static_assert(QH_TO_FIELD <= NAME_GROUP && QH_FROM_FIELD <= NAME_GROUP && QH_SUBJECT_FIELD <= NAME_GROUP &&
                  MH_TO_FIELD > NAME_GROUP && MH_FROM_FIELD > NAME_GROUP && MH_SUBJECT_FIELD > NAME_GROUP,
              "one load holds a QWK name field and lies inside the Hudson string");
#if defined(__SSE2__)
void put_name_field(uint8_t *rec, int at, int width, const uint8_t *hudson) {
    const __m128i *chars = reinterpret_cast<const __m128i *>(hudson + 1);
    __m128i lo = _mm_loadu_si128(chars), hi = _mm_loadu_si128(chars + 1);
    __m128i zero = _mm_setzero_si128();
    unsigned nul = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, zero))) |
                   unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(hi, zero))) << 16;
    int n = hudson[0] < width ? hudson[0] : width;
    if (nul && int(__builtin_ctz(nul)) < n) n = int(__builtin_ctz(nul));
    // Blanks from n on: the places at and after n compare not less.
    __m128i cut = _mm_set1_epi8(char(n)), blank = _mm_set1_epi8(' ');
    __m128i index_lo = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m128i index_hi = _mm_add_epi8(index_lo, _mm_set1_epi8(16));
    __m128i keep_lo = _mm_cmplt_epi8(index_lo, cut), keep_hi = _mm_cmplt_epi8(index_hi, cut);
    uint8_t field[NAME_GROUP];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(field), _mm_or_si128(_mm_and_si128(keep_lo, lo),
                                                                       _mm_andnot_si128(keep_lo, blank)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(field + 16), _mm_or_si128(_mm_and_si128(keep_hi, hi),
                                                                            _mm_andnot_si128(keep_hi, blank)));
    memcpy(rec + at, field, size_t(width));
}
#else
void put_name_field(uint8_t *rec, int at, int width, const uint8_t *hudson) {
    put_field(rec, at, width, hudson, NAME_GROUP + 1);
}
#endif

// A number field: decimal, left-justified, blank-padded, cut to its width.
void put_number_field(uint8_t *rec, int at, int width, uint32_t value) {
    char digits[10];            // least significant first
    int n = 0;
    do digits[n++] = char('0' + value % 10);
    while ((value /= 10) != 0);
    int kept = n < width ? n : width;
    for (int i = 0; i < kept; i++) rec[at + i] = uint8_t(digits[n - 1 - i]);
    for (int i = kept; i < width; i++) rec[at + i] = ' ';
}

// At least one text record, so that every message has a body to show.
uint32_t text_records_for(uint32_t bytes) {
    uint32_t r = (bytes + QWK_RECORD - 1) / QWK_RECORD;
    return r == 0 ? 1 : r;
}

// Room for n bytes at the end of MESSAGES.DAT's buffer, which a binary
// write stream of at least 512 bytes always gives for a record or a line
// (a text line is at most a record long); should it not, the file counts
// as not written.
uint8_t *room(uint32_t n) {
    uint8_t *at = ds_write_reserve(mf.out, n);
    if (!at) mf.out->write_error = true;
    return at;
}

void write_padding(uint32_t bytes) {
    uint32_t pad = text_records_for(bytes) * QWK_RECORD - bytes;
    if (uint8_t *at = room(pad)) {
        memset(at, ' ', pad);
        ds_write_commit(mf.out, pad);
    }
}

// A QWKE line for a field longer than its header field: its whole text.
bool put_long_field(const char *key, const char *text, int field) {
    if (strlen(text) <= size_t(field)) return false;
    char line[QWK_RECORD];
    str_format(line, sizeof line, "%s%s", key, text);
    messages_file_line(line, strlen(line));
    return true;
}

void put_long_fields(const uint8_t *header) {
    // Most messages have none: their length bytes say so without a copy.
    if (header[MH_TO] <= QH_TO_FIELD && header[MH_FROM] <= QH_FROM_FIELD && header[MH_SUBJECT] <= QH_SUBJECT_FIELD)
        return;
    char to[NAME_TEXT], from[NAME_TEXT], subject[SUBJECT_TEXT];
    hdr_to_name(header, to);
    hdr_from_name(header, from);
    hdr_subject(header, subject);
    bool any = put_long_field(QWKE_TO, to, QH_TO_FIELD);
    any = put_long_field(QWKE_FROM, from, QH_FROM_FIELD) || any;
    any = put_long_field(QWKE_SUBJECT, subject, QH_SUBJECT_FIELD) || any;
    if (any) messages_file_line("", 0);
}

void write_producer_record(dstream *out) {
    char text[QWK_RECORD + 1];
    str_format(text, sizeof text, QWK_PRODUCER_TEXT, product_name(), door_version);
    uint8_t rec[QWK_RECORD];
    memset(rec, ' ', sizeof rec);
    memcpy(rec, text, strlen(text));
    ds_write(rec, QWK_RECORD, out);
}

}  // namespace

// Private or public from the private bit; a message to the caller that he
// has received already counts as read, everything else comes to him unread.
char qwk_status(const uint8_t *header, bool to_caller) {
    bool read = (header[MH_ATTR] & MA_RECEIVED) && to_caller;
    if (header[MH_ATTR] & MA_PRIVATE) return read ? QS_PRIVATE_READ : QS_PRIVATE_UNREAD;
    return read ? QS_PUBLIC_READ : QS_PUBLIC_UNREAD;
}

void build_qwk_header(const uint8_t *header, bool to_caller, uint32_t text_records, uint16_t logical,
                      uint8_t *out) {
    out[QH_STATUS] = uint8_t(qwk_status(header, to_caller));
    put_number_field(out, QH_NUMBER, QH_NUMBER_FIELD, hdr_number(header));
    put_field(out, QH_DATE, QH_DATE_FIELD, header + MH_DATE, MH_DATE_FIELD);
    put_field(out, QH_TIME, QH_TIME_FIELD, header + MH_TIME, MH_TIME_FIELD);
    put_name_field(out, QH_TO, QH_TO_FIELD, header + MH_TO);
    put_name_field(out, QH_FROM, QH_FROM_FIELD, header + MH_FROM);
    put_name_field(out, QH_SUBJECT, QH_SUBJECT_FIELD, header + MH_SUBJECT);
    memset(out + QH_PASSWORD, ' ', QH_PASSWORD_FIELD);
    put_number_field(out, QH_REFERENCE, QH_REFERENCE_FIELD, get_le16(header + MH_REPLY_TO));
    put_number_field(out, QH_BLOCKS, QH_BLOCKS_FIELD, text_records + 1);
    out[QH_ACTIVE] = QA_ACTIVE;
    put_le16(out + QH_CONFERENCE, hdr_area(header));
    put_le16(out + QH_LOGICAL, logical);
    out[QH_NET_TAG] = ' ';
}

bool messages_file_open() {
    mf = messages_file{qwk_create(QWK_MESSAGES_FILE), 0, 0, 2};
    if (!mf.out) return false;
    if (ds_setvbuf(mf.out, MESSAGES_BUFFER) == 0) ds_write_behind(mf.out);     // a failure keeps the small buffer
    write_producer_record(mf.out);
    return true;
}

void messages_file_message(const offline_message &m) {
    if (ds_write_room(mf.out) < HEADER_ROOM) ds_flush_start(mf.out);
    mf.header_at = ds_tell(mf.out);
    mf.text_bytes = 0;
    if (uint8_t *rec = room(QWK_RECORD)) {
        build_qwk_header(m.header, m.to_caller, 1, m.number, rec);
        ds_write_commit(mf.out, QWK_RECORD);
    }
    put_long_fields(m.header);
}

// A text line and its line end; a line-end byte inside the text goes out as
// the stand-in, so that the line reaches the reader as one line.  The line
// is copied into the stream's buffer and mended there.
void messages_file_line(const char *text, size_t len) {
    mf.text_bytes += uint32_t(len) + 1;
    uint8_t *at = room(uint32_t(len) + 1);
    if (!at) return;
    memcpy(at, text, len);
    for (uint8_t *e3 = at, *end = at + len;
         (e3 = static_cast<uint8_t *>(memchr(e3, QWK_LINE_END, size_t(end - e3)))) != nullptr;)
        *e3++ = QWK_LINE_END_STAND_IN;
    at[len] = QWK_LINE_END;
    ds_write_commit(mf.out, uint32_t(len) + 1);
}

uint32_t messages_file_message_end() {
    write_padding(mf.text_bytes);
    uint32_t records = text_records_for(mf.text_bytes);
    uint8_t field[QWK_RECORD];
    put_number_field(field, 0, QH_BLOCKS_FIELD, records + 1);
    ds_overwrite(mf.out, mf.header_at + QH_BLOCKS, field, QH_BLOCKS_FIELD);
    uint32_t header_record = mf.next_record;
    mf.next_record += 1 + records;
    return header_record;
}

void messages_file_close() {
    qwk_close(mf.out);
    mf.out = nullptr;
}
