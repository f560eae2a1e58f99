// Posting the replies of the reply packets that an upload brought into \TWK
// (with `QWK id` set).  A file counts when a format's reader takes it (for
// QWK: UNPACK finds ID.MSG in it and its first record names this board);
// anything else stays as it came, for the sysop's own processor.  Every
// reply is checked against what the caller may do, posted under his own
// name, once, and the packet renamed once imported.  The caller sees one
// line per outcome, the log a line per reply posted or packet refused.
#include "offline/reply.h"
#include "offline/reply_guard.h"
#include "offline/reply_policy.h"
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

enum : uint32_t { REPLY_PACKET_MAX = 1024 * 1024 };     // most bytes of a member unpacked (QWK's ID.MSG)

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

uint8_t *read_upload(const char *name, uint32_t *size) {
    char path[80];
    twk_path(path, sizeof path, name);
    return read_whole(path, REPLY_PACKET_MAX, size);
}

bool unpack_members(const char *name, const char *const *members, int count, uint8_t **data, uint32_t *sizes,
                    const char **why) {
    enum : int { MEMBERS_MAX = UNPACK_MEMBERS_MAX };
    char dir[16], archive[80], limit[16], paths[MEMBERS_MAX][32];
    *why = nullptr;
    if (count < 1 || count > MEMBERS_MAX) return false;
    scratch_dir(dir, sizeof dir);
    twk_path(archive, sizeof archive, name);
    str_format(limit, sizeof limit, "%lu", (unsigned long)REPLY_PACKET_MAX);
    dos_mkdir(dir);
    // UNPACK ARCHIVE MEMBER DIR LIMIT [MEMBER...]
    const char *args[MEMBERS_MAX + 3] = {archive, members[0], dir, limit};
    for (int i = 0; i < count; i++) {
        str_format(paths[i], sizeof paths[i], "%s\\%s", dir, members[i]);
        dos_delete(paths[i]);
        data[i] = nullptr;
        if (i > 0) args[i + 3] = members[i];
    }
    int status = dos_spawn("UNPACK", args, count + 3);
    uint32_t left = REPLY_PACKET_MAX;
    bool whole = status == 0;
    for (int i = 0; i < count; i++) {
        if (whole && (data[i] = read_whole(paths[i], left, &sizes[i])) != nullptr) left -= sizes[i];
        else whole = false;
        dos_delete(paths[i]);
    }
    dos_rmdir(dir);
    if (!whole)
        for (int i = 0; i < count; i++) {
            free(data[i]);
            data[i] = nullptr;
        }
    // The sysop's affair: the file may be no reply packet at all.
    if (status < 0) write_logf("TWK **REPLY** UNPACK could not be run: %s left as it came", name);
    // 0 and 1 are answers and 3 to 11 refusals the caller and the log hear
    // of; anything else is an unpacker that did not work.
    *why = unpack_refusal_text(status);
    if (!*why && status != 0 && status != 1) {
        char what[96];
        str_format(what, sizeof what, "unpacking %s", name);
        tell_program_failed("UNPACK", what, status);
    }
    return whole;
}

