// Several nodes on one BBS directory at once, through the real door: four
// configured callers (TCNODE 1 to 4, areas shared between them) pack and
// download their mail at the same moment while two new callers (nodes 5
// and 6) register.  Afterwards every node's bundle holds exactly its
// caller's mail, every node's marks are in the base (times-read counts add
// up over the nodes, received bits and stamps for each addressee), every
// SYSTEM.LOG line is whole, and TWK_CONF.SYS holds each caller once with
// distinct point numbers.
#include "tests/harness/base_check.h"
#include "tests/harness/call_harness.h"
#include "tests/harness/node_calls.h"
#include "tools/bbs_writer.h"
#include <gtest/gtest.h>
#include <regex>
#include <thread>

namespace {

struct node_caller {
    char node;
    std::string first, last;
    uint16_t user_record;
    std::set<int> areas;            // default areas (empty: a new caller)
    uint16_t point;
    std::string name() const { return first + " " + last; }
};

const std::vector<node_caller> callers = {
    {'1', "JOHN", "SMITH", 1, {1}, 1},
    {'2', "MARY", "JONES", 2, {1, 2}, 2},
    {'3', "PETE", "BROWN", 3, {2}, 3},
    {'4', "ANNA", "WHITE", 4, {1, 2}, 4},
    {'5', "NEW", "CALLERONE", 5, {}, 0},
    {'6', "NEW", "CALLERTWO", 6, {}, 0},
};

// Mail in areas 1 and 2, every fifth message addressed to one of the four
// callers and every fifteenth of those private; none from a caller.
void add_shared_mail(bbs_description &d) {
    d.messages.clear();
    for (int i = 0; i < 240; i++) {
        bbs_message m;
        m.area = 1 + i % 2;
        m.from = "Writer " + std::to_string(i % 7);
        m.to = i % 5 == 0 ? callers[size_t(i / 5 % 4)].name() : "All";
        m.is_private = i % 15 == 0;
        m.subject = "Shared " + std::to_string(i + 1);
        m.date = "03-17-90";
        for (int line = 0; line < 4; line++)
            m.text += "Line " + std::to_string(line) + " of shared message " + std::to_string(i + 1) + ".\r";
        d.messages.push_back(m);
    }
}

// What node c's selection takes: his areas, his private mail, never his own.
bool exported_by(const node_caller &c, const bbs_message &m) {
    bool to_him = m.to == c.name();
    if (!c.areas.count(m.area) && !to_him) return false;
    return !m.is_private || to_him;
}

struct node_fixture {
    bbs_fixture fx;
    node_fixture() {
        bbs_description &d = fx.bbs;
        add_shared_mail(d);
        bbs_number_messages(d.messages);
        d.users.resize(callers.size() + 1);
        std::vector<bbs_conf_record> conf;
        for (const node_caller &c : callers) {
            d.users[c.user_record].name = c.name();
            if (!c.areas.empty()) conf.push_back(saved_caller(c.name(), c.areas, 2, 3, c.point));
        }
        d.conf = conf;
        fx.write();
        // Every other node's drop file and exit information.
        for (const node_caller &c : callers) write_node_caller(fx.dir, d, c.node, c.first, c.last, c.user_record);
    }
};

// A configured caller: Y at the defaults, no mailbag, his saved Z-modem, Y
// to the last-read question.
void pack_and_download(door_call &c, node_run &r, rendezvous &meet) {
    bool ok = step(c, r, " to Continue... ", "\r") && step(c, r, "(Y/N/L) ", "Y") &&
              step(c, r, "Upload ? (Y/N) ", "");
    meet.arrive();      // the selections start together: the nodes mark the same headers at once
    if (!ok) return;
    c.send("N");
    if (!step(c, r, "Start the transfer protocol on your end now...", "") || !step(c, r, "\r\n\n", "")) return;
    if (c.run_peer({"rz", "-q", "-y"}, r.peer_dir, 60) != 0) {
        r.failure = "rz failed";
        return;
    }
    if (expect_update_question(c)) c.send("Y");
    else r.failure = "no last-read question in:\n" + c.unseen();
}

// A new caller: the introduction, then Configure, Packing, PKZIP, which
// registers him; then back and Quit.
void register_new_caller(door_call &c, node_run &r, rendezvous &meet) {
    meet.arrive();
    step(c, r, "Do you want to use the Tarnwick (Y/N) ? ", "Y") && step(c, r, "]uit Tarnwick\r\n\n      ", "C") &&
        step(c, r, "]ain Tarnwick Menu\r\n", "P") && step(c, r, "]HArc (slow!)\r\n", "Z") &&
        step(c, r, "Compression -=> PKZIP", "") && step(c, r, "]ain Tarnwick Menu\r\n", "M") &&
        step(c, r, "]uit Tarnwick\r\n\n      ", "Q");
}

void run_node(const bbs_fixture &fx, const node_caller &nc, node_run &r, rendezvous &meet) {
    call_options o = fx.options();
    o.env = {{"TCNODE", std::string(1, nc.node)}};
    o.console = r.peer_dir + "/console.txt";
    o.kill_after_seconds = 90;
    door_call c;
    if (!c.start(o)) {
        r.failure = c.received;
        meet.arrive();
        return;
    }
    if (nc.areas.empty()) register_new_caller(c, r, meet);
    else pack_and_download(c, r, meet);
    r.code = c.wait_exit(60);
}

std::string read_peer(const node_run &r, const std::string &name) {
    std::string b;
    bbs_read_file(r.peer_dir + "/" + name, &b);
    return b;
}

TEST(MultiNode, SixDoorsAtOnceOnOneBase) {
    node_fixture nf;
    const bbs_fixture &fx = nf.fx;
    base_snapshot before = take_snapshot(fx.dir, "123456");
    std::vector<node_run> runs(callers.size());
    run_nodes_together(fx, callers, runs, run_node);

    std::set<std::string> names;
    for (const node_caller &c : callers) names.insert(c.name());
    uint16_t high = uint16_t(fx.bbs.messages.size());
    for (size_t i = 0; i < callers.size(); i++) {
        const node_caller &c = callers[i];
        SCOPED_TRACE("node " + std::string(1, c.node) + ", " + c.name());
        EXPECT_EQ(runs[i].failure, "");
        EXPECT_EQ(runs[i].code, c.areas.empty() ? 0 : 1);
        EXPECT_EQ(bundle_files_left(fx.dir, c.node), std::vector<std::string>{});
        if (c.areas.empty()) continue;
        // His bundle: unpacked independently, exactly his messages.
        std::string archive = std::string("BAT") + c.node + "MAIL.ZIP";
        ASSERT_EQ(std::system(("cd '" + runs[i].peer_dir + "' && unzip -q " + archive + " >/dev/null 2>&1").c_str()), 0);
        std::string bat = read_peer(runs[i], std::string("BAT") + c.node + "MAIL.VLT");
        EXPECT_FALSE(read_peer(runs[i], std::string("MAIL") + c.node + "IDX.VLT").empty());
        EXPECT_EQ(read_peer(runs[i], std::string("USER") + c.node + ".VLT").substr(0, c.name().size()), c.name());
        int count = 0;
        for (const bbs_message &m : fx.bbs.messages) {
            bool expected = exported_by(c, m);
            count += expected;
            EXPECT_EQ(bat.find("shared message " + std::to_string(m.number) + ".") != std::string::npos, expected)
                << m.subject;
        }
        // His pointers moved to the top, in his default areas only.
        std::array<uint16_t, 200> lr = bbs_read_lastread(fx.dir, c.user_record);
        for (int a = 1; a <= 3; a++) EXPECT_EQ(lr[size_t(a - 1)], c.areas.count(a) ? high : 0) << "area " << a;
        EXPECT_EQ(bbs_read_user_highest(fx.dir, c.user_record), high);
        EXPECT_EQ(bbs_read_exit_words(fx.dir, c.node).last_read, high);
        EXPECT_NE(fx.read("SYSTEM.LOG").find("User Downloaded " + std::to_string(count) + " Messages"), std::string::npos);
    }

    // Every node's marks: the count each message was exported, the received
    // bit and the stamp for the addressee who took it.
    base_marks m = find_marks(before, fx.dir, names);
    EXPECT_TRUE(m.faults.empty()) << join_lines(m.faults);
    for (const bbs_message &msg : fx.bbs.messages) {
        int takers = 0;
        bool addressee_took = false;
        for (const node_caller &c : callers) {
            if (c.areas.empty() || !exported_by(c, msg)) continue;
            takers++;
            addressee_took = addressee_took || msg.to == c.name();
        }
        int added = m.times_read_added.count(msg.number) ? m.times_read_added.at(msg.number) : 0;
        EXPECT_EQ(added, takers) << "times read of message " << msg.number;
        EXPECT_EQ(m.received_set.count(msg.number) == 1, addressee_took) << "received bit of message " << msg.number;
        EXPECT_EQ(m.stamped.count(msg.number) == 1, addressee_took) << "stamp of message " << msg.number;
    }

    // SYSTEM.LOG: whole lines only, and every node's.
    std::string log = fx.read("SYSTEM.LOG");
    std::regex line_re("\\d\\d-[A-Z][a-z][a-z]-\\d\\d \\d\\d:\\d\\d  TWK [ -~]*\r");
    size_t start = 0, downloads = 0, new_users = 0;
    for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = log.substr(start, end - start);
        EXPECT_TRUE(std::regex_match(line, line_re)) << "torn log line: " << line;
        downloads += line.find("**DOWNLOAD** User Downloaded") != std::string::npos;
        new_users += line.find("**NEW USER** Assigned to Point #") != std::string::npos;
    }
    EXPECT_EQ(start, log.size()) << "the log ends inside a line";
    EXPECT_EQ(downloads, 4u);
    EXPECT_EQ(new_users, 2u);

    // TWK_CONF.SYS: every caller once, distinct points, the downloads counted.
    conf_check conf = check_conf(fx.dir);
    EXPECT_TRUE(conf.faults.empty()) << join_lines(conf.faults);
    EXPECT_EQ(conf.callers.size(), callers.size());
    std::set<uint16_t> points;
    for (const node_caller &c : callers) {
        const conf_entry *e = conf_find(conf, c.name());
        ASSERT_NE(e, nullptr) << c.name();
        EXPECT_TRUE(points.insert(e->point).second) << c.name() << " shares point " << e->point;
        EXPECT_NE(e->point, 0xFFFF) << c.name();
        EXPECT_EQ(e->out_count, c.areas.empty() ? 0 : 1) << c.name();
    }
}

}  // namespace
