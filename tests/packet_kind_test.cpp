// The caller's kind of mail packet through whole calls: QWK alone and Blue
// Wave alone get an archive of the packet's files only, under the packet's
// own name in the node's directory TWKPKTn, named so in every text; marks,
// counters and the log as for the bundle; a kind the board no longer offers
// falls back to the bundle and says so; what an earlier call left goes.
#include "tests/caller_file_fixture.h"
#include "tests/harness/base_check.h"
#include "tests/harness/call_harness.h"
#include "tests/harness/packet_check.h"
#include "tools/bbs_writer.h"
#include <gtest/gtest.h>
#include <fstream>
#include <regex>
#include <sys/stat.h>

namespace {

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string listing(const std::string &dir) { return command_output("ls '" + dir + "' 2>/dev/null"); }

caller_record stored(const bbs_fixture &fx) {
    std::vector<caller_record> recs = conf_records(fx.read("TWK_CONF.SYS"));
    return recs.size() >= 3 ? recs[1] : caller_record{};
}

// A remote call with DEFER; what the caller was sent.
std::string deferred(const call_options &o, int *code) {
    door_call c;
    EXPECT_TRUE(c.start(o));
    walk_to_packing(c);
    if (expect_update_question(c)) c.send("Y");
    *code = c.wait_exit(60);
    return c.received;
}

}  // namespace

// QWK alone: TESTBBS.QWK with the QWK files and nothing of the bundle; the
// texts name it; the messages are marked and counted as for the bundle.
TEST(PacketKind, QwkAloneIsItsOwnArchive) {
    bbs_fixture fx;
    fx.bbs.setup_lines = std::vector<std::string>{"DEFER", "QWK TESTBBS"};
    bbs_conf_record r = packing_caller({1, 2});
    r.kind = 1;
    fx.bbs.conf = std::vector<bbs_conf_record>{r};
    fx.write();
    base_snapshot before = take_snapshot(fx.dir);
    int code = -1;
    std::string sent = deferred(fx.options(), &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(sent.find("File \" TWKPKT1\\TESTBBS.QWK \" = "), std::string::npos) << sent;
    EXPECT_NE(sent.find("Be sure to download your file - \" TWKPKT1\\TESTBBS.QWK \" ("), std::string::npos) << sent;
    EXPECT_EQ(listing(fx.dir + "/TWKPKT1"), "TESTBBS.QWK\n");
    EXPECT_EQ(command_output("unzip -Z1 '" + fx.dir + "/TWKPKT1/TESTBBS.QWK'"),
              "001.NDX\n002.NDX\nCONTROL.DAT\nDOOR.ID\nMESSAGES.DAT\nPERSONAL.NDX\nTOREADER.EXT\n");
    EXPECT_FALSE(exists(fx.dir + "/BAT1MAIL.ZIP"));
    EXPECT_NE(fx.read("SYSTEM.LOG").find("TWK **DOWNLOAD** User Defered D/L - 4 Messages"), std::string::npos);
    caller_record c = stored(fx);
    EXPECT_EQ(c.out_count, 1);
    EXPECT_EQ(c.read_total, 4u);
    EXPECT_EQ(c.packet_kind, 1);
    base_marks m = find_marks(before, fx.dir, {"JOHN SMITH"});
    EXPECT_EQ(m.faults, std::vector<std::string>{});
    EXPECT_EQ(m.marked(), (std::set<uint16_t>{1, 2, 3, 6}));
    EXPECT_EQ(m.received_set, (std::set<uint16_t>{2, 6})) << "his mail, received";
}

// A kind the board no longer offers: the bundle, and the caller is told;
// his choice stays stored for the day it is offered again.
TEST(PacketKind, KindNoLongerOfferedFallsBackToTheBundle) {
    struct { const char *what; std::vector<std::string> setup; int kind; const char *told; } cases[] = {
        {"Blue Wave without the BlueWave line", {"DEFER", "QWK TESTBBS"}, 2,
         "Blue Wave packets are not offered here any more: your mail comes in the TWK bundle."},
        {"QWK without a QWK id", {"DEFER"}, 1, "QWK packets are not offered here any more: your mail comes in the TWK bundle."},
        {"Blue Wave with a one-character id", {"DEFER", "QWK T", "BlueWave"}, 2,
         "Blue Wave packets are not offered here any more"},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.what);
        bbs_fixture fx;
        fx.bbs.setup_lines = t.setup;
        bbs_conf_record r = packing_caller({1, 2});
        r.kind = t.kind;
        fx.bbs.conf = std::vector<bbs_conf_record>{r};
        fx.write();
        int code = -1;
        std::string sent = deferred(fx.options(), &code);
        EXPECT_EQ(code, 1);
        EXPECT_NE(sent.find(t.told), std::string::npos) << sent;
        EXPECT_TRUE(exists(fx.dir + "/BAT1MAIL.ZIP"));
        EXPECT_FALSE(exists(fx.dir + "/TWKPKT1"));
        EXPECT_EQ(stored(fx).packet_kind, t.kind);
    }
}

