// The carrier dropped at every prompt of a whole call and in the middle of
// each transfer, through the real door: the run ends with a carrier-loss
// code (a drop inside DSZ shows first as a failing transfer, so there the
// driver's 86 is possible too), the message base holds only whole records
// with nothing but the marks of a bundle that got through (none for one
// that did not), the last-read pointers stay where they were, TWK_CONF.SYS
// stays sound and the node's bundle files are gone.
#include "tests/harness/base_check.h"
#include "tests/harness/call_harness.h"
#include "tools/bbs_writer.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const char start_text[] = "Start the transfer protocol on your end now...";

// One step of a scripted call: wait for `prompt`, then type `keys` (or,
// with a peer, run it on the caller's side until it ends).
struct step {
    const char *prompt;
    const char *keys;
    std::vector<std::string> peer = {};
};

struct drop_case {
    const char *name;
    bool configured;                // JOHN SMITH has saved defaults
    std::vector<std::string> args;
    std::vector<step> steps;        // the last prompt is where the line drops
    bool selected;                  // the selection ran before the drop
    bool archive_left;              // the packed archive waits on disk for the node's next run
    bool downloaded = false;        // the archive got through before the drop: its marks are in
};

void PrintTo(const drop_case &c, std::ostream *os) { *os << c.name; }

const std::vector<step> to_proceed = {{" to Continue... ", "\r"}};
const std::vector<step> to_menu = {{" to Continue... ", "\r"}, {"(Y/N/L) ", "N"}};

// The caller's side breaks a transfer off with ZMODEM cancels, once DSZ
// has the line.
const std::vector<std::string> cancel_transfer = {
    "sh", "-c", "sleep 1; printf '\\030\\030\\030\\030\\030\\030\\030\\030\\030\\030\\010\\010\\010\\010\\010'"};

