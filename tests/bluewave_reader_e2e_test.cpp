// A real offline reader on the Blue Wave packet: a caller whose kind of
// mail packet is Blue Wave downloads it by ZMODEM (rz on his side), and
// MultiMail, run in tmux on an 80x25 screen, opens the archive as it
// arrived: the area list with its counts, the letters addressed to him, a
// private letter as private.  His next call has no new mail: he gets a
// packet of his areas only, under the day's next name, and MultiMail opens
// that too.
#include "tests/harness/call_harness.h"
#include "tests/harness/multimail.h"
#include "tests/harness/packet_check.h"
#include "tools/bbs_writer.h"
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace {

// From the start of a call to rz's end; the update question, when asked,
// answered Y.  The exit code.
int download_call(bbs_fixture &fx, const std::string &caller_dir, const char *before_menu) {
    door_call c;
    EXPECT_TRUE(c.start(fx.options()));
    EXPECT_TRUE(to_mailbag_question(c)) << c.received;
    c.send("N");
    EXPECT_TRUE(c.expect(before_menu, 30000)) << c.unseen();
    EXPECT_TRUE(c.expect("Enter the first character: ", 30000)) << c.unseen() << c.transcript();
    c.send("Z");
    EXPECT_TRUE(c.expect("Start the transfer protocol on your end now...")) << c.received;
    EXPECT_TRUE(c.expect("\r\n\n"));
    EXPECT_EQ(c.run_peer({"rz", "-y"}, caller_dir, 60), 0) << c.transcript();
    if (c.expect("(Y/N) ", 3000)) c.send("Y");
    return c.wait_exit();
}

// The file of the caller's directory that is not `before` ("" when none).
std::string arrived(const std::string &dir, const std::string &before = "") {
    std::istringstream names(command_output("ls " + shell_quoted(dir)));
    for (std::string name; std::getline(names, name);)
        if (name != before) return name;
    return "";
}

}  // namespace

TEST(BluewaveReaderE2E, MultiMailReadsTheDownloadedPacket) {
    bbs_fixture fx;
    fx.bbs.setup_lines = std::vector<std::string>{"QWK TESTBBS", "BlueWave"};
    bbs_conf_record rec = packing_caller({1, 2});
    rec.kind = 2;
    fx.bbs.conf = std::vector<bbs_conf_record>{rec};
    fx.write();
    multimail_temp caller;
    EXPECT_EQ(download_call(fx, caller.path, "File \" TWKPKT1\\TESTBBS."), 1);
    std::string first = arrived(caller.path);
    ASSERT_TRUE(std::regex_match(first, std::regex(R"(TESTBBS\.(SU|MO|TU|WE|TH|FR|SA)0)"))) << first;
    EXPECT_EQ(command_output("ls " + shell_quoted(fx.dir + "/TWKPKT1") + " 2>&1 | grep -c TESTBBS"), "0\n")
        << "the archive goes once sent, and its directory with it";

    reader_screen r;
    ASSERT_TRUE(r.first_run()) << r.screen();
    ASSERT_TRUE(r.start(shell_quoted(caller.path + "/" + first)));
    // Area 1: Welcome, Lunch and the private Meeting, the last two to him;
    // area 2: Modems (his own reply stays out); area 3 is above his level.
    std::string s;
    EXPECT_TRUE(r.wait_until([&] {
        s = r.screen();
        return std::regex_search(s, std::regex(R"(PERS  Letters addressed to you +2 +2 +2 )")) &&
               std::regex_search(s, std::regex(R"(\b1  Local Chat +3 +3 +2 )")) &&
               std::regex_search(s, std::regex(R"(\b2  Computers +1 +1 +\. )")) &&
               s.find("Type: Blue Wave") != std::string::npos && s.find("Name: Harness BBS") != std::string::npos;
    })) << s;
    EXPECT_EQ(s.find("Sysop Only"), std::string::npos) << s;

    ASSERT_TRUE(r.highlight("Local Chat")) << r.screen();
    r.keys("Enter");
    ASSERT_TRUE(r.wait_for("Meeting")) << r.screen();
    ASSERT_TRUE(r.highlight("Meeting")) << r.screen();
    r.keys("Enter");
    for (const char *line : {"Text of \"Meeting\".", "Second line.", "From: Carol Dean", "To: JOHN SMITH",
                             "Date: 17 Mar 90 21:05:00"})
        EXPECT_TRUE(r.wait_for(line)) << line << "\n" << r.screen();
    // The status row shows the letter's marks, the ones it has in reverse video.
    EXPECT_TRUE(r.wait_until([&] { return std::regex_search(r.screen(true), std::regex("Stat: \\S*\x1b\\[7m\\S*Pvt")); }))
        << r.screen(true);
    r.stop();

    // Nothing new: the areas alone, under the day's next name.
    EXPECT_EQ(download_call(fx, caller.path, "You didn't read any messages - your packet holds the list of groups only"),
              0);
    std::string second = arrived(caller.path, first);
    EXPECT_EQ(second, first.substr(0, first.size() - 1) + "1");
    ASSERT_TRUE(r.start(shell_quoted(caller.path + "/" + second)));
    EXPECT_TRUE(r.wait_until([&] {
        s = r.screen();
        return std::regex_search(s, std::regex(R"(\b1  Local Chat +\. +\. +\. )")) ||
               std::regex_search(s, std::regex(R"(\b1  Local Chat +0 +0 +0 )"));
    })) << s;
}
