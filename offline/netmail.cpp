// Netmail from a reply packet (with the Netmail setting): the FidoNet
// address a reader gives, and what the message base's netmail needs for
// the mail processor to send it on: the Hudson netmail attributes (local,
// private, netmail, unmoved outgoing) and destination fields, and the
// kludge lines ahead of the text.  INTL always (a processor routes by it
// between zones, and many want it in every netmail), TOPT for a point.
// The origin is the board's own node address (a caller is no FidoNet
// point of it), so there is never an FMPT.  The MSGID (and REPLY) line
// before them is the one echo replies get (echo_lines.cpp).
#include "offline/reply.h"
#include "offline/reply_policy.h"
#include "common/bytes.h"
#include "common/call_state.h"
#include "common/text.h"
#include "msgbase/hudson.h"
#include "msgbase/msgbase.h"
#include <cstring>

namespace {

// Decimal digits, at most 65535: *p moves past them.
bool address_number(const char **p, uint16_t *out) {
    uint32_t v = 0;
    const char *s = *p;
    for (; *s >= '0' && *s <= '9'; s++) {
        v = v * 10 + uint32_t(*s - '0');
        if (v > 0xFFFF) return false;
    }
    if (s == *p) return false;
    *p = s;
    *out = uint16_t(v);
    return true;
}

}  // namespace

bool parse_fido_address(const char *text, fido_address *out) {
    fido_address a = {get_le16(call.config_bbs + CFG_ZONE), 0, 0, 0};
    const char *p = text;
    uint16_t first;
    if (!address_number(&p, &first)) return false;
    if (*p == ':') {
        p++;
        a.zone = first;
        if (!address_number(&p, &a.net)) return false;
    } else {
        a.net = first;
    }
    if (*p++ != '/' || !address_number(&p, &a.node)) return false;
    if (*p == '.' && (++p, !address_number(&p, &a.point))) return false;
    while (*p == ' ') p++;
    if (*p || a.zone < 1 || a.zone > 255) return false;
    *out = a;
    return true;
}

uint32_t netmail_kludges(const reply_record &r, uint8_t *out, uint32_t room) {
    char lines[NETMAIL_KLUDGES_MAX], origin[BOARD_ADDRESS_MAX + 1];
    board_address(origin, sizeof origin);
    int n = str_format(lines, sizeof lines, "\x01INTL %u:%u/%u %s\r", r.dest_zone, r.dest_net, r.dest_node, origin);
    if (r.dest_point)
        n += str_format(lines + n, sizeof lines - size_t(n), "\x01TOPT %u\r", r.dest_point);
    uint32_t len = uint32_t(n) < room ? uint32_t(n) : room;
    memcpy(out, lines, len);
    return len;
}

void netmail_header(const reply_record &r, new_message *m) {
    m->attr = uint8_t(MA_LOCAL | MA_PRIVATE | MA_NETMAIL | MA_NETMAIL_OUT);
    m->dest_zone = uint8_t(r.dest_zone);
    m->dest_net = r.dest_net;
    m->dest_node = r.dest_node;
}