std::vector<step> then(std::vector<step> head, std::vector<step> tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The call runs in JOHN SMITH's fixture: areas 1 and 2 readable, his saved
// area 1, PKZIP, no saved protocol; mail 2 and 6 is his.
void prepare(bbs_fixture &fx, bool configured) {
    if (configured) fx.bbs.conf = std::vector<bbs_conf_record>{saved_caller("JOHN SMITH", {0, 1}, 2, 0, 7)};
    fx.write();
    mkdir((fx.dir + "/ROOT").c_str(), 0755);
    mkdir((fx.dir + "/ROOT/TWK").c_str(), 0755);
}

call_options options_for(const bbs_fixture &fx, const std::vector<std::string> &args = {}) {
    call_options o = fx.options();
    o.args = args;
    o.dos_root = fx.dir + "/ROOT";
    return o;
}

// The code the log gives for the carrier loss must be the exit code.
// Before SYSTEM.LOG is open there is nothing to log to.
void expect_carrier_end(int code, const bbs_fixture &fx, bool transfer, bool logged = true) {
    bool carrier = code >= 101 && code <= 103;
    EXPECT_TRUE(carrier || (transfer && code == 86)) << "exit code " << code;
    if (carrier && logged) {
        EXPECT_NE(fx.read("SYSTEM.LOG").find("TWK ***ERROR*** CODE=" + std::to_string(code) + " -+- Carrier Lost!"),
                  std::string::npos) << fx.read("SYSTEM.LOG");
    }
}

// What must hold after every drop.  `exported` is what the selection took,
// when it ran: area 1 minus nothing (messages 1, 2 and 6; 2 and 6 are his);
// only a bundle that got through leaves its marks.
void expect_aftermath(const bbs_fixture &fx, const base_snapshot &before, bool selected, bool configured,
                      bool downloaded = false) {
    base_marks m = find_marks(before, fx.dir, {"JOHN SMITH"});
    EXPECT_TRUE(m.faults.empty()) << join_lines(m.faults);
    bool marked = selected && downloaded;
    std::set<uint16_t> exported = marked ? std::set<uint16_t>{1, 2, 6} : std::set<uint16_t>{};
    std::set<uint16_t> his = marked ? std::set<uint16_t>{2, 6} : std::set<uint16_t>{};
    EXPECT_EQ(m.marked(), exported);
    for (const auto &[number, added] : m.times_read_added) EXPECT_EQ(added, 1) << "message " << number;
    EXPECT_EQ(m.received_set, his);
    EXPECT_EQ(m.stamped, his);
    // The update never ran: every pointer as it was.
    base_snapshot after = take_snapshot(fx.dir);
    EXPECT_EQ(after.lastread, before.lastread);
    EXPECT_EQ(after.users, before.users);
    EXPECT_EQ(after.exitinfo['1'], before.exitinfo.at('1'));
    conf_check c = check_conf(fx.dir);
    EXPECT_TRUE(c.faults.empty()) << join_lines(c.faults);
    const conf_entry *john = conf_find(c, "JOHN SMITH");
    if (configured) {
        ASSERT_NE(john, nullptr);
        EXPECT_EQ(john->point, 7);
        EXPECT_EQ(john->out_count, 0) << "counters stored after a cut-off call";
        EXPECT_EQ(john->in_count, 0);
    } else {
        EXPECT_EQ(john, nullptr);
    }
    EXPECT_EQ(bundle_files_left(fx.dir), std::vector<std::string>{});
    EXPECT_EQ(fx.read("SYSTEM.LOG").find("**DOWNLOAD** User Downloaded 3 Messages") != std::string::npos, downloaded);
    EXPECT_EQ(fx.read("SYSTEM.LOG").find("**UPLOAD**"), std::string::npos);
}

bool walk(door_call &c, const std::vector<step> &steps, const std::string &peer_dir) {
    for (const step &s : steps) {
        if (!c.expect(s.prompt, 30000)) {
            ADD_FAILURE() << "no prompt \"" << s.prompt << "\" in:\n" << c.unseen();
            return false;
        }
        if (!s.peer.empty()) {
            EXPECT_TRUE(c.expect("\r\n\n"));
            EXPECT_EQ(c.run_peer(s.peer, peer_dir, 60), 0);
        } else if (s.keys[0]) {
            c.send(s.keys);
        }
    }
    return true;
}

class CarrierDrop : public ::testing::TestWithParam<drop_case> {};

TEST_P(CarrierDrop, EndsCleanlyAndLeavesTheBaseWhole) {
    const drop_case &t = GetParam();
    bbs_fixture fx;
    prepare(fx, t.configured);
    base_snapshot before = take_snapshot(fx.dir);
    std::string peer = bbs_make_temp_dir("twkpeer");
    door_call c;
    ASSERT_TRUE(c.start(options_for(fx, t.args)));
    bool walked = walk(c, t.steps, peer);
    bbs_remove_dir(peer);
    ASSERT_TRUE(walked);
    c.drop_carrier();
    int code = c.wait_exit(30);
    expect_carrier_end(code, fx, false, !t.steps.empty());
    if (!t.steps.empty()) {
        EXPECT_EQ(code, 103) << "a drop while the door waits for a key";
    }
    expect_aftermath(fx, before, t.selected, t.configured, t.downloaded);
    struct stat st;
    EXPECT_EQ(stat((fx.dir + "/BAT1MAIL.ZIP").c_str(), &st) == 0, t.archive_left);
}

const std::vector<drop_case> drop_cases = {
    {"AtOnce", true, {}, {}, false, false},
    {"Introduction", false, {}, {{"Do you want to use the Tarnwick (Y/N) ? ", ""}}, false, false},
    {"Confirmation", true, {"x"}, {{"Do you want to use the Tarnwick (Y/N) ? ", ""}}, false, false},
    {"EnterPause", true, {}, {{" to Continue... ", ""}}, false, false},
    {"Proceed", true, {}, then(to_proceed, {{"(Y/N/L) ", ""}}), false, false},
    {"MainMenu", true, {}, then(to_menu, {{"]uit Tarnwick\r\n\n      ", ""}}), false, false},
    {"Preferences", true, {}, then(to_menu, {{"]uit Tarnwick\r\n\n      ", "C"}, {"]ain Tarnwick Menu\r\n\n    ", ""}}),
     false, false},
    {"PackerChoice", true, {},
     then(to_menu, {{"]uit Tarnwick\r\n\n      ", "C"}, {"]ain Tarnwick Menu\r\n", "P"}, {"]HArc (slow!)\r\n\n", ""}}),
     false, false},
    {"AreaDialog", true, {},
     then(to_menu, {{"]uit Tarnwick\r\n\n      ", "C"}, {"]ain Tarnwick Menu\r\n", "A"}, {"SELECT Groups? (A/S) ", ""}}),
     false, false},
    {"AreaGroupQuestion", true, {},
     then(to_menu, {{"]uit Tarnwick\r\n\n      ", "C"},
                    {"]ain Tarnwick Menu\r\n", "A"},
                    {"SELECT Groups? (A/S) ", "S"},
                    {"Groups with New Mail? (Y/N) ", "N"},
                    {"\" (Y/N/?) ? ", ""}}),
     false, false},
    {"SaveGroupsQuestion", true, {},
     then(to_menu, {{"]uit Tarnwick\r\n\n      ", "C"},
                    {"]ain Tarnwick Menu\r\n", "A"},
                    {"SELECT Groups? (A/S) ", "S"},
                    {"Groups with New Mail? (Y/N) ", "N"},
                    {"\" (Y/N/?) ? ", "Y"},
                    {"\" (Y/N/?) ? ", "N"},
                    {"as your \"default\"? (Y/N) ", ""}}),
     false, false},
    {"StartPrompt", true, {},
     then(to_menu, {{"]uit Tarnwick\r\n\n      ", "P"}, {"Upload ? (Y/N) ", "N"}, {"(Default: 1) ", ""}}), false, false},
    {"MailbagQuestion", true, {}, then(to_proceed, {{"(Y/N/L) ", "Y"}, {"Upload ? (Y/N) ", ""}}), false, false},
    {"UploadMenu", true, {},
     then(to_proceed, {{"(Y/N/L) ", "Y"}, {"Upload ? (Y/N) ", "Y"}, {"Enter the first character: ", ""}}), false, false},
    {"UploadName", true, {},
     then(to_proceed, {{"(Y/N/L) ", "Y"}, {"Upload ? (Y/N) ", "Y"}, {"Enter the first character: ", "X"},
                       {"uploading? ", ""}}),
     false, false},
    {"DownloadMenu", true, {},
     then(to_proceed, {{"(Y/N/L) ", "Y"}, {"Upload ? (Y/N) ", "N"}, {"Enter the first character: ", ""}}), true, true},
    {"RetryQuestion", true, {},
     then(to_proceed, {{"(Y/N/L) ", "Y"},
                       {"Upload ? (Y/N) ", "N"},
                       {"Enter the first character: ", "Z"},
                       {start_text, "", cancel_transfer},
                       {"Try Again? (Y/n) ", ""}}),
     true, true},
    {"LastReadQuestion", true, {},
     then(to_proceed, {{"(Y/N/L) ", "Y"},
                       {"Upload ? (Y/N) ", "N"},
                       {"Enter the first character: ", "Z"},
                       {start_text, "", {"rz", "-q", "-y"}},
                       {"to 6 ? (Y/N) ", ""}}),
     true, false, true},
};

INSTANTIATE_TEST_SUITE_P(Prompts, CarrierDrop, ::testing::ValuesIn(drop_cases),
                         [](const ::testing::TestParamInfo<drop_case> &i) { return std::string(i.param.name); });

// --- in the middle of a transfer -------------------------------------------

// Mail enough for an archive of about 2 MB, which takes a while to send
// even over a socketpair: text that hardly compresses, all in his area 1.
const int noisy_count = 700;
void big_area_one(bbs_fixture &fx) {
    std::mt19937 rng(7);
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/";
    for (int i = 0; i < noisy_count; i++) {
        bbs_message m;
        m.area = 1;
        m.from = "Noisy Writer";
        m.subject = "Noise " + std::to_string(i);
        for (int line = 0; line < 40; line++) {
            for (int k = 0; k < 70; k++) m.text += alphabet[rng() % 64];
            m.text += '\r';
        }
        fx.bbs.messages.push_back(m);
    }
}

// Size of a file as it grows, 0 while it is missing.
off_t size_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// Waits until the peer has moved some of the file; true when it got that
// far within the time.  The files are big enough for the test to act on
// it long before the transfer could end.
bool wait_for_growth(const std::function<off_t()> &size, off_t at_least, int ms) {
    for (int waited = 0; waited < ms; waited += 2) {
        if (size() >= at_least) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// The caller's rz is killed half-way and the line goes with it: DSZ fails,
// and the door's next word to the caller finds no carrier.  Nothing got
// through, so no message is marked; no pointer moves; nothing counts as
// downloaded.
TEST(CarrierDropTransfer, DownloadCutHalfWay) {
    bbs_fixture fx;
    big_area_one(fx);
    prepare(fx, true);
    base_snapshot before = take_snapshot(fx.dir);
    door_call c;
    ASSERT_TRUE(c.start(options_for(fx)));
    ASSERT_TRUE(walk(c, then(to_proceed, {{"(Y/N/L) ", "Y"}, {"Upload ? (Y/N) ", "N"},
                                          {"Enter the first character: ", "Z"}, {start_text, ""}}), ""));
    ASSERT_TRUE(c.expect("\r\n\n"));
    std::string peer = bbs_make_temp_dir("twkpeer");
    ASSERT_TRUE(c.start_peer({"rz", "-q", "-y"}, peer));
    bool grew = wait_for_growth([&] { return size_of(peer + "/BAT1MAIL.ZIP"); }, 4096, 20000);
    c.kill_peer();
    c.wait_peer(10);
    c.drop_carrier();
    int code = c.wait_exit(60);
    ::testing::Test::RecordProperty("exit_code", code);
    off_t got = size_of(peer + "/BAT1MAIL.ZIP");
    bbs_remove_dir(peer);
    ASSERT_TRUE(grew) << "the transfer never started";
    expect_carrier_end(code, fx, true);
    EXPECT_LT(got, size_of(fx.dir + "/BAT1MAIL.ZIP")) << "the whole archive got through before the cut";
    base_marks m = find_marks(before, fx.dir, {"JOHN SMITH"});
    EXPECT_TRUE(m.faults.empty()) << join_lines(m.faults);
    EXPECT_EQ(m.marked(), std::set<uint16_t>{});
    EXPECT_EQ(m.received_set, std::set<uint16_t>{});
    EXPECT_EQ(m.stamped, std::set<uint16_t>{});
    base_snapshot after = take_snapshot(fx.dir);
    EXPECT_EQ(after.lastread, before.lastread);
    EXPECT_EQ(after.users, before.users);
    EXPECT_EQ(after.exitinfo['1'], before.exitinfo.at('1'));
    conf_check conf = check_conf(fx.dir);
    EXPECT_TRUE(conf.faults.empty()) << join_lines(conf.faults);
    ASSERT_NE(conf_find(conf, "JOHN SMITH"), nullptr);
    EXPECT_EQ(conf_find(conf, "JOHN SMITH")->out_count, 0);
    EXPECT_EQ(bundle_files_left(fx.dir), std::vector<std::string>{});
    EXPECT_EQ(fx.read("SYSTEM.LOG").find("**DOWNLOAD**"), std::string::npos);
}

// The largest file of that name anywhere below a directory (DSZ receives
// into a scratch directory of its own there); 0 when there is none.
off_t largest_below(const std::string &dir, const std::string &name) {
    off_t most = 0;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename() == name) most = std::max(most, size_of(it->path()));
    return most;
}

// The caller's sz is killed half-way through his reply and the line goes:
// the part that arrived is not counted as a mailbag, and is not left in
// \TWK either.
TEST(CarrierDropTransfer, UploadCutHalfWay) {
    bbs_fixture fx;
    prepare(fx, true);
    std::string peer = bbs_make_temp_dir("twkpeer");
    {
        std::mt19937 rng(3);
        std::ofstream f(peer + "/BBSID.REP", std::ios::binary);
        for (int i = 0; i < 4 << 20; i++) f.put(char(rng()));
    }
    base_snapshot before = take_snapshot(fx.dir);
    door_call c;
    ASSERT_TRUE(c.start(options_for(fx)));
    ASSERT_TRUE(walk(c, then(to_proceed, {{"(Y/N/L) ", "Y"}, {"Upload ? (Y/N) ", "Y"},
                                          {"Enter the first character: ", "Z"}, {start_text, ""}}), ""));
    ASSERT_TRUE(c.expect("\r\n\n"));
    ASSERT_TRUE(c.start_peer({"sz", "-q", "BBSID.REP"}, peer));
    bool grew = wait_for_growth([&] { return largest_below(fx.dir + "/ROOT/TWK", "BBSID.REP"); }, 8192, 20000);
    c.kill_peer();
    c.wait_peer(10);
    c.drop_carrier();
    int code = c.wait_exit(60);
    ::testing::Test::RecordProperty("exit_code", code);
    bbs_remove_dir(peer);
    ASSERT_TRUE(grew) << "the transfer never started";
    EXPECT_TRUE(std::filesystem::is_empty(fx.dir + "/ROOT/TWK"));
    expect_carrier_end(code, fx, true);
    expect_aftermath(fx, before, false, true);
}

// --- while a child program runs --------------------------------------------

// A packer that never ends (and ignores SIGHUP) when the caller hangs up,
// on a socketpair and on a pty that is the door's controlling terminal:
// the door ends it and then the call, as at any other carrier loss.
class CarrierDropChild : public ::testing::TestWithParam<bool> {};

TEST_P(CarrierDropChild, StuckPackerIsEndedWithTheCall) {
    bbs_fixture fx;
    prepare(fx, true);
    std::string bin = fx.dir + "/stuckbin", pid_file = fx.dir + "/stuck.pid";
    mkdir(bin.c_str(), 0755);
    {
        std::ofstream f(bin + "/PKZIP");
        f << "#!/bin/bash\necho $$ > '" << pid_file << "'\ntrap '' HUP\nwhile :; do sleep 1; done\n";
    }
    chmod((bin + "/PKZIP").c_str(), 0755);
    base_snapshot before = take_snapshot(fx.dir);
    call_options o = options_for(fx);
    o.line_on_pty = GetParam();
    o.env.push_back({"PATH", bin + ":" TWK_SOURCE_DIR "/platform/bin:/usr/bin:/bin"});
    door_call c;
    ASSERT_TRUE(c.start(o));
    ASSERT_TRUE(walk(c, then(to_proceed, {{"(Y/N/L) ", "Y"}, {"Upload ? (Y/N) ", "N"}}), ""));
    ASSERT_TRUE(wait_for_growth([&] { return size_of(pid_file); }, 2, 20000)) << c.unseen();
    c.drop_carrier();
    int code = c.wait_exit(30);
    expect_carrier_end(code, fx, false);
    expect_aftermath(fx, before, true, true);
    std::ifstream f(pid_file);
    pid_t packer = 0;
    f >> packer;
    ASSERT_GT(packer, 0);
    EXPECT_NE(kill(packer, 0), 0) << "the packer still runs";
}

INSTANTIATE_TEST_SUITE_P(Lines, CarrierDropChild, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Pty" : "Socket"; });

}  // namespace
