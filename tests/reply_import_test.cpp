// The import of QWK reply packets into the Hudson base, in process with
// the real UNPACK stand-in and archivers: what a posted reply looks like,
// every refusal (in a table), and a packet posted only once whatever its
// name.
#include "tests/reply_import_fixture.h"
#include "tests/harness/base_check.h"
#include "tests/harness/bbs_poster.h"
#include "tests/harness/call_harness.h"
#include "tests/harness/dying_writes.h"
#include "tests/harness/rep_packet.h"
#include "bundle/bundle.h"
#include "comm/comm.h"
#include "msgbase/hudson.h"
#include "msgbase/msgbase.h"
#include "platform/dos.h"
#include "offline/reply.h"
#include "offline/reply_policy.h"
#include "qwk/reply.h"
#include <cstdlib>
#include <csignal>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <ctime>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST_F(ReplyImport, RepliesArePostedUnderTheCallersNameWhole) {
    start();
    rep_reply pub;
    pub.from = "SOMEONE ELSE";                 // forged: the caller's name is used
    pub.reference = "3";                        // message 3 is in area 1: kept
    static const char odd[] = "tab\there, NUL\0 and 8Dh\x8D gone";
    pub.lines = {"Hello Alice,", "", std::string(odd, sizeof odd - 1)};
    rep_reply priv;
    priv.status = '+';
    priv.to = "";
    priv.subject = "Private word";
    priv.reference = "2";                       // message 2 is in area 2: dropped
    rep_reply echo;
    echo.conference = 2;
    echo.to = "ALL";
    echo.subject = "Echo hello";
    upload("NIGHTOWL.REP", rep_id_msg("NIGHTOWL", {pub, priv, echo}));
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
    std::vector<bbs_header> h = posted();
    ASSERT_EQ(h.size(), 3u) << fossil.sent;
    EXPECT_EQ(h[0].number, 21);
    EXPECT_EQ(h[0].area, 1);
    EXPECT_EQ(h[0].from, "JOHN SMITH");
    EXPECT_EQ(h[0].to, "ALICE WALKER");
    EXPECT_EQ(h[0].subject, "Re: Hello");
    EXPECT_EQ(h[0].reply_to, 3);
    EXPECT_EQ(h[0].attr, 0x40);
    EXPECT_EQ(bbs_read_text(dir, h[0]), "Hello Alice,\r\rtab\there, NUL and 8Dh gone\r");
    EXPECT_EQ(h[1].to, "All");
    EXPECT_EQ(h[1].attr, 0x40 | 0x08);
    EXPECT_EQ(h[1].reply_to, 0);
    EXPECT_EQ(h[2].area, 2);
    EXPECT_EQ(h[2].attr, 0x40 | 0x20);
    std::string t = bbs_read_text(dir, h[2]);
    EXPECT_NE(t.find("Hello there.\rSecond line.\r--- Tarnwick "), std::string::npos) << t;
    EXPECT_NE(t.find("\r * Origin: Night Owl BBS (2:250/7)\r"), std::string::npos) << t;
    EXPECT_NE(fossil.sent.find("Replies posted: 3\r\n"), std::string::npos);
    EXPECT_NE(log().find("TWK **REPLY** Posted #21 in Group 1 to ALICE WALKER"), std::string::npos) << log();
    EXPECT_FALSE(file_exists("TWK/NIGHTOWL.REP"));
    EXPECT_TRUE(file_exists("TWK/NIGHTOWL.I00"));
    // The guard: 16 bytes a reply, its number at 8 and its area at 10.
    std::string guard = read_file("TWK_REPL.SYS");
    ASSERT_EQ(guard.size(), 48u);
    for (size_t i = 0; i < 3; i++) {
        const uint8_t *g = reinterpret_cast<const uint8_t *>(guard.data()) + 16 * i;
        EXPECT_EQ(get_le16(g + 8), h[i].number);
        EXPECT_EQ(g[10], h[i].area);
    }
}

// The same replies again, in a packet of another name: nothing is posted
// twice; a reply of the packet that was not posted before still is.
TEST_F(ReplyImport, SamePacketAgainPostsNothingTwice) {
    start();
    rep_reply a, b;
    b.subject = "Another";
    upload("NIGHTOWL.REP", rep_id_msg("NIGHTOWL", {a}));
    ASSERT_EQ(posted().size(), 1u);
    upload("nightowl.rep", rep_id_msg("NIGHTOWL", {a, b}));
    EXPECT_EQ(posted().size(), 2u);
    EXPECT_NE(fossil.sent.find("Replies posted: 1\r\nReplies refused (posted already): 1\r\n"), std::string::npos)
        << fossil.sent;
    upload("AGAIN.ZIP", rep_id_msg("NIGHTOWL", {a, b, a}), "lzh");
    EXPECT_EQ(posted().size(), 2u);
    EXPECT_NE(fossil.sent.find("Replies refused (posted already): 3\r\n"), std::string::npos) << fossil.sent;
    EXPECT_TRUE(file_exists("TWK/NIGHTOWL.I00"));
    EXPECT_TRUE(file_exists("TWK/NIGHTOWL.I01"));
    EXPECT_TRUE(file_exists("TWK/AGAIN.I00"));
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
}

// The guard tells replies apart by their text too: every reply of a
// thread carries the same subject ("Re: Hello"), and one with another text
// is another reply, posted; the same text again is not.
TEST_F(ReplyImport, SameSubjectWithAnotherTextIsAnotherReply) {
    start();
    rep_reply first, second, third;
    second.lines = {"Hello again.", "Another text."};
    third.lines = {"A third text."};
    upload("NIGHTOWL.REP", rep_id_msg("NIGHTOWL", {first, second}));
    ASSERT_EQ(posted().size(), 2u) << fossil.sent;
    upload("NIGHTOWL.REP", rep_id_msg("NIGHTOWL", {second, third}));
    std::vector<bbs_header> h = posted();
    ASSERT_EQ(h.size(), 3u) << fossil.sent;
    EXPECT_NE(fossil.sent.find("Replies posted: 1\r\nReplies refused (posted already): 1\r\n"), std::string::npos)
        << fossil.sent;
    for (const bbs_header &m : h) EXPECT_EQ(m.subject, "Re: Hello");
    EXPECT_EQ(bbs_read_text(dir, h[0]), "Hello there.\rSecond line.\r");
    EXPECT_EQ(bbs_read_text(dir, h[1]), "Hello again.\rAnother text.\r");
    EXPECT_EQ(bbs_read_text(dir, h[2]), "A third text.\r");
}

