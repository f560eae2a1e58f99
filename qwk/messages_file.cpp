// MESSAGES.DAT: record 1 names the door, then per exported message its
// header record and its text records.  The text is the bundle's own: the
// lines the export wrote into BATnMAIL.VLT (netmail address line, text lines
// after the line breaking and the control-line rule), each CR LF turned into
// the QWK line end.  Nothing is read from the message base again.
#include "qwk/qwk.h"
#include "qwk/qwk_layout.h"
#include "common/call_state.h"
#include "common/stream.h"
#include "common/text.h"
#include "comm/product.h"
#include "common/node_names.h"
#include "msgbase/hudson.h"
#include "platform/dos.h"
#include <cstring>

enum : uint32_t { COPY_CHUNK = 4096, PACKET_BUFFER = 16384 };

// A header text field: blank-padded, cut to its width.
static void put_field(uint8_t *rec, int at, int width, const char *text) {
    size_t n = strnlen(text, size_t(width));
    memset(rec + at, ' ', size_t(width));
    memcpy(rec + at, text, n);
}

static void put_number_field(uint8_t *rec, int at, int width, uint32_t value) {
    char text[16];
    str_format(text, sizeof text, "%u", unsigned(value));
    put_field(rec, at, width, text);
}

// Private or public from the private bit; a message to the caller that he
// has received already counts as read, everything else comes to him unread.
char qwk_status(const uint8_t *header) {
    char to[NAME_TEXT];
    hdr_to_name(header, to);
    bool read = (header[MH_ATTR] & MA_RECEIVED) && name_equal(to, call.caller_name);
    if (header[MH_ATTR] & MA_PRIVATE) return read ? QS_PRIVATE_READ : QS_PRIVATE_UNREAD;
    return read ? QS_PUBLIC_READ : QS_PUBLIC_UNREAD;
}

void build_qwk_header(const uint8_t *header, uint32_t text_records, uint16_t logical, uint8_t *out) {
    char to[NAME_TEXT], from[NAME_TEXT], subject[SUBJECT_TEXT], date[MH_DATE_FIELD], time[MH_TIME_FIELD];
    hdr_to_name(header, to);
    hdr_from_name(header, from);
    hdr_subject(header, subject);
    pascal_to_c(header + MH_DATE, MH_DATE_FIELD, date, sizeof date);
    pascal_to_c(header + MH_TIME, MH_TIME_FIELD, time, sizeof time);
    memset(out, ' ', QWK_RECORD);
    out[QH_STATUS] = uint8_t(qwk_status(header));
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

struct text_copy {
    dstream *bat;               // BATnMAIL.VLT, read
    dstream *out;               // MESSAGES.DAT
    uint32_t written;           // text bytes of the current message
};

// The message's text range, CR as the QWK line end, LF dropped.  With out
// null it only counts.  False when the bundle cannot be read back.
static bool copy_text(text_copy *c, const exported_message &e, dstream *out) {
    if (ds_seek(c->bat, e.text_start, DOS_SEEK_SET) != 0) return false;
    c->written = 0;
    uint8_t in[COPY_CHUNK], conv[COPY_CHUNK];
    for (int32_t left = e.text_end - e.text_start; left > 0;) {
        uint32_t want = uint32_t(left) < COPY_CHUNK ? uint32_t(left) : COPY_CHUNK;
        uint32_t got = ds_read(in, want, c->bat);
        if (got != want) return false;
        left -= int32_t(got);
        uint32_t n = 0;
        for (uint32_t i = 0; i < got; i++) {
            if (in[i] == '\n') continue;
            conv[n++] = in[i] == '\r' ? uint8_t(QWK_LINE_END) : in[i];
        }
        if (out && ds_write(conv, n, out) != n) return false;
        c->written += n;
    }
    return true;
}

// At least one text record, so that every message has a body to show.
static uint32_t text_records_for(uint32_t bytes) {
    uint32_t r = (bytes + QWK_RECORD - 1) / QWK_RECORD;
    return r == 0 ? 1 : r;
}

static bool write_padding(dstream *out, uint32_t bytes) {
    uint8_t blanks[QWK_RECORD];
    memset(blanks, ' ', sizeof blanks);
    uint32_t pad = text_records_for(bytes) * QWK_RECORD - bytes;
    return ds_write(blanks, pad, out) == pad;
}

static bool write_message(text_copy *c, const exported_message &e, uint16_t logical) {
    if (!copy_text(c, e, nullptr)) return false;
    uint32_t bytes = c->written;
    uint8_t rec[QWK_RECORD];
    build_qwk_header(e.header, text_records_for(bytes), logical, rec);
    if (ds_write(rec, QWK_RECORD, c->out) != QWK_RECORD) return false;
    if (!copy_text(c, e, c->out) || c->written != bytes) return false;
    return write_padding(c->out, bytes);
}

static bool write_producer_record(dstream *out) {
    char text[QWK_RECORD + 1];
    str_format(text, sizeof text, QWK_PRODUCER_TEXT, product_name(), door_version);
    uint8_t rec[QWK_RECORD];
    memset(rec, ' ', sizeof rec);
    memcpy(rec, text, strlen(text));
    return ds_write(rec, QWK_RECORD, out) == QWK_RECORD;
}

void write_messages_file(uint32_t *header_records) {
    char bat_name[sizeof call.SysOpOut + 16];
    per_node_name(bat_name, sizeof bat_name, call.SysOpOut, "BAT1MAIL.VLT");
    text_copy c{ds_open(bat_name, "rb"), qwk_create(QWK_MESSAGES_FILE), 0};
    // Every text is read twice (counted, then copied) and written once:
    // large buffers keep that to a few calls per message.
    if (c.bat) ds_setvbuf(c.bat, PACKET_BUFFER);
    if (c.out) ds_setvbuf(c.out, PACKET_BUFFER);
    bool ok = c.bat && c.out && write_producer_record(c.out);
    uint32_t record = 2;
    for (uint16_t i = 0; ok && i < call.exported_count; i++) {
        header_records[i] = record;
        ok = write_message(&c, call.exported[i], uint16_t(i + 1));
        record += 1 + text_records_for(c.written);
    }
    if (!ok) call.bundle_write_failed = 1;
    if (c.bat) ds_close(c.bat);
    qwk_close(c.out);
}
