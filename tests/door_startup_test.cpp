// The door's start-up end to end, through the real binary: every fatal
// start-up error with its text (to the caller, or to the local console
// only) and its exit code, the personalities, the node's own files, and a
// whole empty call, remote and local.
#include <gtest/gtest.h>
#include "tests/harness/call_harness.h"
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The driver start clears every caller's screen, ANSI or not.
const std::string CLEAR = "\x1b[0;1;33;40m\x1b[2J";

// Takes a path relative to the BBS directory, such as "OUT/BAT1MAIL.VLT". A directory of that name
// counts as existing too.
bool exists(const bbs_fixture &fx, const std::string &name) {
    return access((fx.dir + "/" + name).c_str(), F_OK) == 0;
}

// A caller with saved defaults in TWK_CONF.SYS: he is not introduced.
void make_configured(bbs_fixture &fx) {
    // Changes only the fixture's description, so it has to run before write() puts the files on
    // disk.
    bbs_conf_record r;
    r.name = "JOHN SMITH";
    r.areas = {1, 2};
    r.packer = 2;
    r.protocol = 3;
    fx.bbs.conf = std::vector<bbs_conf_record>{r};
}

// No mail addressed to the caller: the scan then has nothing to pause for.
void nothing_for_the_caller(bbs_fixture &fx) {
    // Readdresses the messages instead of removing them, so their number stays the same. It must
    // also come before write().
    for (bbs_message &m : fx.bbs.messages)
        if (m.to == "JOHN SMITH") m.to = "All";
}

// The console transcript shows text as it lands on the screen: a line feed
// as "\n", while carriage returns and bells leave no trace.
std::string as_landed(const std::string &text) {
    // For example "\r\n\n" becomes "\n\n". Expected texts go through this before they are compared
    // with a transcript; what the caller received is compared unchanged.
    std::string out;
    for (char ch : text)
        if (ch != '\r' && ch != '\a') out += ch;
    return out;
}

// line holds what the caller received and console what the sysop's screen showed, so a test can
// tell which of the two got a message.
struct run_result { int code; std::string line, console; };

// Runs the door to its end without typing anything.
run_result run_to_end(bbs_fixture &fx, const std::vector<std::pair<std::string, std::string>> &env = {},
                      const std::vector<std::string> &args = {}) {
    // Suits only runs that stop by themselves, since nothing answers a question. The output is
    // collected after the exit, so it includes the last text sent.
    call_options o = fx.options();
    o.env = env;
    o.args = args;
    door_call c;
    // An ASSERT macro returns without a value and cannot be used in a function that returns a
    // result, so a failed start is only recorded here.
    EXPECT_TRUE(c.start(o)) << c.received;
    int code = c.wait_exit(20);
    return {code, c.received, c.transcript()};
}

class DoorStartup : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test. Tests that loop over cases make their
    // own bbs_fixture in every pass, so no files are left over from the case before.
    bbs_fixture fx;
};

// Before the driver runs nothing can reach the caller: these go to the
// local console only.
TEST_F(DoorStartup, DropFileErrorsAreToldToTheConsoleOnly) {
    struct drop_case { const char *what; bool present; int lines; int code; const char *text; };
    const drop_case cases[] = {
        {"missing", false, 12, 12, "\n**FATAL ERROR 2** - There is no 'DorInfo1.Def' file!\n\n"},
        {"cut in line 11", true, 11, 99, "\r\nInvalid DORINFO1.DEF file...\n"},
    };
    for (const drop_case &c : cases) {
        bbs_fixture one;
        one.bbs.dorinfo.present = c.present;
        one.bbs.dorinfo.lines = c.lines;
        // This is what makes the 11-line file invalid: the reader accepts 11 lines when the last
        // has its line end. The missing-file case is not affected by it.
        one.bbs.dorinfo.final_crlf = false;
        one.write();
        run_result r = run_to_end(one);
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(r.line, "") << c.what;
        EXPECT_EQ(r.console, as_landed(c.text)) << c.what;
    }
}

