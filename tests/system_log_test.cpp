// SYSTEM.LOG: it must exist (97 otherwise, and it is never created), the
// line format, and whole lines when several nodes append at once.
#include "tests/harness/unit.h"
#include "tests/harness/call_harness.h"
#include "comm/comm.h"
#include "common/call_state.h"
#include <sys/wait.h>
#include <unistd.h>
#include <map>
#include <regex>
#include <sstream>

using SystemLog = DoorTest;

TEST_F(SystemLog, MissingLogEndsWith97AndIsNotCreated) {
    call.current_port = 0;
    EXPECT_EQ(97, exit_code_of([] { open_system_log(); }));
    EXPECT_EQ(fossil.sent, "\r\nE r r o r  9 7 - Unable to open 'System.Log' with Append Access!\r\n\n");
    EXPECT_FALSE(file_exists("SYSTEM.LOG"));
}

TEST_F(SystemLog, LineFormat) {
    fill_month_names();
    // Dates are given as year, month, day, weekday and times as hour, minute, then finer fields.
    // The year keeps its last two digits, so 2000 gives 00, and seconds are dropped without
    // rounding: 23:59:59 stays 23:59. Month 13 has no name and prints as ?!?, and an empty text
    // still leaves the two blanks before CR LF.
    struct { dos_date d; dos_time t; const char *text; const char *line; } cases[] = {
        {{1992, 3, 5, 4}, {14, 7, 0, 0}, "TWK x", "05-Mar-92 14:07  TWK x\r\n"},
        {{1999, 12, 31, 5}, {23, 59, 59, 0}, "TWK y", "31-Dec-99 23:59  TWK y\r\n"},
        {{2000, 1, 1, 6}, {0, 0, 0, 0}, "TWK z", "01-Jan-00 00:00  TWK z\r\n"},
        {{2026, 9, 9, 3}, {9, 5, 0, 0}, "TWK **UPLOAD**", "09-Sep-26 09:05  TWK **UPLOAD**\r\n"},
        {{2026, 13, 2, 3}, {9, 5, 0, 0}, "", "02-?!?-26 09:05  \r\n"},
    };
    for (const auto &c : cases) {
        char out[128];
        format_log_line(out, sizeof out, c.d, c.t, c.text);
        EXPECT_STREQ(out, c.line);
    }
    // a text too long for the line is cut, and the line still ends in CR LF
    char small[23];
    format_log_line(small, sizeof small, cases[0].d, cases[0].t, "TWK a long event text");
    EXPECT_STREQ(small, "05-Mar-92 14:07  TWK\r\n");
}

TEST_F(SystemLog, AppendsOneLineWithOneLineEnd) {
    write_file("SYSTEM.LOG", "earlier line\r\n");
    fill_month_names();
    open_system_log();
    write_log("TWK **DOWNLOAD** User Downloaded 12 Messages");
    write_logf("TWK ***ERROR*** CODE=%d -+- Carrier Lost!", 103);
    std::string log = read_file("SYSTEM.LOG");
    // The captured text excludes CR and LF, so a doubled or stray line end cannot hide inside a
    // match.
    std::regex line(R"(\d\d-[A-Z][a-z][a-z]-\d\d \d\d:\d\d  (TWK [^\r\n]*)\r\n)");
    ASSERT_EQ(log.rfind("earlier line\r\n", 0), 0u) << log;
    // 14 is the length of the earlier line with its CR LF.
    std::string rest = log.substr(14);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(rest, m, line, std::regex_constants::match_continuous)) << rest;
    EXPECT_EQ(m[1], "TWK **DOWNLOAD** User Downloaded 12 Messages");
    // The match points into rest, so its groups must be checked before this assignment replaces
    // the string.
    rest = m.suffix();
    ASSERT_TRUE(std::regex_search(rest, m, line, std::regex_constants::match_continuous)) << rest;
    EXPECT_EQ(m[1], "TWK ***ERROR*** CODE=103 -+- Carrier Lost!");
    EXPECT_EQ(m.suffix(), "");
}

// Several processes (nodes) append long lines at once, with sharing on;
// every line must come out whole, and none may be lost.
TEST_F(SystemLog, ConcurrentAppendersNeverTearALine) {
    write_file("SYSTEM.LOG", "");
    const int writers = 6, lines = 400;
    std::vector<pid_t> pids;
    for (int w = 0; w < writers; w++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Set after the fork, so it changes this child's copy of the call state and not the
            // parent's.
            call.sharing_enabled = 1;
            fill_month_names();
            open_system_log();
            // Length and letter both depend on the writer: writer 2 pads with 140 c's. A piece of
            // another writer's line therefore shows up as a wrong pad.
            std::string pad(100 + w * 20, char('a' + w));
            for (int i = 0; i < lines; i++) write_logf("TWK node %d line %d %s", w, i, pad.c_str());
            // The child must not return into the test runner. _exit also skips exit-time flushing,
            // so a line still held in memory would be missing from the count.
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string log = read_file("SYSTEM.LOG");
    std::regex whole(R"(\d\d-[A-Z][a-z][a-z]-\d\d \d\d:\d\d  TWK node (\d) line (\d+) ([a-z]+))");
    std::map<int, int> next_line;
    size_t start = 0, count = 0;
    while (start < log.size()) {
        size_t end = log.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "unterminated tail";
        std::string text = log.substr(start, end - start);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, whole)) << "torn line: " << text;
        int w = std::stoi(m[1]);
        // Writers may interleave freely, but each one's numbers must run 0, 1, 2 and so on, which
        // exposes a lost, repeated or reordered line.
        EXPECT_EQ(std::stoi(m[2]), next_line[w]++) << text;
        EXPECT_EQ(m[3].str(), std::string(100 + w * 20, char('a' + w))) << text;
        start = end + 2;
        count++;
    }
    // Lines missing from a writer's end leave no gap in the numbering; only the total of 6 * 400 =
    // 2400 reveals them.
    EXPECT_EQ(count, size_t(writers * lines));
}

// On a real call the missing log stops the door before anything else
// happens to the caller.
TEST(SystemLogCall, MissingLogEndsTheCallWith97) {
    bbs_fixture fx;
    fx.bbs.system_log = std::nullopt;
    fx.write();
    door_call line;
    ASSERT_TRUE(line.start(fx.options()));
    EXPECT_EQ(line.wait_exit(), 97) << line.received << line.door_stderr();
    const std::string text = "\r\nE r r o r  9 7 - Unable to open 'System.Log' with Append Access!\r\n\n";
    // Guards the unsigned subtraction below, which would wrap on shorter output. Only the tail is
    // compared, as other output may come first.
    ASSERT_GE(line.received.size(), text.size());
    EXPECT_EQ(line.received.substr(line.received.size() - text.size()), text);
    EXPECT_EQ(access((fx.dir + "/SYSTEM.LOG").c_str(), F_OK), -1);
}
