// The QWK packet the door adds to the bundle with a QWK line in
// TWKSETUP.CFG: a whole call packs it (DEFER leaves the archive on disk),
// the archive is unpacked with unzip and every file of the packet is
// decoded with the reader side (tools/qwk_reader.h) and checked field by
// field against the base and against the bundle's own text lines.
#include "tests/harness/base_check.h"
#include "tests/harness/call_harness.h"
#include "tests/harness/packet_check.h"
#include "tools/bbs_writer.h"
#include "tools/qwk_reader.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sys/stat.h>

class QwkPacket : public ::testing::Test {
protected:
    bbs_fixture fx;
    std::vector<packet_case> cases = packet_cases();
    unpacked u;
    std::string bat;

    void SetUp() override {
        packet_case_bbs(fx.bbs, cases);
        fx.bbs.setup_lines = std::vector<std::string>{"DEFER", "QWK TestBBS"};
        fx.bbs.conf = std::vector<bbs_conf_record>{packing_caller({1, 2, 4})};
    }

    void run_call() {
        fx.write();
        ASSERT_EQ(deferred_call(fx.options()), 1);
        ASSERT_TRUE(unzip_into(fx.dir + "/BAT1MAIL.ZIP", u));
        bat = u.read("BAT1MAIL.VLT");
    }
};

TEST_F(QwkPacket, MessagesMatchTheBaseFieldByField) {
    run_call();
    qwk_packet p;
    std::string error;
    ASSERT_TRUE(qwk_decode_messages(u.read("MESSAGES.DAT"), &p, &error)) << error;
    EXPECT_EQ(p.producer, "Produced by Tarnwick v 1.20");
    size_t next = 0;
    uint16_t number = 0;
    for (const packet_case &c : cases) {
        number++;
        if (!c.exported) continue;
        SCOPED_TRACE(c.what);
        ASSERT_LT(next, p.messages.size());
        const qwk_message &m = p.messages[next++];
        const bbs_message &b = c.message;
        EXPECT_EQ(m.status, c.status);
        EXPECT_EQ(m.number, std::to_string(number));
        EXPECT_EQ(m.date, b.date);
        EXPECT_EQ(m.time, b.time);
        EXPECT_EQ(m.to, b.to.substr(0, 25));
        EXPECT_EQ(m.from, b.from.substr(0, 25));
        EXPECT_EQ(m.subject, b.subject.substr(0, 25));     // "Re: " stays
        EXPECT_EQ(m.password, "");
        EXPECT_EQ(m.reference, std::to_string(b.reply_to));
        EXPECT_EQ(m.active, 0xE1);
        EXPECT_EQ(m.conference, b.area);
        EXPECT_EQ(m.logical, next);
        EXPECT_EQ(m.net_tag, ' ');
        EXPECT_EQ(m.tail, "");
        std::vector<std::string> bundle = bundle_lines(bat, number);
        for (std::string &l : bundle) std::replace(l.begin(), l.end(), '\xE3', '?');
        EXPECT_EQ(m.lines, bundle) << "the bundle's own lines (0xE3 made '?')";
        auto whole = [](const std::string &field) { return field.size() > 25 ? field : std::string(); };
        EXPECT_EQ(m.long_to, whole(b.to));
        EXPECT_EQ(m.long_from, whole(b.from));
        EXPECT_EQ(m.long_subject, whole(b.subject));
        if (b.from.size() > 25) {
            EXPECT_EQ(m.qwke_lines, (std::vector<std::string>{"To: " + b.to, "From: " + b.from,
                                                              "Subject: " + b.subject, ""}));
        }
        if (c.lines) {
            std::vector<std::string> want = *c.lines;
            for (std::string &l : want) std::replace(l.begin(), l.end(), '\xE3', '?');
            EXPECT_EQ(m.lines, want);
        }
    }
    EXPECT_EQ(next, p.messages.size()) << "nothing beyond what the selection exported";
}

