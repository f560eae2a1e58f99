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

// A header text field: blank-padded, cut to its width.
void put_field(uint8_t *rec, int at, int width, const char *text) {
    size_t n = strnlen(text, size_t(width));
    memset(rec + at, ' ', size_t(width));
    memcpy(rec + at, text, n);
}

// A number field: decimal, left-justified, blank-padded, cut to its width.
void put_number_field(uint8_t *rec, int at, int width, uint32_t value) {
    char digits[12];
    int n = 0;
    do digits[sizeof digits - 1 - n++] = char('0' + value % 10);
    while ((value /= 10) != 0);
    memset(rec + at, ' ', size_t(width));
    memcpy(rec + at, digits + sizeof digits - n, size_t(n < width ? n : width));
}

// At least one text record, so that every message has a body to show.
uint32_t text_records_for(uint32_t bytes) {
    uint32_t r = (bytes + QWK_RECORD - 1) / QWK_RECORD;
    return r == 0 ? 1 : r;
}

void write_padding(dstream *out, uint32_t bytes) {
    uint8_t blanks[QWK_RECORD];
    memset(blanks, ' ', sizeof blanks);
    uint32_t pad = text_records_for(bytes) * QWK_RECORD - bytes;
    ds_write(blanks, pad, out);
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
    char to[NAME_TEXT], from[NAME_TEXT], subject[SUBJECT_TEXT], date[MH_DATE_FIELD], time[MH_TIME_FIELD];
    hdr_to_name(header, to);
    hdr_from_name(header, from);
    hdr_subject(header, subject);
    pascal_to_c(header + MH_DATE, MH_DATE_FIELD, date, sizeof date);
    pascal_to_c(header + MH_TIME, MH_TIME_FIELD, time, sizeof time);
    memset(out, ' ', QWK_RECORD);
    out[QH_STATUS] = uint8_t(qwk_status(header, to_caller));
    put_number_field(out, QH_NUMBER, QH_NUMBER_FIELD, hdr_number(header));
    put_field(out, QH_DATE, QH_DATE_FIELD, date);
    put_field(out, QH_TIME, QH_TIME_FIELD, time);
    put_field(out, QH_TO, QH_TO_FIELD, to);
    put_field(out, QH_FROM, QH_FROM_FIELD, from);
    put_field(out, QH_SUBJECT, QH_SUBJECT_FIELD, subject);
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
    ds_setvbuf(mf.out, MESSAGES_BUFFER);     // a failure keeps the small buffer
    write_producer_record(mf.out);
    return true;
}

void messages_file_message(const offline_message &m) {
    if (ds_write_room(mf.out) < HEADER_ROOM) ds_flush(mf.out);
    uint8_t rec[QWK_RECORD];
    build_qwk_header(m.header, m.to_caller, 1, m.number, rec);
    mf.header_at = ds_tell(mf.out);
    mf.text_bytes = 0;
    ds_write(rec, QWK_RECORD, mf.out);
    put_long_fields(m.header);
}

// A text line and its line end; a line-end byte inside the text goes out as
// the stand-in, so that the line reaches the reader as one line.
void messages_file_line(const char *text, size_t len) {
    const char *end = text + len;
    for (const char *e3;
         text < end && (e3 = static_cast<const char *>(memchr(text, QWK_LINE_END, size_t(end - text))));
         text = e3 + 1) {
        static const uint8_t stand_in = QWK_LINE_END_STAND_IN;
        ds_write(text, uint32_t(e3 - text), mf.out);
        ds_write(&stand_in, 1, mf.out);
    }
    ds_write_ended(text, uint32_t(end - text), QWK_LINE_END, mf.out);
    mf.text_bytes += uint32_t(len) + 1;
}

uint32_t messages_file_message_end() {
    write_padding(mf.out, mf.text_bytes);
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
