// What a pack leaves in the BBS's files, through the real door: the received
// marks and the caller's counters only for a bundle that reached him (or
// stays for him: a local call, DEFER, the sysop's unpacked output), never for
// one he quit, one the packer could not make or one whose transfer failed;
// and a new caller's first download moves his last-read pointers.
#include "tests/harness/base_check.h"
#include "tests/harness/call_harness.h"
#include "tools/bbs_writer.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

const char start_text[] = "Start the transfer protocol on your end now...";

// What the caller does once the bundle is packed.
enum class at_download { quit, send, fail_and_decline, nothing };

struct delivery_case {
    const char *name;
    uint16_t baud;                  // 0: a local call
    uint16_t user_record;           // 0: the sysop
    std::vector<std::string> setup; // TWKSETUP.CFG lines
    bool packer_fails;
    at_download action;
    bool delivered;                 // marks and counters expected
};

void PrintTo(const delivery_case &c, std::ostream *os) { *os << c.name; }

// The caller's side breaks a transfer off with ZMODEM cancels.
const std::vector<std::string> cancel_transfer = {
    "sh", "-c", "sleep 1; printf '\\030\\030\\030\\030\\030\\030\\030\\030\\030\\030\\010\\010\\010\\010\\010'"};

// A PKZIP that fails, first on PATH.
struct failing_packer {
    std::string dir = bbs_make_temp_dir("twkfake");
    failing_packer() {
        std::string path = dir + "/PKZIP";
        std::ofstream(path) << "#!/bin/sh\nexit 3\n";
        chmod(path.c_str(), 0755);
    }
    ~failing_packer() { bbs_remove_dir(dir); }
};

// The number in "Total is N messages".
int total_exported(const std::string &received) {
    size_t at = received.find("Total is ");
    return at == std::string::npos ? -1 : std::stoi(received.substr(at + 9));
}

class Delivery : public ::testing::TestWithParam<delivery_case> {};

TEST_P(Delivery, MarksAndCountersOnlyForADeliveredBundle) {
    const delivery_case &t = GetParam();
    bbs_fixture fx;
    fx.bbs.conf = std::vector<bbs_conf_record>{saved_caller("JOHN SMITH", {1, 2}, 2, 0, 1)};
    fx.bbs.caller.baud = t.baud;
    fx.bbs.caller.user_record = t.user_record;
    fx.bbs.setup_lines = t.setup;
    fx.write();
    ASSERT_EQ(mkdir((fx.dir + "/OUT").c_str(), 0755), 0);
    base_snapshot before = take_snapshot(fx.dir);
    failing_packer fake;
    call_options o = fx.options();
    if (t.packer_fails) o.env = {{"PATH", fake.dir + ":" TWK_SOURCE_DIR "/platform/bin:/usr/bin:/bin"}};
    door_call c;
    ASSERT_TRUE(c.start(o));
    ASSERT_TRUE(c.expect(" to Continue... ", 15000)) << c.received;
    c.send("\r");
    ASSERT_TRUE(c.expect("(Y/N/L) ", 10000)) << c.unseen();
    c.send("Y");
    if (t.baud != 0) {
        ASSERT_TRUE(c.expect("Upload ? (Y/N) ", 10000)) << c.unseen();
        c.send("N");
    }
    if (t.action != at_download::nothing) {
        ASSERT_TRUE(c.expect("Enter the first character: ", 30000)) << c.unseen() << c.door_stderr();
    }
    std::string peer = bbs_make_temp_dir("twkpeer");
    switch (t.action) {
    case at_download::quit:
        c.send("Q");
        break;
    case at_download::send:
        c.send("Z");
        ASSERT_TRUE(c.expect(start_text)) << c.unseen();
        ASSERT_TRUE(c.expect("\r\n\n"));
        EXPECT_EQ(c.run_peer({"rz", "-y"}, peer, 60), 0);
        break;
    case at_download::fail_and_decline:
        c.send("Z");
        ASSERT_TRUE(c.expect(start_text)) << c.unseen();
        ASSERT_TRUE(c.expect("\r\n\n"));
        EXPECT_EQ(c.run_peer(cancel_transfer, peer, 60), 0);
        ASSERT_TRUE(c.expect("Try Again? (Y/n) ", 30000)) << c.unseen();
        c.send("N");
        break;
    case at_download::nothing:
        break;
    }
    bbs_remove_dir(peer);
    if (t.delivered) {
        ASSERT_TRUE(expect_update_question(c)) << c.unseen() << c.door_stderr();
        c.send("N");            // the pointers are another test's
    }
    EXPECT_EQ(c.wait_exit(30), 1) << c.unseen() << c.door_stderr();
    EXPECT_EQ(c.received.find("Update your") != std::string::npos, t.delivered) << c.received;

    int exported = total_exported(c.received);
    ASSERT_GT(exported, 0) << c.received;
    base_marks m = find_marks(before, fx.dir, {"JOHN SMITH"});
    EXPECT_TRUE(m.faults.empty()) << join_lines(m.faults);
    if (t.delivered) {
        EXPECT_EQ(m.marked().size(), size_t(exported));
        for (const auto &[number, added] : m.times_read_added) EXPECT_EQ(added, 1) << "message " << number;
        EXPECT_EQ(m.received_set, (std::set<uint16_t>{2, 6}));
        EXPECT_EQ(m.stamped, (std::set<uint16_t>{2, 6}));
    } else {
        EXPECT_EQ(m.marked(), std::set<uint16_t>{}) << "marks of a bundle that was not delivered";
        EXPECT_EQ(m.received_set, std::set<uint16_t>{});
        EXPECT_EQ(m.stamped, std::set<uint16_t>{});
        EXPECT_EQ(take_snapshot(fx.dir).headers, before.headers);
        EXPECT_EQ(take_snapshot(fx.dir).index, before.index);
    }
    conf_check conf = check_conf(fx.dir);
    EXPECT_TRUE(conf.faults.empty()) << join_lines(conf.faults);
    const conf_entry *john = conf_find(conf, "JOHN SMITH");
    ASSERT_NE(john, nullptr);
    EXPECT_EQ(john->out_count, t.delivered ? 1 : 0);
    EXPECT_EQ(john->read_total, t.delivered ? uint32_t(exported) : 0u);
    // The scratch file of the marks never outlives the call.
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(fx.dir + "/TWKMARK1.TMP", ec));
}

