// Netmail from a reply packet: the FidoNet address a reader gives.
#include "offline/reply.h"
#include "common/bytes.h"
#include "common/call_state.h"
#include "msgbase/hudson.h"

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
