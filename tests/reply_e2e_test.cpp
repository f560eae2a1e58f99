// A reply written in a real offline reader reaches the Hudson base through
// the door.  JOHN SMITH downloads his bundle (QWK id set) with rz;
// MultiMail, in tmux at 80x25, opens it and replies to a letter (an editor
// script types the text); on his next call sz uploads the reply packet and
// the door posts it.  The next caller's bundle carries the reply in both
// formats, the base holds together, and the same packet uploaded again
// posts nothing.
#include "tests/harness/base_check.h"
#include "tests/harness/call_harness.h"
#include "tests/harness/multimail.h"
#include "tests/harness/node_calls.h"
#include "tests/harness/packet_check.h"
#include "tests/harness/rep_packet.h"
#include "tools/bbs_writer.h"
#include "tools/qwk_reader.h"
#include <gtest/gtest.h>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char start_text[] = "Start the transfer protocol on your end now...";

void configure(bbs_fixture &fx) {
    fx.bbs.setup_lines = std::vector<std::string>{"QWK TESTBBS"};
    fx.bbs.users.resize(3);
    fx.bbs.users[2].name = "ALICE WALKER";
    bbs_conf_record john, alice;
    john.name = "JOHN SMITH";
    john.areas = {1, 2};
    john.packer = 2;
    john.protocol = 3;
    alice = john;
    alice.name = "ALICE WALKER";
    alice.point = 2;
    fx.bbs.conf = std::vector<bbs_conf_record>{alice, john};
    fx.write();
    mkdir((fx.dir + "/TWK").c_str(), 0755);
}

// The caller's start: the pause after the mail to him (when there is
// any), then the defaults prompt answered Y.
void to_upload_question(door_call &c) {
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(c.expect("\n", 15000)) << c.received;
        size_t pause = c.received.find("to Continue... ", c.seen), proceed = c.received.find("(Y/N/L) ", c.seen);
        if (proceed == std::string::npos && pause == std::string::npos) {
            ASSERT_TRUE(c.expect("(Y/N/L) ", 15000)) << c.received;
            break;
        }
        if (pause != std::string::npos && (proceed == std::string::npos || pause < proceed)) {
            ASSERT_TRUE(c.expect("to Continue... "));
            c.send("\r");
            continue;
        }
        ASSERT_TRUE(c.expect("(Y/N/L) "));
        break;
    }
    c.send("Y");
    ASSERT_TRUE(c.expect("Upload ? (Y/N) ", 10000)) << c.received;
}

// line_on_pty: the caller's line a pty that is the door's controlling
// terminal, as most BBS packages run doors.
call_options options_of(const bbs_fixture &fx, bool line_on_pty = false) {
    call_options o = fx.options();
    o.dos_root = fx.dir;
    o.line_on_pty = line_on_pty;
    return o;
}

// A call that packs and downloads (ZMODEM, rz into caller_dir).
void download_call(bbs_fixture &fx, const std::string &caller_dir, bool line_on_pty = false) {
    door_call c;
    ASSERT_TRUE(c.start(options_of(fx, line_on_pty)));
    to_upload_question(c);
    c.send("N");
    ASSERT_TRUE(c.expect(start_text, 30000)) << c.unseen() << c.transcript();
    ASSERT_TRUE(c.expect("\r\n\n"));
    EXPECT_EQ(c.run_peer({"rz", "-q", "-y"}, caller_dir, 60), 0) << c.transcript();
    EXPECT_TRUE(expect_update_question(c)) << c.unseen();
    c.send("Y");
    EXPECT_EQ(c.wait_exit(), 1) << c.unseen();
}

// From the start of a call to the end of sz's upload of `file` (ZMODEM).
void send_upload(door_call &c, const std::string &file) {
    to_upload_question(c);
    c.send("Y");
    EXPECT_TRUE(c.expect("Enter the first character: ", 10000)) << c.unseen();
    c.send("Z");
    EXPECT_TRUE(c.expect(start_text)) << c.unseen();
    EXPECT_TRUE(c.expect("\r\n\n"));
    EXPECT_EQ(c.run_peer({"sz", "-q", file}, "/", 60), 0) << c.transcript();
}

// A call that uploads `file` and has nothing new to pack: what the door
// says after the transfer.
std::string upload_call(bbs_fixture &fx, const std::string &file) {
    door_call c;
    EXPECT_TRUE(c.start(options_of(fx)));
    send_upload(c, file);
    size_t from = c.seen;
    c.wait_exit();
    return c.received.substr(from);
}

std::string unzip_member(const std::string &archive, const std::string &member) {
    return command_output("unzip -p " + shell_quoted(archive) + " " + member);
}

