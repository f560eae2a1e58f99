// What a QWK reply carries beyond its header's 25-character fields: the
// QWKE lines at the top of its text (the long To and Subject a reader
// writes there; a From line is dropped unread, the poster being the
// caller) and, in the netmail area, the address of a netmail.
#include "qwk/reply.h"
#include "qwk/qwk_layout.h"
#include "common/text.h"
#include <cstring>

namespace {

enum : size_t { FIELD_LINE_MAX = 128 };

// The text's first line (up to the QWK line end; control bytes as blanks,
// trailing blanks gone) and where the next begins; false when there is no
// whole line.
bool first_line(const uint8_t *text, uint32_t len, char *line, uint32_t *next) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < len; i++) {
        if (text[i] == QWK_LINE_END) {
            while (n > 0 && line[n - 1] == ' ') n--;
            line[n] = 0;
            *next = i + 1;
            return true;
        }
        if (n < FIELD_LINE_MAX - 1) line[n++] = text[i] < ' ' || text[i] == 0x7F ? ' ' : char(text[i]);
    }
    return false;
}

bool starts_with_blind(const char *text, const char *head) {
    for (; *head; head++, text++)
        if (char_upper(*text) != char_upper(*head)) return false;
    return true;
}

// A QWKE line for a field whose header holds `cut`: the header's width of
// its value, trailing blanks gone, must be what the header holds (the
// reader cut the long form into it), or it is text: "To: Bob and all of
// you" above a letter to Bob is the caller's own line.
bool long_value(const char *line, const char *key, const char *cut, size_t width, const char **value) {
    if (!starts_with_blind(line, key)) return false;
    *value = line + strlen(key);
    size_t n = strnlen(*value, width);
    while (n > 0 && (*value)[n - 1] == ' ') n--;
    return n == strlen(cut) && starts_with_blind(*value, cut);
}

void drop_first_bytes(reply_record *r, uint32_t n) {
    r->text += n;
    r->text_len -= n;
}

// "Name@zone:net/node[.point]": the name and the address parsed; false
// when the text holds no "@".
bool split_address(const char *text, char *name, size_t name_size, reply_record *r) {
    const char *at = strrchr(text, '@');
    if (!at) return false;
    size_t n = size_t(at - text);
    while (n > 0 && text[n - 1] == ' ') n--;
    str_copy(name, n + 1 < name_size ? n + 1 : name_size, text);
    fido_address a;
    const char *address = at + 1;
    while (*address == ' ') address++;
    r->destination = name[0] && parse_fido_address(address, &a) ? DEST_GIVEN : DEST_BAD;
    if (r->destination == DEST_GIVEN) {
        r->dest_zone = a.zone;
        r->dest_net = a.net;
        r->dest_node = a.node;
        r->dest_point = a.point;
    }
    return true;
}

}  // namespace

void qwke_long_fields(const qwk_reply &h, char *to, size_t to_size, reply_record *r) {
    char line[FIELD_LINE_MAX];
    uint32_t next;
    bool any = false;
    while (first_line(r->text, r->text_len, line, &next)) {
        const char *value;
        if (long_value(line, QWKE_TO, h.to, QH_TO_FIELD, &value))
            str_copy(to, to_size, value);
        else if (long_value(line, QWKE_SUBJECT, h.subject, QH_SUBJECT_FIELD, &value))
            str_copy(r->subject, sizeof r->subject, value);
        else if (!starts_with_blind(line, QWKE_FROM))
            break;
        drop_first_bytes(r, next);
        any = true;
    }
    if (any && first_line(r->text, r->text_len, line, &next) && line[0] == 0) drop_first_bytes(r, next);
}

void qwk_netmail_destination(const char *to, reply_record *r) {
    char name[sizeof r->to], line[FIELD_LINE_MAX];
    uint32_t next;
    r->destination = DEST_NONE;
    str_copy(r->to, sizeof r->to, to);
    if (split_address(to, name, sizeof name, r)) {
        str_copy(r->to, sizeof r->to, name);
    } else if (first_line(r->text, r->text_len, line, &next) && split_address(line, name, sizeof name, r)) {
        str_copy(r->to, sizeof r->to, name);
        drop_first_bytes(r, next);
    }
}