// What makes two replies the same: the caller and the to-name in any case,
// the area, the subject as written, and every byte of the text.
TEST(ReplyFingerprint, EveryPartOfTheReplyCounts) {
    const uint8_t text[] = "Hello there.\r", other[] = "Hello there!\r";
    const uint32_t n = sizeof text - 1;
    const uint64_t base = reply_fingerprint("JOHN SMITH", 1, "ALICE", "Re: Hello", text, n);
    struct row { const char *what; uint64_t fp; bool same; } rows[] = {
        {"the caller in another case", reply_fingerprint("John Smith", 1, "ALICE", "Re: Hello", text, n), true},
        {"the to-name in another case", reply_fingerprint("JOHN SMITH", 1, "Alice", "Re: Hello", text, n), true},
        {"another caller", reply_fingerprint("JANE SMITH", 1, "ALICE", "Re: Hello", text, n), false},
        {"another area", reply_fingerprint("JOHN SMITH", 2, "ALICE", "Re: Hello", text, n), false},
        {"another to-name", reply_fingerprint("JOHN SMITH", 1, "ALICIA", "Re: Hello", text, n), false},
        {"the subject in another case", reply_fingerprint("JOHN SMITH", 1, "ALICE", "RE: HELLO", text, n), false},
        {"one byte of the text", reply_fingerprint("JOHN SMITH", 1, "ALICE", "Re: Hello", other, n), false},
        {"the text one byte shorter", reply_fingerprint("JOHN SMITH", 1, "ALICE", "Re: Hello", text, n - 1), false},
        {"a byte moved from to-name to subject", reply_fingerprint("JOHN SMITH", 1, "ALIC", "ERe: Hello", text, n), false},
    };
    for (const row &r : rows) EXPECT_EQ(r.fp == base, r.same) << r.what;
}

// An echo reply gets its tear and origin lines after the text however long
// the text is: the longest text taken posts whole with both lines, and one
// byte more is refused as too long; nothing is cut off, left unposted or
// written past the text's buffer (the sanitizer build sees that).  The
// longest origin line there can be: a long BBS name, five-digit address.
TEST_F(ReplyImport, LongestEchoReplyPostsWithItsTearAndOriginLines) {
    d.bbs_name = "The Night Owl Bulletin Board System and Message Archive of the North Coast";
    d.zone = d.net = d.node_number = 65535;
    start();
    // A reply whose Hudson text is exactly n bytes: lines of 63 letters
    // and their CR, the first naming n so that no two are alike.
    auto reply_of = [](uint32_t n, std::string *hudson) {
        rep_reply r;
        r.conference = 2;
        r.lines.clear();
        hudson->clear();
        for (uint32_t left = n; left > 0;) {
            uint32_t len = left < 64 ? left : 64;
            std::string line = r.lines.empty() ? "Probe " + std::to_string(n) + " " : "";
            line.resize(len - 1, 'x');
            line.resize(len - 1);
            r.lines.push_back(line);
            *hudson += line + "\r";
            left -= len;
        }
        return r;
    };
    static const std::regex msgid_line("\x01MSGID: 65535:65535/65535 [0-9a-f]{8}\r");
    static const std::regex origin_lines(R"(--- [^\r]+\r \* Origin: [^\r]+ \(65535:65535/65535\)\r)");
    // Each probe into the base as it was (probes of a megabyte would fill it).
    const char *const files[] = {"MSGHDR.BBS", "MSGTXT.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGINFO.BBS"};
    std::map<std::string, std::string> base;
    for (const char *f : files) base[f] = read_file(f);
    // true: posted whole; false: refused as too long; anything else fails.
    auto taken = [&](uint32_t n) {
        for (const auto &[f, bytes] : base) write_file(f, bytes);
        std::string body;
        size_t before = posted().size();
        upload("NIGHTOWL.REP", rep_id_msg("NIGHTOWL", {reply_of(n, &body)}));
        std::vector<bbs_header> h = posted();
        if (h.size() == before) {
            EXPECT_NE(fossil.sent.find("Replies refused (too long): 1\r\n"), std::string::npos)
                << n << " bytes neither posted nor refused as too long: " << fossil.sent;
            return false;
        }
        std::string t = bbs_read_text(dir, h.back());
        size_t head = t.find('\r') + 1;
        EXPECT_TRUE(std::regex_match(t.substr(0, head), msgid_line)) << n << " bytes: " << t.substr(0, head);
        EXPECT_EQ(t.substr(head, body.size()), body) << n << " bytes";
        std::string tail = t.substr(std::min(head + body.size(), t.size()));
        EXPECT_TRUE(std::regex_match(tail, origin_lines)) << n << " bytes: " << tail;
        EXPECT_LE(tail.size() - tail.find(" * Origin: ") - 1, 79u) << "the origin line's columns: " << tail;
        EXPECT_EQ(h.back().attr & 0x20, 0x20) << n << " bytes";
        return true;
    };
    uint32_t lo = 1, hi = POST_TEXT_MAX + 1;        // posts, refused
    ASSERT_TRUE(taken(lo));
    ASSERT_FALSE(taken(hi));
    while (hi - lo > 1 && !HasFailure()) {
        uint32_t mid = lo + (hi - lo) / 2;
        (taken(mid) ? lo : hi) = mid;
    }
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
    EXPECT_FALSE(HasFailure()) << "longest text taken: " << lo;
    EXPECT_EQ(lo, reply_text_max()) << "the limit the caller is told of";
}

// Each refusal: the upload (an archive made of `files`, or its bytes as
// they are), what the caller is told and what the log says, line by line;
// nothing of it reaches the base.  A packet read whole is kept as
// NIGHTOWL.I00 even when none of its replies is posted.
struct refusal {
    const char *what;
    std::vector<std::pair<std::string, std::string>> files;     // the archive's members
    std::vector<std::string> caller, log;                       // empty: nothing told
    bool renamed = false;                                       // read and kept as NIGHTOWL.I00
    std::string kind = "zip";                                   // "raw": files[0] is the upload itself
    std::string upload = "NIGHTOWL.REP";
    // After archiving: a member renamed in place, or the archive's first
    // bytes kept (-1: all), or its bytes spoilt from 50 to 70.
    std::pair<std::string, std::string> rename;
    long keep = -1;
    bool corrupt = false;
};

const std::string packet_log = "TWK **REPLY** Packet NIGHTOWL.REP from JOHN SMITH ";
// After the thank-you told him to delete what he sent.
const std::string keep_it = "Nothing of it was posted, so keep your copy of it: do not delete it.\r\n";

// A packet refused whole, as caller and log hear of it.
refusal whole(const char *what, const std::string &id_msg, const std::string &why) {
    refusal r;
    r.what = what;
    r.files = {{"NIGHTOWL.MSG", id_msg}};
    r.caller = {"Reply packet NIGHTOWL.REP refused: " + why + "\r\n" + keep_it};
    r.log = {packet_log + "refused: " + why};
    return r;
}

// A packet whose one reply is refused: named to the caller and in the log.
refusal one_refused(const char *what, const rep_reply &r, int group, const std::string &why,
                    const std::string &count_line) {
    refusal t = whole(what, rep_id_msg("NIGHTOWL", {r}), "");
    t.caller = {"Reply 1 (to ALICE WALKER, \"Re: Hello\") refused: " + why + "\r\n", count_line};
    t.log = {"TWK **REPLY** Reply 1 of NIGHTOWL.REP from JOHN SMITH to ALICE WALKER in Group " + std::to_string(group) +
                 " refused: " + why,
             "TWK **REPLY** Packet NIGHTOWL.REP from JOHN SMITH: nothing posted (1 refused), kept as NIGHTOWL.I00"};
    t.renamed = true;
    return t;
}