TEST(ReplyE2E, MultiMailReplyIsPostedOnceAndReachesTheNextBundle) {
    bbs_fixture fx;
    configure(fx);
    multimail_temp john_dir;
    download_call(fx, john_dir.path);
    std::string archive = john_dir.path + "/BAT1MAIL.ZIP";
    ASSERT_TRUE(multimail_file_exists(archive)) << command_output("ls -la " + john_dir.path);

    // MultiMail writes the reply: Lunch, from Alice Walker, in Local Chat.
    reader_screen r;
    ASSERT_TRUE(r.set_up("Thanks for lunch, Alice.\nSee you on Friday.\n")) << r.screen();
    ASSERT_TRUE(r.start(shell_quoted(archive)));
    ASSERT_TRUE(r.wait_for(reader_screen::area_list)) << r.screen();
    ASSERT_TRUE(r.highlight("Local Chat")) << r.screen();
    r.keys("Enter");
    ASSERT_TRUE(r.wait_for("Lunch")) << r.screen();
    ASSERT_TRUE(r.highlight("Lunch")) << r.screen();
    r.keys("Enter");
    ASSERT_TRUE(r.wait_for("Text of \"Lunch\".")) << r.screen();
    ASSERT_TRUE(r.write_reply()) << r.screen();
    ASSERT_TRUE(r.leave_packet()) << r.screen();
    std::string rep = r.reply_packet();
    ASSERT_FALSE(rep.empty()) << command_output("ls -la " + r.reply_dir()) << r.screen();

    // His next call uploads it: posted, once.
    std::string told = upload_call(fx, rep);
    EXPECT_NE(told.find("Replies posted: 1\r\n"), std::string::npos) << told;
    std::vector<bbs_header> h = bbs_read_headers(fx.dir);
    ASSERT_EQ(h.size(), 7u);
    const bbs_header &p = h.back();
    EXPECT_EQ(p.number, 7);
    EXPECT_EQ(p.area, 1);
    EXPECT_EQ(p.from, "JOHN SMITH");
    EXPECT_EQ(p.reply_to, 2);
    EXPECT_EQ(p.attr & 0x40, 0x40);
    std::string text = bbs_read_text(fx.dir, p);
    EXPECT_NE(text.find("Thanks for lunch, Alice.\rSee you on Friday.\r"), std::string::npos) << text;
    EXPECT_EQ(join_lines(bbs_base_faults(fx.dir)), "");
    EXPECT_NE(fx.read("SYSTEM.LOG").find("TWK **REPLY** Posted #7 in Group 1 to "), std::string::npos);

    // The next caller, Alice, gets it in both formats.
    write_node_caller(fx.dir, fx.bbs, '1', "ALICE", "WALKER", 2);
    multimail_temp alice_dir;
    download_call(fx, alice_dir.path);
    std::string bundle = alice_dir.path + "/BAT1MAIL.ZIP";
    EXPECT_NE(unzip_member(bundle, "BAT1MAIL.VLT").find("Thanks for lunch, Alice."), std::string::npos);
    qwk_packet packet;
    std::string error;
    ASSERT_TRUE(qwk_decode_messages(unzip_member(bundle, "MESSAGES.DAT"), &packet, &error)) << error;
    const qwk_message *found = nullptr;
    for (const qwk_message &m : packet.messages)
        if (m.number == "7") found = &m;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->from, "JOHN SMITH");
    EXPECT_EQ(found->conference, 1);
    EXPECT_EQ(found->reference, "2");
    std::string lines;
    for (const std::string &l : found->lines) lines += l + "\n";
    EXPECT_NE(lines.find("Thanks for lunch, Alice.\nSee you on Friday.\n"), std::string::npos) << lines;

    // The same packet again, under another name: nothing is posted.
    std::string again = john_dir.path + "/AGAIN.REP";
    ASSERT_EQ(std::system(("cp " + shell_quoted(rep) + " " + shell_quoted(again)).c_str()), 0);
    write_node_caller(fx.dir, fx.bbs, '1', "JOHN", "SMITH", 1);
    told = upload_call(fx, again);
    EXPECT_NE(told.find("Replies posted: 0\r\nReplies refused (posted already): 1\r\n"), std::string::npos) << told;
    EXPECT_EQ(bbs_read_headers(fx.dir).size(), 7u);
    EXPECT_EQ(join_lines(bbs_base_faults(fx.dir)), "");
}

