// Several nodes through the real door with QWK id set: two callers upload
// reply packets at the same moment (sz on their side) while a third packs
// and downloads.  Every reply is posted once under a number of its own, the
// base holds together, and every call ends normally.
#include "tests/harness/base_check.h"
#include "tests/harness/call_harness.h"
#include "tests/harness/node_calls.h"
#include "tests/harness/rep_packet.h"
#include "tools/bbs_writer.h"
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace {

struct node_caller {
    char node;
    std::string first, last;
    uint16_t user_record;
    bool uploads;
    std::string name() const { return first + " " + last; }
};

const std::vector<node_caller> callers = {
    {'1', "JOHN", "SMITH", 1, false},
    {'2', "MARY", "JONES", 2, true},
    {'3', "PETE", "BROWN", 3, true},
};

const int replies_each = 23;

// The same subjects from both uploading callers (each his own reply).
std::string packet_of(const node_caller &nc) {
    std::vector<rep_reply> replies;
    for (int i = 0; i < replies_each; i++) {
        rep_reply r;
        r.conference = 1 + i % 2;
        r.subject = "Reply " + std::to_string(i);
        r.lines = {"Reply text " + r.subject, "from " + nc.name()};
        replies.push_back(r);
    }
    return rep_id_msg("TESTBBS", replies);
}

void run_node(const bbs_fixture &fx, const node_caller &nc, node_run &r, rendezvous &meet) {
    call_options o = fx.options();
    o.env = {{"TCNODE", std::string(1, nc.node)}};
    o.dos_root = fx.dir;
    o.console = r.peer_dir + "/console.txt";
    o.kill_after_seconds = 90;
    door_call c;
    // Mail to the packing caller has him press a key after its list.
    bool ok = c.start(o) && (nc.uploads || step(c, r, " to Continue... ", "\r")) && step(c, r, "(Y/N/L) ", "Y") &&
              step(c, r, "Upload ? (Y/N) ", "");
    if (nc.uploads && !rep_archive(r.peer_dir + "/TESTBBS.REP", "zip", {{"TESTBBS.MSG", packet_of(nc)}}))
        r.failure = "no packet";
    meet.arrive();
    if (!ok || !r.failure.empty()) return;
    if (nc.uploads) {
        c.send("Y");
        if (!step(c, r, "Enter the first character: ", "Z") || !step(c, r, "on your end now...\r\n\n", "")) return;
        if (c.run_peer({"sz", "-q", "TESTBBS.REP"}, r.peer_dir, 60) != 0) r.failure = "sz failed";
        size_t from = c.seen;
        r.code = c.wait_exit(60);
        r.said = c.received.substr(from);
        return;
    }
    c.send("N");
    if (!step(c, r, "Start the transfer protocol on your end now...", "") || !step(c, r, "\r\n\n", "")) return;
    if (c.run_peer({"rz", "-q", "-y"}, r.peer_dir, 60) != 0) r.failure = "rz failed";
    if (expect_update_question(c)) c.send("Y");
    r.code = c.wait_exit(60);
}

TEST(ReplyMultiNode, TwoNodesUploadWhileAThirdPacks) {
    bbs_fixture fx;
    bbs_description &d = fx.bbs;
    d.setup_lines = std::vector<std::string>{"QWK TESTBBS"};
    bbs_generate_options g;
    g.count = 300;
    g.first_area = 1;
    g.last_area = 2;
    g.to_caller = 8;
    g.min_text = 200;
    g.max_text = 900;
    d.messages.clear();
    bbs_generate_messages(d, g);
    d.users.resize(callers.size() + 1);
    std::vector<bbs_conf_record> conf;
    for (const node_caller &c : callers) {
        d.users[c.user_record].name = c.name();
        if (c.uploads) {    // has read everything: nothing to pack after his upload
            d.users[c.user_record].last_read.fill(300);
            d.users[c.user_record].highest_read = 300;
        }
        conf.push_back(saved_caller(c.name(), {1, 2}, 2, 3, c.user_record));
    }
    d.conf = conf;
    fx.write();
    mkdir((fx.dir + "/TWK").c_str(), 0755);
    for (const node_caller &c : callers) write_node_caller(fx.dir, d, c.node, c.first, c.last, c.user_record);
    std::vector<node_run> runs(callers.size());
    run_nodes_together(fx, callers, runs, run_node);

    for (size_t i = 0; i < callers.size(); i++) {
        SCOPED_TRACE(callers[i].name());
        EXPECT_EQ(runs[i].failure, "");
        EXPECT_EQ(runs[i].code, callers[i].uploads ? 2 : 1) << runs[i].said;   // 2: uploaded, nothing read
        if (callers[i].uploads) {
            EXPECT_NE(runs[i].said.find("Replies posted: "), std::string::npos) << runs[i].said;
        }
    }
    EXPECT_EQ(join_lines(bbs_base_faults(fx.dir)), "");
    std::map<std::string, int> posted;
    for (const bbs_header &h : bbs_read_headers(fx.dir))
        if (h.from == "MARY JONES" || h.from == "PETE BROWN") {
            posted[h.from + ": " + h.subject]++;
            // Each caller's own replies under his name: never the other's packet.
            EXPECT_NE(bbs_read_text(fx.dir, h).find("\rfrom " + h.from + "\r"), std::string::npos) << h.subject;
        }
    EXPECT_EQ(posted.size(), 2u * replies_each);
    for (const auto &[reply, n] : posted) EXPECT_EQ(n, 1) << reply;
}

}  // namespace
