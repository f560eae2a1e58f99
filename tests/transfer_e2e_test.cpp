// End-to-end calls with real peers: the door packs with the real archiver
// stand-ins and sends with DSZ over lrzsz on the harness's socketpair; the
// caller's side receives with rz/rb/rx, and the bundle is unpacked with an
// independent unpacker and checked against the fixture's messages.  Reply
// uploads go the other way with sz/sb/sx.  Also the exit codes of a call's
// end and a bundle cut short by a full disk.
#include "tests/harness/base_check.h"
#include "tests/harness/call_harness.h"
#include "tests/harness/small_disk.h"
#include "tools/bbs_writer.h"
#include "config/caller_record.h"
#include <gtest/gtest.h>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

struct peer_dir {
    std::string path = bbs_make_temp_dir("twkpeer");
    ~peer_dir() { bbs_remove_dir(path); }
    // DOS unpackers may lower-case the names of DOS archives.
    std::string read(const std::string &name) const {
        std::string b, lower = name;
        for (char &ch : lower) ch = char(tolower(uint8_t(ch)));
        if (!bbs_read_file(path + "/" + name, &b)) bbs_read_file(path + "/" + lower, &b);
        return b;
    }
};

// JOHN SMITH with saved defaults (bits 0 and 1: area 1 is the only real
// one of the two), packer and protocol.
void configure_caller(bbs_fixture &fx, int packer, int protocol) {
    bbs_conf_record r;
    r.name = "JOHN SMITH";
    r.areas = {0, 1};
    r.packer = packer;
    r.protocol = protocol;
    fx.bbs.conf = std::vector<bbs_conf_record>{r};
}

// From the start of the call up to the mailbag question; `proceed`
// answers the defaults prompt (Y or L).
void walk_to_mailbag_question(door_call &c, char proceed) {
    ASSERT_TRUE(c.expect("to Continue... ", 15000)) << c.received;
    c.send("\r");
    ASSERT_TRUE(c.expect("(Y/N/L) ", 10000)) << c.received;
    c.send(std::string(1, proceed));
    ASSERT_TRUE(c.expect("Upload ? (Y/N) ", 10000)) << c.received;
}

const char start_text[] = "Start the transfer protocol on your end now...";

// in_count of JOHN SMITH's record in TWK_CONF.SYS (-1 when he has none).
int caller_in_count(const bbs_fixture &fx) {
    std::string b = fx.read("TWK_CONF.SYS");
    for (size_t at = 0; at + CALLER_RECORD_SIZE <= b.size(); at += CALLER_RECORD_SIZE) {
        if (b.compare(at, 11, std::string("JOHN SMITH\0", 11)) != 0) continue;
        caller_record r;
        caller_record_decode(reinterpret_cast<const uint8_t *>(b.data() + at), &r);
        return r.in_count;
    }
    return -1;
}

int shell(const std::string &cmd) { return std::system(cmd.c_str()); }

struct download_case {
    int packer;                 // 1 PKARC, 2 PKZIP, 3 LHARC
    char key;                   // download menu key
    std::vector<std::string> peer;
    const char *archive;
    const char *unpack;         // run in the peer's directory
};

class TransferE2E : public ::testing::TestWithParam<download_case> {};