const std::string not_open = "Replies refused (no such group, or not open to you): 1\r\n";

std::vector<refusal> refusals() {
    rep_reply ok;
    rep_reply level = ok, flag = ok, none = ok, netmail = ok, big = ok, short_count = ok, past = ok;
    level.conference = 3;               // level 200, the caller has 100
    flag.conference = 5;                // a flag the caller lacks
    none.conference = 9;                // no such area
    rep_reply top = ok;
    top.conference = 65535;
    netmail.conference = 4;
    rep_reply private_echo = ok;
    private_echo.conference = 2;        // an echo area: its mail goes to every system
    private_echo.status = '+';
    // The most a Hudson message takes is a batch of blocks, less the room
    // for an echo reply's lines: 14,710 lines of 71 bytes are 186 more.
    big.lines.assign(14710, std::string(70, 'x'));
    past.blocks = 9;
    short_count.blocks = 0;
    std::string good = rep_id_msg("NIGHTOWL", {ok});
    std::string shorty = good;
    shorty.resize(shorty.size() - 5);
    const std::string path_why = "member name with a path";
    std::vector<refusal> t = {
        whole("another board's id", rep_id_msg("OTHERBBS", {ok}), "a reply packet for another board (OTHERBBS), not this one"),
        whole("an id that begins with this board's", rep_id_msg("NIGHTOWLX", {ok}),
              "a reply packet for another board (NIGHTOWLX), not this one"),
        whole("an id this board's begins with", rep_id_msg("NIGHT", {ok}),
              "a reply packet for another board (NIGHT), not this one"),
        one_refused("area the caller may not read", level, 3, "Group 3 does not exist or is not open to you", not_open),
        one_refused("area whose flag the caller lacks", flag, 5, "Group 5 does not exist or is not open to you",
                    not_open),
        one_refused("no such area", none, 9, "Group 9 does not exist or is not open to you", not_open),
        one_refused("conference 65535", top, 0, "Group 0 does not exist or is not open to you", not_open),
        one_refused("netmail area", netmail, 4, "netmail cannot be sent from a reply packet",
                    "Replies refused (netmail cannot be sent from a reply packet): 1\r\n"),
        one_refused("private in an echo area", private_echo, 2,
                    "private, but Group 2 takes public mail only (an echo area)",
                    "Replies refused (private, in a group of public mail only): 1\r\n"),
        one_refused("oversized reply", big, 1, "too long (a reply's text may hold at most 1044224 bytes)",
                    "Replies refused (too long): 1\r\n"),
        whole("short record", shorty, "damaged"),
        whole("block count past the end", rep_id_msg("NIGHTOWL", {ok, past}), "damaged"),
        whole("block count zero", rep_id_msg("NIGHTOWL", {short_count}), "damaged"),
        whole("unpacks too large", good + std::string(1100 * 1024, ' '), "unpacks too large"),
        whole("member that does not unpack", good, "damaged"),
        whole("path in a member name", good, path_why),
        whole("member in a directory", good, path_why),
        whole("the member twice", good, "the same member twice"),
        whole("a line break in a member's name", good, "member name with a control character (a line break)"),
        whole("an archive cut short", good, "cut short (it did not arrive whole)"),
        whole("no NIGHTOWL.MSG at all", good, "no NIGHTOWL.MSG in it"),
        whole("ID.MSG alone, not packed", good, "not packed: NIGHTOWL.MSG alone, where an archive holding it belongs"),
        whole("another board's packet under its name", rep_id_msg("OTHERBBS", {ok}), ""),
        whole("no reply packet at all", "Hello.", ""),
    };
    for (refusal &r : t) {
        std::string w = r.what;
        if (w == "member that does not unpack") r.corrupt = true;
        if (w == "path in a member name") r.rename = {"XXXNIGHTOWL.MSG", "../NIGHTOWL.MSG"};
        if (w == "a line break in a member's name") r.rename = {"XNIGHTOWL.MSG", "\nNIGHTOWL.MSG"};
        if (r.rename.first.size()) r.files[0].first = r.rename.first;
        if (w == "member in a directory") r.files[0].first = "SUB/NIGHTOWL.MSG";
        if (w == "the member twice") {
            r.files.push_back({"NIGHTOWX.MSG", good});
            r.rename = {"NIGHTOWX.MSG", "NIGHTOWL.MSG"};
        }
        if (w == "an archive cut short") r.keep = 100;
        if (w == "no NIGHTOWL.MSG at all") r.files[0].first = "OTHERBBS.MSG";
        if (w == "ID.MSG alone, not packed") r.kind = "raw";
        if (w == "another board's packet under its name") {
            const std::string why = "a reply packet for another board (OTHERBBS), not this one";
            r.upload = "OTHERBBS.REP";
            r.files[0].first = "OTHERBBS.MSG";
            r.caller = {"Reply packet OTHERBBS.REP refused: " + why + "\r\n" + keep_it};
            r.log = {"TWK **REPLY** Packet OTHERBBS.REP from JOHN SMITH refused: " + why};
        }
        if (w == "no reply packet at all") {
            r.upload = "STUFF.ZIP";
            r.files[0].first = "README.TXT";
            r.caller.clear();
            r.log.clear();
        }
    }
    return t;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        out.push_back(text.substr(at, end + 1 - at));
    return out;
}

TEST_F(ReplyImport, RefusalsPostNothing) {
    start();
    const char *const base_files[] = {"MSGHDR.BBS", "MSGTXT.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGINFO.BBS"};
    auto base_now = [&] {
        std::string b;
        for (const char *f : base_files) b += read_file(f);
        return b;
    };
    const std::string base = base_now();
    for (const refusal &r : refusals()) {
        SCOPED_TRACE(r.what);
        std::string log_before = log();
        std::string path = dir + "/TWK/" + r.upload;
        if (r.kind == "raw") {
            write_file("TWK/" + r.upload, r.files[0].second);
        } else {
            ASSERT_TRUE(rep_archive(path, r.kind, r.files));
        }
        if (r.rename.first.size()) {
            ASSERT_TRUE(rep_rename_member(path, r.rename.first, r.rename.second));
        }
        std::string z = read_file("TWK/" + r.upload);
        if (r.keep >= 0) z.resize(size_t(r.keep));
        for (size_t i = 50; r.corrupt && i < 70 && i < z.size(); i++) z[i] = char(z[i] ^ 0x5A);
        write_file("TWK/" + r.upload, z);
        import_now();
        EXPECT_TRUE(base_now() == base) << "the five base files as they were";
        // The caller's lines in colour or not: compared without it.
        std::string told = std::regex_replace(fossil.sent, std::regex("\x1b\\[[0-9;]*m"), "");
        for (const std::string &line : r.caller) EXPECT_NE(told.find(line), std::string::npos) << line << "\n" << told;
        if (r.caller.empty()) {
            EXPECT_EQ(told, "");
        }
        std::vector<std::string> added = lines_of(log().substr(log_before.size()));
        ASSERT_EQ(added.size(), r.log.size()) << log().substr(log_before.size());
        for (size_t i = 0; i < added.size(); i++) EXPECT_NE(added[i].find("  " + r.log[i] + "\r\n"), std::string::npos) << added[i];
        EXPECT_EQ(file_exists("TWK/" + r.upload), !r.renamed);
        EXPECT_EQ(file_exists("TWK/NIGHTOWL.I00"), r.renamed);
        EXPECT_FALSE(file_exists("NIGHTOWL.MSG"));
        EXPECT_FALSE(file_exists("TWKREP1/NIGHTOWL.MSG"));
        EXPECT_EQ(std::system(("rm -f '" + dir + "/TWK/'*").c_str()), 0);
    }
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
}

