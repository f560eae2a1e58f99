// A full disk under the door's writes, through the real door: under the
// archive (the packer fails), under the bundle from its first byte, and
// under TWK_CONF.SYS while a new caller is registered.  Nothing goes out as
// if it were whole, no pointer moves, and TWK_CONF.SYS keeps every caller.
// The small disks are tmpfs mounts in a mount namespace of the test's own,
// so nothing outside the test sees them; where no namespace can give the
// right to mount the tests are skipped.
#include "tests/harness/base_check.h"
#include "tests/harness/call_harness.h"
#include "tests/harness/small_disk.h"
#include "tools/bbs_writer.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char start_text[] = "Start the transfer protocol on your end now...";

void configure_john(bbs_fixture &fx) {
    std::vector<bbs_conf_record> conf{saved_caller("JOHN SMITH", {1, 2}, 2, 3, 1)};
    for (int i = 0; i < 2000; i++)
        conf.push_back(saved_caller("CALLER " + std::to_string(10000 + i), {}, 0, 0, uint16_t(i + 2)));
    fx.bbs.conf = conf;
}

// Text that hardly compresses, so the archive is about as big as the bundle.
void noisy_mail(bbs_fixture &fx, int count) {
    std::mt19937 rng(11);
    for (int i = 0; i < count; i++) {
        bbs_message m;
        m.area = 1;
        m.subject = "Noise " + std::to_string(i);
        for (int line = 0; line < 20; line++) {
            for (int k = 0; k < 70; k++) m.text += char('!' + rng() % 90);
            m.text += '\r';
        }
        fx.bbs.messages.push_back(m);
    }
}

void expect_nothing_sent(const door_call &c, const bbs_fixture &fx, const base_snapshot &before);

// A packing call whose bundle cannot be written whole: the sysop is told,
// and nothing is sent.  The console is a transcript file of its own, out
// of the way of a full disk.
void expect_write_failure(door_call &c, bbs_fixture &fx, const base_snapshot &before) {
    std::string console_dir = bbs_make_temp_dir("twkconsole");
    call_options o = fx.options();
    o.console = console_dir + "/console.txt";
    ASSERT_TRUE(c.start(o));
    walk_to_packing(c);
    int code = c.wait_exit(60);
    std::string transcript = c.transcript();
    bbs_remove_dir(console_dir);
    EXPECT_EQ(code, 1) << c.unseen();
    EXPECT_NE(transcript.find("Writing the bundle files failed"), std::string::npos) << transcript;
    expect_nothing_sent(c, fx, before);
}

// Nothing offered for download, no pointer moved, the caller file whole
// with everyone in it.
void expect_nothing_sent(const door_call &c, const bbs_fixture &fx, const base_snapshot &before) {
    EXPECT_EQ(c.received.find("You Must DownLoad"), std::string::npos);
    EXPECT_EQ(c.received.find(start_text), std::string::npos);
    EXPECT_EQ(c.received.find("Update your"), std::string::npos);
    base_snapshot after = take_snapshot(fx.dir);
    EXPECT_EQ(after.lastread, before.lastread);
    EXPECT_EQ(after.users, before.users);
    EXPECT_EQ(after.exitinfo.at('1'), before.exitinfo.at('1'));
    EXPECT_EQ(fx.read("SYSTEM.LOG").find("**DOWNLOAD**"), std::string::npos);
    conf_check conf = check_conf(fx.dir);
    EXPECT_TRUE(conf.faults.empty()) << join_lines(conf.faults);
    EXPECT_EQ(conf.callers.size(), 2001u);
    EXPECT_EQ(bundle_files_left(fx.dir), std::vector<std::string>{});
}

// The archive's disk (OutPath) fills while the packer writes it: the packer
// fails, nothing is offered, and no archive is left to pass for whole.
TEST(FullDisk, UnderTheArchive) {
    bbs_fixture fx;
    std::string out = bbs_make_temp_dir("twkout");
    {
        small_disk disk(out, 64);
        NEED_DISK(disk);
        configure_john(fx);
        noisy_mail(fx, 80);
        std::string out_dos = out;
        for (char &ch : out_dos) ch = ch == '/' ? '\\' : ch;
        fx.bbs.setup_lines = std::vector<std::string>{"OutPath \\" + out_dos};
        fx.write();
        base_snapshot before = take_snapshot(fx.dir);
        door_call c;
        ASSERT_TRUE(c.start(fx.options()));
        walk_to_packing(c);
        EXPECT_EQ(c.wait_exit(60), 1) << c.unseen();
        EXPECT_NE(c.received.find("Please Stand By!"), std::string::npos);
        EXPECT_NE(c.transcript().find("**ERROR** Executing external 'PKZIP' program"), std::string::npos)
            << c.transcript();
        expect_nothing_sent(c, fx, before);
        struct stat st;
        EXPECT_NE(stat((out + "/BAT1MAIL.ZIP").c_str(), &st), 0) << "a cut archive was left as if whole";
        // The exported messages keep their marks: the selection ran.
        base_marks m = find_marks(before, fx.dir, {"JOHN SMITH"});
        EXPECT_TRUE(m.faults.empty()) << join_lines(m.faults);
    }
    bbs_remove_dir(out);
}