// An empty reply, then a private one to the sysop, in a local area (no
// origin lines): the empty reply gets a text block of its own, so the
// private text never shows under it in the next caller's bundle or packet.
TEST(ReplyE2E, EmptyReplyNeverShowsTheNextOnesText) {
    bbs_fixture fx;
    fx.bbs.users[1].last_read.fill(6);      // nothing to pack after the upload
    fx.bbs.users[1].highest_read = 6;
    fx.bbs.areas[0].tag.clear();            // Local Chat: a local area
    configure(fx);
    rep_reply empty, secret;
    empty.to = "ALL";
    empty.subject = "Nothing to say";
    empty.lines.clear();
    secret.status = '+';
    secret.to = "SAM SYSOP";
    secret.subject = "Between us";
    secret.lines = {"My private words for the sysop."};
    multimail_temp john_dir;
    std::string rep = john_dir.path + "/TESTBBS.REP";
    ASSERT_TRUE(rep_archive(rep, "zip", {{"TESTBBS.MSG", rep_id_msg("TESTBBS", {empty, secret})}}));
    std::string told = upload_call(fx, rep);
    EXPECT_NE(told.find("Replies posted: 2\r\n"), std::string::npos) << told;
    std::vector<bbs_header> h = bbs_read_headers(fx.dir);
    ASSERT_EQ(h.size(), 8u);
    EXPECT_EQ(h[6].subject, "Nothing to say");
    EXPECT_EQ(h[6].block_count, 1) << "a block of its own";
    EXPECT_EQ(h[7].first_block, h[6].first_block + 1);
    EXPECT_EQ(bbs_read_text(fx.dir, h[6]), "");
    EXPECT_EQ(join_lines(bbs_base_faults(fx.dir)), "");

    write_node_caller(fx.dir, fx.bbs, '1', "ALICE", "WALKER", 2);
    multimail_temp alice_dir;
    download_call(fx, alice_dir.path);
    std::string bundle = alice_dir.path + "/BAT1MAIL.ZIP";
    std::string bat = unzip_member(bundle, "BAT1MAIL.VLT");
    size_t at = bat.find("Message #:  7 ");
    ASSERT_NE(at, std::string::npos) << bat;
    EXPECT_EQ(bat.find("private words"), std::string::npos) << bat;
    size_t body = bat.find("\r\n\r\n", bat.find("Group:  ", at)) + 4;
    EXPECT_EQ(bat.substr(body, 15), "=-=-=-=-=-=-=\r\n") << "no text under the empty reply";
    qwk_packet packet;
    std::string error;
    ASSERT_TRUE(qwk_decode_messages(unzip_member(bundle, "MESSAGES.DAT"), &packet, &error)) << error;
    bool found = false;
    for (const qwk_message &m : packet.messages) {
        for (const std::string &l : m.lines) EXPECT_EQ(l.find("private words"), std::string::npos) << m.number;
        if (m.number != "7") continue;
        found = true;
        EXPECT_EQ(m.lines, std::vector<std::string>{});
    }
    EXPECT_TRUE(found);
}

// A caller who hangs up as soon as his program has sent the packet (an
// upload-and-log-off script): the packet arrived whole, so its replies are
// posted all the same, past the words he is no longer there to read (the
// thank-you, a refusal), and SYSTEM.LOG says so; nothing is left in \TWK
// for nobody to import.
TEST(ReplyE2E, HangUpRightAfterTheUploadStillPostsIt) {
    bbs_fixture fx;
    configure(fx);
    rep_reply nowhere, other;
    nowhere.conference = 99;
    other.subject = "Re: Lunch";
    other.lines = {"See you on Friday."};
    multimail_temp john_dir;
    std::string rep = john_dir.path + "/TESTBBS.REP";
    ASSERT_TRUE(rep_archive(rep, "zip", {{"TESTBBS.MSG", rep_id_msg("TESTBBS", {nowhere, rep_reply(), other})}}));
    door_call c;
    ASSERT_TRUE(c.start(options_of(fx)));
    send_upload(c, rep);
    c.drop_carrier();
    int code = c.wait_exit(30);
    EXPECT_GE(code, 101) << c.unseen();
    EXPECT_LE(code, 103) << c.unseen();
    std::vector<bbs_header> h = bbs_read_headers(fx.dir);
    ASSERT_EQ(h.size(), 8u) << fx.read("SYSTEM.LOG");
    EXPECT_EQ(h[6].subject, "Re: Hello");
    EXPECT_EQ(h[7].subject, "Re: Lunch");
    EXPECT_EQ(join_lines(bbs_base_faults(fx.dir)), "");
    std::string log = fx.read("SYSTEM.LOG");
    EXPECT_NE(log.find("TWK **UPLOAD** User Uploaded New Response Mailbag"), std::string::npos) << log;
    EXPECT_NE(log.find("TWK **REPLY** Packet TESTBBS.REP from JOHN SMITH imported (2 posted, 1 refused), kept as TESTBBS.I00"),
              std::string::npos)
        << log;
    EXPECT_TRUE(multimail_file_exists(fx.dir + "/TWK/TESTBBS.I00"));
    EXPECT_FALSE(multimail_file_exists(fx.dir + "/TWK/TESTBBS.REP"));
}

