// Posting the replies of the reply packets that an upload brought into \TWK
// (with `QWK id` set).  A file counts when a format's reader takes it (for
// QWK: UNPACK finds ID.MSG in it and its first record names this board);
// anything else stays as it came, for the sysop's own processor.  Every
// reply is checked against what the caller may do, posted under his own
// name, once, and the packet renamed once imported.  The caller sees one
// line per outcome, the log a line per reply posted or packet refused.
#include "offline/reply.h"
#include "offline/reply_guard.h"
#include "offline/offline.h"
#include "comm/comm.h"
#include "comm/product.h"
#include "common/stream.h"
#include "common/bytes.h"
#include "common/call_state.h"
#include "common/program_exit.h"
#include "common/text.h"
#include "msgbase/hudson.h"
#include "msgbase/msgbase.h"
#include "platform/dos.h"
#include <cstdlib>
#include <cstring>

namespace {

enum : uint32_t {
    REPLY_PACKET_MAX = 1024 * 1024,             // most bytes of a member unpacked (QWK's ID.MSG)
    ORIGIN_ROOM = 160,                          // tear and origin lines
    REPLY_TEXT_MAX = POST_TEXT_MAX - ORIGIN_ROOM,
};

enum outcome : int { O_POSTED, O_AREA, O_NETMAIL, O_NO_ADDRESS, O_BAD_ADDRESS, O_DUPLICATE, O_TOO_LONG,
                     O_NOT_WRITTEN, OUTCOMES,
                     O_QUEUED = OUTCOMES };     // handed to the poster, which reports it

const char *const outcome_text[OUTCOMES] = {
    "Replies posted: %u\r\n",
    "Replies refused (no such group, or not open to you): %u\r\n",
    "Replies refused (netmail cannot be sent from a reply packet): %u\r\n",
    "Replies refused (netmail without an address: send it to Name@zone:net/node): %u\r\n",
    "Replies refused (netmail to an address that is none, or outside zones 1 to 255): %u\r\n",
    "Replies refused (posted already): %u\r\n",
    "Replies refused (too long): %u\r\n",
    "Replies not posted (message base busy, full or damaged; left for the sysop): %u\r\n",
};

struct import_counts {
    unsigned n[OUTCOMES];
    group_tally groups;         // the packets' commands
};

// The door's private directory for unpacking, one per node.
void scratch_dir(char *out, size_t size) { str_format(out, size, "TWKREP%c", call.node_char); }

void twk_path(char *out, size_t size, const char *name) { str_format(out, size, "\\TWK\\%s", name); }

// The whole of a file into a buffer of its own; nullptr when it cannot be
// read or is longer than max.
uint8_t *read_whole(const char *path, uint32_t max, uint32_t *size) {
    int h = dos_open(path, DOS_READ);
    if (h < 0) return nullptr;
    int32_t n = dos_seek(h, 0, DOS_SEEK_END);
    uint8_t *buf = n >= 0 && uint32_t(n) <= max ? static_cast<uint8_t *>(malloc(size_t(n) + 1)) : nullptr;
    if (buf && (dos_seek(h, 0, DOS_SEEK_SET) != 0 || dos_read(h, buf, uint32_t(n)) != n)) {
        free(buf);
        buf = nullptr;
    }
    dos_close(h);
    *size = uint32_t(n);
    return buf;
}

}  // namespace

uint8_t *unpack_member(const char *name, const char *msg_name, uint32_t *size, const char **why) {
    char dir[16], archive[80], member[32], limit[16];
    scratch_dir(dir, sizeof dir);
    twk_path(archive, sizeof archive, name);
    str_format(member, sizeof member, "%s\\%s", dir, msg_name);
    str_format(limit, sizeof limit, "%lu", (unsigned long)REPLY_PACKET_MAX);
    dos_mkdir(dir);
    dos_delete(member);
    const char *args[] = {archive, msg_name, dir, limit};
    int status = dos_spawn("UNPACK", args, 4);
    *why = nullptr;
    uint8_t *data = status == 0 ? read_whole(member, REPLY_PACKET_MAX, size) : nullptr;
    dos_delete(member);
    dos_rmdir(dir);
    // The sysop's affair: the file may be no reply packet at all.
    if (status < 0) write_logf("TWK **REPLY** UNPACK could not be run: %s left as it came", name);
    // 0 and 1 are answers and 3 to 7 refusals the caller and the log hear
    // of; anything else is an unpacker that did not work.
    if (status < 0 || status == 2 || status > 7) {
        char what[96];
        str_format(what, sizeof what, "unpacking %s", name);
        tell_program_failed("UNPACK", what, status);
    }
    if (status == 3) *why = "unpacks too large";
    if (status == 4) *why = "member name with a path";
    if (status == 5) *why = "damaged";     // its member is there but does not unpack
    if (status == 6) *why = "no room to unpack it, left for the sysop";
    if (status == 7) *why = "encrypted (packed with a password)";
    return data;
}

