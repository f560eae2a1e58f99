// Reading a QWK reply packet's ID.MSG: record 1 names the board, then each
// reply is a header record and its text records.  Everything in it comes
// from the caller's computer, so every count is checked against the bytes
// there are before anything is taken from them.
#include "qwk/reply.h"
#include "qwk/qwk_layout.h"
#include "offline/reply.h"
#include "common/bytes.h"
#include "common/text.h"
#include <cstring>

namespace {

// A blank-padded text field as C text, the padding removed.  Control
// bytes (NUL, ESC and the like) become blanks: a name or subject that the
// BBS shows other callers must not carry a terminal sequence.
void field_text(const uint8_t *rec, int at, int width, char *out, size_t size) {
    size_t n = size_t(width) < size - 1 ? size_t(width) : size - 1;
    memcpy(out, rec + at, n);
    out[n] = 0;
    for (size_t i = 0; i < n; i++)
        if (uint8_t(out[i]) < ' ' || out[i] == 0x7F) out[i] = ' ';
    while (n > 0 && out[n - 1] == ' ') out[--n] = 0;
}

// An ASCII number field, left-justified, blank-padded: false when it holds
// anything but digits and blanks after them (all blanks reads as 0).
bool field_number(const uint8_t *rec, int at, int width, uint32_t *value) {
    uint32_t v = 0;
    int i = 0;
    while (i < width && rec[at + i] == ' ') i++;
    for (; i < width && rec[at + i] >= '0' && rec[at + i] <= '9'; i++) {
        v = v * 10 + uint32_t(rec[at + i] - '0');
        if (v > 0xFFFFFFu / 10) return false;
    }
    for (; i < width; i++)
        if (rec[at + i] != ' ' && rec[at + i] != 0) return false;
    *value = v;
    return true;
}

bool is_private_status(uint8_t s) { return s == QS_PRIVATE_UNREAD || s == QS_PRIVATE_READ; }

bool blank_field(const uint8_t *rec, int at, int width) {
    for (int i = 0; i < width; i++)
        if (rec[at + i] != ' ' && rec[at + i] != 0) return false;
    return true;
}

// A reply's conference: the text field (readers write it left-justified,
// after a blank, or right-justified) when it holds a number, the binary
// field when that is set (readers that leave it alone write 0 or two
// blanks); neither: 0, no conference.  False when both are there and
// disagree: which one the reader meant cannot be told (conference 0).
bool reply_conference(const uint8_t *h, uint32_t *conference) {
    uint32_t text = 0;
    bool has_text = !blank_field(h, QH_NUMBER, QH_NUMBER_FIELD) && field_number(h, QH_NUMBER, QH_NUMBER_FIELD, &text);
    uint16_t binary = get_le16(h + QH_CONFERENCE);
    bool has_binary = binary != 0 && binary != 0x2020;
    *conference = 0;
    if (has_text && has_binary && text != binary) return false;
    *conference = has_text ? text : has_binary ? binary : 0;
    return true;
}

}  // namespace

bool qwk_packet_id(const uint8_t *data, size_t size, char *id, size_t id_size) {
    if (size < size_t(QWK_RECORD) || id_size == 0) return false;
    size_t i = 0, n = 0;
    while (i < size_t(QWK_RECORD) && data[i] == ' ') i++;
    for (; i < size_t(QWK_RECORD) && data[i] > ' ' && n + 1 < id_size; i++) id[n++] = char(data[i]);
    id[n] = 0;
    str_upper(id);
    return true;
}

qwk_read qwk_next_reply(const uint8_t *data, size_t size, size_t *pos, qwk_reply *r, const char **why) {
    if (size % QWK_RECORD) {
        *why = "short record";
        return QR_DAMAGED;
    }
    if (*pos >= size) return QR_END;
    const uint8_t *h = data + *pos;
    uint32_t blocks = 0, conference = 0, reference = 0;
    if (!field_number(h, QH_BLOCKS, QH_BLOCKS_FIELD, &blocks) || blocks < 1) {
        *why = "bad block count";
        return QR_DAMAGED;
    }
    if (blocks > (size - *pos) / QWK_RECORD) {
        *why = "block count past the end";
        return QR_DAMAGED;
    }
    *pos += size_t(blocks) * QWK_RECORD;
    if (h[QH_ACTIVE] == QA_KILLED) return QR_SKIP;
    r->damaged = reply_conference(h, &conference) ? nullptr : "its two conference fields disagree";
    if (!field_number(h, QH_REFERENCE, QH_REFERENCE_FIELD, &reference)) reference = 0;
    r->conference = conference > 0xFFFF ? 0xFFFF : uint16_t(conference);
    r->is_private = is_private_status(h[QH_STATUS]);
    field_text(h, QH_TO, QH_TO_FIELD, r->to, sizeof r->to);
    field_text(h, QH_FROM, QH_FROM_FIELD, r->from, sizeof r->from);
    field_text(h, QH_SUBJECT, QH_SUBJECT_FIELD, r->subject, sizeof r->subject);
    r->reference = reference;
    r->text = h + QWK_RECORD;
    r->text_len = (blocks - 1) * uint32_t(QWK_RECORD);
    return QR_REPLY;
}

int qwk_count_replies(const uint8_t *data, size_t size, const char **why) {
    if (size < size_t(QWK_RECORD) || size % QWK_RECORD) {
        *why = "short record";
        return -1;
    }
    size_t pos = QWK_RECORD;
    int count = 0;
    for (;;) {
        qwk_reply r;
        switch (qwk_next_reply(data, size, &pos, &r, why)) {
        case QR_REPLY: count++; break;
        case QR_SKIP: break;
        case QR_END: return count;
        case QR_DAMAGED: return -1;
        }
    }
}

int32_t qwk_text_to_hudson(const uint8_t *in, uint32_t n, uint8_t *out, uint32_t cap) {
    while (n > 0 && (in[n - 1] == ' ' || in[n - 1] == 0)) n--;
    uint32_t len = 0;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t c = in[i];
        if (c == 0 || c == '\n' || c == '\r' || c == 0x8D || c == 0x01) continue;
        if (c == QWK_LINE_END) c = '\r';
        if (len >= cap) return -1;
        out[len++] = c;
    }
    return hudson_text_end(out, len, cap);
}