// Every reply not posted is named to the caller (its place in the packet,
// to-name, subject, why; the limit when too long) and in SYSTEM.LOG with
// the caller's name, as is every reply posted and the packet; a packet of
// which nothing was posted is never logged as imported.
TEST_F(ReplyImport, EachReplyNotPostedIsNamedToTheCallerAndInTheLog) {
    start();
    rep_reply ok, level = ok, netmail = ok, big = ok, twin = ok, disagree = ok;
    level.conference = 3;
    level.to = "SAM SYSOP";
    level.subject = "Level talk";
    netmail.conference = 4;
    netmail.subject = "By netmail";
    big.subject = "A long one";
    big.lines.assign(14710, std::string(70, 'x'));
    disagree.conference_text = " 2";        // with binary 1
    disagree.subject = "Two groups";
    std::string packet = rep_id_msg("NIGHTOWL", {ok, level, netmail, big, twin, disagree});
    upload("NIGHTOWL.REP", packet);
    ASSERT_EQ(posted().size(), 1u) << fossil.sent;
    std::string told = std::regex_replace(fossil.sent, std::regex("\x1b\\[[0-9;]*m"), "");
    EXPECT_EQ(told,
              "Reply 2 (to SAM SYSOP, \"Level talk\") refused: Group 3 does not exist or is not open to you\r\n"
              "Reply 3 (to ALICE WALKER, \"By netmail\") refused: netmail cannot be sent from a reply packet\r\n"
              "Reply 4 (to ALICE WALKER, \"A long one\") refused: too long (a reply's text may hold at most "
              "1044224 bytes)\r\n"
              "Reply 6 (to ALICE WALKER, \"Two groups\") refused: damaged: its two conference fields disagree\r\n"
              "Reply 5 (to ALICE WALKER, \"Re: Hello\") refused: posted already\r\n"
              "Replies posted: 1\r\n"
              "Replies refused (no such group, or not open to you): 1\r\n"
              "Replies refused (netmail cannot be sent from a reply packet): 1\r\n"
              "Replies refused (posted already): 1\r\n"
              "Replies refused (too long): 1\r\n"
              "Replies refused (damaged): 1\r\n");
    const std::string who = " of NIGHTOWL.REP from JOHN SMITH to ";
    std::vector<std::string> want = {
        "Reply 2" + who + "SAM SYSOP in Group 3 refused: Group 3 does not exist or is not open to you",
        "Reply 3" + who + "ALICE WALKER in Group 4 refused: netmail cannot be sent from a reply packet",
        "Reply 4" + who + "ALICE WALKER in Group 1 refused: too long (a reply's text may hold at most 1044224 bytes)",
        "Reply 6" + who + "ALICE WALKER in Group 0 refused: damaged: its two conference fields disagree",
        "Posted #21 in Group 1 to ALICE WALKER from JOHN SMITH",
        "Reply 5" + who + "ALICE WALKER in Group 1 refused: posted already",
        "Packet NIGHTOWL.REP from JOHN SMITH imported (1 posted, 5 refused), kept as NIGHTOWL.I00",
    };
    std::vector<std::string> lines = lines_of(log());
    ASSERT_EQ(lines.size(), want.size()) << log();
    for (size_t i = 0; i < want.size(); i++) EXPECT_NE(lines[i].find("  TWK **REPLY** " + want[i] + "\r\n"), std::string::npos) << lines[i];
    // Again: nothing is posted, and the log says so.
    upload("AGAIN.REP", packet);
    EXPECT_EQ(posted().size(), 1u);
    EXPECT_NE(log().find("TWK **REPLY** Packet AGAIN.REP from JOHN SMITH: nothing posted (6 refused), kept as AGAIN.I00"),
              std::string::npos) << log();
    EXPECT_EQ(log().find("Packet AGAIN.REP from JOHN SMITH imported"), std::string::npos);
}

// A packet of many refusals names the first ones to the caller (a line
// each) and counts the rest; the log names every one.
TEST_F(ReplyImport, ManyRefusalsAreCountedBeyondTheFirstNamed) {
    start();
    std::vector<rep_reply> replies(45);
    for (size_t i = 0; i < replies.size(); i++) {
        replies[i].conference = 3;
        replies[i].subject = "Refused " + std::to_string(i + 1);
    }
    upload("NIGHTOWL.REP", rep_id_msg("NIGHTOWL", replies));
    EXPECT_NE(fossil.sent.find("Reply 40 (to ALICE WALKER, \"Refused 40\") refused: "), std::string::npos);
    EXPECT_EQ(fossil.sent.find("Reply 41 ("), std::string::npos);
    EXPECT_NE(fossil.sent.find("Replies refused (no such group, or not open to you): 45\r\n"
                               "(5 more not named one by one here; the sysop's log names each)\r\n"),
              std::string::npos) << fossil.sent;
    EXPECT_NE(log().find("Reply 45 of NIGHTOWL.REP from JOHN SMITH to ALICE WALKER in Group 3 refused: "),
              std::string::npos);
}

// A reply whose two conference fields disagree is refused as damaged, by
// itself: the replies before and after it are posted.
TEST_F(ReplyImport, DamagedReplyIsRefusedAloneTheRestPosted) {
    start();
    rep_reply before, bad, after;
    before.subject = "Before";
    bad.conference_text = "      2";
    bad.conference_binary = 3;
    bad.subject = "Bad";
    after.subject = "After";
    upload("NIGHTOWL.REP", rep_id_msg("NIGHTOWL", {before, bad, after}));
    std::vector<bbs_header> h = posted();
    ASSERT_EQ(h.size(), 2u) << fossil.sent;
    EXPECT_EQ(h[0].subject, "Before");
    EXPECT_EQ(h[1].subject, "After");
    EXPECT_NE(fossil.sent.find("Reply 2 (to ALICE WALKER, \"Bad\") refused: damaged: its two conference fields disagree"),
              std::string::npos) << fossil.sent;
    EXPECT_NE(fossil.sent.find("Replies posted: 2\r\n"), std::string::npos);
    EXPECT_NE(log().find("imported (2 posted, 1 refused), kept as NIGHTOWL.I00"), std::string::npos) << log();
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
}

