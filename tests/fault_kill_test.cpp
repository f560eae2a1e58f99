// The door killed outright (SIGKILL, with its archiver or DSZ) at random
// moments of a call, in bounded rounds: while it marks the messages it
// packs, while it rewrites TWK_CONF.SYS for a new caller, while it sends
// and while it moves the pointers.  Whatever the moment, the message base
// holds only whole records with at most one read counted, every pointer is
// either as before or moved, TWK_CONF.SYS is whole with every caller it
// had, and the next call on the same node runs normally.
#include "tests/harness/base_check.h"
#include "tests/harness/call_harness.h"
#include "tools/bbs_writer.h"
#include <gtest/gtest.h>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;

struct step {
    const char *prompt;
    const char *keys;
    bool peer = false;              // rz on the caller's side instead of keys
};

const char start_text[] = "Start the transfer protocol on your end now...\r\n\n";

// JOHN SMITH packs and downloads everything; his default areas 1 and 2.
const std::vector<step> pack_call = {
    {" to Continue... ", "\r"}, {"(Y/N/L) ", "Y"}, {"Upload ? (Y/N) ", "N"}, {start_text, "", true}, {"? (Y/N) ", "Y"},
};
// NEW CALLER registers through his packer choice, then stores a protocol.
const std::vector<step> register_call = {
    {"(Y/N) ? ", "Y"},        {"]uit Tarnwick\r\n\n      ", "C"}, {"]ain Tarnwick Menu\r\n", "P"},
    {"]HArc (slow!)\r\n", "Z"}, {"]ain Tarnwick Menu\r\n", "T"},  {"]elect later\r\n", "Z"},
    {"]ain Tarnwick Menu\r\n", "M"}, {"]uit Tarnwick\r\n\n      ", "Q"},
};

// A base big enough for the marks to take a while, and a caller file of a
// few thousand callers for the rewrite to take a while.
void big_bbs(bbs_fixture &fx, bool new_caller) {
    bbs_description &d = fx.bbs;
    d.messages.clear();
    bbs_generate_options g;
    g.count = 400;
    g.first_area = 1;
    g.last_area = 2;
    g.to_caller = 15;          // one screen: a single pause after the list
    g.min_text = 300;
    g.max_text = 900;
    bbs_generate_messages(d, g);
    d.users.resize(3);
    d.users[2].name = "NEW CALLER";
    if (new_caller) {
        d.caller.first = "NEW";
        d.caller.last = "CALLER";
        d.caller.user_record = 2;
    }
    std::vector<bbs_conf_record> conf;
    for (int i = 0; i < 4000; i++)
        conf.push_back(saved_caller((i % 2 ? "ALPHA " : "ZULU ") + std::to_string(10000 + i), {1}, 0, 0,
                                    uint16_t(i + 2)));
    conf.push_back(saved_caller("JOHN SMITH", {1, 2}, 2, 3, 1));
    d.conf = conf;
    fx.write();
}

struct walker {
    door_call &c;
    std::string peer_dir;
    // Runs step s; false when its prompt never came.
    bool run(const step &s) {
        if (!c.expect(s.prompt, 15000)) return false;
        if (s.peer) return c.start_peer({"rz", "-q", "-y"}, peer_dir);
        c.send(s.keys);
        return true;
    }
    void finish(const step &s) {
        if (s.peer) c.wait_peer(60);
    }
};

// Waits for whichever of two texts comes first and answers 0 or 1 (-1
// when neither came); the text stays unseen for the next expect.
int which_comes_first(door_call &c, const std::string &a, const std::string &b) {
    auto deadline = clock_type::now() + std::chrono::seconds(15);
    while (clock_type::now() < deadline) {
        size_t at_a = c.received.find(a, c.seen), at_b = c.received.find(b, c.seen);
        if (at_a != std::string::npos || at_b != std::string::npos) {
            return at_a < at_b ? 0 : 1;
        }
        c.collect(20);
    }
    return -1;
}

// How long the door works after each step, from one whole call.
std::vector<double> calibrate(bool new_caller, const std::vector<step> &script) {
    bbs_fixture fx;
    big_bbs(fx, new_caller);
    std::string peer = bbs_make_temp_dir("twkpeer");
    door_call c;
    std::vector<double> ms;
    EXPECT_TRUE(c.start(fx.options()));
    walker w{c, peer};
    for (size_t i = 0; i < script.size(); i++) {
        EXPECT_TRUE(w.run(script[i])) << c.unseen();
        auto t0 = clock_type::now();
        w.finish(script[i]);
        size_t seen = c.seen;       // the next step waits for its prompt again
        if (i + 1 < script.size()) c.expect(script[i + 1].prompt, 30000);
        else c.wait_exit(30);
        c.seen = seen;
        ms.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
    }
    EXPECT_EQ(c.wait_exit(30), new_caller ? 0 : 1) << c.unseen();
    bbs_remove_dir(peer);
    return ms;
}

// A 16-bit word of `now` is either as `old` had it or `moved`.
void expect_words_old_or(const std::string &old, const std::string &now, uint16_t moved, const char *what) {
    ASSERT_EQ(old.size(), now.size()) << what;
    for (size_t at = 0; at + 1 < old.size(); at += 2) {
        uint16_t o = uint16_t(uint8_t(old[at]) | uint8_t(old[at + 1]) << 8);
        uint16_t n = uint16_t(uint8_t(now[at]) | uint8_t(now[at + 1]) << 8);
        if (n != o) {
            EXPECT_EQ(n, moved) << what << " word at " << at;
        }
    }
}