TEST_F(DoorStartup, DriverThatRefusesThePortGives86WithTheFirstStartText) {
    fx.write();
    std::string before = fx.read("SYSTEM.LOG");
    // Pointing the port at a device that does not exist makes the driver's start fail, after the
    // drop file has been read and before the caller can be sent anything.
    run_result r = run_to_end(fx, {{"FOSSIL_PORT0", fx.dir + "/no-such-tty"}});
    EXPECT_EQ(r.code, 86);
    EXPECT_EQ(r.line, "");
    EXPECT_EQ(r.console, as_landed("\n**FATAL ERROR 86** - Unable to Initialize FOSSIL Driver!\n\a"
                                   "\nProbable cause: No FOSSIL Found or No Carrier Detected!!\n\n"));
    EXPECT_EQ(fx.read("SYSTEM.LOG"), before);       // the log is not open yet
}

TEST_F(DoorStartup, FatalErrorsSentToTheCaller) {
    // exitinfo_size stays 0 in every case but one, which sets 300 to cut the file short instead of
    // leaving it out.
    struct fatal_case { const char *omit; int code; const char *text; size_t exitinfo_size = 0; };
    const fatal_case cases[] = {
        {"SYSTEM.LOG", 97, "\r\nE r r o r  9 7 - Unable to open 'System.Log' with Append Access!\r\n\n"},
        {"MSGTXT.BBS", 13, "\r\n**FATAL ERROR 13** - There is no 'MSGTXT.BBS' file!\r\n\n"},
        {"MSGTOIDX.BBS", 17, "\r\n**FATAL ERROR 17** - There is no 'MSGTOIDX.BBS' file!\r\n\n"},
        {"EXITINFO.BBS", 98,
         "\r\nE r r o r  9 8 - Unable to open 'ExitInfo.BBS' with Read/Write Access!\r\n\n"},
        // cut before the user record number, which would read as the sysop's 0
        {"", 98, "\r\nE r r o r  9 8 - Unable to open 'ExitInfo.BBS' with Read/Write Access!\r\n\n", 300},
        {"MSGHDR.BBS", 14, "\r\nE r r o r  14  -  Unable to open 'MSGHDR.BBS' with Read/Write Access!\r\n\n"},
        {"USERS.BBS", 18, "\r\n**ERROR 18** Unable to Open USERS.BBS - Program Terminated\r\n"},
    };
    for (const fatal_case &c : cases) {
        bbs_fixture one;
        // The case with the short EXITINFO.BBS has an empty name here, because the file must be
        // present for its length to be tested.
        if (c.omit[0]) one.bbs.omit.insert(c.omit);
        one.bbs.exitinfo_size = c.exitinfo_size;
        if (std::string(c.omit) == "SYSTEM.LOG") one.bbs.system_log.reset();
        one.write();
        run_result r = run_to_end(one);
        // Two cases end with 98. The size in the failure text tells the missing file from the
        // short one.
        EXPECT_EQ(r.code, c.code) << c.omit << c.exitinfo_size;
        // Compares everything received, so the caller gets the cleared screen and this one
        // message, with nothing before, between or after.
        EXPECT_EQ(r.line, CLEAR + c.text) << c.omit << c.exitinfo_size;
    }
}

