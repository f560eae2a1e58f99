// A real offline reader on the QWK packet: the caller downloads his bundle
// by ZMODEM (rz on his side of the line), and MultiMail, run in tmux on an
// 80x25 screen, opens the archive as it arrived.  Its area list must show
// every area with its message count, and a letter the text as exported.
#include "tests/harness/call_harness.h"
#include "tools/bbs_writer.h"
#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

namespace {

std::string shell_quoted(const std::string &s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string upper_copy(std::string s) {
    for (char &c : s) c = char(toupper(uint8_t(c)));
    return s;
}

struct temp_dir {
    std::string path = bbs_make_temp_dir("twkrz");
    ~temp_dir() { bbs_remove_dir(path); }
};


// One MultiMail run in a tmux server of its own, with its own HOME.
struct reader_screen {
    std::string dir = bbs_make_temp_dir("twkmm");
    std::string socket = dir + "/tmux.sock";
    ~reader_screen() {
        stop();
        bbs_remove_dir(dir);
    }
    std::string tmux(const std::string &args) const { return "tmux -S " + shell_quoted(socket) + " " + args; }
    bool start(const std::string &args) {
        std::string cmd = "env HOME=" + shell_quoted(dir) + " TERM=xterm LANG=C mm " + args;
        return std::system(tmux("new-session -d -s mm -x 80 -y 25 " + shell_quoted(cmd)).c_str()) == 0;
    }
    void stop() const { std::system((tmux("kill-server") + " 2>/dev/null").c_str()); }
    std::string screen(bool attributes = false) const {
        return command_output(tmux(std::string("capture-pane -p ") + (attributes ? "-e " : "") + "-t mm"));
    }
    void keys(const std::string &k) const { std::system(tmux("send-keys -t mm " + k).c_str()); }
    bool wait_for(const std::string &text, int ms = 10000) const {
        for (int waited = 0; waited < ms; waited += 100) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // The row drawn in reverse video: the list's highlighted entry.
    std::string highlighted() const {
        std::istringstream in(screen(true));
        for (std::string line; std::getline(in, line);)
            if (line.find("\x1b[7m") != std::string::npos || line.find("\x1b[0;7m") != std::string::npos) return line;
        return "";
    }
    // Moves down the list until the highlighted row holds text.
    bool highlight(const std::string &text) const {
        for (int i = 0; i < 30; i++) {
            if (highlighted().find(text) != std::string::npos) return true;
            keys("Down");
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        return false;
    }
};

// MultiMail's first run writes its .mmailrc and asks whether to edit it.
bool first_run(reader_screen &r) {
    if (!r.start("")) return false;
    bool asked = r.wait_for("Edit .mmailrc now?");
    r.stop();
    return asked;
}

}  // namespace

TEST(QwkReaderE2E, MultiMailReadsTheDownloadedBundle) {
    bbs_fixture fx;
    fx.bbs.setup_lines = std::vector<std::string>{"QWK TESTBBS"};
    bbs_conf_record rec;
    rec.name = "JOHN SMITH";
    rec.areas = {1, 2};
    rec.packer = 2;
    fx.bbs.conf = std::vector<bbs_conf_record>{rec};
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
    temp_dir caller;
    const std::string &caller_dir = caller.path;
    ASSERT_EQ(c.run_peer({"rz", "-y"}, caller_dir, 60), 0) << c.transcript();
    ASSERT_TRUE(expect_update_question(c)) << c.unseen();
    c.send("Y");
    EXPECT_EQ(c.wait_exit(), 1) << c.unseen();
    std::string archive = command_output("ls " + shell_quoted(caller_dir));
    archive = archive.substr(0, archive.find('\n'));
    ASSERT_EQ(upper_copy(archive), "BAT1MAIL.ZIP");

    reader_screen r;
    ASSERT_TRUE(first_run(r)) << r.screen();
    ASSERT_TRUE(r.start(shell_quoted(caller_dir + "/" + archive)));
    ASSERT_TRUE(r.wait_for("Active Areas")) << r.screen();
    // Area 1: Welcome, Lunch and the private Meeting to him; area 2:
    // Modems (his own reply stays out); area 3 is above his level.
    std::string s = r.screen();
    EXPECT_TRUE(std::regex_search(s, std::regex(R"(\b1  Local Chat +3 +3 )"))) << s;
    EXPECT_TRUE(std::regex_search(s, std::regex(R"(\b2  Computers +1 +1 )"))) << s;
    EXPECT_EQ(s.find("Sysop Only"), std::string::npos) << s;
    EXPECT_NE(s.find("Name: Harness BBS"), std::string::npos) << s;

    ASSERT_TRUE(r.highlight("Local Chat")) << r.screen();
    r.keys("Enter");
    ASSERT_TRUE(r.wait_for("Welcome")) << r.screen();
    ASSERT_TRUE(r.highlight("Welcome")) << r.screen();
    r.keys("Enter");
    ASSERT_TRUE(r.wait_for("Text of \"Welcome\".")) << r.screen();
    s = r.screen();
    EXPECT_NE(s.find("Second line."), std::string::npos) << s;
    EXPECT_NE(s.find("From: Sam Sysop"), std::string::npos) << s;
    EXPECT_NE(s.find("Subj: Welcome"), std::string::npos) << s;
    EXPECT_NE(s.find("Date: 03-17-90 21:05"), std::string::npos) << s;
}