const std::vector<std::string> no_setup = {};

INSTANTIATE_TEST_SUITE_P(
    Ends, Delivery,
    ::testing::Values(delivery_case{"QuitAtTheDownloadMenu", 9600, 1, no_setup, false, at_download::quit, false},
                      delivery_case{"PackerFailed", 9600, 1, no_setup, true, at_download::nothing, false},
                      delivery_case{"TransferFailedAndDeclined", 9600, 1, no_setup, false,
                                    at_download::fail_and_decline, false},
                      delivery_case{"Sent", 9600, 1, no_setup, false, at_download::send, true},
                      delivery_case{"Deferred", 9600, 1, {"DEFER"}, false, at_download::nothing, true},
                      delivery_case{"LocalCall", 0, 1, no_setup, false, at_download::nothing, true},
                      delivery_case{"LocalCallPackerFailed", 0, 1, no_setup, true, at_download::nothing, false},
                      delivery_case{"SysopUnpacked", 0, 0, {"SysOpOut OUT"}, false, at_download::nothing, true}),
    [](const ::testing::TestParamInfo<delivery_case> &i) { return std::string(i.param.name); });

// --- a new caller's first download ------------------------------------------

#define ANSWER(call, prompt, key)                                                             \
    do {                                                                                      \
        ASSERT_TRUE((call).expect(prompt, 20000)) << (call).unseen() << (call).door_stderr(); \
        (call).send(key);                                                                     \
    } while (0)

// With a pointer per area, a new caller has no groups when the default
// start is computed; the groups he then selects are the ones his first
// download reads, and he is asked to move their pointers: Y moves exactly
// those, so his next call does not pack the same mail again.
TEST(FirstDownload, NewCallerIsAskedAndHisGroupsPointersMove) {
    bbs_fixture fx;
    ASSERT_TRUE(fx.bbs.lastread_switch);
    fx.write();
    door_call c;
    ASSERT_TRUE(c.start(fx.options()));
    ANSWER(c, "Do you want to use the Tarnwick (Y/N) ? ", "Y");
    ANSWER(c, " to Continue... ", "\r");
    ANSWER(c, "]uit Tarnwick\r\n\n      ", "C");
    ANSWER(c, "]ain Tarnwick Menu\r\n", "A");
    ANSWER(c, "SELECT Groups? (A/S) ", "S");
    ANSWER(c, "Select Only from Groups with New Mail? (Y/N) ", "N");
    ANSWER(c, "Group 1 - \"", "Y");
    ANSWER(c, "Group 2 - \"", "Y");
    ANSWER(c, "as your \"default\"? (Y/N) ", "Y");
    ANSWER(c, "]ain Tarnwick Menu\r\n", "P");
    ANSWER(c, "]HArc (slow!)\r\n", "Z");
    ANSWER(c, "]ain Tarnwick Menu\r\n", "M");
    ANSWER(c, "]ack Messages for Download\r\n      [", "P");
    ANSWER(c, "Do you have a Response Mailbag to Upload ? (Y/N) ", "N");
    ANSWER(c, "(Default: ", "\r");
    ANSWER(c, "Enter the first character: ", "Z");
    ASSERT_TRUE(c.expect(start_text)) << c.unseen();
    ASSERT_TRUE(c.expect("\r\n\n"));
    std::string peer = bbs_make_temp_dir("twkpeer");
    EXPECT_EQ(c.run_peer({"rz", "-y"}, peer, 60), 0);
    bbs_remove_dir(peer);
    ASSERT_TRUE(expect_update_question(c)) << c.unseen() << c.door_stderr();
    EXPECT_NE(c.received.find("Do you want to Update your \"Last Message Number Read\" to 6 ? (Y/N) "),
              std::string::npos) << c.received;
    c.send("Y");
    EXPECT_EQ(c.wait_exit(30), 1) << c.unseen();
    EXPECT_NE(c.received.find("\"Last Message Number Read\" for You has been Updated to 6"), std::string::npos);
    std::array<uint16_t, 200> lr = bbs_read_lastread(fx.dir, 1);
    for (int k = 0; k < 200; k++) EXPECT_EQ(lr[size_t(k)], k < 2 ? 6 : 0) << "word " << k;
    EXPECT_EQ(bbs_read_user_highest(fx.dir, 1), 6);
}

}  // namespace
