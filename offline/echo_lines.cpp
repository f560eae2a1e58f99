// The lines an echo-area reply is posted with, so that the mail processor
// sends it on and other systems link it: a MSGID control line before the
// text (a REPLY line too when it answers a message that has a MSGID), one
// tear line and the origin line after it.
#include "offline/offline.h"
#include "offline/reply_policy.h"
#include "comm/product.h"
#include "common/bytes.h"
#include "common/call_state.h"
#include "common/text.h"
#include "msgbase/hudson.h"
#include <cstring>

namespace {

// A tear line: "---" alone or followed by a blank.
bool is_tear_line(const uint8_t *line, uint32_t n) {
    return n >= 3 && memcmp(line, "---", 3) == 0 && (n == 3 || line[3] == ' ');
}

}  // namespace

void board_address(char *out, size_t size) {
    const uint8_t *c = call.config_bbs;
    str_format(out, size, "%u:%u/%u", get_le16(c + CFG_ZONE), get_le16(c + CFG_NET), get_le16(c + CFG_NODE));
}

void origin_text(char *out, size_t size) {
    char line[XORIGIN_LINE_MAX + 1];
    if (read_origin_file(line, sizeof line)) str_plain_line(out, size, line);
    else out[0] = 0;
    if (!out[0]) str_plain_line(out, size, call.bbs_name[0] ? call.bbs_name : product_name());
}

void origin_line(char *out, size_t size) {
    char address[BOARD_ADDRESS_MAX + 1], origin[ORIGIN_COLUMNS + 1];
    board_address(address, sizeof address);
    origin_text(origin, sizeof origin);
    // " * Origin: " TEXT " (" ADDRESS ")": the text cut so the line fits.
    size_t room = ORIGIN_COLUMNS - (sizeof " * Origin:  ()" - 1) - strlen(address);
    size_t cut = strnlen(origin, room);
    while (cut > 0 && origin[cut - 1] == ' ') cut--;
    str_format(out, size, " * Origin: %.*s (%s)\r", int(cut), origin, address);
}

uint32_t echo_head(char *head, uint32_t serial, const char *reply_msgid) {
    char address[BOARD_ADDRESS_MAX + 1];
    board_address(address, sizeof address);
    int n = str_format(head, ECHO_HEAD_ROOM, KLUDGE_MSGID "%s %08lx\r", address, (unsigned long)serial);
    if (reply_msgid && reply_msgid[0])
        n += str_format(head + n, ECHO_HEAD_ROOM - size_t(n), KLUDGE_REPLY "%.72s\r", reply_msgid);
    return uint32_t(n);
}

uint32_t echo_tail(uint8_t *text, uint32_t len, const char *origin) {
    if (len > 0 && text[len - 1] != '\r') text[len++] = '\r';
    // The last line that is not empty: the reader's tear line, when it is
    // one, stays the only one (the empty lines after it go).
    uint32_t end = len;
    while (end > 0 && text[end - 1] == '\r') end--;
    uint32_t start = end;
    while (start > 0 && text[start - 1] != '\r') start--;
    char lines[ECHO_TAIL_ROOM];
    int n = 0;
    if (end > 0 && is_tear_line(text + start, end - start)) len = end + 1;
    else n = str_format(lines, sizeof lines, "--- %s %s\r", product_name(), door_version);
    n += str_format(lines + n, sizeof lines - size_t(n), "%s", origin);
    memcpy(text + len, lines, size_t(n));
    return len + uint32_t(n);
}
