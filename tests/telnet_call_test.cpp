// Whole calls on a raw telnet line: the real door behind the tests' telnet
// client (tests/harness/telnet_client.h).  The caller sees exactly what a
// plain line shows, with binary mode agreed or refused; Enter typed as CR LF
// or CR NUL works at prompts and in line input; downloads and uploads with
// lrzsz behind the client's codec carry bytes full of 0xFF unchanged; a
// flood of option requests does not stall the door; a hang-up during a
// transfer ends the call as carrier loss.
#include "tests/harness/call_harness.h"
#include "tests/harness/telnet_client.h"
#include "tools/bbs_writer.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

struct peer_dir {
    std::string path = bbs_make_temp_dir("twktnpeer");
    ~peer_dir() { bbs_remove_dir(path); }
    std::string read(const std::string &name) const {
        std::string b;
        bbs_read_file(path + "/" + name, &b);
        return b;
    }
};

// A line of 60 bytes, half of them 0xFF, the rest any byte a message line
// may hold (no NUL, LF, CR, soft CR or blank; no control mark in front).
std::string ff_line(uint32_t seed) {
    std::string s;
    for (int i = 0; i < 60; i++) {
        seed = seed * 1103515245u + 12345u;
        uint8_t c = uint8_t(seed >> 16);
        if ((seed >> 8) & 1 || c == 0 || c == '\n' || c == '\r' || c == 0x8D || c == ' ' || (i == 0 && c == 1)) c = 0xFF;
        s += char(c);
    }
    return s;
}

// JOHN SMITH with saved defaults (areas 1 and 2) and packer; the three
// messages of area 1 carry 0xFF-rich lines.
void prepare(bbs_fixture &fx, int packer, bool ff_messages) {
    bbs_conf_record r;
    r.name = "JOHN SMITH";
    r.areas = {0, 1};
    r.packer = packer;
    fx.bbs.conf = std::vector<bbs_conf_record>{r};
    if (ff_messages) {
        for (size_t i = 0; i < fx.bbs.messages.size(); i++) {
            if (fx.bbs.messages[i].area != 1) continue;
            for (uint32_t l = 0; l < 40; l++) fx.bbs.messages[i].text += ff_line(uint32_t(i * 1000 + l)) + "\r";
        }
    }
    fx.write();
    mkdir((fx.dir + "/ROOT").c_str(), 0755);
    mkdir((fx.dir + "/ROOT/TWK").c_str(), 0755);
}

call_options call_on(const bbs_fixture &fx, bool telnet, const telnet_client_options &t = {}) {
    call_options o = fx.options();
    o.dos_root = fx.dir + "/ROOT";
    return telnet ? telnet_call_options(o, t) : o;
}

const char start_text[] = "Start the transfer protocol on your end now...\r\n\n";

void to_download_menu(door_call &c, const std::string &enter) {
    ASSERT_TRUE(c.expect("to Continue... ", 20000)) << c.received << c.door_stderr();
    c.send(enter);
    ASSERT_TRUE(c.expect("(Y/N/L) ", 10000)) << c.received;
    c.send("Y");
    ASSERT_TRUE(c.expect("Upload ? (Y/N) ", 10000)) << c.received;
    c.send("N");
    ASSERT_TRUE(c.expect("Enter the first character: ", 30000)) << c.received;
}

// A whole call: greeting, defaults, no mailbag, packing, then the download
// with `peer` (or Q at the menu when peer is empty), the last-read update
// and the end.  Returns the exit code.
int whole_call(door_call &c, const std::string &key, const std::vector<std::string> &peer, const peer_dir &p) {
    to_download_menu(c, "\r");
    if (::testing::Test::HasFatalFailure()) return -1;
    c.send(key);
    if (!peer.empty()) {
        EXPECT_TRUE(c.expect(start_text)) << c.received;
        EXPECT_EQ(c.run_peer(peer, p.path, 60), 0) << c.transcript();
    }
    if (!peer.empty()) {
        EXPECT_TRUE(c.expect("(Y/N) ", 20000)) << c.unseen();
        c.send("Y");
    }
    return c.wait_exit();
}