namespace {

void import_date(new_message *m) {
    dos_date d;
    dos_time t;
    dos_getdate(&d);
    dos_gettime(&t);
    str_format(m->date, sizeof m->date, "%02u-%02u-%02u", d.month, d.day, unsigned(d.year % 100));
    str_format(m->time, sizeof m->time, "%02u:%02u", t.hour, t.minute);
}

// Tear and origin line of an echo area, so the mail processor sends it on.
uint32_t add_origin(uint8_t *text, uint32_t len) {
    char lines[ORIGIN_ROOM];
    const uint8_t *c = call.config_bbs;
    str_format(lines, sizeof lines, "--- %s %s\r * Origin: %.60s (%u:%u/%u)\r", product_name(), door_version,
               call.bbs_name[0] ? call.bbs_name : product_name(), get_le16(c + CFG_ZONE), get_le16(c + CFG_NET),
               get_le16(c + CFG_NODE));
    size_t n = strlen(lines);
    memcpy(text + len, lines, n);
    return len + uint32_t(n);
}

// Why the caller may not post a reply where it is for (O_QUEUED: he may).
// A netmail is posted only with the Netmail setting, and only with an
// address.
outcome area_refusal(const reply_record &r) {
    area_rules a = offline_area_rules(r.area);
    if (!a.readable) return O_AREA;
    if (a.netmail && !call.Netmail) return O_NETMAIL;
    if (a.netmail && r.destination != DEST_GIVEN) return r.destination == DEST_BAD ? O_BAD_ADDRESS : O_NO_ADDRESS;
    return a.writable ? O_QUEUED : O_AREA;
}

// One reply: its checks, then the post.  text is a buffer of POST_TEXT_MAX.
outcome post_reply(post_session *s, const reply_record &r, uint8_t *text) {
    outcome refused = area_refusal(r);
    if (refused != O_QUEUED) return refused;
    bool netmail = r.area == netmail_area();
    uint32_t kludges = netmail ? netmail_kludges(r, text, NETMAIL_KLUDGES_MAX) : 0;
    int32_t len = r.to_hudson(r.text, r.text_len, text + kludges, REPLY_TEXT_MAX - kludges);
    if (len < 0) return O_TOO_LONG;
    len += int32_t(kludges);
    new_message m = {};
    m.area = uint8_t(r.area);
    str_copy(m.to, sizeof m.to, r.to[0] ? r.to : "All");
    str_copy(m.from, sizeof m.from, call.caller_name);
    str_copy(m.subject, sizeof m.subject, r.subject);
    import_date(&m);
    uint64_t fp = reply_fingerprint(call.caller_name, m.area, m.to, m.subject, text, uint32_t(len));
    if (r.reference <= 0xFFFF && post_number_in_area(s, uint16_t(r.reference), m.area))
        m.reply_to = uint16_t(r.reference);
    bool echo = area_is_echo(m.area);
    m.attr = uint8_t(MA_LOCAL | (r.is_private ? MA_PRIVATE : 0) | (echo ? MA_ECHO_OUT : 0));
    if (netmail) netmail_header(r, &m);
    m.text = text;
    m.text_len = echo ? add_origin(text, uint32_t(len)) : uint32_t(len);
    uint8_t guard[GUARD_RECORD];
    encode_guard_record(fp, m.area, dos_unix_time(), guard);
    post_companion c = {GUARD_FILE, guard, sizeof guard, GR_NUMBER, GR_FINGERPRINT, GR_FINGERPRINT_SIZE};
    post_message(s, m, &c);
    return O_QUEUED;
}

// What became of a reply once the poster wrote its batch (or refused it):
// counted, and logged when posted or not written.
void reply_written(void *ctx, const new_message &m, uint16_t number, post_status st) {
    import_counts *counts = static_cast<import_counts *>(ctx);
    outcome o = st == POST_OK ? O_POSTED : st == POST_DUPLICATE ? O_DUPLICATE : O_NOT_WRITTEN;
    counts->n[o]++;
    if (o == O_POSTED) write_logf("TWK **REPLY** Posted #%u in Group %u to %s", number, m.area, m.to);
    if (o == O_NOT_WRITTEN)
        write_logf("TWK **REPLY** Reply in Group %u to %s not posted: message base not written", m.area, m.to);
}

// Every reply of a packet already checked whole.  False when a reply could
// not be written (the packet is then kept as it is, for the sysop or a
// later upload: what was posted is not posted twice).
bool post_packet(const reply_reader &reader, int replies, import_counts *counts) {
    post_session s;
    post_status st = post_begin(&s, reply_written, counts);
    reply_record r;
    if (st != POST_OK) {
        write_logf("TWK **REPLY** Message base not written (%s)",
                   st == POST_LOCKED ? "busy" : st == POST_BASE_FULL ? "full" : "damaged");
        counts->n[O_NOT_WRITTEN] += unsigned(replies);
        while (reader.next(&r))         // commands need no base
            if (r.is_command) take_group_command(r.command, &counts->groups);
        return false;
    }
    uint8_t *text = static_cast<uint8_t *>(malloc(POST_TEXT_MAX));
    unsigned not_written = counts->n[O_NOT_WRITTEN];
    while (text && reader.next(&r)) {
        if (r.is_command) {
            take_group_command(r.command, &counts->groups);
            continue;
        }
        outcome o = post_reply(&s, r, text);
        if (o != O_QUEUED) counts->n[o]++;
    }
    counts->n[O_NOT_WRITTEN] += text ? 0 : unsigned(replies);
    free(text);
    post_end(&s);
    return counts->n[O_NOT_WRITTEN] == not_written;
}

// The packet is claimed before its replies are posted: renamed to a name
// no upload takes, NAME.I00 to NAME.IZZ (two digits or letters: 1296
// names), so another node that saw it arrive too finds it gone and leaves
// it.  *kept gets the new name.
enum claim : int { CLAIMED, CLAIM_GONE, CLAIM_NO_NAME };
const char kept_digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
enum : int { KEPT_DIGITS = sizeof kept_digits - 1 };

claim claim_packet(const char *name, char *kept, size_t kept_size) {
    char base[9], from[80], to[80];
    size_t n = strcspn(name, ".");
    str_copy(base, n + 1 < sizeof base ? n + 1 : sizeof base, name);
    str_upper(base);
    twk_path(from, sizeof from, name);
    for (int i = 0; i < KEPT_DIGITS * KEPT_DIGITS; i++) {
        dos_find f;
        str_format(kept, kept_size, "%s.I%c%c", base, kept_digits[i / KEPT_DIGITS], kept_digits[i % KEPT_DIGITS]);
        twk_path(to, sizeof to, kept);
        if (dos_findfirst(to, &f, DOS_ATTR_NORMAL) == 0) continue;
        return dos_rename(from, to) == 0 ? CLAIMED : CLAIM_GONE;
    }
    return CLAIM_NO_NAME;
}

// A name claim_packet gives: a packet imported (by this node or another,
// whose import may end while this node's transfer runs), never a new one.
bool is_kept_name(const char *name) {
    const char *dot = strchr(name, '.');
    return dot && strlen(dot) == 4 && char_upper(dot[1]) == 'I' && strchr(kept_digits, char_upper(dot[2])) &&
           strchr(kept_digits, char_upper(dot[3]));
}

// A packet not wholly posted goes back under its own name, for the sysop
// or a later upload (what was posted is not posted twice).
void release_packet(const char *name, const char *kept) {
    char from[80], to[80];
    twk_path(from, sizeof from, kept);
    twk_path(to, sizeof to, name);
    dos_rename(from, to);
}

void refuse_packet(const char *name, const char *why) {
    write_logf("TWK **REPLY** Packet %s refused: %s", name, why);
    send_fmt("Reply packet %s refused: %s\r\n", name, why);
}

// The first reader that takes the file, with its count of replies; a
// refusal is told and ends the search.
const reply_reader *open_packet(const char *name, const reply_reader *const *readers, int reader_count,
                                int *replies) {
    for (int i = 0; i < reader_count; i++) {
        const char *why = nullptr;
        reply_open o = readers[i]->open(name, replies, &why);
        if (o == REPLY_OPENED) return readers[i];
        if (o == REPLY_REFUSED) {
            refuse_packet(name, why);
            return nullptr;
        }
    }
    return nullptr;
}

// One file the upload added: true when it was a reply packet of this
// board that this node imported (its counts then go to the caller).
bool import_file(const char *name, const reply_reader *const *readers, int reader_count, import_counts *counts) {
    int replies = 0;
    const reply_reader *reader = open_packet(name, readers, reader_count, &replies);
    if (!reader) return false;
    char kept[16];
    claim c = claim_packet(name, kept, sizeof kept);
    if (c == CLAIM_NO_NAME) {
        refuse_packet(name, "no free name to keep it under, left for the sysop");
    } else if (c == CLAIMED && post_packet(*reader, replies, counts)) {
        write_logf("TWK **REPLY** Packet %s imported, kept as %s", name, kept);
    } else if (c == CLAIMED) {
        release_packet(name, kept);
    }
    reader->close();
    return c == CLAIMED;
}

void show_counts(const import_counts &c) {
    colour(36);
    send_fmt(outcome_text[O_POSTED], c.n[O_POSTED]);
    for (int i = O_POSTED + 1; i < OUTCOMES; i++)
        if (c.n[i]) send_fmt(outcome_text[i], c.n[i]);
    colour(32);                 // as the upload left it
}

bool listed(const twk_listing &l, const char *name) {
    for (int i = 0; i < l.count; i++)
        if (strcmp(l.names[i], name) == 0) return true;
    return false;
}

}  // namespace

