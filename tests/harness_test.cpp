// The call harness itself, against small shell stand-ins for the door:
// expect and send, time-outs that never hang, carrier drop, exit codes, the
// environment the door gets, a peer program on the line, the local pty.
// The last tests run the real door through it.
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include "tests/harness/base_check.h"
#include "tests/harness/call_harness.h"
#include "tools/bbs_layout.h"

namespace {

class CallHarness : public ::testing::Test {
protected:
    void SetUp() override { dir = bbs_make_temp_dir("harness"); ASSERT_FALSE(dir.empty()); }
    void TearDown() override { bbs_remove_dir(dir); }
    call_options shell(const std::string &script) {
        call_options o;
        o.dir = dir;
        o.program = "/bin/sh";
        o.args = {"-c", script};
        return o;
    }
    std::string dir;
    door_call call;
};

TEST_F(CallHarness, ExpectSendAndExitCode) {
    ASSERT_TRUE(call.start(shell("printf 'Proceed? '; read -r x; printf 'got [%s]\\r\\n' \"$x\"; exit 3")));
    ASSERT_TRUE(call.expect("Proceed?")) << call.received;
    ASSERT_TRUE(call.send("yes\n"));
    EXPECT_TRUE(call.expect("got [yes]")) << call.received;
    EXPECT_EQ(call.wait_exit(), 3);
    EXPECT_EQ(call.received, "Proceed? got [yes]\r\n");
    EXPECT_FALSE(call.timed_out);
}

TEST_F(CallHarness, NeverHangs) {
    call_options o = shell("printf abc; sleep 30");
    o.kill_after_seconds = 2;
    ASSERT_TRUE(call.start(o));
    EXPECT_FALSE(call.expect("xyz", 300));
    EXPECT_EQ(call.received, "abc");
    EXPECT_EQ(call.seen, 0u);
    EXPECT_EQ(call.wait_exit(30), -1);          // the hard limit cuts the wait short
    EXPECT_TRUE(call.timed_out);
    EXPECT_FALSE(call.running());
}

TEST_F(CallHarness, ExpectFailsWhenTheLineCloses) {
    ASSERT_TRUE(call.start(shell("printf 'bye'; exit 0")));
    EXPECT_FALSE(call.expect("never", 20000));
    EXPECT_TRUE(call.line_closed);
    EXPECT_EQ(call.wait_exit(), 0);
}

TEST_F(CallHarness, CarrierDropEndsTheReader) {
    ASSERT_TRUE(call.start(shell("cat >/dev/null; exit 7")));
    call.send("some keys");
    call.drop_carrier();
    EXPECT_EQ(call.wait_exit(), 7);
    EXPECT_FALSE(call.send("x"));
}

TEST_F(CallHarness, EnvironmentOfTheDoor) {
    setenv("FOSSIL_PORT0", "fd:9", 1);
    setenv("TCNODE", "4", 1);
    call_options o = shell("echo \"$FOSSIL_CONSOLE|${FOSSIL_PORT0-unset}|${TCNODE-unset}|"
                           "$DOS_ROOT|$EXTRA|${GONE-unset}|${PATH%%:*}|$(pwd)\"");
    o.dos_root = dir;
    o.env = {{"EXTRA", "x y"}, {"GONE", "1"}};
    o.unset = {"GONE"};
    ASSERT_TRUE(call.start(o));
    EXPECT_EQ(call.wait_exit(), 0);
    EXPECT_EQ(call.received, dir + "/console.txt|unset|unset|" + dir + "|x y|unset|"
                                 TWK_SOURCE_DIR "/platform/bin|" + dir + "\n");
}

TEST_F(CallHarness, ConsoleTranscriptAndStderr) {
    ASSERT_TRUE(call.start(shell("printf 'screen text' > \"$FOSSIL_CONSOLE\"; echo oops >&2")));
    EXPECT_EQ(call.wait_exit(), 0);
    EXPECT_EQ(call.transcript(), "screen text");
    EXPECT_EQ(call.door_stderr(), "oops\n");
    EXPECT_EQ(call.received, "");
}

TEST_F(CallHarness, PeerProgramOnTheLine) {
    ASSERT_TRUE(call.start(shell("echo ping; read -r r; echo \"$r\" > got.txt")));
    EXPECT_EQ(call.run_peer({"/bin/sh", "-c", "read -r x; echo \"$x\" > peer.txt; echo pong"}, dir), 0);
    EXPECT_EQ(call.wait_exit(), 0);
    std::string peer, got;
    EXPECT_TRUE(bbs_read_file(dir + "/peer.txt", &peer));
    EXPECT_TRUE(bbs_read_file(dir + "/got.txt", &got));
    EXPECT_EQ(peer, "ping\n");
    EXPECT_EQ(got, "pong\n");
    EXPECT_EQ(call.received, "");               // the harness did not read meanwhile
}

// A real ZMODEM transfer across the harness's line: sz on the door's side,
// rz as the peer in another directory, binary bytes intact.
TEST_F(CallHarness, ZmodemPeerReceivesAFile) {
    std::string out = dir + "/caller";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    std::string bytes;
    for (int i = 0; i < 70000; i++) bytes += char(i * 7 % 256);
    {
        std::ofstream f(dir + "/BAT1MAIL.ZIP", std::ios::binary);
        f.write(bytes.data(), std::streamsize(bytes.size()));
    }
    ASSERT_TRUE(call.start(shell("exec sz -q BAT1MAIL.ZIP")));
    EXPECT_EQ(call.run_peer({"rz", "-q", "-y"}, out, 60), 0);
    EXPECT_EQ(call.wait_exit(), 0);
    std::string got;
    EXPECT_TRUE(bbs_read_file(out + "/BAT1MAIL.ZIP", &got));
    EXPECT_TRUE(got == bytes);
}

TEST_F(CallHarness, PeerIsKilledAtItsTimeout) {
    ASSERT_TRUE(call.start(shell("sleep 30")));
    EXPECT_EQ(call.run_peer({"/bin/sleep", "30"}, dir, 1), -1);
    EXPECT_TRUE(call.timed_out);
}

TEST_F(CallHarness, LocalCallOnAPty) {
    call_options o = shell("printf 'local? '; read -r x; printf '[%s]' \"$x\"; "
                           "[ -t 0 ] && [ \"$(stty size)\" = '25 80' ] && exit 5");
    o.local = true;
    ASSERT_TRUE(call.start(o));
    EXPECT_EQ(call.console_path.rfind("/dev/pts/", 0), 0u) << call.console_path;
    ASSERT_TRUE(call.expect("local? ")) << call.received;
    call.send("y\n");
    EXPECT_TRUE(call.expect("[y]")) << call.received;
    EXPECT_EQ(call.wait_exit(), 5);
}

TEST_F(CallHarness, LocalCallWithATranscriptConsole) {
    call_options o = shell("[ -t 0 ] || printf 'on the console' > \"$FOSSIL_CONSOLE\"");
    o.local = true;
    o.console = dir + "/screen.txt";
    ASSERT_TRUE(call.start(o));
    EXPECT_EQ(call.wait_exit(), 0);
    EXPECT_EQ(call.transcript(), "on the console");
}

TEST(CallFixture, TypicalBbsIsWritten) {
    bbs_fixture fx;
    fx.write();
    EXPECT_EQ(bbs_read_headers(fx.dir).size(), 6u);
    EXPECT_FALSE(fx.read("SYSTEM.LOG").size());
    EXPECT_EQ(fx.read("USERS.BBS").size(), 2u * 158);
    EXPECT_NE(fx.read("DORINFO1.DEF").find("9600 BAUD"), std::string::npos);
    EXPECT_FALSE(fx.options().local);
    fx.bbs.caller.baud = 0;
    EXPECT_TRUE(fx.options().local);
}

// The marks check when other nodes post meanwhile: headers appended to
// MSGHDR.BBS and MSGTOIDX.BBS are a fault unless the base may grow, and
// either way the records that were there are checked as before.
TEST(BaseCheck, MarksOfABaseThatGrew) {
    bbs_fixture fx;
    fx.write();
    base_snapshot before = take_snapshot(fx.dir);
    std::string headers = before.headers, index = before.index;
    const size_t h = bbs_layout::HDR_SIZE, t = bbs_layout::TOIDX_SIZE;
    headers[h + bbs_layout::HDR_TIMES_READ]++;                      // the second message read once
    std::string appended = headers + headers.substr(0, h), appended_index = index + index.substr(0, t);
    auto marks_of = [&](const std::string &hdr, const std::string &idx, bool may_grow) {
        std::ofstream(fx.dir + "/MSGHDR.BBS", std::ios::binary) << hdr;
        std::ofstream(fx.dir + "/MSGTOIDX.BBS", std::ios::binary) << idx;
        return find_marks(before, fx.dir, {"JOHN SMITH"}, may_grow);
    };
    base_marks grown = marks_of(appended, appended_index, true);
    EXPECT_EQ(join_lines(grown.faults), "");
    EXPECT_EQ(grown.marked(), std::set<uint16_t>{bbs_read_headers(fx.dir)[1].number});
    EXPECT_NE(join_lines(marks_of(appended, appended_index, false).faults), "");
    std::string torn = appended.substr(0, appended.size() - 1);
    EXPECT_NE(join_lines(marks_of(torn, appended_index, true).faults), "");
    appended[bbs_layout::HDR_AREA]++;                               // an old header changed, not a mark
    EXPECT_NE(join_lines(marks_of(appended, appended_index, true).faults), "");
}

// The real door, a caller who is not yet in TWK_CONF.SYS and declines at the
// introduction: exit code 0, on a remote and on a local call.  An empty door
// passes too (it closes the line at once); the entry engineer extends these
// into the full call sequence's tests.
void expect_decline_ends_with_0(bbs_fixture &fx) {
    fx.write();
    door_call call;
    ASSERT_TRUE(call.start(fx.options()));
    // A rendered console shows no trailing blank, so the prompt is matched without it.
    if (call.expect("(Y/N) ?", 20000))
        call.send("N");
    int code = call.wait_exit(30);
    EXPECT_EQ(code, 0) << call.received << call.transcript() << call.door_stderr();
}

TEST(DoorThroughHarness, RemoteCallerDeclines) {
    bbs_fixture fx;
    expect_decline_ends_with_0(fx);
}

TEST(DoorThroughHarness, LocalCallerDeclines) {
    bbs_fixture fx;
    fx.bbs.caller.baud = 0;
    expect_decline_ends_with_0(fx);
}

}  // namespace