// The received texts with the time stamp notice's clock masked.
std::string timeless(std::string s) {
    const std::string mark = "timestamped  \x1b[34m";
    size_t at = s.find(mark);
    if (at != std::string::npos) {
        at += mark.size();
        s.replace(at, s.find("\r\n", at) - at, "<time>");
    }
    return s;
}

// The texts of a call on a plain line and on telnet lines, byte for byte;
// the door asked for binary mode, echo and go-ahead suppression.
TEST(TelnetCall, TextsArriveAsOnAPlainLine) {
    struct variant { const char *what; bool telnet; telnet_client_options t; const char *key; };
    telnet_client_options refusing;
    refusing.accept_binary = false;
    telnet_client_options on_stdio;
    on_stdio.stdio_line = true;
    const variant rows[] = {
        {"plain line, download", false, {}, "Z"},
        {"telnet:fd, download", true, {}, "Z"},
        {"telnet:stdio, download", true, on_stdio, "Z"},
        {"plain line, no download", false, {}, "Q"},
        {"telnet refusing binary, no download", true, refusing, "Q"},
    };
    std::string plain[2];
    for (const variant &v : rows) {
        SCOPED_TRACE(v.what);
        bbs_fixture fx;
        prepare(fx, 2, false);
        telnet_client_options t = v.t;
        t.log_path = fx.dir + "/telnet.log";
        door_call c;
        ASSERT_TRUE(c.start(call_on(fx, v.telnet, t)));
        peer_dir p;
        bool download = v.key[0] == 'Z';
        EXPECT_EQ(whole_call(c, v.key, download ? std::vector<std::string>{"rz", "-y"} : std::vector<std::string>{}, p), 1)
            << c.door_stderr();
        if (download) {
            EXPECT_FALSE(p.read("BAT1MAIL.ZIP").empty());
        }
        if (!v.telnet) {
            plain[download] = timeless(c.received);
            continue;
        }
        EXPECT_EQ(timeless(c.received), plain[download]);
        telnet_client_log log;
        ASSERT_TRUE(telnet_client_read_log(t.log_path, &log));
        for (auto [verb, opt] : {std::pair{251, 0}, {253, 0}, {251, 1}, {251, 3}, {253, 3}})
            EXPECT_EQ(log.count(verb, opt), 1) << verb << " " << opt;
        EXPECT_EQ(log.count(254, 31), 1) << "NAWS refused once";
        EXPECT_EQ(log.binary_from_door, v.t.accept_binary);
        EXPECT_EQ(log.binary_to_door, v.t.accept_binary);
        // Refused binary: the door's CRs went out as CR NUL.
        EXPECT_EQ(log.nul_after_cr > 0, !v.t.accept_binary) << log.nul_after_cr;
    }
}

// Enter as CR LF at a prompt and CR NUL in line input (the upload's file
// name): no stray LF or NUL reaches the next prompt as a key (a bell).
TEST(TelnetCall, EnterAsCrLfOrCrNul) {
    for (const std::string &enter : {std::string("\r\n"), std::string("\r\0", 2)}) {
        SCOPED_TRACE(enter.size() == 2 && enter[1] ? "CR LF" : "CR NUL");
        bbs_fixture fx;
        prepare(fx, 2, false);
        door_call c;
        ASSERT_TRUE(c.start(call_on(fx, true)));
        ASSERT_TRUE(c.expect("to Continue... ", 20000)) << c.received << c.door_stderr();
        c.send(enter);
        ASSERT_TRUE(c.expect("(Y/N/L) ", 10000));
        c.collect(300);
        EXPECT_EQ(c.unseen(), "");
        c.send("N");
        ASSERT_TRUE(c.expect("uit Tarnwick")) << c.received;
        c.send("U");
        ASSERT_TRUE(c.expect("Enter the first character: "));
        c.send("X");
        ASSERT_TRUE(c.expect("uploading? "));
        c.send("A B" + enter);      // refused: asked again, where a stray byte would show
        ASSERT_TRUE(c.expect("uploading? "));
        c.send("REPLY.REP" + enter);
        ASSERT_TRUE(c.expect("REPLY.REP\r\r\n\aStart the transfer")) << testing::PrintToString(c.received.substr(c.seen));
        c.drop_carrier();
        c.wait_exit();
    }
}