// Every file of the bundle, checked against the fixture: the three messages
// of area 1 are in it, those of the other areas are not.
void check_bundle(const peer_dir &p, const bbs_description &d) {
    std::string bat = p.read("BAT1MAIL.VLT");
    for (const bbs_message &m : d.messages) {
        bool expected = m.area == 1;
        EXPECT_EQ(bat.find(m.subject) != std::string::npos, expected) << m.subject;
        EXPECT_EQ(bat.find("Text of \"" + m.subject + "\".") != std::string::npos, expected) << m.subject;
        if (expected) {
            EXPECT_NE(bat.find(m.from), std::string::npos) << m.from;
        }
    }
    EXPECT_FALSE(p.read("MAIL1IDX.VLT").empty());
    std::string summary = p.read("SUMMARY1.VLT");
    EXPECT_NE(summary.find("Mesg# 2 in Group 1 (LOCAL_CHAT) From Alice Walker"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Mesg# 6 in Group 1 (LOCAL_CHAT) From Carol Dean"), std::string::npos);
    EXPECT_NE(summary.find("\r\n"), std::string::npos) << "text mode line ends";
    std::string areas = p.read("AREAS1.VLT");
    // Area 3 is above the caller's level: the security pass took it away.
    // CONFIG.BBS gives 0 as the netmail area: entry 0 names it.
    std::string rest;
    for (int n = 3; n <= 200; n++) rest += "||";
    EXPECT_EQ(areas, "NETMAIL|NETMAIL|Local Chat|LOCAL_CHAT|Computers|COMPUTERS|" + rest);
    std::string user = p.read("USER1.VLT");
    ASSERT_EQ(user.size(), 43u);
    EXPECT_EQ(user.substr(0, 25), "JOHN SMITH               ");
    EXPECT_EQ(user.substr(27, 4), "TARN");
    EXPECT_EQ(uint8_t(user[35]) | uint8_t(user[36]) << 8, d.zone);
    EXPECT_EQ(uint8_t(user[37]) | uint8_t(user[38]) << 8, d.net);
}

// From the download menu to the start of the transfer.
void start_download(door_call &c, char key) {
    ASSERT_TRUE(c.expect("Enter the first character: ", 30000)) << c.received << c.transcript();
    c.send(std::string(1, key));
    ASSERT_TRUE(c.expect(start_text)) << c.received;
    ASSERT_TRUE(c.expect("\r\n\n"));
}

TEST_P(TransferE2E, BundleReachesTheCaller) {
    const download_case &t = GetParam();
    bbs_fixture fx;
    configure_caller(fx, t.packer, 0);
    fx.write();
    door_call c;
    ASSERT_TRUE(c.start(fx.options()));
    walk_to_mailbag_question(c, 'Y');
    c.send("N");
    start_download(c, t.key);
    peer_dir p;
    ASSERT_EQ(c.run_peer(t.peer, p.path, 60), 0) << c.transcript();
    ASSERT_TRUE(expect_update_question(c)) << c.unseen();
    c.send("Y");
    EXPECT_EQ(c.wait_exit(), 1) << c.unseen();
    EXPECT_NE(c.received.find("has been Updated to 6"), std::string::npos);
    ASSERT_EQ(shell("cd '" + p.path + "' && " + t.unpack + " " + t.archive + " >/dev/null 2>&1"), 0);
    check_bundle(p, fx.bbs);
    // Sent archives are deleted; the download is logged.
    struct stat st;
    EXPECT_NE(stat((fx.dir + "/" + t.archive).c_str(), &st), 0);
    EXPECT_NE(fx.read("SYSTEM.LOG").find("TWK **DOWNLOAD** User Downloaded 3 Messages"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, TransferE2E,
    ::testing::Values(
        download_case{2, 'Z', {"rz", "-y"}, "BAT1MAIL.ZIP", "unzip -q"},
        download_case{1, '1', {"rx", "-c", "BAT1MAIL.ARC"}, "BAT1MAIL.ARC", "nomarch"},
        download_case{3, 'Y', {"rb", "-u", "-y"}, "BAT1MAIL.LZH", "lhasa x"},
        download_case{2, 'X', {"rx", "-c", "BAT1MAIL.ZIP"}, "BAT1MAIL.ZIP", "unzip -q"},
        download_case{1, 'G', {"rb", "-u", "-y"}, "BAT1MAIL.ARC", "nomarch"},
        download_case{3, 'Z', {"rz", "-y"}, "BAT1MAIL.LZH", "lhasa x"}),
    [](const ::testing::TestParamInfo<download_case> &i) {
        return std::string(i.param.archive + 9) + "_" + (i.param.key == '1' ? std::string("K") : std::string(1, i.param.key));
    });

// The caller's program already holds a file of the archive's name and skips
// it (sz still exits 0): no download, the error and the retry question; a
// second try that overwrites gets the bundle through, logged once.
TEST(DownloadE2E, SkippedByTheReceiverIsNotDelivered) {
    bbs_fixture fx;
    configure_caller(fx, 2, 0);
    fx.write();
    door_call c;
    ASSERT_TRUE(c.start(fx.options()));
    walk_to_mailbag_question(c, 'Y');
    c.send("N");
    start_download(c, 'Z');
    peer_dir p;
    std::ofstream(p.path + "/BAT1MAIL.ZIP", std::ios::binary) << "an old bundle";
    ASSERT_EQ(c.run_peer({"rz"}, p.path, 60), 0) << c.transcript();
    ASSERT_TRUE(c.expect("**ERROR** Executing transfer program!!!", 10000)) << c.unseen();
    ASSERT_TRUE(c.expect("Try Again? (Y/n) "));
    EXPECT_EQ(p.read("BAT1MAIL.ZIP"), "an old bundle");
    EXPECT_EQ(fx.read("SYSTEM.LOG").find("DOWNLOAD"), std::string::npos);
    c.send("Y");
    start_download(c, 'Z');
    ASSERT_EQ(c.run_peer({"rz", "-y"}, p.path, 60), 0) << c.transcript();
    ASSERT_TRUE(expect_update_question(c)) << c.unseen();
    c.send("Y");
    EXPECT_EQ(c.wait_exit(), 1) << c.unseen();
    ASSERT_EQ(shell("cd '" + p.path + "' && unzip -q BAT1MAIL.ZIP >/dev/null 2>&1"), 0);
    check_bundle(p, fx.bbs);
    std::string log = fx.read("SYSTEM.LOG");
    const std::string logged = "TWK **DOWNLOAD** User Downloaded 3 Messages";
    size_t at = log.find(logged);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find("DOWNLOAD", at + logged.size()), std::string::npos) << log;
}

// Mail in area 1 that hardly compresses, so that the archive spans many
// 1 KB blocks.
void noisy_area_one(bbs_fixture &fx, int count) {
    uint32_t x = 12345;
    for (int i = 0; i < count; i++) {
        bbs_message m;
        m.area = 1;
        m.from = "Noisy Writer";
        m.subject = "Noise " + std::to_string(i);
        for (int line = 0; line < 40; line++) {
            for (int k = 0; k < 70; k++) {
                x = x * 1103515245u + 12345u;
                m.text += char('A' + (x >> 16) % 58);
            }
            m.text += '\r';
        }
        fx.bbs.messages.push_back(m);
    }
}

// The size the door announces for the archive.
long announced_size(const std::string &received) {
    const std::string text = "You Must DownLoad the Messages Now!  File \" BAT1MAIL.ZIP \" = ";
    size_t at = received.find(text);
    return at == std::string::npos ? -1 : std::stol(received.substr(at + text.size()));
}

// The caller's program resumes (crash recovery) from an old BAT1MAIL.ZIP it
// still holds, as large as today's or half as large: it keeps the old bytes
// and takes only the rest, so it has no bundle of this call.  Not delivered:
// no mark, no log line, and the caller is told to delete his old copy.  Once
// he has, the next try sends the bundle whole.
TEST(DownloadE2E, ResumedFromAnOldCopyIsNotDelivered) {
    for (double share : {1.0, 0.5}) {
        SCOPED_TRACE(share);
        bbs_fixture fx;
        configure_caller(fx, 2, 0);
        noisy_area_one(fx, 20);
        fx.write();
        base_snapshot before = take_snapshot(fx.dir);
        door_call c;
        ASSERT_TRUE(c.start(fx.options()));
        walk_to_mailbag_question(c, 'Y');
        c.send("N");
        start_download(c, 'Z');
        long size = announced_size(c.received);
        ASSERT_GT(size, 8192) << c.received;
        peer_dir p;
        std::string old(size_t(double(size) * share), '\0');
        for (size_t i = 0; i < old.size(); i++) old[i] = char(i * 7 + 3);
        std::ofstream(p.path + "/BAT1MAIL.ZIP", std::ios::binary) << old;
        ASSERT_EQ(c.run_peer({"rz", "-r"}, p.path, 60), 0) << c.transcript();
        ASSERT_TRUE(c.expect("**ERROR** Executing transfer program!!!\r\n", 10000)) << c.unseen();
        ASSERT_TRUE(c.expect("\r\nYour program RESUMED an old \"BAT1MAIL.ZIP\" instead of taking a new one!"
                             "\r\nWhat it has is NOT this call's mail.  Delete that file on your side (or turn"
                             "\r\noff your program's Crash Recovery/Resume) before you try again.\r\n")) << c.unseen();
        ASSERT_TRUE(c.expect("Try Again? (Y/n) "));
        EXPECT_EQ(p.read("BAT1MAIL.ZIP").substr(0, 1024), old.substr(0, 1024)) << "the old copy was resumed";
        EXPECT_EQ(fx.read("SYSTEM.LOG").find("DOWNLOAD"), std::string::npos);
        EXPECT_EQ(find_marks(before, fx.dir, {"JOHN SMITH"}).marked(), std::set<uint16_t>{});
        // DSZ's own line, on the local screen with the rest of its output.
        EXPECT_NE(c.transcript().find("DSZ: the receiver resumed BAT1MAIL.ZIP at byte "), std::string::npos)
            << c.transcript();
        EXPECT_NE(c.door_stderr().find("twkdoor: DSZ failed with exit status 3: sending BAT1MAIL.ZIP (sz)"),
                  std::string::npos) << c.door_stderr();
        c.send("Y");
        ASSERT_EQ(std::remove((p.path + "/BAT1MAIL.ZIP").c_str()), 0);
        start_download(c, 'Z');
        ASSERT_EQ(c.run_peer({"rz", "-r"}, p.path, 60), 0) << c.transcript();
        ASSERT_TRUE(expect_update_question(c)) << c.unseen();
        c.send("Y");
        EXPECT_EQ(c.wait_exit(), 1) << c.unseen();
        EXPECT_EQ(long(p.read("BAT1MAIL.ZIP").size()), size);
        ASSERT_EQ(shell("cd '" + p.path + "' && unzip -q BAT1MAIL.ZIP >/dev/null 2>&1"), 0);
        EXPECT_NE(p.read("BAT1MAIL.VLT").find("Subject:  Noise 19 "), std::string::npos);
        EXPECT_EQ(find_marks(before, fx.dir, {"JOHN SMITH"}).received_set, (std::set<uint16_t>{2, 6}));
        EXPECT_NE(fx.read("SYSTEM.LOG").find("TWK **DOWNLOAD** User Downloaded 23 Messages"), std::string::npos)
            << fx.read("SYSTEM.LOG");
    }
}

// --- reply uploads ------------------------------------------------------------

struct upload_case {
    char key;                           // Z asks for no name
    std::vector<std::string> peer;      // the reply file is appended
};

class UploadE2E : public ::testing::TestWithParam<upload_case> {};

// A caller with a DOS drive root holding \TWK, and a reply file to send.
struct upload_setup {
    bbs_fixture fx;
    peer_dir p;
    std::string reply = std::string("REPLY BUNDLE \x01\xff\x1a\r\n", 19) + std::string(3072 - 19, 'r');
    upload_setup(int protocol = 0) {
        configure_caller(fx, 2, protocol);
        fx.write();
        mkdir((fx.dir + "/ROOT").c_str(), 0755);
        mkdir((fx.dir + "/ROOT/TWK").c_str(), 0755);
        std::ofstream(p.path + "/BBSID.REP", std::ios::binary) << reply;
    }
    call_options options() const {
        call_options o = fx.options();
        o.dos_root = fx.dir + "/ROOT";
        return o;
    }
    std::string landed() const {
        std::string b;
        bbs_read_file(fx.dir + "/ROOT/TWK/BBSID.REP", &b);
        return b;
    }
};

// From the protocol menu to the start of the transfer; the protocols that
// ask for a name are given BBSID.REP.
void start_upload(door_call &c, char key) {
    EXPECT_TRUE(c.expect("Enter the first character: ")) << c.received;
    c.send(std::string(1, key));
    if (key != 'Z') {
        EXPECT_TRUE(c.expect("uploading? ")) << c.received;
        c.send("BBSID.REP\r");
    }
    EXPECT_TRUE(c.expect(start_text)) << c.received;
    EXPECT_TRUE(c.expect("\r\n\n"));
}

// From the start of the call to the protocol menu through the main menu's U.
void open_upload_from_menu(door_call &c) {
    ASSERT_TRUE(c.expect("to Continue... ", 15000));
    c.send("\r");
    ASSERT_TRUE(c.expect("(Y/N/L) "));
    c.send("N");
    ASSERT_TRUE(c.expect("uit Tarnwick")) << c.received;
    c.send("U");
}

// From the protocol menu through the transfer; true when the door thanked.
bool upload_through_menu(door_call &c, upload_setup &u, const upload_case &t) {
    start_upload(c, t.key);
    std::vector<std::string> argv = t.peer;
    argv.push_back("BBSID.REP");
    EXPECT_EQ(c.run_peer(argv, u.p.path, 60), 0);
    return c.expect("Thank you for your Response!", 10000);
}

// Uploaded from the main menu, then Quit: exit code 2.
TEST_P(UploadE2E, ReplyLandsInTwkUnchanged) {
    const upload_case &t = GetParam();
    upload_setup u;
    door_call c;
    ASSERT_TRUE(c.start(u.options()));
    open_upload_from_menu(c);
    ASSERT_TRUE(upload_through_menu(c, u, t)) << c.received;
    ASSERT_TRUE(c.expect("uit Tarnwick")) << c.unseen();
    c.send("Q");
    EXPECT_EQ(c.wait_exit(), 2) << c.unseen();
    EXPECT_EQ(u.landed(), u.reply);
    EXPECT_EQ(caller_in_count(u.fx), 1);
    EXPECT_NE(u.fx.read("SYSTEM.LOG").find("TWK **UPLOAD** User Uploaded New Response Mailbag"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Protocols, UploadE2E,
                         ::testing::Values(upload_case{'Z', {"sz"}}, upload_case{'Y', {"sb"}},
                                           upload_case{'X', {"sx"}}, upload_case{'1', {"sx", "-k"}}),
                         [](const ::testing::TestParamInfo<upload_case> &i) {
                             return i.param.key == '1' ? std::string("K") : std::string(1, i.param.key);
                         });

// A caller's program that never passes the sender's closing "OO" on (zssh's
// ztelnet does this): rz in the DSZ stand-in would wait 30 s for it; the
// stand-in stops it soon after the session's end instead, and what arrived
// stands.  The peer is sz with a filter that drops every "O" after its ZFIN.
TEST(UploadEnd, NoClosingOOFromTheCallerDoesNotHoldTheDoor) {
    upload_setup u;
    door_call c;
    ASSERT_TRUE(c.start(u.options()));
    open_upload_from_menu(c);
    start_upload(c, 'Z');
    const char *drop_oo =
        "sz BBSID.REP | perl -e 'binmode STDIN; binmode STDOUT; $| = 1; my $fin = 0;"
        " while (sysread(STDIN, my $b, 65536)) { $b =~ tr/O//d if $fin;"
        " $fin = 1 if $b =~ /B0800000000022d/; print $b }'";
    EXPECT_EQ(c.run_peer({"sh", "-c", drop_oo}, u.p.path, 60), 0);
    ASSERT_TRUE(c.expect("Thank you for your Response!", 10000)) << c.unseen();
    ASSERT_TRUE(c.expect("uit Tarnwick")) << c.unseen();
    c.send("Q");
    EXPECT_EQ(c.wait_exit(), 2) << c.unseen();
    EXPECT_EQ(u.landed(), u.reply);
    // The stand-in's word on the local screen, where the door shows its output.
    EXPECT_NE(c.transcript().find("DSZ: the sender never answered the end of the session"), std::string::npos)
        << c.transcript();
}

// What lands in \TWK when names clash or are refused: an earlier upload is
// never replaced, the new one is kept under a free DOS name, and a file the
// receiver skipped is no upload at all.
struct landing_case {
    const char *name;
    char key;
    std::map<std::string, std::string> before;      // \TWK before the call
    std::vector<std::string> peer;                  // run in the caller's directory
    bool received;
    std::map<std::string, std::string> after;       // \TWK after it ("*" stands for the reply)
};

void PrintTo(const landing_case &c, std::ostream *os) { *os << c.name; }

class UploadLanding : public ::testing::TestWithParam<landing_case> {};

std::map<std::string, std::string> files_in(const std::string &dir) {
    std::map<std::string, std::string> m;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        std::string b;
        bbs_read_file(e.path(), &b);
        m[e.path().filename()] = e.is_regular_file() ? b : "(not a file)";
    }
    return m;
}

TEST_P(UploadLanding, WhatLandsInTwk) {
    const landing_case &t = GetParam();
    upload_setup u;
    for (const auto &[name, bytes] : t.before)
        std::ofstream(u.fx.dir + "/ROOT/TWK/" + name, std::ios::binary) << bytes;
    mkdir((u.p.path + "/sub").c_str(), 0755);
    for (const char *name : {"sub/BBSID.REP", "reply bundle.qwkrep", "-X.REP"})
        std::ofstream(u.p.path + "/" + name, std::ios::binary) << u.reply;
    door_call c;
    ASSERT_TRUE(c.start(u.options()));
    open_upload_from_menu(c);
    start_upload(c, t.key);
    c.run_peer(t.peer, u.p.path, 60);
    if (t.received) {
        ASSERT_TRUE(c.expect("Thank you for your Response!", 10000)) << c.unseen();
    } else {
        ASSERT_TRUE(c.expect("**ERROR** Executing transfer program!!!", 10000)) << c.unseen();
        ASSERT_TRUE(c.expect("Try Again? (Y/n) "));
        c.send("N");
    }
    ASSERT_TRUE(c.expect("uit Tarnwick")) << c.unseen();
    c.send("Q");
    EXPECT_EQ(c.wait_exit(), t.received ? 2 : 0) << c.unseen();
    std::map<std::string, std::string> want = t.after;
    for (auto &[name, bytes] : want)
        if (bytes == "*") bytes = u.reply;
    EXPECT_EQ(files_in(u.fx.dir + "/ROOT/TWK"), want);
    EXPECT_EQ(caller_in_count(u.fx), t.received ? 1 : 0);
    EXPECT_EQ(u.fx.read("SYSTEM.LOG").find("UPLOAD") != std::string::npos, t.received);
}

INSTANTIATE_TEST_SUITE_P(
    Names, UploadLanding,
    ::testing::Values(
        landing_case{"TakenName", 'Z', {{"BBSID.REP", "earlier"}}, {"sz", "BBSID.REP"}, true,
                     {{"BBSID.REP", "earlier"}, {"BBSID1.REP", "*"}}},
        landing_case{"TakenInAnotherCase", 'Z', {{"bbsid.rep", "earlier"}}, {"sz", "BBSID.REP"}, true,
                     {{"bbsid.rep", "earlier"}, {"BBSID1.REP", "*"}}},
        landing_case{"TakenTwiceYmodem", 'Y', {{"BBSID.REP", "earlier"}, {"BBSID1.REP", "second"}},
                     {"sb", "BBSID.REP"}, true,
                     {{"BBSID.REP", "earlier"}, {"BBSID1.REP", "second"}, {"BBSID2.REP", "*"}}},
        landing_case{"NameNotDos", 'Z', {}, {"sz", "reply bundle.qwkrep"}, true, {{"REPLYBUN.QWK", "*"}}},
        // A DOS name may begin with a dash: a file name, never an option.
        landing_case{"NameBeginsWithADash", 'Z', {}, {"sz", "./-X.REP"}, true, {{"-X.REP", "*"}}},
        landing_case{"NameRefused", 'Z', {{"OLD.REP", "earlier"}}, {"sz", "-f", "sub/BBSID.REP"}, false,
                     {{"OLD.REP", "earlier"}}}),
    [](const ::testing::TestParamInfo<landing_case> &i) { return std::string(i.param.name); });

// A \TWK that takes no file at all (full, or not the door's to write): the
// received file finds no place under any name, and DSZ says so at once
// instead of trying name after name.  The receiver and the two ways of
// placing are stand-ins here: rz lands BBSID.REP, ln and mv always fail.
TEST(UploadLandingNowhere, DirectoryThatTakesNoFileFailsAtOnce) {
    std::string dir = bbs_make_temp_dir("twkdsz");
    std::string bin = dir + "/bin", twk = dir + "/TWK";
    mkdir(bin.c_str(), 0755);
    mkdir(twk.c_str(), 0755);
    const std::pair<const char *, const char *> stubs[] = {
        {"rz", "#!/bin/sh\necho reply > BBSID.REP\n"},
        {"ln", "#!/bin/sh\nexit 1\n"},
        {"mv", "#!/bin/sh\nexit 1\n"},
    };
    for (const auto &[name, text] : stubs) {
        std::ofstream(bin + "/" + name) << text;
        chmod((bin + "/" + name).c_str(), 0755);
    }
    std::string out = command_output("cd '" + twk + "' && PATH='" + bin + ":" TWK_SOURCE_DIR "/platform/bin:" +
                                     getenv("PATH") + "' FOSSIL_LINE=fd:0 timeout 60 DSZ handshake on rz " +
                                     "</dev/null 2>&1; echo \"exit $?\"");
    EXPECT_NE(out.find("DSZ: BBSID.REP could not be placed"), std::string::npos) << out;
    EXPECT_NE(out.find("exit 1\n"), std::string::npos) << out;
    EXPECT_TRUE(files_in(twk).empty());
    bbs_remove_dir(dir);
}

// DSZLOG is how the door tells its own uploads from another node's: a line
// that cannot be added to it (here /dev/full, a full disk) fails the
// transfer, and what this run placed is taken out again.  The receiver is a
// stand-in landing two files.
TEST(UploadLog, LogLineThatCannotBeWrittenFailsTheTransfer) {
    std::string dir = bbs_make_temp_dir("twkdsz");
    std::string bin = dir + "/bin", twk = dir + "/TWK";
    mkdir(bin.c_str(), 0755);
    mkdir(twk.c_str(), 0755);
    std::ofstream(bin + "/rz") << "#!/bin/sh\necho reply > BBSID.REP\necho more > MORE.REP\n";
    chmod((bin + "/rz").c_str(), 0755);
    std::ofstream(twk + "/OLD.REP") << "earlier";
    auto run = [&](const std::string &log) {
        return command_output("cd '" + twk + "' && PATH='" + bin + ":" TWK_SOURCE_DIR "/platform/bin:" +
                              getenv("PATH") + "' DSZLOG='" + log + "' FOSSIL_LINE=fd:0 timeout 60 DSZ handshake on rz " +
                              "</dev/null 2>&1; echo \"exit $?\"");
    };
    std::string out = run("//dev/full");
    EXPECT_NE(out.find("DSZ: the log //dev/full could not be written: BBSID.REP taken out again"), std::string::npos)
        << out;
    EXPECT_NE(out.find("exit 4\n"), std::string::npos) << out;
    EXPECT_EQ(files_in(twk), (std::map<std::string, std::string>{{"OLD.REP", "earlier"}}));
    // The same with a log that takes the lines: both files, both lines.
    out = run("//" + dir + "/DSZ.LOG");
    EXPECT_NE(out.find("exit 0\n"), std::string::npos) << out;
    EXPECT_EQ(files_in(twk).size(), 3u);
    std::string log;
    bbs_read_file(dir + "/DSZ.LOG", &log);
    EXPECT_NE(log.find(" BBSID.REP -1\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" MORE.REP -1\n"), std::string::npos) << log;
    bbs_remove_dir(dir);
}

// A transfer the caller breaks off: the error, the retry question, nothing
// counted; N ends the dialogue.
TEST(UploadE2EFailure, FailedTransferCountsNothing) {
    upload_setup u;
    door_call c;
    ASSERT_TRUE(c.start(u.options()));
    walk_to_mailbag_question(c, 'Y');
    c.send("Y");
    ASSERT_TRUE(c.expect("Enter the first character: "));
    c.send("Z");
    ASSERT_TRUE(c.expect(start_text));
    // The caller's side sends nothing but a ZMODEM abort.
    c.send(std::string(10, '\x18') + std::string(10, '\b'));
    ASSERT_TRUE(c.expect("**ERROR** Executing transfer program!!!", 60000)) << c.unseen();
    ASSERT_TRUE(c.expect("Try Again? (Y/n) "));
    c.send("N");
    // On to the packing: the download menu, where Q discards the archive.
    ASSERT_TRUE(c.expect("Delete my file", 30000)) << c.unseen();
    c.send("Q");
    ASSERT_TRUE(c.expect("uit & Discard File\r\n"));
    EXPECT_EQ(c.wait_exit(), 1);
    EXPECT_EQ(c.received.find("Update your"), std::string::npos);
    EXPECT_EQ(u.fx.read("SYSTEM.LOG").find("UPLOAD"), std::string::npos);
    EXPECT_EQ(caller_in_count(u.fx), 0);
}

// --- the exit codes of a call's end -------------------------------------------

struct exit_case {
    char proceed;               // Y or L at the defaults prompt
    bool upload;                // a reply bundle at the mailbag question
    int code;
};

class CallEndE2E : public ::testing::TestWithParam<exit_case> {};

// Packed and sent with the saved Z-modem; with L the last-read update is
// made without the question.
TEST_P(CallEndE2E, ExitCode) {
    const exit_case &t = GetParam();
    upload_setup u(3);
    door_call c;
    ASSERT_TRUE(c.start(u.options()));
    walk_to_mailbag_question(c, t.proceed);
    c.send(t.upload ? "Y" : "N");
    if (t.upload) {
        ASSERT_TRUE(upload_through_menu(c, u, upload_case{'Z', {"sz"}})) << c.received;
    }
    ASSERT_TRUE(c.expect(start_text, 30000)) << c.unseen();
    ASSERT_TRUE(c.expect("\r\n\n"));
    ASSERT_EQ(c.run_peer({"rz", "-y"}, u.p.path, 60), 0);
    if (t.proceed == 'Y') {
        ASSERT_TRUE(expect_update_question(c));
        c.send("Y");
    }
    EXPECT_EQ(c.wait_exit(), t.code) << c.unseen();
    // After L the door hangs up at once: its last texts may not all reach
    // us, so the update is checked where it was written.
    EXPECT_EQ(bbs_read_user_highest(u.fx.dir, 1), 6);
    if (t.proceed == 'L') {
        EXPECT_EQ(c.received.find("Update your"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, CallEndE2E,
                         ::testing::Values(exit_case{'Y', false, 1}, exit_case{'Y', true, 3}, exit_case{'L', false, 5},
                                           exit_case{'L', true, 6}),
                         [](const ::testing::TestParamInfo<exit_case> &i) { return "Code" + std::to_string(i.param.code); });

// --- a full disk ----------------------------------------------------------------

// The bundle directory is a small tmpfs that fills while the messages are
// exported: nothing is packed or sent and no pointer moves.
TEST(FullDiskE2E, CutBundleIsNeitherSentNorCounted) {
    bbs_fixture fx;
    configure_caller(fx, 2, 3);
    bbs_generate_options g;
    g.count = 60;
    g.min_text = g.max_text = 1500;
    bbs_generate_messages(fx.bbs, g);
    // The archive goes to another disk, so only the door can notice the cut.
    peer_dir out;
    std::string out_dos = out.path;
    for (char &ch : out_dos) ch = ch == '/' ? '\\' : ch;
    fx.bbs.setup_lines = std::vector<std::string>{"OutPath \\" + out_dos};
    small_disk disk(fx.dir, 256);
    if (!disk.mounted) GTEST_SKIP() << "no small disk here: " << disk.error;
    fx.write();
    // Leave about 24 KB free: the base fits, the bundle does not.
    for (int i = 0; shell("dd if=/dev/zero of='" + fx.dir + "/FILL" + std::to_string(i) +
                          "' bs=4k count=1 status=none 2>/dev/null") == 0 &&
                    shell("[ $(df -k --output=avail '" + fx.dir + "' | tail -1) -gt 24 ]") == 0;
         i++) {}
    std::string lastread_before = fx.read("LASTREAD.BBS"), users_before = fx.read("USERS.BBS");
    peer_dir console;           // the console transcript must not share the full disk
    call_options o = fx.options();
    o.console = console.path + "/console.txt";
    door_call c;
    ASSERT_TRUE(c.start(o));
    walk_to_mailbag_question(c, 'Y');
    c.send("N");
    int code = c.wait_exit(60);
    EXPECT_NE(c.received.find("Please Stand By!"), std::string::npos) << c.received;
    EXPECT_EQ(c.received.find(start_text), std::string::npos);
    EXPECT_EQ(c.received.find("You Must DownLoad"), std::string::npos);
    EXPECT_EQ(c.received.find("Update your"), std::string::npos);
    EXPECT_NE(c.transcript().find("Writing the bundle files failed"), std::string::npos) << c.transcript();
    EXPECT_EQ(fx.read("LASTREAD.BBS"), lastread_before);
    EXPECT_EQ(fx.read("USERS.BBS"), users_before);
    EXPECT_EQ(fx.read("SYSTEM.LOG").find("DOWNLOAD"), std::string::npos);
    EXPECT_EQ(out.read("BAT1MAIL.ZIP"), "");
    EXPECT_EQ(code, 1);
}

}  // namespace

// Over a line that is a pty (how most BBS packages run a door) lrzsz's sz
// flushes the line as it puts the terminal back, which on a pty throws away
// its closing "OO" before the BBS side has read it: the caller's rz then
// sends its end of session again and again, and each byte reached the
// door's next question as a wrong key.  The caller's program must end at
// once, and the last-read question be asked once.
TEST(DownloadEnd, OverAPtyLineTheCallersProgramEndsAtOnce) {
    bbs_fixture fx;
    configure_caller(fx, 2, 0);
    fx.write();
    call_options o = fx.options();
    o.line_on_pty = true;
    door_call c;
    ASSERT_TRUE(c.start(o));
    walk_to_mailbag_question(c, 'Y');
    c.send("N");
    start_download(c, 'Z');
    peer_dir p;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(c.run_peer({"rz", "-y"}, p.path, 60), 0) << c.transcript();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(expect_update_question(c)) << c.unseen();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));     // any stray byte would be in by now
    c.send("Y");
    EXPECT_EQ(c.wait_exit(), 1) << c.unseen();
    EXPECT_LT(took, 8.0) << "the caller's rz waited for the end of the session";
    const std::string question = "Update your \"Last Message Number Read\"";
    size_t first = c.received.find(question);
    ASSERT_NE(first, std::string::npos) << c.received;
    EXPECT_EQ(c.received.find(question, first + 1), std::string::npos) << "asked again: " << c.received.substr(first);
    ASSERT_EQ(shell("cd '" + p.path + "' && unzip -q BAT1MAIL.ZIP >/dev/null 2>&1"), 0);
}