TEST_F(QwkPacket, ControlFileAndIndexes) {
    run_call();
    qwk_packet p;
    std::string error;
    ASSERT_TRUE(qwk_decode_messages(u.read("MESSAGES.DAT"), &p, &error)) << error;
    qwk_control ctl;
    ASSERT_TRUE(qwk_decode_control(u.read("CONTROL.DAT"), &ctl, &error)) << error;
    EXPECT_EQ(ctl.bbs_name, "Harness BBS");
    EXPECT_EQ(ctl.sysop, "Sysop Person,Sysop");
    EXPECT_EQ(ctl.packet_id, "TESTBBS");
    EXPECT_EQ(ctl.caller, "JOHN SMITH");
    EXPECT_EQ(ctl.message_count, int(p.messages.size()));
    EXPECT_EQ(ctl.lines[8], "0");
    ASSERT_EQ(ctl.packet_time.size(), 19u) << ctl.packet_time;
    EXPECT_EQ(ctl.packet_time[2], '-');
    EXPECT_EQ(ctl.packet_time[10], ',');
    // Area 3 is above the caller's level: only the mail to him brings it in.
    std::vector<std::pair<int, std::string>> conferences;
    for (const auto &c : ctl.conferences) conferences.push_back({c.number, c.name});
    EXPECT_EQ(conferences, (std::vector<std::pair<int, std::string>>{
                               {1, "Local Chat"}, {2, "Computers"}, {3, "Group 3"}, {4, "NETMAIL"}}));

    std::map<int, std::vector<double>> by_conference;
    std::vector<double> personal;
    for (const qwk_message &m : p.messages) {
        by_conference[m.conference].push_back(m.header_record);
        if (upper_copy(m.to) == "JOHN SMITH") personal.push_back(m.header_record);
    }
    for (int conf = 1; conf <= 200; conf++) {
        char name[16];
        snprintf(name, sizeof name, "%03d.NDX", conf);
        SCOPED_TRACE(name);
        if (!by_conference.count(conf)) {
            EXPECT_FALSE(u.has(name));
            continue;
        }
        std::vector<qwk_index_entry> idx;
        ASSERT_TRUE(qwk_decode_index(u.read(name), &idx, &error)) << error;
        std::vector<double> records;
        for (const qwk_index_entry &e : idx) {
            records.push_back(e.record);
            EXPECT_EQ(e.conference, conf);
        }
        EXPECT_EQ(records, by_conference[conf]);
    }
    std::vector<qwk_index_entry> idx;
    ASSERT_TRUE(qwk_decode_index(u.read("PERSONAL.NDX"), &idx, &error)) << error;
    std::vector<double> records;
    for (const qwk_index_entry &e : idx) records.push_back(e.record);
    EXPECT_EQ(records, personal);
    // DOOR, VERSION and SYSTEM first: readers take those lines by place.
    EXPECT_EQ(u.read("DOOR.ID"), "DOOR = Tarnwick\r\nVERSION = 1.20\r\nSYSTEM = Harness BBS\r\n"
                                 "CONTROLNAME = TARNWICK\r\nCONTROLTYPE = ADD\r\nCONTROLTYPE = DROP\r\n"
                                 "CONTROLTYPE = RESET\r\nMIXEDCASE = YES\r\n");
    // His groups subscribed; area 3 (mail to him only) and the netmail area
    // read-only; the netmail area private, the echo areas public.
    EXPECT_EQ(u.read("TOREADER.EXT"), "AREA 1 aEO\r\nAREA 2 aEO\r\nAREA 3 REO\r\nAREA 4 aRNP\r\n");
    EXPECT_FALSE(u.has("BLT-0.1"));
    EXPECT_FALSE(u.has("NEWFILES.DAT"));
    // The node's packet directory goes with the other bundle files.
    struct stat st;
    EXPECT_NE(stat((fx.dir + "/TWKQWK1").c_str(), &st), 0);
    EXPECT_NE(stat((fx.dir + "/BAT1MAIL.VLT").c_str(), &st), 0);
}