// Uploads with 0xFF-rich reply files through the client's codec and the
// door's pump land byte for byte.
struct upload_case { char key; const char *name; std::vector<std::string> peer; };

class TelnetUpload : public ::testing::TestWithParam<upload_case> {};

TEST_P(TelnetUpload, ReplyLandsUnchanged) {
    const upload_case &u = GetParam();
    bbs_fixture fx;
    prepare(fx, 2, false);
    peer_dir p;
    std::string reply = telnet_ff_bytes(20480, uint32_t(u.key));   // whole XMODEM blocks
    std::ofstream(p.path + "/BBSID.REP", std::ios::binary) << reply;
    door_call c;
    ASSERT_TRUE(c.start(call_on(fx, true)));
    ASSERT_TRUE(c.expect("to Continue... ", 20000)) << c.received << c.door_stderr();
    c.send("\r");
    ASSERT_TRUE(c.expect("(Y/N/L) "));
    c.send("N");
    ASSERT_TRUE(c.expect("uit Tarnwick")) << c.received;
    c.send("U");
    ASSERT_TRUE(c.expect("Enter the first character: "));
    c.send(std::string(1, u.key));
    if (u.name) {
        ASSERT_TRUE(c.expect("uploading? "));
        c.send(std::string(u.name) + "\r");
    }
    ASSERT_TRUE(c.expect(start_text)) << c.unseen();
    std::vector<std::string> argv = u.peer;
    argv.push_back("BBSID.REP");
    EXPECT_EQ(c.run_peer(argv, p.path, 60), 0);
    // (The thanks may go to the sender, which reads on after its last
    // acknowledgement; the log says how the upload went.)
    ASSERT_TRUE(c.expect("uit Tarnwick", 10000)) << c.unseen();
    c.send("Q");
    EXPECT_EQ(c.wait_exit(), 2) << c.unseen();
    EXPECT_NE(fx.read("SYSTEM.LOG").find("TWK **UPLOAD** User Uploaded New Response Mailbag"), std::string::npos);
    std::string landed;
    bbs_read_file(fx.dir + "/ROOT/TWK/BBSID.REP", &landed);
    EXPECT_TRUE(landed == reply) << landed.size() << " bytes landed of " << reply.size();
}

INSTANTIATE_TEST_SUITE_P(Protocols, TelnetUpload,
                         ::testing::Values(upload_case{'Z', nullptr, {"sz"}}, upload_case{'Y', "BBSID.REP", {"sb"}},
                                           upload_case{'X', "BBSID.REP", {"sx"}},
                                           upload_case{'1', "BBSID.REP", {"sx", "-k"}}),
                         [](const ::testing::TestParamInfo<upload_case> &i) {
                             return i.param.key == '1' ? std::string("K") : std::string(1, i.param.key);
                         });

// Downloads of a bundle whose messages are full of 0xFF: the archive
// arrives whole (it unpacks) and every message line is in it unchanged.
struct download_case { int packer; char key; std::vector<std::string> peer; const char *archive, *unpack; };

class TelnetDownload : public ::testing::TestWithParam<download_case> {};

