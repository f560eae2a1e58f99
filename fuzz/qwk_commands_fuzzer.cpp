// Offline commands and the fields beyond a QWK reply's header, as a caller
// uploads them: TODOOR.EXT lines, a CONFIG reply's command lines, a command
// subject, the QWKE lines at the top of a reply's text, a netmail's
// address.  Input: any text.
#include "qwk/reply.h"
#include "common/call_state.h"
#include <cstring>

static void check(const group_command &c) {
    if (c.op > GROUP_BAD || c.pointer > POINTER_FROM_END) __builtin_trap();
}

static void walk(const uint8_t *data, size_t size, qwk_command_syntax syntax) {
    qwk_commands c;
    qwk_commands_begin(&c, data, size, syntax);
    group_command g;
    // Each line gives one command, a range at most 200: the walk ends.
    size_t limit = 200 * (size + 1), n = 0;
    while (qwk_commands_next(&c, &g)) {
        check(g);
        if (++n > limit || c.at > c.end) __builtin_trap();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    walk(data, size, QC_TODOOR);
    walk(data, size, QC_CONFIG);
    char text[128];
    size_t n = size < sizeof text - 1 ? size : sizeof text - 1;
    memcpy(text, data, n);
    text[n] = 0;
    check(qwk_subject_command(text, 1));
    qwk_is_command(text);
    qwk_is_config(text);
    fido_address a;
    if (parse_fido_address(text, &a) && (a.zone < 1 || a.zone > 255)) __builtin_trap();

    qwk_reply h = {};
    memcpy(h.to, text, n < 25 ? n : 25);
    reply_record r = {};
    r.text = data;
    r.text_len = uint32_t(size);
    char to[QWKE_FIELD_MAX];
    strcpy(to, h.to);
    qwke_long_fields(h, to, sizeof to, &r);
    qwk_netmail_destination(to, &r);
    if (r.text < data || r.text + r.text_len != data + size) __builtin_trap();
    if (strlen(to) >= sizeof to || strlen(r.to) > 35 || strlen(r.subject) > 72) __builtin_trap();
    return 0;
}