TEST_F(DoorStartup, BundleFilesThatCannotBeCreated) {
    // The exit code and the number in the text are separate: a blocked BAT1MAIL.VLT ends with 15
    // while its message says 5. left names a file already created by then, or is null when there
    // is none.
    struct bundle_case { const char *blocked; int code; const char *text; const char *left; };
    const bundle_case cases[] = {
        {"BAT1MAIL.VLT", 15, "\r\nE r r o r  5  -  Unable to open 'BAT1MAIL.VLT' for output!\r\n\n", nullptr},
        {"MAIL1IDX.VLT", 25,
         "Ouch!  I can't seem to create a MAIL1IDX.VLT file for use with the Veltrane...\r\n",
         "BAT1MAIL.VLT"},
    };
    for (const bundle_case &c : cases) {
        bbs_fixture one;
        one.write();
        // A directory under the file's name makes creating the file fail even when the tests run
        // as root, which permission bits would not stop.
        ASSERT_EQ(mkdir((one.dir + "/" + c.blocked).c_str(), 0755), 0);
        run_result r = run_to_end(one);
        EXPECT_EQ(r.code, c.code) << c.blocked;
        // Stops here if the output is shorter than the text. The subtraction below is unsigned,
        // would wrap to a huge position and make substr throw.
        ASSERT_GE(r.line.size(), std::string(c.text).size()) << c.blocked;
        EXPECT_EQ(r.line.substr(r.line.size() - std::string(c.text).size()), c.text) << c.blocked;
        EXPECT_EQ(r.line.find(">> Tarnwick"), std::string::npos) << c.blocked;   // before the greeting
        if (c.left) {
            EXPECT_TRUE(exists(one, c.left)) << c.blocked;      // no clean-up
        }
    }
}

TEST_F(DoorStartup, SummaryThatCannotBeCreatedIsToldToTheConsoleOnly) {
    fx.write();
    // Unlike the bundle files, the summary is opened only after the caller answers "Y", so the
    // door still gets as far as the question with its name blocked.
    ASSERT_EQ(mkdir((fx.dir + "/SUMMARY1.VLT").c_str(), 0755), 0);
    door_call c;
    ASSERT_TRUE(c.start(fx.options()));
    ASSERT_TRUE(c.expect("Do you want to use the Tarnwick (Y/N) ? ")) << c.received;
    c.send("Y");
    EXPECT_EQ(c.wait_exit(20), 66);
    const std::string text = as_landed("*** ERROR *** Unable to Open Output File SUMMARY1.VLT...\r\n\n\r");
    std::string console = c.transcript();
    ASSERT_GE(console.size(), text.size()) << console;
    EXPECT_EQ(console.substr(console.size() - text.size()), text) << console;     // the last thing shown
    // The caller is connected by now, yet must not see the message.
    EXPECT_EQ(c.received.find("Unable to Open Output File"), std::string::npos);
    EXPECT_TRUE(exists(fx, "BAT1MAIL.VLT"));        // no clean-up
    EXPECT_TRUE(exists(fx, "MAIL1IDX.VLT"));
}

// --- personalities and the three greeting branches --------------------------
struct greeting_case {
    const char *what;
    std::vector<std::string> args;
    bool ra_file;
    const char *name;           // in the welcome line
    const char *branch;         // what follows the message-range lines
};

TEST_F(DoorStartup, PersonalityAndConfirmationForAConfiguredCaller) {
    // The cases cover both choices made from the arguments and the *.RA file. The name becomes
    // Brelland only where there is an argument and an *.RA file. The question appears with one
    // argument and no *.RA file, or with two and the file; the other two cases go straight to fast
    // access.
    const greeting_case cases[] = {
        {"no argument, *.RA present", {}, true, "Tarnwick", "TWK Fast Access...\r\n\n"},
        {"one argument, no *.RA", {"X"}, false, "Tarnwick", "Do you want to use the Tarnwick (Y/N) ? "},
        {"one argument, *.RA present", {"X"}, true, "Brelland", "BRL Fast Access...\r\n\n"},
        {"two arguments, *.RA present", {"X", "Y"}, true, "Brelland",
         "Do you want to use the Brelland (Y/N) ? "},
    };
    for (const greeting_case &g : cases) {
        bbs_fixture one;
        make_configured(one);
        if (g.ra_file) one.bbs.ra_file = "CONFIG.RA";
        one.write();
        call_options o = one.options();
        o.args = g.args;
        door_call c;
        ASSERT_TRUE(c.start(o));
        ASSERT_TRUE(c.expect(std::string("\r\n>> ") + g.name + " 1.20 << - Welcome, JOHN!\r\n\n"))
            << g.what << "\n" << c.received;
        ASSERT_TRUE(c.expect("New Messages for you Start at ")) << g.what;
        ASSERT_TRUE(c.expect("\r\n")) << g.what;
        // expect() leaves seen just past its match, so this marks the end of the message-range
        // lines.
        size_t at = c.seen;
        ASSERT_TRUE(c.expect(g.branch)) << g.what << "\n" << c.received;
        // Going back by the length of the branch text must land on the mark. Any other output
        // between the range lines and the branch, such as the introduction, would move it.
        EXPECT_EQ(c.seen - std::string(g.branch).size(), at) << g.what << "\n" << c.received;
        // Ends the call without answering whatever the branch asks next. The exit code is not
        // checked, as only the greeting matters here.
        c.drop_carrier();
        c.wait_exit(20);
    }
}

