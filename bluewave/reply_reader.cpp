// The Blue Wave reader of the reply import: a file of the upload is a Blue
// Wave reply packet of this board when UNPACK finds ID.UPL (the QWK id with
// .UPL) in it, or, from an older reader, ID.UPI or ID.NET.  The .UPL is
// read whenever it is there (a reader that wrote both would otherwise be
// imported twice).  Its login name must be the caller's, or the packet is
// refused whole; every reply still to be imported must name a text file
// the archive holds, taken out by that name alone, all of them before
// anything is posted, so that a damaged packet is refused before any of it
// is.  The area is the one whose echo tag (in any case) the reply names,
// among those open to the caller; from is always the caller (the policy's).
// The reader's area changes, ID.OLC (ID.PDQ only without it), are taken
// from the same archive by their name and handed over after the replies as
// commands to the door: every area off, then each area the file keeps.
#include "bluewave/bluewave.h"
#include "bluewave/bluewave_layout.h"
#include "offline/offline.h"
#include "offline/reply.h"
#include "common/call_state.h"
#include "common/text.h"
#include "msgbase/hudson.h"
#include "msgbase/msgbase.h"
#include <cstdlib>
#include <cstring>

namespace {

enum : int { LISTS_MAX = 2, TEXTS_MAX = 1024 };
enum : uint32_t { TEXTS_BYTES_MAX = 1024 * 1024 };     // a packet's texts in all, as a QWK packet's ID.MSG

struct text_member {
    char name[13];
    uint8_t *data;
    uint32_t size;
};

struct open_packet {
    uint8_t *lists[LISTS_MAX];          // ID.UPL, or ID.UPI and ID.NET
    bw_reply_list list[LISTS_MAX];
    int list_count;
    int at_list;                        // the next reply: list and record
    uint32_t at_record;
    text_member *texts;                 // every text a reply names, once
    int text_count;
    uint8_t *changes;                   // ID.OLC or ID.PDQ, whole; nullptr when the packet has none
    uint32_t changes_size;
    bw_changes areas;                   // its changes being handed out
} packet;

const char refused_other[] = "another caller's packet (its login name is not yours)";
const char refused_text[] = "damaged (a reply's text file is missing)";

void close() {
    for (int i = 0; i < LISTS_MAX; i++) free(packet.lists[i]);
    for (int i = 0; i < packet.text_count; i++) free(packet.texts[i].data);
    free(packet.texts);
    free(packet.changes);
    packet = open_packet{};
}

bool add_list(uint8_t *data, uint32_t size, bool (*read)(const uint8_t *, size_t, bw_reply_list *, const char **),
              const char **why) {
    packet.lists[packet.list_count] = data;
    if (!read(data, size, &packet.list[packet.list_count], why)) return false;
    packet.list_count++;
    return true;
}

bool read_upi_list(const uint8_t *d, size_t n, bw_reply_list *l, const char **why) { return bw_upi_list(d, n, l, why); }
bool read_net_list(const uint8_t *d, size_t n, bw_reply_list *l, const char **why) { return bw_net_list(d, n, l, why); }

// The lists a reply packet holds: ID.UPL, or from older readers the pair.
const char *const list_exts[] = {"UPL", "UPI", "NET"};

// A file without this board's lists that is a Blue Wave reply packet all
// the same, told rather than left in silence: one of the lists or the
// area changes sent alone, not packed; BOARD.NEW holding another board's BOARD.UPL, or any other
// .NEW.  False: no Blue Wave reply packet.
bool refused_anyway(const char *name, const char **why) {
    char member[16];
    static const char *const sent_alone[] = {list_exts[0], list_exts[1], list_exts[2], BW_OLC_EXT, BW_PDQ_EXT};
    for (const char *ext : sent_alone) {
        str_format(member, sizeof member, "%s.%s", call.qwk_id, ext);
        if (name_equal(name, member)) {
            *why = refused_not_packed(member);
            return true;
        }
    }
    const char *dot = strchr(name, '.');
    if (!dot || strlen(dot) != 4 || char_upper(dot[1]) != 'N' || char_upper(dot[2]) != 'E' || char_upper(dot[3]) != 'W')
        return false;
    char board[9];
    str_copy(board, size_t(dot - name) + 1 < sizeof board ? size_t(dot - name) + 1 : sizeof board, name);
    str_upper(board);
    if (strcmp(board, call.qwk_id) != 0 && plausible_board_id(board)) {
        uint32_t size = 0;
        str_format(member, sizeof member, "%s.UPL", board);
        uint8_t *data = unpack_member(name, member, &size, why);
        bool theirs = data != nullptr;
        free(data);
        if (*why) return true;
        if (theirs) {
            *why = refused_other_board(board);
            return true;
        }
    }
    str_format(member, sizeof member, "%s.UPL", call.qwk_id);
    *why = refused_without(member);
    return true;
}

// The lists: ID.UPL with the caller's login name, or the older pair.
reply_open open_lists(const char *name, const char **why) {
    char member[16];
    uint32_t size = 0;
    str_format(member, sizeof member, "%s.UPL", call.qwk_id);
    uint8_t *upl = unpack_member(name, member, &size, why);
    if (*why) return REPLY_REFUSED;
    if (upl) {
        char login[45];
        packet.lists[0] = upl;
        if (!bw_upl_list(upl, size, &packet.list[0], login, why)) return REPLY_REFUSED;
        packet.list_count = 1;
        if (!name_equal(login, call.caller_name)) {
            *why = refused_other;
            return REPLY_REFUSED;
        }
        return REPLY_OPENED;
    }
    for (int i = 1; i < 3; i++) {            // no .UPL: the older pair
        const char *ext = list_exts[i];
        str_format(member, sizeof member, "%s.%s", call.qwk_id, ext);
        uint8_t *data = unpack_member(name, member, &size, why);
        if (*why) return REPLY_REFUSED;
        if (data && !add_list(data, size, ext[0] == 'U' ? read_upi_list : read_net_list, why)) return REPLY_REFUSED;
    }
    if (packet.list_count) return REPLY_OPENED;
    return refused_anyway(name, why) ? REPLY_REFUSED : REPLY_NOT_OURS;
}

text_member *find_text(const char *name) {
    for (int i = 0; i < packet.text_count; i++)
        if (name_equal(packet.texts[i].name, name)) return &packet.texts[i];
    return nullptr;
}

// Every active reply: its text's name is sound, noted once; the count.
int note_texts(const char **why) {
    int replies = 0;
    packet.texts = static_cast<text_member *>(calloc(TEXTS_MAX, sizeof(text_member)));
    if (!packet.texts) {
        *why = "too many replies to read";
        return -1;
    }
    for (int l = 0; l < packet.list_count; l++) {
        for (uint32_t i = 0; i < packet.list[l].count; i++) {
            bw_reply r;
            bw_read_reply(packet.lists[l], packet.list[l], i, &r);
            if (r.inactive) continue;
            if (!bw_member_name(r.filename)) {
                *why = REFUSED_DAMAGED;
                return -1;
            }
            replies++;
            if (find_text(r.filename)) continue;
            if (packet.text_count == TEXTS_MAX) {
                *why = "too many replies to read";
                return -1;
            }
            str_copy(packet.texts[packet.text_count++].name, 13, r.filename);
        }
    }
    return replies;
}

// The texts out of the archive, a run of UNPACK for every few dozen.
bool unpack_texts(const char *name, const char **why) {
    uint32_t total = 0;
    for (int first = 0; first < packet.text_count; first += UNPACK_MEMBERS_MAX) {
        int n = packet.text_count - first < UNPACK_MEMBERS_MAX ? packet.text_count - first : UNPACK_MEMBERS_MAX;
        const char *names[UNPACK_MEMBERS_MAX];
        uint8_t *data[UNPACK_MEMBERS_MAX];
        uint32_t sizes[UNPACK_MEMBERS_MAX];
        for (int i = 0; i < n; i++) names[i] = packet.texts[first + i].name;
        if (!unpack_members(name, names, n, data, sizes, why)) {
            if (!*why) *why = refused_text;
            return false;
        }
        for (int i = 0; i < n; i++) {
            packet.texts[first + i].data = data[i];
            packet.texts[first + i].size = sizes[i];
            total += sizes[i];
        }
        if (total > TEXTS_BYTES_MAX) {
            *why = "unpacks too large";
            return false;
        }
    }
    return true;
}

// The area changes, ID.OLC or from an older reader ID.PDQ; false when
// the archive is refused.
bool read_changes(const char *name, const char **why) {
    static const struct {
        const char *ext;
        bw_changes_form form;
    } files[] = {{BW_OLC_EXT, BW_CHANGES_OLC}, {BW_PDQ_EXT, BW_CHANGES_PDQ}};
    for (const auto &f : files) {
        char member[16];
        str_format(member, sizeof member, "%s.%s", call.qwk_id, f.ext);
        packet.changes = unpack_member(name, member, &packet.changes_size, why);
        if (*why) return false;
        if (!packet.changes) continue;
        bw_changes_begin(&packet.areas, packet.changes, packet.changes_size, f.form);
        return true;
    }
    return true;
}

reply_open open(const char *name, int *count, const char **why) {
    close();
    *why = nullptr;
    reply_open o = open_lists(name, why);
    if (o == REPLY_OPENED) {
        *count = note_texts(why);
        if (*count < 0 || !unpack_texts(name, why) || !read_changes(name, why)) o = REPLY_REFUSED;
    }
    if (o != REPLY_OPENED) close();
    return o;
}

// The area a reply names by its echo tag, among those open to the caller
// (the policy refuses the rest); 0 for none, or for a tag two areas share.
uint16_t area_of(const char *echotag) {
    uint16_t found = 0;
    for (int a = 1; a < AREA_COUNT; a++) {
        if (!offline_area_rules(a).readable) continue;
        char tag[ECHOTAG_MAX + 1];
        bw_area_tag(a, tag);
        if (!name_equal(tag, echotag)) continue;
        if (found) return 0;
        found = uint16_t(a);
    }
    return found;
}

// A netmail's address, as its record gives it (a zone of 0 is the board's
// own, as readers leave it for the host's zone).
void destination(const bw_reply &r, reply_record *out) {
    out->dest_zone = r.dest_zone ? r.dest_zone : get_le16(call.config_bbs + CFG_ZONE);
    out->dest_net = r.dest_net;
    out->dest_node = r.dest_node;
    out->dest_point = r.dest_point;
    if (r.dest_net == 0 && r.dest_node == 0) out->destination = DEST_NONE;
    else out->destination = out->dest_zone >= 1 && out->dest_zone <= 255 ? DEST_GIVEN : DEST_BAD;
}

// The next area change as a command to the door.  An area his reader
// keeps for his own mail alone stays off: that mail comes from every area.
bool next_change(reply_record *out) {
    bw_area_change c;
    while (bw_changes_next(&packet.areas, &c)) {
        if (c.op == BW_AREA_PERSONAL) continue;
        *out = reply_record{};
        out->is_command = true;
        out->command.op = c.op == BW_ALL_OFF ? GROUP_DROP_ALL : c.op == BW_AREA_ON ? GROUP_ADD : GROUP_BAD;
        if (c.op == BW_AREA_ON) out->command.area = area_of(c.echotag);
        return true;
    }
    return false;
}

bool next(reply_record *out) {
    while (packet.at_list < packet.list_count) {
        const bw_reply_list &l = packet.list[packet.at_list];
        if (packet.at_record >= l.count) {
            packet.at_list++;
            packet.at_record = 0;
            continue;
        }
        bw_reply r;
        bw_read_reply(packet.lists[packet.at_list], l, packet.at_record++, &r);
        if (r.inactive) continue;
        const text_member *t = find_text(r.filename);
        *out = reply_record{};
        // Netmail goes to the netmail area, whatever tag it names (the
        // policy posts it only with the Netmail setting and an address).
        uint16_t net = netmail_area();
        out->area = r.netmail && net >= 1 && net < AREA_COUNT ? net : r.echotag[0] ? area_of(r.echotag) : 0;
        out->is_private = r.is_private;
        str_copy(out->to, sizeof out->to, r.to);
        str_copy(out->subject, sizeof out->subject, r.subject);
        out->reference = r.reply_to;
        out->text = t ? t->data : nullptr;
        out->text_len = t ? t->size : 0;
        out->to_hudson = bw_text_to_hudson;
        if (out->area == net) destination(r, out);
        str_copy(out->reply_msgid, sizeof out->reply_msgid, r.reply_msgid);
        return true;
    }
    return next_change(out);
}

}  // namespace

const reply_reader bluewave_reply_reader = {open, next, close};