// Without QWK id a reply packet is a reply bundle like any other: it lands
// in \TWK as it came, and the caller hears nothing more than before.
TEST(ReplyE2E, WithoutQwkIdAReplyPacketStaysAsItCame) {
    bbs_fixture fx;
    fx.bbs.users[1].last_read.fill(6);      // nothing to pack after the upload
    fx.bbs.users[1].highest_read = 6;
    configure(fx);
    ASSERT_EQ(unlink((fx.dir + "/TWKSETUP.CFG").c_str()), 0);
    multimail_temp john_dir;
    std::string rep = john_dir.path + "/TESTBBS.REP";
    ASSERT_TRUE(rep_archive(rep, "zip", {{"TESTBBS.MSG", rep_id_msg("TESTBBS", {rep_reply()})}}));
    std::string headers = fx.read("MSGHDR.BBS");
    std::string told = upload_call(fx, rep);
    EXPECT_EQ(told.find("Repl"), std::string::npos) << told;
    EXPECT_EQ(fx.read("MSGHDR.BBS"), headers);
    std::string bytes, arrived;
    ASSERT_TRUE(bbs_read_file(rep, &bytes));
    ASSERT_TRUE(bbs_read_file(fx.dir + "/TWK/TESTBBS.REP", &arrived));
    EXPECT_TRUE(arrived == bytes);
    EXPECT_FALSE(multimail_file_exists(fx.dir + "/TWK_REPL.SYS"));
    EXPECT_FALSE(multimail_file_exists(fx.dir + "/TWKPOST.LCK"));
}


// Most BBS packages run a door on a pty that is its controlling terminal
// (socat's pty,setsid,ctty too).  Both transfers work there, and a zip
// member with a password, which unzip would ask for on /dev/tty (the
// caller's line) and wait, is refused at once: the caller and SYSTEM.LOG
// are told, and nothing of the base changes.
TEST(ReplyE2E, EncryptedPacketOverAControllingTerminalIsRefusedAtOnce) {
    bbs_fixture fx;
    configure(fx);
    multimail_temp john_dir;
    download_call(fx, john_dir.path, true);
    EXPECT_TRUE(multimail_file_exists(john_dir.path + "/BAT1MAIL.ZIP"));
    std::string rep = john_dir.path + "/TESTBBS.REP";
    ASSERT_TRUE(rep_archive(rep, "zip-password", {{"TESTBBS.MSG", rep_id_msg("TESTBBS", {rep_reply()})}}));
    const char *const base[] = {"MSGHDR.BBS", "MSGTXT.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGINFO.BBS"};
    std::vector<std::string> before;
    for (const char *f : base) before.push_back(fx.read(f));

    door_call c;
    ASSERT_TRUE(c.start(options_of(fx, true)));
    send_upload(c, rep);
    // On a tty the door's rz may miss the sender's last "OO" and wait out
    // its end of session (up to 30 s); the unpacking after it is at once.
    ASSERT_TRUE(c.expect("Thank you for your Response!", 40000)) << c.unseen();
    EXPECT_TRUE(c.expect("Reply packet TESTBBS.REP refused: encrypted (packed with a password)\r\n", 10000))
        << c.unseen();
    EXPECT_EQ(c.wait_exit(10), 2) << c.unseen();
    for (size_t i = 0; i < before.size(); i++) EXPECT_TRUE(fx.read(base[i]) == before[i]) << base[i];
    EXPECT_NE(fx.read("SYSTEM.LOG").find("TWK **REPLY** Packet TESTBBS.REP from JOHN SMITH refused: encrypted"), std::string::npos)
        << fx.read("SYSTEM.LOG");
}


// --- uploads that are not posted, told ------------------------------------------

// A file a caller sends by ZMODEM (real sz) that is a reply packet but not
// one to post: the caller and SYSTEM.LOG hear what became of it, the five
// base files stay byte for byte, the file stays in \TWK as it came.  A
// packet that does post (an upload under a kept name, a packet with one
// damaged reply) says so too.
struct told_case {
    const char *name;
    std::string upload;                 // the file's name on the caller's side and in \TWK
    std::function<bool(const std::string &path)> make;
    std::string caller, log;            // a line of each that must be there
    int posted = 0;
};