TEST_F(DoorStartup, DecliningTheIntroductionEndsWith0AndRemovesTheBundleFiles) {
    fx.write();
    door_call c;
    ASSERT_TRUE(c.start(fx.options()));
    ASSERT_TRUE(c.expect("\x1b[33mTarnwick (TWK) allows you to download\r\n")) << c.received;
    ASSERT_TRUE(c.expect("Do you want to use the Tarnwick (Y/N) ? ")) << c.received;
    // Two keys in one go: "x" is not an answer and gets only a bell, then "N" is taken and echoed.
    // That is why the rest of the output starts with "\aN".
    c.send("xN");
    EXPECT_EQ(c.wait_exit(20), 0);
    EXPECT_EQ(c.unseen(), "\aN\x1b[0;37;40m");
    EXPECT_FALSE(exists(fx, "BAT1MAIL.VLT"));
    EXPECT_FALSE(exists(fx, "MAIL1IDX.VLT"));
}

TEST_F(DoorStartup, DecliningTheConfirmationEndsWith0) {
    make_configured(fx);
    fx.write();
    call_options o = fx.options();
    o.args = {"X"};
    door_call c;
    ASSERT_TRUE(c.start(o));
    ASSERT_TRUE(c.expect("Do you want to use the Tarnwick (Y/N) ? ")) << c.received;
    c.send("n");
    EXPECT_EQ(c.wait_exit(20), 0);
    // The lower-case key is echoed as a capital. A line end follows the echo here, which the
    // introduction's question does not send.
    EXPECT_EQ(c.unseen(), "N\r\n\x1b[0;37;40m");
    EXPECT_FALSE(exists(fx, "BAT1MAIL.VLT"));
}

TEST_F(DoorStartup, NodeThreeUsesItsOwnFilesAndNamesThemInTheFailure) {
    // The node is set twice: this one names the files the fixture writes, and TCNODE tells the
    // door which to look for. They have to agree, or the door would fail on a different file.
    fx.bbs.node = '3';
    fx.bbs.omit.insert("EXITINF3.BBS");
    fx.write();
    run_result r = run_to_end(fx, {{"TCNODE", "3"}});
    EXPECT_EQ(r.code, 98);
    EXPECT_EQ(r.line, CLEAR + "\r\nE r r o r  9 8 - Unable to open 'ExitInf3.BBS' with Read/Write Access!\r\n\n");
}

TEST_F(DoorStartup, NodeTwoShowsOnTheStatusLineAndWritesItsOwnBundle) {
    fx.bbs.node = '2';
    fx.write();
    call_options o = fx.options();
    o.env = {{"TCNODE", "2"}};
    door_call c;
    ASSERT_TRUE(c.start(o));
    ASSERT_TRUE(c.expect("Do you want to use the Tarnwick (Y/N) ? ")) << c.received;
    // The files are checked while the door waits for the answer, because they exist by then and
    // declining removes them.
    EXPECT_TRUE(exists(fx, "BAT2MAIL.VLT"));
    EXPECT_TRUE(exists(fx, "MAIL2IDX.VLT"));
    EXPECT_FALSE(exists(fx, "BAT1MAIL.VLT"));
    EXPECT_NE(c.transcript().find("Node 2  Point #-1  JOHN SMITH  Lvl 100  9600 bps  "), std::string::npos)
        << c.transcript();
    c.send("N");
    EXPECT_EQ(c.wait_exit(20), 0);
    EXPECT_FALSE(exists(fx, "BAT2MAIL.VLT"));
}