TEST_P(TelnetDownload, BundleArrivesUnchanged) {
    const download_case &d = GetParam();
    bbs_fixture fx;
    prepare(fx, d.packer, true);
    door_call c;
    ASSERT_TRUE(c.start(call_on(fx, true)));
    peer_dir p;
    EXPECT_EQ(whole_call(c, std::string(1, d.key), d.peer, p), 1) << c.door_stderr();
    std::string archive = p.read(d.archive);
    EXPECT_GT(std::count(archive.begin(), archive.end(), '\xff'), 10) << "the transfer met 0xFF bytes";
    ASSERT_EQ(std::system(("cd '" + p.path + "' && " + d.unpack + " " + d.archive + " >/dev/null 2>&1").c_str()), 0);
    std::string bat = p.read("BAT1MAIL.VLT");
    if (bat.empty()) bat = p.read("bat1mail.vlt");
    for (size_t i = 0; i < fx.bbs.messages.size(); i++) {
        if (fx.bbs.messages[i].area != 1) continue;
        for (uint32_t l = 0; l < 40; l++)
            ASSERT_NE(bat.find(ff_line(uint32_t(i * 1000 + l)) + "\r\n"), std::string::npos) << "message " << i << " line " << l;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, TelnetDownload,
    ::testing::Values(download_case{2, 'Z', {"rz", "-y"}, "BAT1MAIL.ZIP", "unzip -q"},
                      download_case{3, 'Y', {"rb", "-u", "-y"}, "BAT1MAIL.LZH", "lhasa x"},
                      download_case{1, 'X', {"rx", "-c", "BAT1MAIL.ARC"}, "BAT1MAIL.ARC", "nomarch"},
                      download_case{2, '1', {"rx", "-c", "BAT1MAIL.ZIP"}, "BAT1MAIL.ZIP", "unzip -q"}),
    [](const ::testing::TestParamInfo<download_case> &i) {
        return i.param.key == '1' ? std::string("K") : std::string(1, i.param.key);
    });

// A client that buries the door in option requests (every option, both
// ways, flipped, with subnegotiations, before and between its keys) still
// gets through the menus, and the door's answers stay few.
TEST(TelnetCall, FloodOfOptionRequestsCannotStallTheDoor) {
    bbs_fixture fx;
    prepare(fx, 2, false);
    telnet_client_options t;
    t.flood = true;
    t.log_path = fx.dir + "/telnet.log";
    door_call c;
    ASSERT_TRUE(c.start(call_on(fx, true, t)));
    ASSERT_TRUE(c.expect("to Continue... ", 30000)) << c.received << c.door_stderr();
    c.send("\r");
    ASSERT_TRUE(c.expect("(Y/N/L) ", 20000));
    c.send("N");
    ASSERT_TRUE(c.expect("uit Tarnwick", 20000)) << c.unseen();
    c.send("Q");
    EXPECT_EQ(c.wait_exit(), 0) << c.unseen();
    telnet_client_log log;
    ASSERT_TRUE(telnet_client_read_log(t.log_path, &log));
    EXPECT_LT(log.command_bytes, 2 * 256 * 3 + 200) << "answers to the flood";
    for (const auto &[k, n] : log.commands) EXPECT_LE(n, 8) << k.first << " " << k.second;
}

// A hang-up while the transfer program runs: its line closes, it fails, and
// the door ends with a carrier-loss code.
TEST(TelnetCall, HangUpDuringTransferIsCarrierLoss) {
    for (bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        bbs_fixture fx;
        prepare(fx, 2, false);
        door_call c;
        ASSERT_TRUE(c.start(call_on(fx, true)));
        if (upload) {
            ASSERT_TRUE(c.expect("to Continue... ", 20000)) << c.door_stderr();
            c.send("\r");
            ASSERT_TRUE(c.expect("(Y/N/L) "));
            c.send("N");
            ASSERT_TRUE(c.expect("uit Tarnwick"));
            c.send("UZ");
        } else {
            to_download_menu(c, "\r");
            c.send("Z");
        }
        ASSERT_TRUE(c.expect(start_text)) << c.unseen();
        c.collect(300);             // the transfer program is under way
        c.drop_carrier();
        int code = c.wait_exit(60);
        EXPECT_TRUE(code >= 101 && code <= 103) << code << c.door_stderr();
        EXPECT_NE(fx.read("SYSTEM.LOG").find("Carrier Lost!"), std::string::npos);
    }
}

}  // namespace