// The BBS's own disk is full before the call: the bundle cannot take a
// byte.  The base and TWK_CONF.SYS, written in place, stay whole.
TEST(FullDisk, UnderTheBundleFromTheStart) {
    bbs_fixture fx;
    small_disk disk(fx.dir, 1024);
    NEED_DISK(disk);
    configure_john(fx);
    noisy_mail(fx, 20);
    fx.write();
    disk.fill_to(0);
    base_snapshot before = take_snapshot(fx.dir);
    door_call c;
    expect_write_failure(c, fx, before);
    base_marks m = find_marks(before, fx.dir, {"JOHN SMITH"});
    EXPECT_TRUE(m.faults.empty()) << join_lines(m.faults);
}

// The QWK packet's directory fills while MESSAGES.DAT is written: a bundle
// write error like any other, so nothing is packed or offered, no pointer
// moves, and the cut packet files are gone at the end of the call.
TEST(FullDisk, UnderTheQwkPacket) {
    bbs_fixture fx;
    configure_john(fx);
    noisy_mail(fx, 40);
    fx.bbs.setup_lines = std::vector<std::string>{"QWK TESTBBS"};
    fx.write();
    std::string packet_dir = fx.dir + "/TWKQWK1";
    ASSERT_EQ(mkdir(packet_dir.c_str(), 0755), 0);
    small_disk disk(packet_dir, 16);
    NEED_DISK(disk);
    base_snapshot before = take_snapshot(fx.dir);
    door_call c;
    expect_write_failure(c, fx, before);
    struct stat st;
    EXPECT_NE(stat((fx.dir + "/BAT1MAIL.ZIP").c_str(), &st), 0);
    EXPECT_NE(stat((packet_dir + "/MESSAGES.DAT").c_str(), &st), 0) << "a cut MESSAGES.DAT was left";
}

// A new caller's registration copies TWK_CONF.SYS into TWK_CONF.NEW, which
// does not fit: the old file stays whole with every caller, the copy is
// gone, the caller hears of no point number, and the call goes on.
TEST(FullDisk, UnderTheCallerFileRewrite) {
    bbs_fixture fx;
    small_disk disk(fx.dir, 1024);
    NEED_DISK(disk);
    configure_john(fx);
    fx.bbs.caller.first = "NEW";
    fx.bbs.caller.last = "CALLER";
    fx.bbs.caller.user_record = 2;
    fx.bbs.users.resize(3);
    fx.bbs.users[2].name = "NEW CALLER";
    fx.write();
    disk.fill_to(64);       // room for the bundle's start, not for a 150 KB copy
    std::string conf_before = fx.read("TWK_CONF.SYS");
    door_call c;
    ASSERT_TRUE(c.start(fx.options()));
    ASSERT_TRUE(c.expect("(Y/N) ? ", 15000)) << c.received;
    c.send("Y");
    ASSERT_TRUE(c.expect("]uit Tarnwick\r\n\n      ", 10000)) << c.unseen();
    c.send("C");
    ASSERT_TRUE(c.expect("]ain Tarnwick Menu\r\n", 10000)) << c.unseen();
    c.send("P");
    ASSERT_TRUE(c.expect("]HArc (slow!)\r\n", 10000)) << c.unseen();
    c.send("Z");
    ASSERT_TRUE(c.expect("Compression -=> PKZIP", 20000)) << c.unseen();
    ASSERT_TRUE(c.expect("]ain Tarnwick Menu\r\n", 10000)) << c.unseen();
    c.send("M");
    ASSERT_TRUE(c.expect("]uit Tarnwick\r\n\n      ", 10000)) << c.unseen();
    c.send("Q");
    EXPECT_EQ(c.wait_exit(30), 0) << c.unseen();
    EXPECT_NE(c.received.find("One moment please - New User - Rewriting File..."), std::string::npos);
    EXPECT_EQ(c.received.find("You have been assigned point"), std::string::npos);
    EXPECT_EQ(fx.read("TWK_CONF.SYS"), conf_before);
    struct stat st;
    EXPECT_NE(stat((fx.dir + "/TWK_CONF.NEW").c_str(), &st), 0) << "the cut copy was left behind";
    EXPECT_EQ(fx.read("SYSTEM.LOG").find("**NEW USER**"), std::string::npos);
    EXPECT_NE(fx.read("SYSTEM.LOG").find("TWK **ERROR** Caller record not saved"), std::string::npos)
        << fx.read("SYSTEM.LOG");
}

}  // namespace
