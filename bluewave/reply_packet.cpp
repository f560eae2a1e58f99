// Reading a Blue Wave reply packet's lists of replies: ID.UPL (a header
// giving its own length and each record's, then the records) and, from
// readers before it, ID.UPI (a 55-byte header, then 184-byte records) and
// ID.NET (232-byte netmail records).  Everything in them comes from the
// caller's computer: every length is checked against the bytes there are
// before a field is taken, and the texts are converted here.
#include "bluewave/bluewave.h"
#include "bluewave/bluewave_layout.h"
#include "offline/reply.h"
#include "common/bytes.h"
#include "common/text.h"
#include <cstring>

namespace {

const char damaged[] = "damaged";

// A NUL-terminated field as C text: up to its NUL or its width, control
// bytes (ESC and the like) blanked, for a name or subject the BBS shows
// other callers must not carry a terminal sequence; trailing blanks go.
void field_text(const uint8_t *rec, int at, int width, char *out, size_t size) {
    size_t n = 0;
    for (; n < size_t(width) && n + 1 < size && rec[at + n]; n++) {
        uint8_t c = rec[at + n];
        out[n] = char(c < ' ' || c == 0x7F ? ' ' : c);
    }
    while (n > 0 && out[n - 1] == ' ') n--;
    out[n] = 0;
}

// "REPLY: <msgid>" names the MSGID of the message answered.
void reply_msgid(const uint8_t *rec, int at, char *out, size_t size) {
    char dest[UR_NET_DEST_FIELD + 1];
    field_text(rec, at, UR_NET_DEST_FIELD, dest, sizeof dest);
    const char *id = strncmp(dest, "REPLY:", 6) == 0 ? dest + 6 : "";
    while (*id == ' ') id++;
    str_copy(out, size, id);
}

bool fixed_list(size_t size, uint32_t first, uint32_t record_len, int form, bw_reply_list *list, const char **why) {
    if (size < first || (size - first) % record_len != 0) {
        *why = damaged;
        return false;
    }
    *list = bw_reply_list{first, record_len, uint32_t((size - first) / record_len), form};
    return true;
}

void read_upl(const uint8_t *p, bw_reply *r) {
    field_text(p, UR_TO, UR_TO_FIELD, r->to, sizeof r->to);
    field_text(p, UR_SUBJECT, UR_SUBJECT_FIELD, r->subject, sizeof r->subject);
    r->dest_zone = get_le16(p + UR_DEST_ZONE);
    r->dest_net = get_le16(p + UR_DEST_NET);
    r->dest_node = get_le16(p + UR_DEST_NODE);
    r->dest_point = get_le16(p + UR_DEST_POINT);
    uint16_t attr = get_le16(p + UR_MSG_ATTR);
    r->inactive = attr & UPL_INACTIVE;
    r->is_private = attr & UPL_PRIVATE;
    r->netmail = attr & UPL_NETMAIL;
    r->reply_to = get_le32(p + UR_REPLYTO);
    field_text(p, UR_FILENAME, UR_FILENAME_FIELD, r->filename, sizeof r->filename);
    field_text(p, UR_ECHOTAG, UR_ECHOTAG_FIELD, r->echotag, sizeof r->echotag);
    reply_msgid(p, UR_NET_DEST, r->reply_msgid, sizeof r->reply_msgid);
}

void read_upi(const uint8_t *p, bw_reply *r) {
    field_text(p, UI_TO, UR_TO_FIELD, r->to, sizeof r->to);
    field_text(p, UI_SUBJECT, UR_SUBJECT_FIELD, r->subject, sizeof r->subject);
    r->is_private = p[UI_FLAGS] & UPI_PRIVATE;
    field_text(p, UI_FILENAME, UR_FILENAME_FIELD, r->filename, sizeof r->filename);
    field_text(p, UI_ECHOTAG, UR_ECHOTAG_FIELD, r->echotag, sizeof r->echotag);
}

void read_net(const uint8_t *p, bw_reply *r) {
    field_text(p, UN_TO, UR_TO_FIELD, r->to, sizeof r->to);
    field_text(p, UN_SUBJECT, UR_SUBJECT_FIELD, r->subject, sizeof r->subject);
    r->dest_zone = get_le16(p + UN_DEST_ZONE);
    r->dest_net = get_le16(p + UN_DEST_NET);
    r->dest_node = get_le16(p + UN_DEST_NODE);
    r->dest_point = get_le16(p + UN_DEST_POINT);
    r->is_private = get_le16(p + UN_ATTR) & NET_PRIVATE;
    r->netmail = true;
    field_text(p, UN_FILENAME, UR_FILENAME_FIELD, r->filename, sizeof r->filename);
    field_text(p, UN_ECHOTAG, UR_ECHOTAG_FIELD, r->echotag, sizeof r->echotag);
}

bool name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

bool bw_upl_list(const uint8_t *data, size_t size, bw_reply_list *list, char login[45], const char **why) {
    if (size < size_t(UPL_HEADER_SIZE)) {
        *why = damaged;
        return false;
    }
    uint32_t header_len = get_le16(data + UH_HEADER_LEN), record_len = get_le16(data + UH_REC_LEN);
    if (header_len == 0) header_len = UPL_HEADER_SIZE;
    if (record_len == 0) record_len = UPL_RECORD_SIZE;
    if (header_len < uint32_t(UPL_HEADER_SIZE) || record_len < uint32_t(UPL_RECORD_SIZE)) {
        *why = damaged;
        return false;
    }
    field_text(data, UH_LOGIN_NAME, UH_LOGIN_NAME_FIELD, login, 45);
    return fixed_list(size, header_len, record_len, BW_FORM_UPL, list, why);
}

bool bw_upi_list(const uint8_t *data, size_t size, bw_reply_list *list, const char **why) {
    (void)data;
    return fixed_list(size, UPI_HEADER_SIZE, UPI_RECORD_SIZE, BW_FORM_UPI, list, why);
}

bool bw_net_list(const uint8_t *data, size_t size, bw_reply_list *list, const char **why) {
    (void)data;
    return fixed_list(size, 0, NET_RECORD_SIZE, BW_FORM_NET, list, why);
}

void bw_read_reply(const uint8_t *data, const bw_reply_list &list, uint32_t i, bw_reply *r) {
    *r = bw_reply{};
    const uint8_t *p = data + list.first + size_t(i) * list.record_len;
    if (list.form == BW_FORM_UPL) read_upl(p, r);
    else if (list.form == BW_FORM_UPI) read_upi(p, r);
    else read_net(p, r);
}

bool bw_member_name(const char *name) {
    size_t base = 0, ext = 0;
    const char *c = name;
    for (; name_char(*c); c++) base++;
    if (*c == '.')
        for (c++; name_char(*c); c++) ext++;
    return *c == 0 && base >= 1 && base <= 8 && ext <= 3 && (ext > 0 || name[base] == 0);
}

int32_t bw_text_to_hudson(const uint8_t *in, uint32_t n, uint8_t *out, uint32_t cap) {
    while (n > 0 && (in[n - 1] == ' ' || in[n - 1] == '\r' || in[n - 1] == '\n' || in[n - 1] == 0)) n--;
    uint32_t len = 0;
    bool line_start = true, hidden = false, after_cr = false;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t c = in[i];
        // NUL and soft returns are nothing, wherever they stand: dropped
        // first, so that none can hide a line's 01h from the rule below.
        if (c == 0 || c == 0x8D) continue;
        bool lf_of_cr = c == '\n' && after_cr;                     // CR LF is one line end
        after_cr = c == '\r';
        if (lf_of_cr) continue;
        if (c == '\n') c = '\r';
        if (line_start && c == DAT_HIDDEN) hidden = true;
        line_start = c == '\r';
        if (hidden) {
            hidden = c != '\r';
            continue;
        }
        if (len >= cap) return -1;
        out[len++] = c;
    }
    return hudson_text_end(out, len, cap);
}