// The sysop's bulletin and the new-files list go into the packet as the
// files readers offer after "View bulletins / new files?": the bulletin as
// the sysop wrote it (its Ctrl-Z left out, as in the summary), the list as
// the summary has it, in CR LF lines.  The bundle is what it was.
TEST(QwkPacketBoardFiles, BulletinAndNewFilesGoIntoThePacket) {
    bbs_fixture fx;
    fx.bbs.kestral = std::string("Board news.\r\n\x1b[1mBold\x1b[0m line.\r\n\x1a");
    bbs_file_area a;
    a.directory = "UPLOADS";
    a.name = "New_Uploads";
    bbs_file fresh, old;
    fresh.name = "FRESH.ZIP";
    fresh.description = "A new upload";
    fresh.date = "03-10-90";
    old.name = "OLD.ZIP";
    old.date = "01-01-89";
    a.files = {fresh, old};
    fx.bbs.file_areas = {a};
    fx.bbs.setup_lines = std::vector<std::string>{"DEFER", "QWK TESTBBS"};
    fx.bbs.conf = std::vector<bbs_conf_record>{packing_caller({1, 2})};
    fx.write();
    ASSERT_EQ(deferred_call(fx.options()), 1);
    unpacked u;
    ASSERT_TRUE(unzip_into(fx.dir + "/BAT1MAIL.ZIP", u));
    EXPECT_EQ(u.read("BLT-0.1"), "Board news.\r\n\x1b[1mBold\x1b[0m line.\r\n");
    std::string list = u.read("NEWFILES.DAT");
    EXPECT_EQ(list.substr(0, 43), "New Files Uploaded since you logged on 3/1/") << list;
    EXPECT_NE(list.find("\r\n-=> New Uploads in File Area \"New Uploads\":\r\nFRESH.ZIP       100  3-10-90 "
                        "A new upload\r\n"),
              std::string::npos)
        << list;
    EXPECT_EQ(list.find("OLD.ZIP"), std::string::npos) << list;
    for (size_t i = 0; i < list.size(); i++) {
        if (list[i] == '\r') {
            EXPECT_EQ(list[i + 1], '\n') << "a lone CR at " << i;
        }
    }
    std::string summary = u.read("SUMMARY1.VLT");
    EXPECT_NE(summary.find("Board news.\r\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\r\n\r-=> New Uploads in File Area \"New Uploads\":\r\n\rFRESH.ZIP"), std::string::npos)
        << summary;
    struct stat st;
    EXPECT_NE(stat((fx.dir + "/TWKTMP1").c_str(), &st), 0) << "the scratch files go";
}

// A message longer than the packet writer's buffer goes to the file before
// its end, so its header's record count is filled in on disk: the record
// counts still lead from header to header, and its text is the bundle's.
TEST(QwkPacketLong, MessagesLongerThanTheBufferKeepTheirRecordCounts) {
    bbs_fixture fx;
    std::string line(79, 'w');
    std::string big;
    for (int i = 0; i < 1200; i++) big += line + "\r";    // 96,000 bytes
    fx.bbs.messages = {packet_message(1, "Sam Sysop", "All", "Big", big),
                       packet_message(1, "Sam Sysop", "All", "Small", "After.\r"),
                       packet_message(2, "Sam Sysop", "JOHN SMITH", "Big too", big)};
    fx.bbs.setup_lines = std::vector<std::string>{"DEFER", "QWK TESTBBS"};
    fx.bbs.conf = std::vector<bbs_conf_record>{packing_caller({1, 2})};
    fx.write();
    ASSERT_EQ(deferred_call(fx.options()), 1);
    unpacked u;
    ASSERT_TRUE(unzip_into(fx.dir + "/BAT1MAIL.ZIP", u));
    qwk_packet p;
    std::string error;
    ASSERT_TRUE(qwk_decode_messages(u.read("MESSAGES.DAT"), &p, &error)) << error;
    ASSERT_EQ(p.messages.size(), 3u);
    std::string bat = u.read("BAT1MAIL.VLT");
    for (size_t i = 0; i < p.messages.size(); i++) {
        EXPECT_EQ(p.messages[i].lines, bundle_lines(bat, int(i + 1))) << i;
        EXPECT_EQ(p.messages[i].tail, "") << i;
    }
    EXPECT_EQ(p.messages[0].lines.size(), 1200u);
    EXPECT_EQ(p.messages[1].subject, "Small");
    std::vector<qwk_index_entry> idx;
    ASSERT_TRUE(qwk_decode_index(u.read("PERSONAL.NDX"), &idx, &error)) << error;
    ASSERT_EQ(idx.size(), 1u);
    EXPECT_EQ(idx[0].record, p.messages[2].header_record);
}