// Adds a name; false (and the listing marked cut short) without memory.
static bool add_name(twk_listing *l, const char *name) {
    if (l->count == l->room) {
        int room = l->room ? 2 * l->room : 64;
        void *grown = realloc(l->names, size_t(room) * sizeof l->names[0]);
        if (!grown) {
            l->cut_short = true;
            return false;
        }
        l->names = static_cast<char(*)[13]>(grown);
        l->room = room;
    }
    str_copy(l->names[l->count++], sizeof l->names[0], name);
    return true;
}

void list_twk(twk_listing *l) {
    l->count = 0;
    l->cut_short = false;
    dos_find f;
    for (int r = dos_findfirst("\\TWK\\*.*", &f, DOS_ATTR_NORMAL); r == 0 && add_name(l, f.name);
         r = dos_findnext(&f)) {}
}

void read_dsz_log(const char *path, twk_listing *l) {
    l->count = 0;
    l->cut_short = false;
    dstream *f = ds_open(path, "r");
    if (!f) return;
    char line[256];
    while (ds_gets(line, sizeof line, f)) {
        if (line[0] == 'E') continue;                   // a file that failed
        char *word = strtok(line, " \t\r\n");
        for (int i = 1; word && i < DSZLOG_NAME_WORD; i++) word = strtok(nullptr, " \t\r\n");
        if (!word) continue;
        const char *name = strrchr(word, '\\') ? strrchr(word, '\\') + 1 : word;
        if (strlen(name) < sizeof l->names[0] && !add_name(l, name)) break;
    }
    ds_close(f);
}

void free_twk_listing(twk_listing *l) {
    free(l->names);
    l->names = nullptr;
    l->count = l->room = 0;
}

void import_replies(const twk_listing &before, const twk_listing *received, const reply_reader *const *readers,
                    int reader_count) {
    twk_listing after = {};
    list_twk(&after);
    if (before.cut_short || after.cut_short || (received && received->cut_short)) {
        write_log("TWK **REPLY** \\TWK could not be listed whole: no reply packet imported");
        free_twk_listing(&after);
        return;
    }
    import_counts counts = {};
    bool any = false;
    for (int i = 0; i < after.count; i++) {
        const char *name = after.names[i];
        if (listed(before, name) || is_kept_name(name) || (received && !listed(*received, name))) continue;
        if (import_file(name, readers, reader_count, &counts)) any = true;
    }
    free_twk_listing(&after);
    if (any) show_counts(counts);
    finish_group_commands(counts.groups);
}