// An echo reply: one tear line (the reader's, else the door's) and the
// origin line, cut to 79 columns, with XORIGIN.VLT's line when there is one;
// a MSGID line with the board's address and a serial no other reply has,
// and a REPLY line with the MSGID of the message it answers.  A local
// reply gets none of it; the serials do not make a packet new to the guard.
TEST_F(ReplyImport, EchoRepliesCarryTheirIdsOneTearLineAndAnOriginThatFits) {
    d.messages[1].text = "\x01MSGID: 2:250/9 0badcafe\r\x01PID: Editor\rIn the echo.\r";
    d.bbs_name = "The Night Owl Bulletin Board System and Message Archive of the North Coast";
    start();
    write_file("XORIGIN.VLT", "  The Owl's \x1b[1mNest - where night owls post  \r\nSecond line\r\n");
    uint32_t now = uint32_t(time(nullptr));
    rep_reply answer, no_id, dashes, local;
    answer.conference = no_id.conference = dashes.conference = 2;
    answer.reference = "2";                 // has a MSGID
    answer.lines = {"Thanks.", " ", "--- MultiMail/Linux v0.52"};
    no_id.reference = "20";                 // has none
    no_id.subject = "No id";
    no_id.lines = {"A line.", "--- Reader 1.0", "", ""};
    dashes.subject = "Dashes";
    dashes.lines = {"Dashes:", "----------", "---Not a tear"};
    local.subject = "Local";
    std::string packet = rep_id_msg("NIGHTOWL", {answer, no_id, dashes, local});
    upload("NIGHTOWL.REP", packet);
    std::vector<bbs_header> h = posted();
    ASSERT_EQ(h.size(), 4u) << fossil.sent;
    const std::string origin = " * Origin: The Owl's Nest - where night owls post (2:250/7)\r";
    const std::string ours = "--- Tarnwick 1.20\r";
    std::vector<std::string> serials;
    auto body_after_ids = [&](const bbs_header &m, const std::string &reply_line) {
        std::string t = bbs_read_text(dir, m);
        std::smatch id;
        EXPECT_TRUE(std::regex_search(t, id, std::regex("^\x01MSGID: 2:250/7 ([0-9a-f]{8})\r"))) << t;
        serials.push_back(id[1]);
        t = t.substr(id.length(0));
        EXPECT_EQ(t.substr(0, reply_line.size()), reply_line);
        return t.substr(reply_line.size());
    };
    EXPECT_EQ(body_after_ids(h[0], "\x01REPLY: 2:250/9 0badcafe\r"), "Thanks.\r \r--- MultiMail/Linux v0.52\r" + origin);
    EXPECT_EQ(h[0].reply_to, 2);
    EXPECT_EQ(body_after_ids(h[1], ""), "A line.\r--- Reader 1.0\r" + origin);
    EXPECT_EQ(h[1].reply_to, 20);
    EXPECT_EQ(body_after_ids(h[2], ""), "Dashes:\r----------\r---Not a tear\r" + ours + origin);
    EXPECT_EQ(bbs_read_text(dir, h[3]), "Hello there.\rSecond line.\r");
    // Without XORIGIN.VLT the BBS's name, cut so that the line has 79 columns.
    unlink("XORIGIN.VLT");
    rep_reply later = dashes;
    later.subject = "Later";
    upload("LATER.REP", rep_id_msg("NIGHTOWL", {later}));
    h = posted();
    ASSERT_EQ(h.size(), 5u) << fossil.sent;
    std::string t = body_after_ids(h[4], "");
    std::string line = t.substr(t.find(" * Origin: "));
    EXPECT_EQ(line, " * Origin: " + d.bbs_name.substr(0, 58) + " (2:250/7)\r");
    EXPECT_EQ(line.size() - 1, 79u);
    // Every serial its own, none below the clock at the start; the last one
    // given out is kept for the next packet, whichever node posts it.
    std::set<std::string> unique(serials.begin(), serials.end());
    EXPECT_EQ(unique.size(), serials.size());
    for (const std::string &x : serials) EXPECT_GE(std::stoul(x, nullptr, 16), now) << x;
    std::string kept = read_file("TWK_MSID.SYS");
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_GE(get_le32(reinterpret_cast<const uint8_t *>(kept.data())), std::stoul(serials.back(), nullptr, 16));
    // The same packet again: posted already, whatever serials it would get.
    upload("AGAIN.REP", packet);
    EXPECT_EQ(posted().size(), 5u);
    EXPECT_NE(fossil.sent.find("Replies refused (posted already): 4\r\n"), std::string::npos) << fossil.sent;
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
}

// MSGID serials never repeat on a board: each packet takes a range after
// the last one given out (kept in TWK_MSID.SYS for every node), never
// below the clock, so a lost or reset file does not give old ones again.
TEST_F(ReplyImport, MsgidSerialsNeverRepeat) {
    start();
    uint32_t now = uint32_t(time(nullptr));
    uint32_t a = take_msgid_serials(5), b = take_msgid_serials(3), c = take_msgid_serials(0);
    EXPECT_GE(a, now);
    EXPECT_EQ(b, a + 5);
    EXPECT_EQ(c, b + 3);
    write_file("TWK_MSID.SYS", std::string("\x00\x00\x00\xF0", 4));      // ahead of the clock
    EXPECT_EQ(take_msgid_serials(2), 0xF0000001u);
    EXPECT_EQ(take_msgid_serials(1), 0xF0000003u);
    write_file("TWK_MSID.SYS", std::string("\x05\x00\x00\x00", 4));      // behind it
    EXPECT_GE(take_msgid_serials(1), now);
    unlink("TWK_MSID.SYS");
    EXPECT_GE(take_msgid_serials(1), now);
}

// While another node (or the BBS) holds the base, the caller is told that
// he waits; the reply is posted once the lock goes.
TEST_F(ReplyImport, CallerIsToldWhenHeWaitsForTheBase) {
    start();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        int h = dos_open("TWKPOST.LCK", DOS_RDWR);
        if (h < 0) h = dos_create("TWKPOST.LCK");
        char c = dos_lock(h, 0, 1) == 0 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(1);
        usleep(1500 * 1000);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    upload("NIGHTOWL.REP", rep_id_msg("NIGHTOWL", {rep_reply()}));
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_NE(fossil.sent.find("The message base is in use by the BBS or another node: waiting for it"),
              std::string::npos) << fossil.sent;
    EXPECT_NE(fossil.sent.find("Replies posted: 1\r\n"), std::string::npos) << fossil.sent;
    EXPECT_EQ(posted().size(), 1u);
    // Not told when there is no wait.
    rep_reply other;
    other.subject = "At once";
    upload("OTHER.REP", rep_id_msg("NIGHTOWL", {other}));
    EXPECT_EQ(fossil.sent.find("waiting for it"), std::string::npos) << fossil.sent;
}

