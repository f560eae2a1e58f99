// A real offline reader on the QWK packet: the caller downloads his bundle
// by ZMODEM (rz on his side of the line), and MultiMail, run in tmux on an
// 80x25 screen, opens the archive as it arrived.  Its area list must show
// every area with its message count, and a letter the text as exported
// (a pi in it, 0xE3 in code page 437, shown as '?' on the line it stood in).
#include "tests/harness/base_check.h"
#include "tests/harness/call_harness.h"
#include "tests/harness/multimail.h"
#include "tools/bbs_writer.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <regex>

namespace {

// JOHN SMITH with his groups 1 and 2 saved, packing with PKZIP.
bbs_conf_record john_smith() {
    bbs_conf_record rec;
    rec.name = "JOHN SMITH";
    rec.areas = {1, 2};
    rec.packer = 2;
    return rec;
}

}  // namespace

TEST(QwkReaderE2E, MultiMailReadsTheDownloadedBundle) {
    bbs_fixture fx;
    fx.bbs.setup_lines = std::vector<std::string>{"QWK TESTBBS"};
    fx.bbs.conf = std::vector<bbs_conf_record>{john_smith()};
    // A pi (0xE3, QWK's line end) inside a line: the reader shows one line.
    fx.bbs.messages[0].text = "Text of \"Welcome\".\rThe value of \xE3 is 3.14159\r";
    fx.write();
    door_call c;
    ASSERT_TRUE(c.start(fx.options()));
    ASSERT_TRUE(c.expect("to Continue... ", 15000)) << c.received;
    c.send("\r");
    ASSERT_TRUE(c.expect("(Y/N/L) ", 10000)) << c.received;
    c.send("Y");
    ASSERT_TRUE(c.expect("Upload ? (Y/N) ", 10000)) << c.received;
    c.send("N");
    ASSERT_TRUE(c.expect("Enter the first character: ", 30000)) << c.received << c.transcript();
    c.send("Z");
    ASSERT_TRUE(c.expect("Start the transfer protocol on your end now...")) << c.received;
    ASSERT_TRUE(c.expect("\r\n\n"));
    multimail_temp caller;
    const std::string &caller_dir = caller.path;
    ASSERT_EQ(c.run_peer({"rz", "-y"}, caller_dir, 60), 0) << c.transcript();
    ASSERT_TRUE(expect_update_question(c)) << c.unseen();
    c.send("Y");
    EXPECT_EQ(c.wait_exit(), 1) << c.unseen();
    std::string archive = command_output("ls " + shell_quoted(caller_dir));
    archive = archive.substr(0, archive.find('\n'));
    ASSERT_EQ(upper_copy(archive), "BAT1MAIL.ZIP");

    reader_screen r;
    ASSERT_TRUE(r.first_run()) << r.screen();
    ASSERT_TRUE(r.start(shell_quoted(caller_dir + "/" + archive)));
    ASSERT_TRUE(r.wait_for(reader_screen::area_list)) << r.screen();
    // Area 1: Welcome, Lunch and the private Meeting to him; area 2:
    // Modems (his own reply stays out); area 3 is above his level.  The
    // rows are waited for, not read from the first screen that has the
    // title: a capture may come while mm is still drawing.
    std::string s;
    EXPECT_TRUE(r.wait_until([&] {
        s = r.screen();
        return std::regex_search(s, std::regex(R"(\b1  Local Chat +3 +3 )")) &&
               std::regex_search(s, std::regex(R"(\b2  Computers +1 +1 )")) && s.find("Name: Harness BBS") != std::string::npos;
    })) << s;
    EXPECT_EQ(s.find("Sysop Only"), std::string::npos) << s;

    ASSERT_TRUE(r.highlight("Local Chat")) << r.screen();
    r.keys("Enter");
    ASSERT_TRUE(r.wait_for("Welcome")) << r.screen();
    ASSERT_TRUE(r.highlight("Welcome")) << r.screen();
    r.keys("Enter");
    for (const char *line : {"Text of \"Welcome\".", "The value of ? is 3.14159", "From: Sam Sysop", "Subj: Welcome",
                             "Date: 03-17-90 21:05"})
        EXPECT_TRUE(r.wait_for(line)) << line << "\n" << r.screen();
}

// The packet is QWKE: MultiMail opens on the subscribed areas, shows a
// 30-character name and a long subject whole, and offers the sysop's
// bulletin and the new-files list after "View bulletins / new files?".
TEST(QwkReaderE2E, MultiMailShowsLongFieldsBulletinAndNewFiles) {
    bbs_fixture fx;
    fx.bbs.setup_lines = std::vector<std::string>{"DEFER", "QWK TESTBBS"};
    fx.bbs.kestral = std::string("Welcome to the Harness board.\r\nMeetings on Fridays.\r\n");
    bbs_file_area a;
    a.directory = "UPLOADS";
    bbs_file f;
    f.name = "FRESH.ZIP";
    f.description = "Fresh from the oven";
    f.date = "03-10-90";
    a.files = {f};
    fx.bbs.file_areas = {a};
    bbs_message m = fx.bbs.messages[0];
    m.from = "Bartholomew Featherstonehaugh";
    m.subject = "A subject well beyond twenty-five";
    m.text = "Long names here.\r";
    fx.bbs.messages.push_back(m);
    fx.bbs.conf = std::vector<bbs_conf_record>{john_smith()};
    fx.write();
    door_call c;
    ASSERT_TRUE(c.start(fx.options()));
    walk_to_packing(c);
    if (expect_update_question(c)) c.send("Y");
    ASSERT_EQ(c.wait_exit(60), 1) << c.unseen();

    reader_screen r;
    ASSERT_TRUE(r.first_run()) << r.screen();
    ASSERT_TRUE(r.start(shell_quoted(fx.dir + "/BAT1MAIL.ZIP")));
    ASSERT_TRUE(r.wait_for("View bulletins / new files?")) << r.screen();
    r.keys("Enter");
    ASSERT_TRUE(r.wait_for("Meetings on Fridays.")) << r.screen();
    EXPECT_TRUE(r.wait_for("View: BLT-0.1")) << r.screen();
    r.keys("+");
    ASSERT_TRUE(r.wait_for("Fresh from the oven")) << r.screen();
    EXPECT_TRUE(r.wait_for("View: NEWFILES.DAT")) << r.screen();
    r.keys("+");
    ASSERT_TRUE(r.wait_for("Subscribed Areas")) << r.screen();
    ASSERT_TRUE(r.highlight("Local Chat")) << r.screen();
    r.keys("Enter");
    ASSERT_TRUE(r.wait_for("A subject well beyond")) << r.screen();
    ASSERT_TRUE(r.highlight("A subject well beyond")) << r.screen();
    r.keys("Enter");
    for (const char *line : {"From: Bartholomew Featherstonehaugh", "Subj: A subject well beyond twenty-five",
                             "Long names here."})
        EXPECT_TRUE(r.wait_for(line)) << line << "\n" << r.screen();
    EXPECT_EQ(r.screen().find("Subject: A subject"), std::string::npos) << "the QWKE lines are taken, not shown";
}