// The unpacked-output directory is only for the sysop at the console.
TEST_F(DoorStartup, SysOpOutHoldsTheBundleOnlyForTheSysopAtTheConsole) {
    struct out_case { const char *what; uint16_t baud, user; bool in_out; };
    // Baud 0 is a local call and user record 0 is the sysop. The second and third cases each
    // change one of the two, so neither alone is enough to use the directory.
    const out_case cases[] = {
        {"sysop, local", 0, 0, true},
        {"sysop, remote", 9600, 0, false},
        {"caller, local", 0, 1, false},
    };
    for (const out_case &o : cases) {
        bbs_fixture one;
        nothing_for_the_caller(one);
        make_configured(one);
        one.bbs.caller.baud = o.baud;
        one.bbs.caller.user_record = o.user;
        one.bbs.setup_lines = std::vector<std::string>{"SysOpOut OUT"};
        one.write();
        // The directory named in the setup line is made before the door starts, so a bundle
        // missing from it is due to the caller and not to a missing directory.
        ASSERT_EQ(mkdir((one.dir + "/OUT").c_str(), 0755), 0);
        door_call c;
        ASSERT_TRUE(c.start(one.options()));
        // By this question all three files have been opened, the summary included, and none has
        // been removed yet.
        ASSERT_TRUE(c.expect("(Y/N/L)")) << o.what << c.received;
        EXPECT_EQ(exists(one, "OUT/BAT1MAIL.VLT"), o.in_out) << o.what;
        EXPECT_EQ(exists(one, "OUT/MAIL1IDX.VLT"), o.in_out) << o.what;
        EXPECT_EQ(exists(one, "OUT/SUMMARY1.VLT"), o.in_out) << o.what;
        // The bundle must be in exactly one place: whenever OUT is not used, it goes to the BBS
        // directory.
        EXPECT_EQ(exists(one, "BAT1MAIL.VLT"), !o.in_out) << o.what;
        c.drop_carrier();
        c.wait_exit(20);
    }
}

// --- a whole call in which nothing is packed -------------------------------
TEST_F(DoorStartup, RemoteEmptyCallQuitsWith0) {
    // With no personal mail the scan does not stop, so "Y" is followed directly by the menu and
    // "Q" is taken there.
    nothing_for_the_caller(fx);
    fx.write();
    door_call c;
    ASSERT_TRUE(c.start(fx.options()));
    ASSERT_TRUE(c.expect("Do you want to use the Tarnwick (Y/N) ? ")) << c.received;
    c.send("Y");
    ASSERT_TRUE(c.expect("uit Tarnwick\r\n")) << c.received;
    c.send("Q");
    ASSERT_TRUE(c.expect("Quit!\r\n")) << c.received;
    EXPECT_EQ(c.wait_exit(20), 0);
    EXPECT_FALSE(exists(fx, "BAT1MAIL.VLT"));
    EXPECT_FALSE(exists(fx, "SUMMARY1.VLT"));
    // The sysop's screen starts with the banner and the 80% mark (six headers:
    // index 4, the fourth header).
    const std::string start = as_landed(
        "TWK Found Rev 5.1 FOSSIL Communications Driver\n\r\"twkdoor POSIX FOSSIL stand-in\"\r\n"
        "(Enabled Port = COM1:)\n\n\r"
        "80% = 4; pos(80%) = 561; Mesg[80%] = 4\n\r");
    std::string console = c.transcript();
    // Only the beginning is compared, since the screen goes on with the rest of the call. 80% of
    // six headers is 4.8, cut to 4, which gives the index in the last line.
    EXPECT_EQ(console.substr(0, start.size()), start) << console;
}

// A configured caller who has read everything: packing finds nothing.
void everything_read(bbs_fixture &fx) {
    make_configured(fx);
    // The fixture has six messages, so a highest read number of 6 leaves none newer. The mark is
    // set for the user as a whole and for each area, so no area has anything left to pack.
    fx.bbs.users[1].highest_read = 6;
    fx.bbs.users[1].last_read.fill(6);
}

