// QWK reply packets (ID.MSG) as a caller uploads them: the board id, every
// reply's header fields, its text turned into Hudson lines, its QWKE lines
// and netmail address, and the commands of a reply to the door.  Input:
// ID.MSG.
#include "qwk/reply.h"
#include "msgbase/msgbase.h"
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char id[16];
    qwk_packet_id(data, size, id, sizeof id);
    const char *why = nullptr;
    if (qwk_count_replies(data, size, &why) < 0) return 0;
    static uint8_t text[POST_TEXT_MAX];
    size_t pos = 128;
    qwk_reply r;
    qwk_read got;
    while ((got = qwk_next_reply(data, size, &pos, &r, &why)) != QR_END && got != QR_DAMAGED) {
        if (got != QR_REPLY) continue;
        if (strlen(r.to) > 25 || strlen(r.subject) > 25) __builtin_trap();
        qwk_text_to_hudson(r.text, r.text_len, text, sizeof text);
        // What a reply carries beyond its header, or the commands it is.
        reply_record out = {};
        out.text = r.text;
        out.text_len = r.text_len;
        char to[QWKE_FIELD_MAX];
        strcpy(to, r.to);
        qwke_long_fields(r, to, sizeof to, &out);
        qwk_netmail_destination(to, &out);
        if (out.text < r.text || out.text + out.text_len != r.text + r.text_len) __builtin_trap();
        if (!qwk_is_command(r.to)) continue;
        qwk_subject_command(r.subject, r.conference);
        qwk_commands cmds;
        qwk_commands_begin(&cmds, r.text, r.text_len, QC_CONFIG);
        group_command g;
        while (qwk_commands_next(&cmds, &g)) {}
    }
    return 0;
}
