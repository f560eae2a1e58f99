// What the sysop sees on the door's standard error (the BBS's door log)
// when there is no local console: every fatal error as one plain line with
// its exit code, a packer or transfer program that failed, and a FOSSIL_PORT
// setting made for another port than the drop file's.
#include <gtest/gtest.h>
#include "tests/harness/base_check.h"
#include "tests/harness/call_harness.h"
#include "common/text.h"
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

// Screen texts as the sysop's line shows them.
TEST(SysopErrors, PlainLineDropsControlsAndEscapesButKeepsInnerBlanks) {
    struct plain_case { const char *text; size_t size; const char *plain; };
    const plain_case cases[] = {
        {"\r\nE r r o r  9 7 - Unable!\r\n\n", 64, "E r r o r  9 7 - Unable!"},
        {"\x1b[0;1;33;40m\x1b[2JCleared\a then", 64, "Cleared then"},
        {"one\r\n\ntwo \nthree", 64, "one two three"},
        {"cut \x1b[", 64, "cut"},
        {"\x1b", 64, ""},
        {"abcdef", 4, "abc"},
        {"ab\ncd", 4, "ab"},
        {"  \r  lead and trail  ", 64, "lead and trail"},
    };
    for (const plain_case &c : cases) {
        char out[64];
        str_plain_line(out, c.size, c.text);
        EXPECT_STREQ(out, c.plain) << c.text;
    }
}

int run_to_end(const call_options &o, door_call &c) {
    EXPECT_TRUE(c.start(o)) << c.received;
    return c.wait_exit(20);
}

// Each start-up failure: what the BBS lacks, the exit code and the line.
TEST(SysopErrors, FatalStartupErrorsAreOnePlainLineWithTheExitCode) {
    struct fatal_case {
        const char *omit; const char *blocked; const char *env; int code; const char *line;
        int dorinfo_lines = 12;
        bool sysop = false;     // no question before the summary file is made
    };
    const fatal_case cases[] = {
        {"DORINFO1.DEF", nullptr, nullptr, 12,
         "twkdoor: **FATAL ERROR 2** - There is no 'DorInfo1.Def' file! (exit 12)\n"},
        {"SYSTEM.LOG", nullptr, nullptr, 97,
         "twkdoor: E r r o r  9 7 - Unable to open 'System.Log' with Append Access! - SYSTEM.LOG must exist in "
         "the door's directory and be writable: the door never creates it (exit 97)\n"},
        {"MSGTXT.BBS", nullptr, nullptr, 13, "twkdoor: **FATAL ERROR 13** - There is no 'MSGTXT.BBS' file! (exit 13)\n"},
        {"MSGTOIDX.BBS", nullptr, nullptr, 17,
         "twkdoor: **FATAL ERROR 17** - There is no 'MSGTOIDX.BBS' file! (exit 17)\n"},
        {"EXITINFO.BBS", nullptr, nullptr, 98,
         "twkdoor: E r r o r  9 8 - Unable to open 'ExitInfo.BBS' with Read/Write Access! (exit 98)\n"},
        {"MSGHDR.BBS", nullptr, nullptr, 14,
         "twkdoor: E r r o r  14  -  Unable to open 'MSGHDR.BBS' with Read/Write Access! (exit 14)\n"},
        {"USERS.BBS", nullptr, nullptr, 18,
         "twkdoor: **ERROR 18** Unable to Open USERS.BBS - Program Terminated (exit 18)\n"},
        {"LASTREAD.BBS", nullptr, nullptr, 9, "twkdoor: **ERROR 9** Unable to Open LASTREAD.BBS (exit 9)\n"},
        {nullptr, "BAT1MAIL.VLT", nullptr, 15,
         "twkdoor: E r r o r  5  -  Unable to open 'BAT1MAIL.VLT' for output! (exit 15)\n"},
        {nullptr, "MAIL1IDX.VLT", nullptr, 25,
         "twkdoor: Ouch!  I can't seem to create a MAIL1IDX.VLT file for use with the Veltrane... (exit 25)\n"},
        {nullptr, nullptr, nullptr, 99, "twkdoor: Invalid DORINFO1.DEF file... (exit 99)\n", 10},
        {nullptr, "SUMMARY1.VLT", nullptr, 66,
         "twkdoor: *** ERROR *** Unable to Open Output File SUMMARY1.VLT... (exit 66)\n", 12, true},
    };
    for (const fatal_case &c : cases) {
        bbs_fixture fx;
        if (c.omit) fx.bbs.omit.insert(c.omit);
        if (c.omit && std::string(c.omit) == "SYSTEM.LOG") fx.bbs.system_log.reset();
        if (c.omit && std::string(c.omit) == "DORINFO1.DEF") fx.bbs.dorinfo.present = false;
        fx.bbs.dorinfo.lines = c.dorinfo_lines;
        if (c.sysop) fx.bbs.caller.user_record = 0;
        fx.write();
        if (c.blocked) {
            ASSERT_EQ(mkdir((fx.dir + "/" + c.blocked).c_str(), 0755), 0);
        }
        door_call call;
        EXPECT_EQ(run_to_end(fx.options(), call), c.code) << (c.omit ? c.omit : c.blocked);
        EXPECT_EQ(call.door_stderr(), c.line) << (c.omit ? c.omit : c.blocked);
    }
}

