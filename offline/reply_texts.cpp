// Every word the reply import says, to the caller and in SYSTEM.LOG, in
// one place for every packet format: each reply that is not posted named
// to the caller (its place in the packet, to-name, subject, the reason and,
// for too long, the limit), a log line for every reply with the caller's
// name, what became of each packet, and the counts at the end.  The words
// a reader gives for a packet it refuses whole are here too (offline/reply.h).
#include "offline/reply.h"
#include "offline/reply_policy.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include "common/text.h"
#include "msgbase/msgbase.h"

namespace {

const char *const count_text[OUTCOMES] = {
    "Replies posted: %u\r\n",
    "Replies refused (no such group, or not open to you): %u\r\n",
    "Replies refused (netmail cannot be sent from a reply packet): %u\r\n",
    "Replies refused (netmail without an address: send it to Name@zone:net/node): %u\r\n",
    "Replies refused (netmail to an address that is none, or outside zones 1 to 255): %u\r\n",
    "Replies refused (private, in a group of public mail only): %u\r\n",
    "Replies refused (posted already): %u\r\n",
    "Replies refused (too long): %u\r\n",
    "Replies refused (damaged): %u\r\n",
    "Replies not posted (message base busy, full or damaged; left for the sysop): %u\r\n",
};

// Why one reply was not posted, as the caller and the log read it.
void reason_text(char *out, size_t size, outcome o, const reply_note &n) {
    switch (o) {
    case O_AREA: str_format(out, size, "Group %u does not exist or is not open to you", n.area); break;
    case O_NETMAIL: str_copy(out, size, "netmail cannot be sent from a reply packet"); break;
    case O_NO_ADDRESS: str_copy(out, size, "netmail without an address: send it to Name@zone:net/node"); break;
    case O_BAD_ADDRESS:
        str_copy(out, size, "netmail to an address that is none, or outside zones 1 to 255");
        break;
    case O_PRIVATE:
        str_format(out, size, "private, but Group %u takes public mail only (an echo area)", n.area);
        break;
    case O_DUPLICATE: str_copy(out, size, "posted already"); break;
    case O_TOO_LONG:
        str_format(out, size, "too long (a reply's text may hold at most %lu bytes)", (unsigned long)reply_text_max());
        break;
    case O_DAMAGED: str_format(out, size, "damaged: %s", n.detail ? n.detail : "unreadable"); break;
    default: str_copy(out, size, n.detail ? n.detail : "message base busy, full or damaged; left for the sysop");
    }
}

// UNPACK's refusals, by its exit status from 3 on.
const int UNPACK_FIRST_REFUSAL = 3;
const char *const unpack_refusal[] = {
    "unpacks too large",                                    // 3
    "member name with a path",
    "damaged",                                              // its member is there but does not unpack
    "no room to unpack it, left for the sysop",
    "encrypted (packed with a password)",
    "the same member twice",                                // 8
    "member is a symbolic link",
    "member name with a control character (a line break)",
    "cut short (it did not arrive whole)",                  // 11
};
const int UNPACK_REFUSALS = int(sizeof unpack_refusal / sizeof unpack_refusal[0]);

}  // namespace

const char *unpack_refusal_text(int status) {
    int i = status - UNPACK_FIRST_REFUSAL;
    return i >= 0 && i < UNPACK_REFUSALS ? unpack_refusal[i] : nullptr;
}

uint32_t reply_text_max() { return POST_TEXT_MAX - uint32_t(ECHO_ROOM); }

void tell_reply(import_counts *counts, outcome o, const reply_note &n, uint16_t posted_as) {
    counts->n[o]++;
    if (o == O_POSTED) {
        write_logf("TWK **REPLY** Posted #%u in Group %u to %s from %s", posted_as, n.area, n.to, call.caller_name);
        return;
    }
    char why[96];
    reason_text(why, sizeof why, o, n);
    const char *verb = o == O_NOT_WRITTEN ? "not posted" : "refused";
    write_logf("TWK **REPLY** Reply %lu of %s from %s to %s in Group %u %s: %s", (unsigned long)n.number, n.packet,
               call.caller_name, n.to, n.area, verb, why);
    if (counts->named++ >= REFUSALS_NAMED) return;
    colour(33);
    send_fmt("Reply %lu (to %s, \"%s\") %s: %s\r\n", (unsigned long)n.number, n.to, n.subject, verb, why);
    colour(32);
}

void show_counts(const import_counts &c) {
    colour(36);
    send_fmt(count_text[O_POSTED], c.n[O_POSTED]);
    for (int i = O_POSTED + 1; i < OUTCOMES; i++)
        if (c.n[i]) send_fmt(count_text[i], c.n[i]);
    if (c.named > REFUSALS_NAMED)
        send_fmt("(%u more not named one by one here; the sysop's log names each)\r\n", c.named - REFUSALS_NAMED);
    // He was just told to delete what he sent: not what was not posted.
    if (c.n[O_NOT_WRITTEN])
        send_text("Keep your packet and send it again on a later call: what was not posted goes in then "
                  "(nothing is posted twice).\r\n");
    colour(32);                 // as the upload left it
}

void tell_packet_refused(const char *name, const char *why) {
    write_logf("TWK **REPLY** Packet %s from %s refused: %s", name, call.caller_name, why);
    send_fmt("Reply packet %s refused: %s\r\n", name, why);
    // After the thank-you's "DON'T FORGET TO DELETE THE FILE".
    send_text("Nothing of it was posted, so keep your copy of it: do not delete it.\r\n");
}

void log_packet_posted(const char *name, const char *kept, unsigned posted, unsigned refused) {
    if (posted)
        write_logf("TWK **REPLY** Packet %s from %s imported (%u posted, %u refused), kept as %s", name,
                   call.caller_name, posted, refused, kept);
    else
        write_logf("TWK **REPLY** Packet %s from %s: nothing posted (%u refused), kept as %s", name, call.caller_name,
                   refused, kept);
}

void log_packet_left(const char *name, unsigned not_written) {
    write_logf("TWK **REPLY** Packet %s from %s: %u not posted, left under its name for the sysop or a later upload",
               name, call.caller_name, not_written);
}

void log_base_not_written(const char *name, const char *why) {
    write_logf("TWK **REPLY** Packet %s from %s not posted: message base %s", name, call.caller_name, why);
}

void tell_base_busy() {
    send_text("The message base is in use by the BBS or another node: waiting for it (at most a minute "
              "and a half)...\r\n");
}

// --- a reader's words for a packet refused whole ------------------------------

const char REFUSED_DAMAGED[] = "damaged";

const char *refused_other_board(const char *id) {
    static char why[64];
    str_format(why, sizeof why, "a reply packet for another board (%s), not this one", id);
    return why;
}

const char *refused_not_packed(const char *member) {
    static char why[96];
    str_format(why, sizeof why, "not packed: %s alone, where an archive holding it belongs", member);
    return why;
}

const char *refused_without(const char *member) {
    static char why[64];
    str_format(why, sizeof why, "no %s in it", member);
    return why;
}

// --- an upload not kept ------------------------------------------------------

const char UPLOAD_NOT_KEPT[] = "\r\nYour upload arrived, but the BBS could not note it down (its disk may be full),"
                               "\r\nso it was not kept.  Keep your packet and send it again on a later call.\r\n";

void log_upload_not_kept(const char *dsz_log) {
    write_logf("TWK **REPLY** Upload from %s not kept: DSZ could not add its line to %s", call.caller_name, dsz_log);
}