TEST_F(DoorStartup, NothingExportedEndsTheCallWithoutTheLastReadQuestion) {
    struct empty_case { const char *key; int code; };
    // Both answers go through the same empty packing and end with the same text; only the exit
    // code differs, 0 for "Y" and 4 for "L".
    for (const empty_case &e : {empty_case{"Y", 0}, empty_case{"L", 4}}) {
        bbs_fixture one;
        everything_read(one);
        one.write();
        // Taken after write() and before the door starts, so the comparison at the end covers the
        // whole file and shows any change made during the call.
        std::string conf = one.read("TWK_CONF.SYS");
        door_call c;
        ASSERT_TRUE(c.start(one.options()));
        ASSERT_TRUE(c.expect("(Y/N/L) ")) << c.received;
        c.send(e.key);
        ASSERT_TRUE(c.expect("Do you have a Response Mailbag to Upload ? (Y/N) ")) << c.received;
        c.send("N");
        EXPECT_EQ(c.wait_exit(20), e.code) << e.key;
        const std::string tail = "\x1b[36m\r\nYou didn't read any messages - Output deleted\r\n\x1b[0;37;40m";
        // Guards the unsigned subtraction below in case less than the tail arrived.
        ASSERT_GE(c.received.size(), tail.size());
        EXPECT_EQ(c.received.substr(c.received.size() - tail.size()), tail) << e.key << c.received;
        EXPECT_EQ(c.received.find("Last Message Number Read"), std::string::npos) << e.key;
        EXPECT_EQ(one.read("TWK_CONF.SYS"), conf) << e.key;     // the record is not written back
        EXPECT_FALSE(exists(one, "BAT1MAIL.VLT")) << e.key;
        EXPECT_FALSE(exists(one, "SUMMARY1.VLT")) << e.key;
    }
}

TEST_F(DoorStartup, LocalEmptyCallQuitsWith0) {
    nothing_for_the_caller(fx);
    // A speed of 0 is enough to make the call local; the port in the drop file is left as it is.
    fx.bbs.caller.baud = 0;
    fx.write();
    door_call c;
    ASSERT_TRUE(c.start(fx.options()));
    // The pty shows the rendered screen: no trailing blanks, cursor moves
    // between rows.
    ASSERT_TRUE(c.expect("(Enabled Local Access)")) << c.received;
    ASSERT_TRUE(c.expect("Do you want to use the Tarnwick (Y/N) ?")) << c.received;
    c.send("Y");
    ASSERT_TRUE(c.expect("uit Tarnwick")) << c.received;
    c.send("Q");
    ASSERT_TRUE(c.expect("Quit!")) << c.received;
    EXPECT_EQ(c.wait_exit(20), 0);
    EXPECT_FALSE(exists(fx, "BAT1MAIL.VLT"));
}

// A key the first question does not take is answered with a bell, which the
// sysop's terminal gets unless NoBeep is set.
TEST_F(DoorStartup, LocalBellReachesTheTerminalUnlessNoBeep) {
    for (bool no_beep : {false, true}) {
        bbs_fixture one;
        one.bbs.caller.baud = 0;
        if (no_beep) one.bbs.setup_lines = std::vector<std::string>{"NoBeep"};
        one.write();
        door_call c;
        ASSERT_TRUE(c.start(one.options()));
        ASSERT_TRUE(c.expect("Do you want to use the Tarnwick (Y/N) ?")) << c.received;
        // The search for the bell starts here, so one sounded before the question cannot count.
        size_t asked = c.seen;
        c.send("X");
        // Gives the door time to answer "X" before the key that ends the call is sent.
        c.collect(300);
        c.send("N");
        EXPECT_EQ(c.wait_exit(20), 0) << no_beep;
        // The bell must be present exactly when NoBeep is off: with no_beep false it has to be
        // found after the question, with true it must not be.
        EXPECT_EQ(c.received.find('\a', asked) != std::string::npos, !no_beep) << no_beep << c.received;
    }
}

}  // namespace