// The driver's own reason comes first, then the door's error with its cause.
TEST(SysopErrors, DriverFailureGivesTheReasonAndTheError) {
    bbs_fixture fx;
    fx.write();
    call_options o = fx.options();
    o.env = {{"FOSSIL_PORT0", fx.dir + "/no-such-tty"}};
    door_call c;
    EXPECT_EQ(run_to_end(o, c), 86);
    EXPECT_EQ(c.door_stderr(), "FOSSIL_PORT0: " + fx.dir + "/no-such-tty: No such file or directory\n"
              "twkdoor: **FATAL ERROR 86** - Unable to Initialize FOSSIL Driver! "
              "Probable cause: No FOSSIL Found or No Carrier Detected!! (exit 86)\n");
}

// A hang-up at the first question: the carrier text with its code.
TEST(SysopErrors, CarrierLossIsReportedWithItsCode) {
    bbs_fixture fx;
    fx.write();
    door_call c;
    ASSERT_TRUE(c.start(fx.options()));
    ASSERT_TRUE(c.expect("Do you want to use the Tarnwick (Y/N) ? ")) << c.received;
    c.drop_carrier();
    int code = c.wait_exit(20);
    ASSERT_GE(code, 101);
    ASSERT_LE(code, 103);
    std::string n = std::to_string(code);
    EXPECT_EQ(c.door_stderr(), "twkdoor: ***ERROR*** CODE=" + n + " -+- Carrier Lost! (exit " + n + ")\n");
}

// A directory of stand-in programs put before the real ones on PATH.
struct fake_programs {
    std::string dir = bbs_make_temp_dir("twkfake");
    ~fake_programs() { bbs_remove_dir(dir); }
    void add(const std::string &name, const std::string &body) {
        std::string path = dir + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
    }
};

void configure_john(bbs_fixture &fx) {
    fx.bbs.conf = std::vector<bbs_conf_record>{saved_caller("JOHN SMITH", {1, 2}, 2, 3, 1)};
}

// The sysop reads why on standard error and in SYSTEM.LOG; the caller is
// told before the call closes, never just dropped.
TEST(SysopErrors, FailedPackerIsReportedWithWhatWentWrong) {
    struct packer_case { const char *what; const char *script; const char *path; const char *why; };
    const packer_case cases[] = {
        {"fails", "exit 3", nullptr, "PKZIP failed with exit status 3: packing BAT1MAIL.ZIP"},
        {"no archive", "exit 0", nullptr, "PKZIP reported success but left no BAT1MAIL.ZIP"},
        {"not found", nullptr, "", "PKZIP could not be started for packing BAT1MAIL.ZIP: it is not on PATH"},
    };
    for (const packer_case &p : cases) {
        bbs_fixture fx;
        configure_john(fx);
        fx.write();
        fake_programs fake;
        if (p.script) fake.add("PKZIP", p.script);
        call_options o = fx.options();
        o.env = {{"PATH", fake.dir + ":" + (p.path ? p.path : TWK_SOURCE_DIR "/platform/bin:/usr/bin:/bin")}};
        door_call c;
        ASSERT_TRUE(c.start(o));
        walk_to_packing(c);
        EXPECT_EQ(c.wait_exit(30), 1) << p.what << c.unseen();
        EXPECT_EQ(c.door_stderr(), std::string("twkdoor: ") + p.why + "\n") << p.what;
        EXPECT_NE(c.received.find("**ERROR** Executing external 'PKZIP' program - Please inform the SysOp!!!\r\n"
                                  "Your mail could not be packed, so nothing can be sent this call."),
                  std::string::npos) << p.what << c.received;
        EXPECT_NE(fx.read("SYSTEM.LOG").find(std::string("  TWK **ERROR** ") + p.why + "\r\n"), std::string::npos)
            << p.what << fx.read("SYSTEM.LOG");
    }
}