void PrintTo(const told_case &c, std::ostream *os) { *os << c.name; }

class UploadTold : public ::testing::TestWithParam<told_case> {};

const std::string good_id_msg = rep_id_msg("TESTBBS", {rep_reply()});

// An archive of TESTBBS.MSG (a good one) cut to its first `keep` bytes.
std::function<bool(const std::string &)> cut_archive(const std::string &kind, size_t keep) {
    return [kind, keep](const std::string &path) {
        std::string b;
        if (!rep_archive(path, kind, {{"TESTBBS.MSG", good_id_msg}}) || !bbs_read_file(path, &b)) return false;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << b.substr(0, keep);
        return true;
    };
}

std::function<bool(const std::string &)> renamed(const std::vector<std::string> &names, const std::string &from,
                                                   const std::string &to, const std::string &kind = "zip") {
    return [=](const std::string &path) {
        std::vector<std::pair<std::string, std::string>> files;
        for (const std::string &n : names) files.push_back({n, good_id_msg});
        return rep_archive(path, kind, files) && rep_rename_member(path, from, to);
    };
}

const std::string refused = "Reply packet TESTBBS.REP refused: ";
const std::string refused_log = "TWK **REPLY** Packet TESTBBS.REP from JOHN SMITH refused: ";

TEST_P(UploadTold, WhatBecameOfItIsTold) {
    const told_case &t = GetParam();
    bbs_fixture fx;
    fx.bbs.users[1].last_read.fill(6);      // nothing to pack after the upload
    fx.bbs.users[1].highest_read = 6;
    configure(fx);
    multimail_temp john_dir;
    std::string file = john_dir.path + "/" + t.upload;
    ASSERT_TRUE(t.make(file));
    std::string sent;
    ASSERT_TRUE(bbs_read_file(file, &sent));
    const char *const base[] = {"MSGHDR.BBS", "MSGTXT.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGINFO.BBS"};
    std::vector<std::string> before;
    for (const char *f : base) before.push_back(fx.read(f));
    std::string told = std::regex_replace(upload_call(fx, file), std::regex("\x1b\\[[0-9;]*m"), "");
    EXPECT_NE(told.find(t.caller), std::string::npos) << told;
    EXPECT_NE(fx.read("SYSTEM.LOG").find(t.log), std::string::npos) << fx.read("SYSTEM.LOG");
    EXPECT_EQ(int(bbs_read_headers(fx.dir).size()), 6 + t.posted);
    if (t.posted == 0) {
        for (size_t i = 0; i < before.size(); i++) EXPECT_TRUE(fx.read(base[i]) == before[i]) << base[i];
        std::string landed;
        EXPECT_TRUE(bbs_read_file(fx.dir + "/TWK/" + t.upload, &landed));
        EXPECT_TRUE(landed == sent) << "kept as it came";
    }
    EXPECT_EQ(join_lines(bbs_base_faults(fx.dir)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Uploads, UploadTold,
    ::testing::Values(
        told_case{"ZipCutShort", "TESTBBS.REP", cut_archive("zip", 120), refused + "cut short (it did not arrive whole)",
                  refused_log + "cut short (it did not arrive whole)"},
        told_case{"LzhCutShort", "TESTBBS.REP", cut_archive("lzh", 60), refused + "cut short", refused_log + "cut short"},
        told_case{"ArcCutShort", "TESTBBS.REP", cut_archive("arc", 40), refused + "cut short", refused_log + "cut short"},
        told_case{"IdMsgNotPacked", "TESTBBS.REP",
                  [](const std::string &path) {
                      std::ofstream(path, std::ios::binary) << good_id_msg;
                      return true;
                  },
                  refused + "not packed: TESTBBS.MSG alone", refused_log + "not packed: TESTBBS.MSG alone"},
        told_case{"AnotherBoardsPacket", "OTHERBBS.REP",
                  [](const std::string &path) {
                      return rep_archive(path, "zip", {{"OTHERBBS.MSG", rep_id_msg("OTHERBBS", {rep_reply()})}});
                  },
                  "Reply packet OTHERBBS.REP refused: a reply packet for another board (OTHERBBS), not this one",
                  "TWK **REPLY** Packet OTHERBBS.REP from JOHN SMITH refused: a reply packet for another board"},
        told_case{"AnotherBoardsIdInside", "TESTBBS.REP",
                  [](const std::string &path) {
                      return rep_archive(path, "zip", {{"TESTBBS.MSG", rep_id_msg("TESTBBSX", {rep_reply()})}});
                  },
                  refused + "a reply packet for another board (TESTBBSX)", refused_log + "a reply packet for another"},
        told_case{"SymbolicLinkMember", "TESTBBS.REP",
                  [](const std::string &path) {
                      std::string dir = path + ".d";
                      return mkdir(dir.c_str(), 0755) == 0 && symlink("/etc/hostname", (dir + "/TESTBBS.MSG").c_str()) == 0 &&
                             std::system(("cd " + shell_quoted(dir) + " && zip -qy " + shell_quoted(path) + " TESTBBS.MSG").c_str()) == 0;
                  },
                  refused + "member is a symbolic link", refused_log + "member is a symbolic link"},
        told_case{"LineBreakInAName", "TESTBBS.REP", renamed({"XTESTBBS.MSG"}, "XTESTBBS.MSG", "\nTESTBBS.MSG"),
                  refused + "member name with a control character", refused_log + "member name with a control"},
        told_case{"MemberTwice", "TESTBBS.REP", renamed({"TESTBBS.MSG", "TESTBBX.MSG"}, "TESTBBX.MSG", "TESTBBS.MSG"),
                  refused + "the same member twice", refused_log + "the same member twice"},
        told_case{"LzhDotDotLikeZipAndArc", "TESTBBS.REP",
                  renamed({"XXXTESTBBS.MSG"}, "XXXTESTBBS.MSG", "../TESTBBS.MSG", "lzh"), refused + "member name with a path",
                  refused_log + "member name with a path"},
        told_case{"UnderAKeptName", "TESTBBS.I00",
                  [](const std::string &path) { return rep_archive(path, "zip", {{"TESTBBS.MSG", good_id_msg}}); },
                  "Replies posted: 1\r\n", "TWK **REPLY** Packet TESTBBS.I00 from JOHN SMITH imported (1 posted, 0 refused), kept as TESTBBS.I01", 1},
        told_case{"OneDamagedReplyTheOtherPosted", "TESTBBS.REP",
                  [](const std::string &path) {
                      rep_reply bad;
                      bad.conference_text = " 2";
                      return rep_archive(path, "zip", {{"TESTBBS.MSG", rep_id_msg("TESTBBS", {rep_reply(), bad})}});
                  },
                  "Reply 2 (to ALICE WALKER, \"Re: Hello\") refused: damaged: its two conference fields disagree\r\n",
                  "TWK **REPLY** Packet TESTBBS.REP from JOHN SMITH imported (1 posted, 1 refused)", 1}),
    [](const ::testing::TestParamInfo<told_case> &i) { return std::string(i.param.name); });

// On a full disk DSZ cannot add its line to the DSZLOG log the door named
// (here the log's name is taken by a directory): the upload fails, what
// arrived is taken out again, and the caller and SYSTEM.LOG are told.
TEST(UploadNotKept, DszLogThatCannotBeWrittenFailsTheUpload) {
    bbs_fixture fx;
    fx.bbs.users[1].last_read.fill(6);
    fx.bbs.users[1].highest_read = 6;
    configure(fx);
    ASSERT_EQ(mkdir((fx.dir + "/TWKDSZ1.LOG").c_str(), 0755), 0);
    multimail_temp john_dir;
    std::string rep = john_dir.path + "/TESTBBS.REP";
    ASSERT_TRUE(rep_archive(rep, "zip", {{"TESTBBS.MSG", good_id_msg}}));
    std::string headers = fx.read("MSGHDR.BBS");
    door_call c;
    ASSERT_TRUE(c.start(options_of(fx)));
    send_upload(c, rep);
    ASSERT_TRUE(c.expect("**ERROR** Executing transfer program!!!", 10000)) << c.unseen();
    ASSERT_TRUE(c.expect("Your upload arrived, but the BBS could not note it down")) << c.unseen();
    ASSERT_TRUE(c.expect("Try Again? (Y/n) ")) << c.unseen();
    c.send("N");
    c.wait_exit();
    EXPECT_EQ(c.received.find("Thank you for your Response!"), std::string::npos);
    EXPECT_EQ(command_output("ls -A " + shell_quoted(fx.dir + "/TWK")), "");
    EXPECT_EQ(fx.read("MSGHDR.BBS"), headers);
    std::string log = fx.read("SYSTEM.LOG");
    EXPECT_NE(log.find("TWK **REPLY** Upload from JOHN SMITH not kept: DSZ could not add its line to "), std::string::npos)
        << log;
    EXPECT_EQ(log.find("**UPLOAD**"), std::string::npos) << log;
    EXPECT_NE(c.door_stderr().find("twkdoor: DSZ failed with exit status 4: receiving the reply bundle (rz)"),
              std::string::npos) << c.door_stderr();
}

// In MultiMail's area list he drops Computers and subscribes Hobbies, and
// replies to a letter from a 29-character name.  His next call uploads
// the reply packet with sz: the reply goes to the whole name, the groups
// change and are saved, and the bundle he packs right after holds the new
// set (TOREADER.EXT) and Hobbies' mail.
TEST(ReplyE2E, MultiMailChangesHisGroupsAndRepliesToALongName) {
    bbs_fixture fx;
    const std::string long_name = "Bartholomew Featherstonehaugh";
    fx.bbs.areas.push_back({4, "Hobbies", "HOBBIES", "", 0, 0, {}, {}});
    bbs_message kites = fx.bbs.messages[0], long_from = fx.bbs.messages[0];
    kites.area = 4;
    kites.subject = "Kites";
    kites.text = "Flying kites on Sunday.\r";
    long_from.from = long_name;
    long_from.subject = "Long names";
    long_from.text = "A letter from a long name.\r";
    fx.bbs.messages.push_back(long_from);
    fx.bbs.messages.push_back(kites);
    configure(fx);
    multimail_temp john_dir, next_dir;
    download_call(fx, john_dir.path);
    std::string archive = john_dir.path + "/BAT1MAIL.ZIP";
    ASSERT_TRUE(multimail_file_exists(archive));
    EXPECT_EQ(unzip_member(archive, "TOREADER.EXT"), "AREA 1 aEO\r\nAREA 2 aEO\r\nAREA 4 EO\r\n");

    reader_screen r;
    ASSERT_TRUE(r.set_up("Thanks for the letter.\n")) << r.screen();
    ASSERT_TRUE(r.start(shell_quoted(archive)));
    ASSERT_TRUE(r.wait_for("Subscribed Areas")) << r.screen();
    ASSERT_TRUE(r.highlight("Local Chat")) << r.screen();
    r.keys("Enter");
    ASSERT_TRUE(r.wait_for("Long names")) << r.screen();
    ASSERT_TRUE(r.highlight("Long names")) << r.screen();
    r.keys("Enter");
    ASSERT_TRUE(r.wait_for("From: " + long_name)) << r.screen();
    ASSERT_TRUE(r.write_reply()) << r.screen();
    r.keys("q");
    ASSERT_TRUE(r.wait_for("Msg#  From")) << r.screen();
    r.keys("q");
    ASSERT_TRUE(r.wait_for(reader_screen::area_list)) << r.screen();
    ASSERT_TRUE(r.show_list("All Areas")) << r.screen();
    ASSERT_TRUE(r.set_subscribed("Computers", false)) << r.screen();
    ASSERT_TRUE(r.set_subscribed("Hobbies", true)) << r.screen();
    ASSERT_TRUE(r.leave_packet()) << r.screen();
    std::string rep = r.reply_packet();
    ASSERT_FALSE(rep.empty()) << command_output("ls -la " + r.reply_dir());

    door_call c;
    ASSERT_TRUE(c.start(options_of(fx)));
    send_upload(c, rep);
    ASSERT_TRUE(c.expect("Replies posted: 1\r\n", 30000)) << c.unseen();
    ASSERT_TRUE(c.expect("Groups added: 1, dropped: 1\r\n", 10000)) << c.unseen();
    ASSERT_TRUE(c.expect(start_text, 30000)) << c.unseen() << c.transcript();
    ASSERT_TRUE(c.expect("\r\n\n"));
    EXPECT_EQ(c.run_peer({"rz", "-q", "-y"}, next_dir.path, 60), 0) << c.transcript();
    EXPECT_TRUE(expect_update_question(c)) << c.unseen();
    c.send("Y");
    EXPECT_EQ(c.wait_exit(), 3) << c.unseen();

    const bbs_header p = bbs_read_headers(fx.dir).back();
    EXPECT_EQ(p.to, long_name) << "the whole name, from the reply's QWKE line";
    EXPECT_EQ(p.from, "JOHN SMITH");
    EXPECT_EQ(saved_groups(fx, "JOHN SMITH"), (std::set<int>{1, 4}));
    EXPECT_NE(fx.read("SYSTEM.LOG").find("TWK **CONFIG** Groups from the reader: 1 added, 1 dropped"),
              std::string::npos)
        << fx.read("SYSTEM.LOG");
    std::string bundle = next_dir.path + "/BAT1MAIL.ZIP";
    EXPECT_EQ(unzip_member(bundle, "TOREADER.EXT"), "AREA 1 aEO\r\nAREA 2 EO\r\nAREA 4 aEO\r\n");
    qwk_packet packet;
    std::string error;
    ASSERT_TRUE(qwk_decode_messages(unzip_member(bundle, "MESSAGES.DAT"), &packet, &error)) << error;
    std::vector<std::string> subjects;
    for (const qwk_message &m : packet.messages) subjects.push_back(m.subject);
    EXPECT_EQ(subjects, std::vector<std::string>{"Kites"});
    EXPECT_EQ(join_lines(bbs_base_faults(fx.dir)), "");
}

// A netmail letter written in MultiMail's netmail area to Name@address:
// refused while the board has no Netmail line, posted with its address
// once it has.
TEST(ReplyE2E, MultiMailNetmailIsPostedWithItsAddress) {
    bbs_fixture fx;
    fx.bbs.netmail_area = 4;
    fx.bbs.areas.push_back({4, "Netmail", "", "", 0, 0, {}, {}});
    configure(fx);
    bbs_conf_record john = (*fx.bbs.conf)[1];
    john.areas = {1, 2, 4};
    fx.bbs.conf = std::vector<bbs_conf_record>{(*fx.bbs.conf)[0], john};
    fx.bbs.setup_lines = std::vector<std::string>{"QWK TESTBBS", "Netmail"};
    fx.write();
    mkdir((fx.dir + "/TWK").c_str(), 0755);
    multimail_temp john_dir;
    download_call(fx, john_dir.path);
    std::string archive = john_dir.path + "/BAT1MAIL.ZIP";
    EXPECT_NE(unzip_member(archive, "TOREADER.EXT").find("AREA 4 aNP\r\n"), std::string::npos);

    reader_screen r;
    ASSERT_TRUE(r.set_up("Hello Joe, over the net.\n")) << r.screen();
    ASSERT_TRUE(r.start(shell_quoted(archive)));
    ASSERT_TRUE(r.show_list("All Areas")) << r.screen();
    ASSERT_TRUE(r.highlight("NETMAIL")) << r.screen();
    ASSERT_TRUE(r.write_letter("Joe Bloggs@2:250/9.4", "Netmail test")) << r.screen();
    ASSERT_TRUE(r.leave_packet()) << r.screen();
    std::string rep = r.reply_packet();
    ASSERT_FALSE(rep.empty()) << command_output("ls -la " + r.reply_dir());
    size_t headers = bbs_read_headers(fx.dir).size();

    auto setup = [&](const char *lines) { return bool(std::ofstream(fx.dir + "/TWKSETUP.CFG") << lines); };
    ASSERT_TRUE(setup("QWK TESTBBS\r\n"));
    std::string told = upload_call(fx, rep);
    EXPECT_NE(told.find("Replies refused (netmail cannot be sent from a reply packet): 1\r\n"), std::string::npos)
        << told;
    EXPECT_EQ(bbs_read_headers(fx.dir).size(), headers);

    ASSERT_TRUE(setup("QWK TESTBBS\r\nNetmail\r\n"));
    std::string again = john_dir.path + "/AGAIN.REP";
    ASSERT_EQ(std::system(("cp " + shell_quoted(rep) + " " + shell_quoted(again)).c_str()), 0);
    told = upload_call(fx, again);
    EXPECT_NE(told.find("Replies posted: 1\r\n"), std::string::npos) << told;
    std::vector<bbs_header> h = bbs_read_headers(fx.dir);
    ASSERT_EQ(h.size(), headers + 1);
    const bbs_header &p = h.back();
    EXPECT_EQ(p.area, 4);
    EXPECT_EQ(p.to, "Joe Bloggs");
    EXPECT_EQ(p.subject, "Netmail test");
    EXPECT_EQ(p.attr, 0x40 | 0x08 | 0x04 | 0x02);
    std::string raw = fx.read("MSGHDR.BBS").substr((h.size() - 1) * 187, 187);
    EXPECT_EQ(uint8_t(raw[20]), 2) << "destination zone";
    EXPECT_EQ(uint8_t(raw[12]) | uint8_t(raw[13]) << 8, 250) << "destination net";
    EXPECT_EQ(uint8_t(raw[14]) | uint8_t(raw[15]) << 8, 9) << "destination node";
    std::string text = bbs_read_text(fx.dir, p);
    EXPECT_TRUE(std::regex_search(text, std::regex("^\x01MSGID: 1:100/1 [0-9a-f]{8}\r\x01INTL 2:250/9 1:100/1\r"
                                                   "\x01TOPT 4\r")))
        << text;
    EXPECT_NE(text.find("Hello Joe, over the net.\r"), std::string::npos) << text;
    EXPECT_EQ(join_lines(bbs_base_faults(fx.dir)), "");
}

}  // namespace