// A second format's reader, as the import sees one: it takes LONG.PKT
// (one reply whose to-name and subject are at Hudson's full lengths) and
// refuses BAD.PKT; everything else it leaves to the readers after it.
const std::string long_to = "Bartholomew Fitzgerald-Winterbottom";
const std::string long_subject(72, 's');
bool stub_given;
reply_open stub_open(const char *name, int *count, const char **why) {
    stub_given = false;
    if (strcmp(name, "BAD.PKT") == 0) {
        *why = "not for this board";
        return REPLY_REFUSED;
    }
    if (strcmp(name, "LONG.PKT") != 0) return REPLY_NOT_OURS;
    *count = 1;
    return REPLY_OPENED;
}
int32_t stub_text(const uint8_t *in, uint32_t n, uint8_t *out, uint32_t cap) {
    if (n > cap) return -1;
    memcpy(out, in, n);
    return int32_t(n);
}
bool stub_next(reply_record *r) {
    if (stub_given) return false;
    stub_given = true;
    *r = reply_record{};
    r->area = 1;
    str_copy(r->to, sizeof r->to, long_to.c_str());
    str_copy(r->subject, sizeof r->subject, long_subject.c_str());
    static const uint8_t text[] = "Long names survive.\r";
    r->text = text;
    r->text_len = sizeof text - 1;
    r->to_hudson = stub_text;
    return true;
}
void stub_close() {}
const reply_reader stub_reader = {stub_open, stub_next, stub_close};

TEST_F(ReplyImport, EveryFormatsReaderIsTriedUnderOnePolicy) {
    start();
    static twk_listing before;
    list_twk(&before);
    write_file("TWK/LONG.PKT", "whatever the format holds");
    write_file("TWK/BAD.PKT", "refused");
    ASSERT_TRUE(rep_archive(dir + "/TWK/NIGHTOWL.REP", "zip", {{"NIGHTOWL.MSG", rep_id_msg("NIGHTOWL", {rep_reply()})}}));
    const reply_reader *const readers[] = {&stub_reader, &qwk_reply_reader};
    fossil.sent.clear();
    import_replies(before, nullptr, readers, 2);
    std::vector<bbs_header> h = posted();
    ASSERT_EQ(h.size(), 2u) << fossil.sent;
    std::map<std::string, bbs_header> by_to;
    for (const bbs_header &x : h) by_to[x.to] = x;
    ASSERT_TRUE(by_to.count(long_to)) << fossil.sent;
    EXPECT_EQ(by_to[long_to].subject, long_subject);
    EXPECT_EQ(by_to[long_to].from, "JOHN SMITH");
    EXPECT_EQ(bbs_read_text(dir, by_to[long_to]), "Long names survive.\r");
    EXPECT_TRUE(file_exists("TWK/LONG.I00"));
    EXPECT_TRUE(file_exists("TWK/NIGHTOWL.I00")) << "the QWK reader took what the first left";
    EXPECT_TRUE(file_exists("TWK/BAD.PKT"));
    EXPECT_NE(fossil.sent.find("Reply packet BAD.PKT refused: not for this board\r\n"), std::string::npos);
    EXPECT_NE(fossil.sent.find("Replies posted: 2\r\n"), std::string::npos) << fossil.sent;
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
}

std::vector<std::string> error_lines;
void keep_error_line(const char *line) { error_lines.push_back(line); }

// An UNPACK that is missing or does not work leaves the sysop a line on
// standard error, and the packet as it came; its answers and refusals do not.
TEST_F(ReplyImport, FailingUnpackerLeavesTheSysopALine) {
    struct unpacker_case { const char *what, *script, *line; };
    const unpacker_case cases[] = {
        {"not on PATH", nullptr, "twkdoor: UNPACK could not be started for unpacking NIGHTOWL.REP: it is not on PATH"},
        {"usage error", "exit 2", "twkdoor: UNPACK failed with exit status 2: unpacking NIGHTOWL.REP"},
        {"killed", "kill -9 $$", "twkdoor: UNPACK failed with exit status 137: unpacking NIGHTOWL.REP"},
        {"nothing of ours", "exit 1", nullptr},
        {"damaged", "exit 5", nullptr},
    };
    start();
    mkdir((dir + "/BIN").c_str(), 0755);
    dos_set_error_line_hook(keep_error_line);
    for (const unpacker_case &c : cases) {
        std::string unpack = dir + "/BIN/UNPACK";
        unlink(unpack.c_str());
        if (c.script) write_file("BIN/UNPACK", std::string("#!/bin/sh\n") + c.script + "\n");
        chmod(unpack.c_str(), 0755);
        setenv("PATH", (dir + "/BIN:/usr/bin:/bin").c_str(), 1);
        error_lines.clear();
        upload("NIGHTOWL.REP", rep_id_msg("NIGHTOWL", {rep_reply()}));
        if (c.line) {
            EXPECT_EQ(error_lines, std::vector<std::string>{c.line}) << c.what;
        } else {
            EXPECT_TRUE(error_lines.empty()) << c.what << ": " << error_lines.front();
        }
        EXPECT_TRUE(posted().empty()) << c.what;
        EXPECT_TRUE(file_exists("TWK/NIGHTOWL.REP")) << c.what;
        EXPECT_EQ(std::system(("rm -f '" + dir + "/TWK/'*").c_str()), 0);
    }
    dos_set_error_line_hook(nullptr);
}

// Files that were in \TWK before the upload are never looked at; ARC and
// LZH packets are read by their contents whatever their names.
TEST_F(ReplyImport, OnlyFilesTheUploadAddedAreImportedOfAnyArchiveKind) {
    start();
    rep_reply a;
    ASSERT_TRUE(rep_archive(dir + "/TWK/OLD.REP", "zip", {{"NIGHTOWL.MSG", rep_id_msg("NIGHTOWL", {a})}}));
    static twk_listing before;
    list_twk(&before);
    a.subject = "From the ARC";
    ASSERT_TRUE(rep_archive(dir + "/TWK/NEW.ZIP", "arc", {{"NIGHTOWL.MSG", rep_id_msg("NIGHTOWL", {a})}}));
    a.subject = "From the LZH";
    ASSERT_TRUE(rep_archive(dir + "/TWK/NEW2.REP", "lzh", {{"NIGHTOWL.MSG", rep_id_msg("NIGHTOWL", {a})}}));
    import_reply_packets(before);
    std::vector<bbs_header> h = posted();
    ASSERT_EQ(h.size(), 2u) << fossil.sent;
    EXPECT_EQ(h[0].subject, "From the ARC");
    EXPECT_EQ(h[1].subject, "From the LZH");
    EXPECT_TRUE(file_exists("TWK/OLD.REP"));
}