// Nothing new for the caller: no packet, no directory, the call ends as
// without the option.
TEST(QwkPacketEmpty, NoPacketForAnEmptySelection) {
    bbs_fixture fx;
    for (bbs_message &m : fx.bbs.messages) m.from = "JOHN SMITH";      // his own mail never goes out
    fx.bbs.setup_lines = std::vector<std::string>{"DEFER", "QWK TESTBBS"};
    fx.bbs.conf = std::vector<bbs_conf_record>{packing_caller({1, 2})};
    fx.write();
    door_call c;
    ASSERT_TRUE(c.start(fx.options()));
    ASSERT_TRUE(c.expect("(Y/N/L) ", 15000)) << c.received;
    c.send("Y");
    ASSERT_TRUE(c.expect("Upload ? (Y/N) ", 10000)) << c.received;
    c.send("N");
    // Exit code 0 tells this outcome from the 1 that a call with a packed bundle returns.
    EXPECT_EQ(c.wait_exit(30), 0) << c.unseen();
    EXPECT_NE(c.received.find("You didn't read any messages - Output deleted"), std::string::npos);
    struct stat st;
    EXPECT_NE(stat((fx.dir + "/TWKQWK1").c_str(), &st), 0);
    EXPECT_NE(stat((fx.dir + "/BAT1MAIL.ZIP").c_str(), &st), 0);
}

// The message limit cuts the packet where it cuts the bundle.
TEST(QwkPacketLimit, PacketHoldsWhatTheBundleHolds) {
    bbs_fixture fx;
    fx.bbs.setup_lines = std::vector<std::string>{"DEFER", "QWK TESTBBS", "Limit 2"};
    fx.bbs.conf = std::vector<bbs_conf_record>{packing_caller({1, 2})};
    fx.write();
    ASSERT_EQ(deferred_call(fx.options()), 1);
    unpacked u;
    ASSERT_TRUE(unzip_into(fx.dir + "/BAT1MAIL.ZIP", u));
    qwk_packet p;
    std::string error;
    ASSERT_TRUE(qwk_decode_messages(u.read("MESSAGES.DAT"), &p, &error)) << error;
    std::vector<std::string> subjects;
    for (const qwk_message &m : p.messages) subjects.push_back(m.subject);
    EXPECT_EQ(subjects, (std::vector<std::string>{"Welcome", "Lunch"}));
    EXPECT_EQ(u.read("MAIL1IDX.VLT").size(), 2 * 12u);
    qwk_control ctl;
    ASSERT_TRUE(qwk_decode_control(u.read("CONTROL.DAT"), &ctl, &error)) << error;
    EXPECT_EQ(ctl.message_count, 2);
}

