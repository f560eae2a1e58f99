// The QWK reader of the reply import: a file of the upload is a QWK reply
// packet of this board when UNPACK finds ID.MSG (the QWK id with .MSG) in
// it and its first record names this board; it is then walked whole before
// any reply is handed over, so a damaged packet is refused before anything
// of it is posted.  A QWKE reader's TODOOR.EXT, taken from the same archive
// the same way, and the replies addressed to the door hand over commands.
// A file that is a QWK reply packet but not one to post (another board's,
// ID.MSG not packed, a .REP without ID.MSG) is refused with the reason;
// anything else is left to the other formats.
#include "qwk/reply.h"
#include "qwk/qwk_layout.h"
#include "offline/reply.h"
#include "common/call_state.h"
#include "common/text.h"
#include "msgbase/msgbase.h"
#include <cstdlib>
#include <cstring>

namespace {

struct open_packet {
    uint8_t *data;              // ID.MSG, whole
    uint32_t size;
    size_t pos;                 // the next reply's header record
    uint8_t *todoor;            // TODOOR.EXT, whole; nullptr when the packet has none
    uint32_t todoor_size;
    qwk_commands commands;      // the command lines being handed out
    bool in_commands;           // of a CONFIG reply or TODOOR.EXT
    bool todoor_begun;
} packet;

void close() {
    free(packet.data);
    free(packet.todoor);
    packet = open_packet{};
}

// The replies that are messages (the others are commands to the door).
int count_messages() {
    size_t pos = QWK_RECORD;
    int count = 0;
    qwk_reply r;
    const char *why;
    qwk_read got;
    while ((got = qwk_next_reply(packet.data, packet.size, &pos, &r, &why)) != QR_END && got != QR_DAMAGED)
        count += got == QR_REPLY && !qwk_is_command(r.to);
    return count;
}

// The id that record 1 of a packet's bytes names: true when it is `id`.
bool names_board(const uint8_t *data, uint32_t size, const char *id) {
    char got[16];
    return data && size % QWK_RECORD == 0 && qwk_packet_id(data, size, got, sizeof got) && strcmp(got, id) == 0;
}

// A file without this board's ID.MSG that is a QWK reply packet all the
// same, told rather than left in silence: ID.MSG itself, not packed;
// BOARD.REP holding BOARD.MSG of another board; any other .REP.  False:
// none of these (no reply packet of QWK), left as it came.
bool refused_anyway(const char *name, const char *member, const char **why) {
    uint32_t size = 0;
    uint8_t *raw = read_upload(name, &size);
    bool bare = names_board(raw, size, call.qwk_id);
    free(raw);
    if (bare) {
        *why = refused_not_packed(member);
        return true;
    }
    const char *dot = strchr(name, '.');
    if (!dot || strlen(dot) != 4 || char_upper(dot[1]) != 'R' || char_upper(dot[2]) != 'E' || char_upper(dot[3]) != 'P')
        return false;
    char board[9], other[16];
    str_copy(board, size_t(dot - name) + 1 < sizeof board ? size_t(dot - name) + 1 : sizeof board, name);
    str_upper(board);
    if (strcmp(board, call.qwk_id) != 0 && plausible_board_id(board)) {
        str_format(other, sizeof other, "%s.MSG", board);
        uint8_t *data = unpack_member(name, other, &size, why);
        bool theirs = names_board(data, size, board);
        free(data);
        if (*why) return true;
        if (theirs) {
            *why = refused_other_board(board);
            return true;
        }
    }
    *why = refused_without(member);
    return true;
}

reply_open open(const char *name, int *count, const char **why) {
    char member[16];
    str_format(member, sizeof member, "%s.MSG", call.qwk_id);
    close();
    packet.data = unpack_member(name, member, &packet.size, why);
    if (!packet.data) return *why || refused_anyway(name, member, why) ? REPLY_REFUSED : REPLY_NOT_OURS;
    char id[16];
    if (!qwk_packet_id(packet.data, packet.size, id, sizeof id) || strcmp(id, call.qwk_id) != 0) {
        close();
        *why = plausible_board_id(id) ? refused_other_board(id) : REFUSED_DAMAGED;
        return REPLY_REFUSED;
    }
    const char *damage;
    if (qwk_count_replies(packet.data, packet.size, &damage) < 0) {
        close();
        *why = REFUSED_DAMAGED;
        return REPLY_REFUSED;
    }
    packet.todoor = unpack_member(name, QWK_TODOOR_FILE, &packet.todoor_size, why);
    if (!packet.todoor && *why) {
        close();
        return REPLY_REFUSED;
    }
    *count = count_messages();
    packet.pos = QWK_RECORD;
    return REPLY_OPENED;
}

void command_record(const group_command &c, reply_record *out) {
    *out = reply_record{};
    out->is_command = true;
    out->command = c;
}

// A reply that is a message: its fields, the long ones from its QWKE
// lines, a netmail's destination.
void message_record(const qwk_reply &r, reply_record *out) {
    *out = reply_record{};
    out->area = r.conference;
    out->is_private = r.is_private;
    str_copy(out->subject, sizeof out->subject, r.subject);
    out->reference = r.reference;
    out->text = r.text;
    out->text_len = r.text_len;
    out->to_hudson = qwk_text_to_hudson;
    out->damaged = r.damaged;
    char to[QWKE_FIELD_MAX];
    str_copy(to, sizeof to, r.to);
    qwke_long_fields(r, to, sizeof to, out);
    if (out->area == netmail_area()) qwk_netmail_destination(to, out);
    else str_copy(out->to, sizeof out->to, to);
}

// The next command of the lines being handed out; at the end of ID.MSG,
// TODOOR.EXT's.
bool next_command(reply_record *out) {
    group_command c;
    if (packet.in_commands && qwk_commands_next(&packet.commands, &c)) {
        command_record(c, out);
        return true;
    }
    packet.in_commands = false;
    return false;
}

bool next(reply_record *out) {
    for (;;) {
        if (next_command(out)) return true;
        qwk_reply r;
        const char *why;
        qwk_read got = qwk_next_reply(packet.data, packet.size, &packet.pos, &r, &why);
        if (got == QR_SKIP) continue;
        if (got != QR_REPLY) break;
        if (!qwk_is_command(r.to)) {
            message_record(r, out);
            return true;
        }
        if (!qwk_is_config(r.subject)) {
            command_record(qwk_subject_command(r.subject, r.conference), out);
            return true;
        }
        qwk_commands_begin(&packet.commands, r.text, r.text_len, QC_CONFIG);
        packet.in_commands = true;
    }
    if (!packet.todoor || packet.todoor_begun) return false;
    packet.todoor_begun = true;
    qwk_commands_begin(&packet.commands, packet.todoor, packet.todoor_size, QC_TODOOR);
    packet.in_commands = true;
    return next_command(out);
}

}  // namespace

const reply_reader qwk_reply_reader = {open, next, close};