// Another node's upload may land in \TWK while this node's transfer runs:
// only the files this node's DSZ names in its DSZLOG log are imported (under
// this caller's name); the other node's packet is left for its own import.
// So is another node's kept packet (NIGHTOWL.I00), but a file of such a
// name that this node's DSZ names is the caller's upload: imported.
TEST_F(ReplyImport, OnlyWhatThisNodesDszReceivedIsImported) {
    start();
    static twk_listing before, received;
    list_twk(&before);
    rep_reply theirs, mine;
    theirs.subject = "Another caller's";
    mine.subject = "Mine";
    ASSERT_TRUE(rep_archive(dir + "/TWK/THEIRS.REP", "zip", {{"NIGHTOWL.MSG", rep_id_msg("NIGHTOWL", {theirs})}}));
    ASSERT_TRUE(rep_archive(dir + "/TWK/MINE.REP", "zip", {{"NIGHTOWL.MSG", rep_id_msg("NIGHTOWL", {mine})}}));
    write_file("TWKDSZ1.LOG", "E    1000     0 bps    0 cps   1 errors     0 1024 THEIRS.REP -1\r\n"
                              "Z    1000  9600 bps  960 cps   0 errors     0 1024 C:\\TWK\\MINE.REP -1\r\n");
    read_dsz_log("TWKDSZ1.LOG", &received);
    ASSERT_EQ(received.count, 1);
    import_reply_packets(before, &received);
    std::vector<bbs_header> h = posted();
    ASSERT_EQ(h.size(), 1u) << fossil.sent;
    EXPECT_EQ(h[0].subject, "Mine");
    EXPECT_TRUE(file_exists("TWK/THEIRS.REP"));
    read_dsz_log("NOSUCH.LOG", &received);     // no log: nothing is this node's
    list_twk(&before);
    ASSERT_TRUE(rep_archive(dir + "/TWK/MINE2.REP", "zip", {{"NIGHTOWL.MSG", rep_id_msg("NIGHTOWL", {theirs})}}));
    import_reply_packets(before, &received);
    EXPECT_EQ(posted().size(), 1u);
    list_twk(&before);
    mine.subject = "Sent as I00";
    theirs.subject = "Kept by another node";
    ASSERT_TRUE(rep_archive(dir + "/TWK/NIGHTOWL.I00", "zip", {{"NIGHTOWL.MSG", rep_id_msg("NIGHTOWL", {mine})}}));
    ASSERT_TRUE(rep_archive(dir + "/TWK/OTHER.I00", "zip", {{"NIGHTOWL.MSG", rep_id_msg("NIGHTOWL", {theirs})}}));
    write_file("TWKDSZ1.LOG", "Z    1000  9600 bps  960 cps   0 errors     0 1024 NIGHTOWL.I00 -1\r\n");
    read_dsz_log("TWKDSZ1.LOG", &received);
    import_reply_packets(before, &received);
    std::vector<bbs_header> now = posted();
    ASSERT_EQ(now.size(), 2u) << fossil.sent;
    EXPECT_EQ(now[1].subject, "Sent as I00");
    EXPECT_TRUE(file_exists("TWK/NIGHTOWL.I01"));
    EXPECT_FALSE(file_exists("TWK/NIGHTOWL.I00"));
    EXPECT_TRUE(file_exists("TWK/OTHER.I00"));
}

// \TWK grows with every packet imported (kept as NAME.Inn): a packet the
// upload adds is found however many files are there; another node's kept
// packet, which its import may rename into place while this node's transfer
// runs, is never taken for this caller's; and once every kept name of a
// packet's name is taken the caller is told, not passed over.
TEST_F(ReplyImport, KeptPacketsAndAFullTwkDirectory) {
    start();
    for (int i = 0; i < 600; i++) write_file("TWK/F" + std::to_string(i) + ".TXT", "x");
    static twk_listing before;
    list_twk(&before);
    rep_reply theirs, mine;
    theirs.subject = "Kept by another node";
    mine.subject = "Mine";
    ASSERT_TRUE(rep_archive(dir + "/TWK/OTHER.I00", "zip", {{"NIGHTOWL.MSG", rep_id_msg("NIGHTOWL", {theirs})}}));
    ASSERT_TRUE(rep_archive(dir + "/TWK/ZZZ.REP", "zip", {{"NIGHTOWL.MSG", rep_id_msg("NIGHTOWL", {mine})}}));
    import_now(&before);
    std::vector<bbs_header> h = posted();
    ASSERT_EQ(h.size(), 1u) << fossil.sent;
    EXPECT_EQ(h[0].subject, "Mine");
    EXPECT_TRUE(file_exists("TWK/ZZZ.I00"));
    const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int i = 0; i < 36 * 36; i++)
        write_file(std::string("TWK/NIGHTOWL.I") + digits[i / 36] + digits[i % 36], "kept");
    mine.subject = "No name left";
    upload("NIGHTOWL.REP", rep_id_msg("NIGHTOWL", {mine}));
    EXPECT_NE(fossil.sent.find("Reply packet NIGHTOWL.REP refused: no free name to keep it under, left for the sysop\r\n"),
              std::string::npos) << fossil.sent;
    EXPECT_EQ(posted().size(), 1u);
    EXPECT_TRUE(file_exists("TWK/NIGHTOWL.REP"));
}

// The door killed at random moments of an import: afterwards (once the
// next poster has undone what was half done) the base holds together and no
// reply is in it twice; the packet uploaded again posts exactly the replies
// that are missing.
TEST_F(ReplyImport, KilledDuringAnImportNothingIsHalfOrTwice) {
    start();
    const size_t per_packet = 25;
    auto packet = [&](int round) {
        std::vector<rep_reply> replies(per_packet);
        for (size_t i = 0; i < per_packet; i++) {
            char subject[32];
            snprintf(subject, sizeof subject, "R%d reply %zu", round, i);
            replies[i].subject = subject;
            replies[i].conference = 1 + int(i % 2);
            replies[i].lines.assign(1 + i % 9, "Line of reply " + std::to_string(i));
        }
        return rep_id_msg("NIGHTOWL", replies);
    };
    auto subjects = [this] {
        std::map<std::string, int> n;
        for (const bbs_header &h : bbs_read_headers(dir))
            if (h.from == "JOHN SMITH") n[h.subject]++;
        return n;
    };
    std::mt19937 rng(4242);
    const int rounds = 12;
    int cut_short = 0;
    for (int round = 0; round < rounds; round++) {
        static twk_listing before;
        list_twk(&before);
        char name[16];
        snprintf(name, sizeof name, "R%d.REP", round);
        ASSERT_TRUE(rep_archive(dir + "/TWK/" + name, "zip", {{"NIGHTOWL.MSG", packet(round)}}));
        size_t had = subjects().size();
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setpgid(0, 0);      // the door and its UNPACK go down together
            import_reply_packets(before);
            _exit(0);
        }
        setpgid(pid, pid);
        usleep(useconds_t(2000 + rng() % 60000));
        kill(-pid, SIGKILL);
        int status;
        waitpid(pid, &status, 0);
        post_session s;
        ASSERT_EQ(post_begin(&s), POST_OK) << "round " << round;
        post_end(&s);
        ASSERT_EQ(join_lines(bbs_base_faults(dir)), "") << "round " << round;
        std::map<std::string, int> now = subjects();
        for (const auto &[subject, n] : now) ASSERT_EQ(n, 1) << subject << " round " << round;
        if (now.size() - had < per_packet) cut_short++;
    }
    EXPECT_GT(cut_short, 0);        // the kills did land inside imports
    for (int round = 0; round < rounds; round++) {
        char name[16];
        snprintf(name, sizeof name, "AGAIN%d.REP", round);
        upload(name, packet(round));
    }
    EXPECT_EQ(subjects().size(), per_packet * rounds);
    for (const auto &[subject, n] : subjects()) EXPECT_EQ(n, 1) << subject;
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
}