// Blue Wave on node 2 with OutPath: the archive in OUT\TWKPKT2; what an
// earlier call of the node left there and the node's bundle archive go
// first; node 1's directory is left alone.
TEST(PacketKind, BlueWaveOnNodeTwoWithOutPath) {
    bbs_fixture fx;
    fx.bbs.node = '2';
    fx.bbs.setup_lines = std::vector<std::string>{"DEFER", "QWK TESTBBS", "BlueWave", "OutPath OUT"};
    bbs_conf_record r = packing_caller({1, 2});
    r.kind = 2;
    fx.bbs.conf = std::vector<bbs_conf_record>{r};
    fx.write();
    for (const char *d : {"/OUT", "/OUT/TWKPKT1", "/OUT/TWKPKT2"}) ASSERT_EQ(mkdir((fx.dir + d).c_str(), 0755), 0);
    std::ofstream(fx.dir + "/OUT/TWKPKT1/TESTBBS.QWK") << "node 1's";
    std::ofstream(fx.dir + "/OUT/TWKPKT2/TESTBBS.MO7") << "left";
    std::ofstream(fx.dir + "/OUT/BAT2MAIL.ZIP") << "left";
    call_options o = fx.options();
    o.env = {{"TCNODE", "2"}};
    int code = -1;
    std::string sent = deferred(o, &code);
    EXPECT_EQ(code, 1);
    std::string archive = listing(fx.dir + "/OUT/TWKPKT2");
    ASSERT_TRUE(std::regex_match(archive, std::regex(R"(TESTBBS\.(SU|MO|TU|WE|TH|FR|SA)0\n)"))) << archive;
    archive.pop_back();
    EXPECT_NE(sent.find("\" OUT\\TWKPKT2\\" + archive + " \""), std::string::npos) << sent;
    EXPECT_FALSE(exists(fx.dir + "/OUT/BAT2MAIL.ZIP"));
    EXPECT_EQ(fx.read("OUT/TWKPKT1/TESTBBS.QWK"), "node 1's");
    EXPECT_FALSE(exists(fx.dir + "/TWKBW2")) << "the packet directory goes at the end";
}

// The sysop at the console with SysOpOut and Blue Wave: the packet stays
// unpacked in its directory there, and the text names it.
TEST(PacketKind, SysOpOutNamesThePacketDirectory) {
    bbs_fixture fx;
    bbs_conf_record r = packing_caller({1, 2});
    r.kind = 2;
    sysop_at_console(fx.bbs, r);
    fx.bbs.setup_lines = std::vector<std::string>{"SysOpOut OUT", "QWK TESTBBS", "BlueWave"};
    fx.write();
    ASSERT_EQ(mkdir((fx.dir + "/OUT").c_str(), 0755), 0);
    door_call c;
    ASSERT_TRUE(c.start(fx.options()));
    ASSERT_TRUE(c.expect("(Y/N/L) ", 15000)) << c.received;
    c.send("Y");
    ASSERT_TRUE(c.expect("Output (not packed) -=> 'OUT\\TWKBW1' ", 15000)) << c.unseen();
    if (expect_update_question(c)) c.send("N");
    EXPECT_EQ(c.wait_exit(30), 1) << c.unseen();
    EXPECT_EQ(listing(fx.dir + "/OUT/TWKBW1"), "TESTBBS.DAT\nTESTBBS.FTI\nTESTBBS.INF\nTESTBBS.MIX\n");
    EXPECT_NE(fx.read("SYSTEM.LOG").find("TWK **SYSOPOUT** SysOp Sucked Out - 4 Messages"), std::string::npos);
}