// Node 2 writes its packet in its own directory and packs it into
// BAT2MAIL.ZIP; node 1's packet directory, busy with another call, is
// left alone, and a file a killed earlier call of node 2 left behind does
// not get into the archive.
TEST(QwkPacketNodes, NodeTwoKeepsToItsOwnDirectory) {
    bbs_fixture fx;
    fx.bbs.node = '2';
    fx.bbs.setup_lines = std::vector<std::string>{"DEFER", "QWK TESTBBS"};
    fx.bbs.conf = std::vector<bbs_conf_record>{packing_caller({1, 2})};
    fx.write();
    ASSERT_EQ(mkdir((fx.dir + "/TWKQWK1").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((fx.dir + "/TWKQWK2").c_str(), 0755), 0);
    std::ofstream(fx.dir + "/TWKQWK1/MESSAGES.DAT") << "node 1's";
    std::ofstream(fx.dir + "/TWKQWK2/199.NDX") << "stale";
    call_options o = fx.options();
    o.env = {{"TCNODE", "2"}};
    ASSERT_EQ(deferred_call(o), 1);
    unpacked u;
    ASSERT_TRUE(unzip_into(fx.dir + "/BAT2MAIL.ZIP", u));
    EXPECT_FALSE(u.has("199.NDX"));
    qwk_packet p;
    std::string error;
    ASSERT_TRUE(qwk_decode_messages(u.read("MESSAGES.DAT"), &p, &error)) << error;
    // Area 1: Welcome, Lunch, Meeting; area 2: Modems.
    std::vector<std::string> subjects;
    for (const qwk_message &m : p.messages) subjects.push_back(m.subject);
    EXPECT_EQ(subjects, (std::vector<std::string>{"Welcome", "Lunch", "Modems", "Meeting"}));
    EXPECT_TRUE(u.has("BAT2MAIL.VLT"));
    qwk_control ctl;
    ASSERT_TRUE(qwk_decode_control(u.read("CONTROL.DAT"), &ctl, &error)) << error;
    EXPECT_EQ(ctl.message_count, 4);
    EXPECT_EQ(fx.read("TWKQWK1/MESSAGES.DAT"), "node 1's");
    struct stat st;
    EXPECT_NE(stat((fx.dir + "/TWKQWK2").c_str(), &st), 0) << "node 2's packet directory is removed";
}

// Every packer stores the packet's files under their plain names, next to
// the bundle's.
struct packer_case {
    int packer;
    // The archive's name and the command that lists its contents; each format needs its own tool.
    const char *archive, *list;
};

class QwkPacketPackers : public ::testing::TestWithParam<packer_case> {};

TEST_P(QwkPacketPackers, PlainNamesInTheArchive) {
    const packer_case &t = GetParam();
    bbs_fixture fx;
    fx.bbs.setup_lines = std::vector<std::string>{"DEFER", "QWK TESTBBS"};
    bbs_conf_record r = packing_caller({1, 2});
    r.packer = t.packer;
    fx.bbs.conf = std::vector<bbs_conf_record>{r};
    fx.write();
    ASSERT_EQ(deferred_call(fx.options()), 1);
    // Folded to upper case so that the names match however the archive stores them; 2>&1 puts a
    // tool's error message into the failure output.
    std::string listing = upper_copy(command_output(std::string(t.list) + " '" + fx.dir + "/" + t.archive + "' 2>&1"));
    for (const char *name : {"MESSAGES.DAT", "CONTROL.DAT", "DOOR.ID", "001.NDX", "002.NDX", "PERSONAL.NDX",
                             "BAT1MAIL.VLT"}) {
        EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
    }
    // A directory name in the listing would mean that files were stored with their path.
    EXPECT_EQ(listing.find("TWKQWK"), std::string::npos) << listing;
}

INSTANTIATE_TEST_SUITE_P(Packers, QwkPacketPackers,
                         ::testing::Values(packer_case{1, "BAT1MAIL.ARC", "nomarch -l"},
                                           packer_case{2, "BAT1MAIL.ZIP", "unzip -l"},
                                           packer_case{3, "BAT1MAIL.LZH", "lhasa -l"}),
                         [](const ::testing::TestParamInfo<packer_case> &i) {
                             // Skips the 9 characters of "BAT1MAIL.", so the tests are named ARC,
                             // ZIP and LZH.
                             return std::string(i.param.archive + 9);
                         });

// The sysop at the console with SysOpOut: the packet is written into the
// output directory beside the unpacked bundle, and stays there.
TEST(QwkPacketSysOpOut, PacketStaysInTheOutputDirectory) {
    bbs_fixture fx;
    sysop_at_console(fx.bbs, packing_caller({1, 2}));
    fx.bbs.setup_lines = std::vector<std::string>{"SysOpOut OUT", "QWK TESTBBS"};
    fx.write();
    ASSERT_EQ(mkdir((fx.dir + "/OUT").c_str(), 0755), 0);
    door_call c;
    ASSERT_TRUE(c.start(fx.options()));
    ASSERT_TRUE(c.expect("(Y/N/L) ", 15000)) << c.received;
    c.send("Y");       // a local call is asked for no mailbag
    ASSERT_TRUE(c.expect("Output (not packed) -=> 'OUT\\' ", 15000)) << c.unseen();
    if (expect_update_question(c)) c.send("N");
    EXPECT_EQ(c.wait_exit(30), 1) << c.unseen();
    std::string error;
    qwk_packet p;
    std::string messages;
    ASSERT_TRUE(bbs_read_file(fx.dir + "/OUT/TWKQWK1/MESSAGES.DAT", &messages));
    ASSERT_TRUE(qwk_decode_messages(messages, &p, &error)) << error;
    // All but his own Welcome and the area he left out; private mail too.
    std::vector<std::string> subjects;
    for (const qwk_message &m : p.messages) subjects.push_back(m.subject);
    EXPECT_EQ(subjects, (std::vector<std::string>{"Lunch", "Modems", "Re: Modems", "Meeting"}));
    std::string control;
    ASSERT_TRUE(bbs_read_file(fx.dir + "/OUT/TWKQWK1/CONTROL.DAT", &control));
    qwk_control ctl;
    ASSERT_TRUE(qwk_decode_control(control, &ctl, &error)) << error;
    EXPECT_EQ(ctl.caller, "SAM SYSOP");
    EXPECT_EQ(ctl.message_count, 4);
    EXPECT_TRUE(bbs_read_file(fx.dir + "/OUT/BAT1MAIL.VLT", &control));
    struct stat st;
    EXPECT_NE(stat((fx.dir + "/TWKQWK1").c_str(), &st), 0);
}
