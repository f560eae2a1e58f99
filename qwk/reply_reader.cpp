// The QWK reader of the reply import: a file of the upload is a QWK reply
// packet of this board when UNPACK finds ID.MSG (the QWK id with .MSG) in
// it and its first record names this board; it is then walked whole before
// any reply is handed over, so a damaged packet is refused before anything
// of it is posted.
#include "qwk/reply.h"
#include "qwk/qwk_layout.h"
#include "offline/reply.h"
#include "common/call_state.h"
#include "common/text.h"
#include <cstdlib>
#include <cstring>

namespace {

struct open_packet {
    uint8_t *data;              // ID.MSG, whole
    uint32_t size;
    size_t pos;                 // the next reply's header record
} packet;

void close() {
    free(packet.data);
    packet = open_packet{};
}

reply_open open(const char *name, int *count, const char **why) {
    char member[16];
    str_format(member, sizeof member, "%s.MSG", call.qwk_id);
    close();
    packet.data = unpack_member(name, member, &packet.size, why);
    if (!packet.data) return *why ? REPLY_REFUSED : REPLY_NOT_OURS;
    char id[16];
    if (!qwk_packet_id(packet.data, packet.size, id, sizeof id) || strcmp(id, call.qwk_id) != 0) {
        close();
        return REPLY_NOT_OURS;
    }
    const char *damage;
    *count = qwk_count_replies(packet.data, packet.size, &damage);
    if (*count < 0) {
        close();
        *why = "damaged";
        return REPLY_REFUSED;
    }
    packet.pos = QWK_RECORD;
    return REPLY_OPENED;
}

bool next(reply_record *out) {
    qwk_reply r;
    const char *why;
    qwk_read got;
    while ((got = qwk_next_reply(packet.data, packet.size, &packet.pos, &r, &why)) == QR_SKIP) {}
    if (got != QR_REPLY) return false;
    *out = reply_record{};
    out->area = r.conference;
    out->is_private = r.is_private;
    str_copy(out->to, sizeof out->to, r.to);
    str_copy(out->subject, sizeof out->subject, r.subject);
    out->reference = r.reference;
    out->text = r.text;
    out->text_len = r.text_len;
    out->to_hudson = qwk_text_to_hudson;
    return true;
}

}  // namespace

const reply_reader qwk_reply_reader = {open, next, close};