// The door killed at a random write of an import, then the BBS posting or
// deleting a message as it does (under the MSGINFO.BBS lock, knowing
// nothing of the door's journal), then the packet uploaded again: in every
// round the base holds together and every reply and every BBS message is in
// it exactly once.  Every tenth packet needs two batches.  (The poster's
// tests take every kill point in turn; these rounds take the whole import.)
TEST_F(ReplyImport, KilledThenTheBbsWritesThenTheNextImport) {
    start();
    std::mt19937 rng(2112);
    std::vector<std::string> bbs_texts;
    std::map<std::string, int> expected;          // subject -> 1, every round's replies
    const int rounds = 40;
    int killed = 0;
    for (int round = 0; round < rounds; round++) {
        size_t count = round % 10 == 9 ? 600 : 2 + rng() % 30;
        std::vector<rep_reply> replies(count);
        for (size_t i = 0; i < count; i++) {
            replies[i].subject = "K" + std::to_string(round) + " reply " + std::to_string(i);
            replies[i].conference = 1 + int(i % 2);
            replies[i].lines.assign(1 + i % 4, "Line of reply " + std::to_string(i));
            expected[replies[i].subject] = 1;
        }
        std::string id_msg = rep_id_msg("NIGHTOWL", replies);
        std::string where = "round " + std::to_string(round);
        static twk_listing before;
        list_twk(&before);
        ASSERT_TRUE(rep_archive(dir + "/TWK/K" + std::to_string(round) + ".REP", "zip", {{"NIGHTOWL.MSG", id_msg}}));
        std::string packet = read_file("TWK/K" + std::to_string(round) + ".REP");
        // A batch is seven writes, each reply posted a log line after it.
        int at = 1 + int(rng() % 9) + (count > POST_BATCH_MAX && rng() % 2 ? int(POST_BATCH_MAX) + 7 : 0);
        int status = run_dying({at, false}, [] {
            import_reply_packets(before);
            return true;
        });
        ASSERT_TRUE(WIFEXITED(status)) << where;
        killed += WEXITSTATUS(status) == 99;
        switch (rng() % 5) {
        case 1: case 2: case 3:
            for (unsigned k = 0; k < 1 + rng() % 2; k++) {
                bbs_post p;
                p.area = 1 + int(rng() % 2);
                p.text = "BBS message " + std::to_string(bbs_texts.size()) + "\r";
                ASSERT_NE(bbs_append_message(p), 0) << where;
                bbs_texts.push_back(p.text);
            }
            break;
        case 4:
            bbs_delete_message(rng() % 4);
            break;
        }
        list_twk(&before);
        write_file("TWK/AGAIN" + std::to_string(round) + ".REP", packet);
        import_now(&before);
        ASSERT_EQ(join_lines(bbs_base_faults(dir)), "") << where << "\n" << log();
        std::map<std::string, int> n;
        for (const bbs_header &h : bbs_read_headers(dir)) n[h.from == "JOHN SMITH" ? h.subject : bbs_read_text(dir, h)]++;
        for (const rep_reply &r : replies) ASSERT_EQ(n[r.subject], 1) << where << ": " << r.subject;
        for (const std::string &t : bbs_texts) ASSERT_EQ(n[t], 1) << where << ": " << t;
    }
    EXPECT_GT(killed, rounds / 2);
    std::map<std::string, int> posted;
    for (const bbs_header &h : bbs_read_headers(dir))
        if (h.from == "JOHN SMITH") posted[h.subject]++;
    EXPECT_TRUE(posted == expected);
    EXPECT_EQ(log().find("left for the sysop"), std::string::npos) << log();
}

// Two nodes import packets at the same time while the real door packs on
// a third: every reply is posted once (those both packets carry too),
// numbers are unique, the base holds together and the packing call ends
// normally.
TEST_F(ReplyImport, TwoNodesImportWhileAThirdPacks) {
    d.conf = std::vector<bbs_conf_record>{saved_caller("JOHN SMITH", {1, 2}, 2, 3, 1)};
    bbs_generate_options g;
    g.count = 400;
    g.first_area = 1;
    g.last_area = 2;
    g.to_caller = 10;
    g.min_text = 200;
    g.max_text = 800;
    bbs_generate_messages(d, g);
    d.messages.back().number = 0;
    start();
    std::string peer = bbs_make_temp_dir("twkpeer");
    call_options o;
    o.dir = dir;
    door_call door;
    ASSERT_TRUE(door.start(o));
    ASSERT_TRUE(door.expect(" to Continue... ", 15000)) << door.received;
    door.send("\r");
    ASSERT_TRUE(door.expect("(Y/N/L) ", 15000)) << door.unseen();
    door.send("Y");
    ASSERT_TRUE(door.expect("Upload ? (Y/N) ", 15000)) << door.unseen();
    const int packets = 12, each = 6;
    std::vector<pid_t> nodes;
    for (int k = 0; k < 2; k++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            call.node_char = char('2' + k);
            for (int p = 0; p < packets; p++) {
                std::vector<rep_reply> replies(each);
                for (int r = 0; r < each; r++) {
                    replies[size_t(r)].conference = 1 + r % 2;
                    replies[size_t(r)].subject = "N" + std::to_string(k) + " P" + std::to_string(p) + " R" +
                                                 std::to_string(r);
                }
                replies[0].subject = "Both nodes " + std::to_string(p);     // in both nodes' packets
                static twk_listing before;
                list_twk(&before);
                std::string name = "N" + std::to_string(k) + "P" + std::to_string(p) + ".REP";
                if (!rep_archive(dir + "/TWK/" + name, "zip", {{"NIGHTOWL.MSG", rep_id_msg("NIGHTOWL", replies)}}))
                    _exit(2);
                import_reply_packets(before);
            }
            close_system_log();
            _exit(0);
        }
        nodes.push_back(pid);
    }
    door.send("N");
    ASSERT_TRUE(door.expect("Start the transfer protocol on your end now...", 60000)) << door.unseen();
    ASSERT_TRUE(door.start_peer({"rz", "-q", "-y"}, peer));
    EXPECT_EQ(door.wait_peer(60), 0);
    EXPECT_TRUE(expect_update_question(door)) << door.unseen();
    door.send("Y");
    EXPECT_EQ(door.wait_exit(30), 1) << door.unseen();
    for (pid_t p : nodes) {
        int status;
        waitpid(p, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    bbs_remove_dir(peer);
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
    std::map<std::string, int> subjects;
    for (const bbs_header &h : bbs_read_headers(dir))
        if (h.from == "JOHN SMITH") subjects[h.subject]++;
    EXPECT_EQ(subjects.size(), size_t(packets * (2 * (each - 1) + 1)));
    for (const auto &[subject, n] : subjects) EXPECT_EQ(n, 1) << subject;
}

}  // namespace