uint8_t *unpack_member(const char *name, const char *member, uint32_t *size, const char **why) {
    uint8_t *data = nullptr;
    return unpack_members(name, &member, 1, &data, size, why) ? data : nullptr;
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

// Why the caller may not post a reply where it is for (O_QUEUED: he may).
// A netmail is posted only with the Netmail setting, and only with an
// address; a private reply only where the area takes private mail.
outcome area_refusal(const reply_record &r) {
    area_rules a = offline_area_rules(r.area);
    if (!a.readable) return O_AREA;
    if (a.netmail && !call.Netmail) return O_NETMAIL;
    if (a.netmail && r.destination != DEST_GIVEN) return r.destination == DEST_BAD ? O_BAD_ADDRESS : O_NO_ADDRESS;
    if (!a.writable) return O_AREA;
    return r.is_private && !a.private_allowed ? O_PRIVATE : O_QUEUED;
}

// One packet on its way into the base.  The poster reports each reply it
// was handed in the order it was handed them (a refusal at once, the rest
// when their batch is written), so the packet numbers of the replies it
// holds wait here in that order.
struct packet_post {
    import_counts *counts;
    const char *name;
    uint32_t queued[POST_BATCH_MAX + 1];        // ring: the replies the poster holds
    uint32_t first, count;
    uint32_t serial;                            // the next MSGID serial
    char origin[ORIGIN_LINE_ROOM];              // an echo reply's origin line
    bool told_busy;
};

void note_of(const packet_post &p, uint32_t number, const new_message &m, reply_note *n) {
    *n = reply_note{p.name, number, m.area, m.to, m.subject, nullptr};
}

// What became of a reply the poster was handed.
void reply_written(void *ctx, const new_message &m, uint16_t number, post_status st) {
    packet_post &p = *static_cast<packet_post *>(ctx);
    uint32_t in_packet = 0;
    if (p.count) {
        in_packet = p.queued[p.first];
        p.first = (p.first + 1) % (POST_BATCH_MAX + 1);
        p.count--;
    }
    reply_note n;
    note_of(p, in_packet, m, &n);
    if (st == POST_BASE_FULL) n.detail = "the message base is full; left for the sysop";
    tell_reply(p.counts, st == POST_OK ? O_POSTED : st == POST_DUPLICATE ? O_DUPLICATE : O_NOT_WRITTEN, n, number);
}

void base_busy(void *ctx) {
    packet_post &p = *static_cast<packet_post *>(ctx);
    if (!p.told_busy) tell_base_busy();
    p.told_busy = true;
}

// The answered message's MSGID, for a REPLY line: the reader's, else the
// base's.
void answered_msgid(const post_session *s, const reply_record &r, const new_message &m, char *out, size_t size) {
    str_plain_line(out, size, r.reply_msgid);
    if (!out[0] && !(m.reply_to && post_reference_msgid(s, m.reply_to, m.area, out, size))) out[0] = 0;
}

// One reply, number `in_packet` of its packet: its checks, then the post.
// buf holds POST_TEXT_MAX bytes: an echo reply's control lines, its text
// (a netmail's control lines first) and the lines after it.
outcome post_reply(packet_post *p, post_session *s, const reply_record &r, uint32_t in_packet, uint8_t *buf) {
    new_message m = {};
    m.area = r.area <= 0xFF ? uint8_t(r.area) : 0;
    str_plain_line(m.to, sizeof m.to, r.to[0] ? r.to : "All");
    str_plain_line(m.from, sizeof m.from, call.caller_name);
    str_plain_line(m.subject, sizeof m.subject, r.subject);
    reply_note n;
    note_of(*p, in_packet, m, &n);
    n.area = r.area > 0xFF ? 0 : m.area;
    outcome o = r.damaged ? O_DAMAGED : area_refusal(r);
    bool netmail = o == O_QUEUED && r.area == netmail_area();
    uint8_t *text = buf + ECHO_HEAD_ROOM;
    uint32_t kludges = netmail ? netmail_kludges(r, text, NETMAIL_KLUDGES_MAX) : 0;
    int32_t len = o == O_QUEUED ? r.to_hudson(r.text, r.text_len, text + kludges, reply_text_max() - kludges) : 0;
    if (len < 0) o = O_TOO_LONG;
    if (o != O_QUEUED) {
        n.detail = r.damaged;
        tell_reply(p->counts, o, n, 0);
        return o;
    }
    len += int32_t(kludges);
    import_date(&m);
    uint64_t fp = reply_fingerprint(call.caller_name, m.area, m.to, m.subject, text, uint32_t(len));
    if (r.reference <= 0xFFFF && post_number_in_area(s, uint16_t(r.reference), m.area))
        m.reply_to = uint16_t(r.reference);
    bool echo = offline_area_rules(r.area).echo;
    m.attr = uint8_t(MA_LOCAL | (r.is_private ? MA_PRIVATE : 0) | (echo ? MA_ECHO_OUT : 0));
    if (netmail) netmail_header(r, &m);
    m.text = text;
    m.text_len = uint32_t(len);
    // Mail that leaves the board carries its MSGID (and REPLY) lines: an
    // echo reply, and a netmail, whose processor and the receiving side's
    // tracker know it by them; the echo's tear and origin lines follow its text.
    if (echo || netmail) {
        char head[ECHO_HEAD_ROOM], answered[80];
        answered_msgid(s, r, m, answered, sizeof answered);
        uint32_t h = echo_head(head, p->serial++, answered);
        m.text = text - h;
        memcpy(buf + ECHO_HEAD_ROOM - h, head, h);
        m.text_len = h + (echo ? echo_tail(text, uint32_t(len), p->origin) : uint32_t(len));
    }
    uint8_t guard[GUARD_RECORD];
    encode_guard_record(fp, m.area, dos_unix_time(), guard);
    post_companion c = {GUARD_FILE, guard, sizeof guard, GR_NUMBER, GR_FINGERPRINT, GR_FINGERPRINT_SIZE};
    p->queued[(p->first + p->count) % (POST_BATCH_MAX + 1)] = in_packet;
    p->count++;
    post_message(s, m, &c);
    return O_QUEUED;
}

// Every reply of a packet already checked whole.  False when a reply could
// not be written (the packet is then kept as it is, for the sysop or a
// later upload: what was posted is not posted twice).
bool post_packet(const char *name, const reply_reader &reader, int replies, import_counts *counts) {
    packet_post p = {};
    p.counts = counts;
    p.name = name;
    p.serial = take_msgid_serials(uint32_t(replies));
    origin_line(p.origin, sizeof p.origin);
    post_session s;
    post_status st = post_begin(&s, reply_written, &p, base_busy);
    reply_record r;
    if (st != POST_OK) {
        log_base_not_written(name, st == POST_LOCKED ? "busy" : st == POST_BASE_FULL ? "full" : "damaged");
        counts->n[O_NOT_WRITTEN] += unsigned(replies);
        while (reader.next(&r))         // commands need no base
            if (r.is_command) take_group_command(r.command, &counts->groups);
        return false;
    }
    uint8_t *buf = static_cast<uint8_t *>(malloc(POST_TEXT_MAX));
    unsigned not_written = counts->n[O_NOT_WRITTEN];
    // Replies are numbered as the caller's reader lists his letters; the
    // commands to the door among them are no letters.
    for (uint32_t in_packet = 1; buf && reader.next(&r);) {
        if (r.is_command) take_group_command(r.command, &counts->groups);
        else post_reply(&p, &s, r, in_packet++, buf);
    }
    counts->n[O_NOT_WRITTEN] += buf ? 0 : unsigned(replies);
    free(buf);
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

// The first reader that takes the file, with its count of replies; a
// refusal is told and ends the search.
const reply_reader *open_packet(const char *name, const reply_reader *const *readers, int reader_count,
                                int *replies) {
    for (int i = 0; i < reader_count; i++) {
        const char *why = nullptr;
        reply_open o = readers[i]->open(name, replies, &why);
        if (o == REPLY_OPENED) return readers[i];
        if (o == REPLY_REFUSED) {
            tell_packet_refused(name, why);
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
    import_counts before = *counts;
    if (c == CLAIM_NO_NAME) {
        tell_packet_refused(name, "no free name to keep it under, left for the sysop");
    } else if (c == CLAIMED && post_packet(name, *reader, replies, counts)) {
        unsigned posted = counts->n[O_POSTED] - before.n[O_POSTED], refused = 0;
        for (int i = O_POSTED + 1; i < OUTCOMES; i++) refused += counts->n[i] - before.n[i];
        log_packet_posted(name, kept, posted, refused);
    } else if (c == CLAIMED) {
        release_packet(name, kept);
        log_packet_left(name, counts->n[O_NOT_WRITTEN] - before.n[O_NOT_WRITTEN]);
    }
    reader->close();
    return c == CLAIMED;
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
        if (listed(before, name) || (received && !listed(*received, name))) continue;
        // A kept name is a packet imported already (by another node, whose
        // import may end while this transfer runs), unless this node's DSZ
        // names it: then the caller sent a file under such a name himself.
        if (is_kept_name(name) && !received) continue;
        if (import_file(name, readers, reader_count, &counts)) any = true;
    }
    free_twk_listing(&after);
    if (any) show_counts(counts);
    finish_group_commands(counts.groups);
}