void expect_whole(const bbs_fixture &fx, const base_snapshot &before, bool new_caller) {
    base_marks m = find_marks(before, fx.dir, {"JOHN SMITH"});
    EXPECT_TRUE(m.faults.empty()) << join_lines(m.faults);
    for (const auto &[number, added] : m.times_read_added) EXPECT_EQ(added, 1) << "message " << number;
    for (uint16_t n : m.stamped) EXPECT_EQ(m.received_set.count(n), 1u) << "stamped without the bit: " << n;
    base_snapshot after = take_snapshot(fx.dir);
    uint16_t high = uint16_t(fx.bbs.messages.size());
    expect_words_old_or(before.lastread, after.lastread, high, "LASTREAD.BBS");
    expect_words_old_or(before.users.substr(158 + 130, 2), after.users.substr(158 + 130, 2), high, "USERS.BBS");
    expect_words_old_or(before.exitinfo.at('1').substr(371, 2), after.exitinfo.at('1').substr(371, 2), high, "EXITINFO 371");
    expect_words_old_or(before.exitinfo.at('1').substr(447, 2), after.exitinfo.at('1').substr(447, 2), high, "EXITINFO 447");
    conf_check c = check_conf(fx.dir);
    ASSERT_TRUE(c.faults.empty()) << join_lines(c.faults);
    size_t had = before.conf.size() / 76 - 2;
    EXPECT_EQ(c.callers.size(), had + (new_caller && conf_find(c, "NEW CALLER") ? 1 : 0));
    EXPECT_NE(conf_find(c, "JOHN SMITH"), nullptr);
    EXPECT_NE(conf_find(c, "ALPHA 10001"), nullptr);
    EXPECT_NE(conf_find(c, "ZULU 13998"), nullptr);
}

// The next call on the node after the kill: JOHN SMITH packs and gets his
// bundle as on any other day, or, when the killed call had moved his
// pointers already, is told that there is nothing new (and gets no pause
// after a list of new mail to him).
void expect_next_call_runs(bbs_fixture &fx) {
    fx.bbs.caller = typical_bbs().caller;
    std::ofstream(fx.dir + "/DORINFO1.DEF", std::ios::binary) << bbs_encode_dorinfo(fx.bbs);
    std::ofstream(fx.dir + "/EXITINFO.BBS", std::ios::binary) << bbs_encode_exitinfo(fx.bbs);
    std::string peer = bbs_make_temp_dir("twkpeer");
    door_call c;
    ASSERT_TRUE(c.start(fx.options()));
    walker w{c, peer};
    int first = which_comes_first(c, " to Continue... ", "(Y/N/L) ");
    ASSERT_GE(first, 0) << c.unseen();
    if (first == 0) {
        ASSERT_TRUE(w.run({" to Continue... ", "\r"}));
    }
    bool packed = w.run({"(Y/N/L) ", "Y"}) && w.run({"Upload ? (Y/N) ", "N"}) && c.expect(start_text, 15000);
    if (packed) {
        packed = w.run({"", "", true});
        w.finish({"", "", true});
        packed = packed && w.run({"? (Y/N) ", "Y"});
        EXPECT_TRUE(packed) << c.unseen();
        EXPECT_EQ(c.wait_exit(30), 1) << c.unseen();
    } else {
        EXPECT_NE(c.received.find("You didn't read any messages - Output deleted"), std::string::npos) << c.received;
        EXPECT_EQ(c.wait_exit(30), 0) << c.unseen();
    }
    bbs_remove_dir(peer);
}

void kill_rounds(bool new_caller, const std::vector<step> &script, uint32_t seed, int rounds) {
    std::vector<double> work = calibrate(new_caller, script);
    std::mt19937 rng(seed);
    for (int round = 0; round < rounds; round++) {
        size_t at = rng() % script.size();
        // Squared, so that the first moments of a step's work (where the
        // marks and the caller-file rewrite happen) are hit more often.
        double u = std::uniform_real_distribution<double>(0, 1)(rng);
        double delay = (1.2 * work[at] + 1) * u * u;
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) + ": killed " +
                     std::to_string(delay) + " ms after step " + std::to_string(at));
        bbs_fixture fx;
        big_bbs(fx, new_caller);
        base_snapshot before = take_snapshot(fx.dir);
        std::string peer = bbs_make_temp_dir("twkpeer");
        {
            door_call c;
            ASSERT_TRUE(c.start(fx.options()));
            walker w{c, peer};
            bool ok = true;
            for (size_t i = 0; ok && i < at; i++) {
                ok = w.run(script[i]);
                w.finish(script[i]);
            }
            ASSERT_TRUE(ok && w.run(script[at])) << c.unseen();
            std::this_thread::sleep_for(std::chrono::microseconds(int64_t(delay * 1000)));
            c.kill_door();
            c.kill_peer();
            c.wait_peer(10);
            c.wait_exit(10);
        }
        bbs_remove_dir(peer);
        expect_whole(fx, before, new_caller);
        expect_next_call_runs(fx);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(DoorKilled, WhilePackingAndSending) { kill_rounds(false, pack_call, 20261222, 12); }

TEST(DoorKilled, WhileRegisteringANewCaller) { kill_rounds(true, register_call, 19900317, 12); }

}  // namespace