// A local call whose screen is the terminal standard error writes to: the
// line waits until the screen has given the terminal back, instead of
// landing among the drawn rows where the screen knows nothing of it.
TEST(SysopErrors, LineOnTheLocalScreensTerminalComesAfterTheScreen) {
    bbs_fixture fx;
    configure_john(fx);
    fx.bbs.caller.baud = 0;
    fx.write();
    fake_programs fake;
    fake.add("PKZIP", "exit 3");
    call_options o = fx.options();
    o.stderr_on_console = true;
    o.env = {{"PATH", fake.dir + ":" TWK_SOURCE_DIR "/platform/bin:/usr/bin:/bin"}};
    door_call c;
    ASSERT_TRUE(c.start(o));
    ASSERT_TRUE(c.expect(" to Continue... ", 15000)) << c.received;
    c.send("\r");
    ASSERT_TRUE(c.expect("(Y/N/L) ", 10000)) << c.unseen();
    c.send("Y");                        // a local caller is asked no upload question
    EXPECT_EQ(c.wait_exit(30), 1) << c.unseen();
    size_t restored = c.received.find("\x1b[0m\x1b[25;1H\r\n");
    size_t line = c.received.find("twkdoor: PKZIP failed with exit status 3: packing BAT1MAIL.ZIP\n");
    ASSERT_NE(restored, std::string::npos) << c.received;
    ASSERT_NE(line, std::string::npos) << c.received;
    EXPECT_GT(line, restored) << c.received;
}

TEST(SysopErrors, FailedTransferIsReported) {
    bbs_fixture fx;
    configure_john(fx);
    fx.write();
    fake_programs fake;
    fake.add("DSZ", "exit 4");
    call_options o = fx.options();
    o.env = {{"PATH", fake.dir + ":" TWK_SOURCE_DIR "/platform/bin:/usr/bin:/bin"}};
    door_call c;
    ASSERT_TRUE(c.start(o));
    walk_to_packing(c);
    ASSERT_TRUE(c.expect("Try Again? (Y/n) ", 30000)) << c.unseen();
    c.send("N");
    EXPECT_EQ(c.wait_exit(30), 1) << c.unseen();
    EXPECT_EQ(c.door_stderr(), "twkdoor: DSZ failed with exit status 4: sending BAT1MAIL.ZIP (sz)\n");
}

// FOSSIL_PORT<p> counts from 0: FOSSIL_PORT1 is COM2, not the COM1 of the
// drop file.  The door says so and takes its standard input and output.
TEST(SysopErrors, SettingForAnotherPortIsNamed) {
    struct port_case { const char *what; std::vector<std::pair<std::string, std::string>> env; const char *line; };
    const port_case cases[] = {
        {"FOSSIL_PORT1 for COM1", {{"FOSSIL_PORT1", "stdio"}},
         "twkdoor: FOSSIL_PORT1 is set but not used: the drop file chose COM1, whose variable FOSSIL_PORT0 is "
         "unset, so the caller's line is standard input and output\n"},
        {"FOSSIL_PORT0 set as well", {{"FOSSIL_PORT0", "stdio"}, {"FOSSIL_PORT1", "stdio"}}, ""},
        {"empty setting", {{"FOSSIL_PORT1", ""}}, ""},
    };
    for (const port_case &p : cases) {
        bbs_fixture fx;
        fx.write();
        call_options o = fx.options();
        o.env = p.env;
        door_call c;
        ASSERT_TRUE(c.start(o));
        ASSERT_TRUE(c.expect("Do you want to use the Tarnwick (Y/N) ? ")) << p.what << c.received;
        c.send("N");
        EXPECT_EQ(c.wait_exit(20), 0) << p.what;
        EXPECT_EQ(c.door_stderr(), p.line) << p.what;
    }
}

}  // namespace
