// Faults under the reply import, through the real door with QWK id set:
// the disk fills under MSGTXT.BBS half way through a packet, and the door
// is killed while it posts.  The base never holds half a reply, none
// twice, and the next call posts what is missing.
#include "tests/harness/base_check.h"
#include "tests/harness/call_harness.h"
#include "tests/harness/rep_packet.h"
#include "tests/harness/small_disk.h"
#include "tools/bbs_writer.h"
#include <gtest/gtest.h>
#include <chrono>
#include <map>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace {

const char start_text[] = "Start the transfer protocol on your end now...\r\n\n";
const int reply_count = 200;

// JOHN SMITH has read everything: his calls only upload.
void configure(bbs_fixture &fx) {
    fx.bbs.setup_lines = std::vector<std::string>{"QWK TESTBBS"};
    fx.bbs.users[1].last_read.fill(6);
    fx.bbs.users[1].highest_read = 6;
    fx.bbs.conf = std::vector<bbs_conf_record>{saved_caller("JOHN SMITH", {1, 2}, 2, 3, 1)};
    fx.write();
    mkdir((fx.dir + "/TWK").c_str(), 0755);
}

// Many short replies: each is two records of the packet but a header,
// index records, a text block and a guard record in the base, so the
// packet unpacks in room that its posting then runs out of.
std::string big_packet() {
    std::vector<rep_reply> replies(reply_count);
    for (int i = 0; i < reply_count; i++) {
        replies[size_t(i)].subject = "Long reply " + std::to_string(i);
        replies[size_t(i)].lines = {"Reply number " + std::to_string(i) + "."};
    }
    return rep_id_msg("TESTBBS", replies);
}

// Starts a call and uploads the packet with sz; the call is left running.
void start_upload(door_call &c, const bbs_fixture &fx, const std::string &packet) {
    call_options o = fx.options();
    o.dos_root = fx.dir;
    ASSERT_TRUE(c.start(o));
    ASSERT_TRUE(c.expect("(Y/N/L) ", 15000)) << c.received;
    c.send("Y");
    ASSERT_TRUE(c.expect("Upload ? (Y/N) ", 10000)) << c.unseen();
    c.send("Y");
    ASSERT_TRUE(c.expect("Enter the first character: ", 10000)) << c.unseen();
    c.send("Z");
    ASSERT_TRUE(c.expect(start_text)) << c.unseen();
    ASSERT_TRUE(c.start_peer({"sz", "-q", packet}, "/"));
}

std::map<std::string, int> posted(const std::string &dir) {
    std::map<std::string, int> n;
    for (const bbs_header &h : bbs_read_headers(dir))
        if (h.from == "JOHN SMITH" && h.subject.rfind("Long reply", 0) == 0) n[h.subject]++;
    return n;
}

// What the caller is told after his upload, the call run to its end.
std::string upload_call(const bbs_fixture &fx, const std::string &packet) {
    door_call c;
    start_upload(c, fx, packet);
    EXPECT_EQ(c.wait_peer(60), 0);
    size_t from = c.seen;
    EXPECT_EQ(c.wait_exit(60), 2) << c.unseen();
    return c.received.substr(from);
}

TEST(ReplyFaults, DiskFullUnderMsgtxtHalfWayThroughAPacket) {
    bbs_fixture fx;
    small_disk disk(fx.dir, 1024);
    NEED_DISK(disk);
    configure(fx);
    std::string work = bbs_make_temp_dir("twkrepsrc");
    std::string packet = work + "/TESTBBS.REP";
    ASSERT_TRUE(rep_archive(packet, "zip", {{"TESTBBS.MSG", big_packet()}}));
    disk.fill_to(80);
    std::string said = upload_call(fx, packet);
    std::map<std::string, int> first = posted(fx.dir);
    EXPECT_NE(said.find("Replies not posted (message base busy, full or damaged; left for the sysop): "), std::string::npos)
        << said;
    // He was told to delete his upload; what was not posted needs it again.
    EXPECT_NE(said.find("Keep your packet and send it again on a later call: what was not posted goes in then "
                        "(nothing is posted twice).\r\n"),
              std::string::npos)
        << said;
    EXPECT_LT(first.size(), size_t(reply_count)) << said;
    EXPECT_EQ(join_lines(bbs_base_faults(fx.dir)), "");
    for (const auto &[subject, n] : first) EXPECT_EQ(n, 1) << subject;
    // Not wholly posted: the packet keeps its name for the sysop.
    EXPECT_NE(command_output("ls " + fx.dir + "/TWK").find("TESTBBS.REP"), std::string::npos);

    ASSERT_EQ(std::system(("rm -f '" + fx.dir + "'/FILL* '" + fx.dir + "'/TWK/*").c_str()), 0);
    said = upload_call(fx, packet);
    EXPECT_NE(said.find("Replies posted: " + std::to_string(reply_count - int(first.size())) + "\r\n"),
              std::string::npos) << said;
    std::map<std::string, int> all = posted(fx.dir);
    EXPECT_EQ(all.size(), size_t(reply_count));
    for (const auto &[subject, n] : all) EXPECT_EQ(n, 1) << subject;
    EXPECT_EQ(join_lines(bbs_base_faults(fx.dir)), "");
    bbs_remove_dir(work);
}

// Killed (with its children) at a random moment after the upload, in
// rounds: no header ever points at missing text and no reply is in twice;
// each next call undoes a post left half done before it writes, and the
// last, whole call posts the replies still missing.
TEST(ReplyFaults, DoorKilledWhileItPostsThenTheNextCallWorks) {
    bbs_fixture fx;
    configure(fx);
    std::string work = bbs_make_temp_dir("twkrepsrc");
    std::string packet = work + "/TESTBBS.REP";
    ASSERT_TRUE(rep_archive(packet, "zip", {{"TESTBBS.MSG", big_packet()}}));
    std::mt19937 rng(99);
    for (int round = 0; round < 6; round++) {
        door_call c;
        start_upload(c, fx, packet);
        c.wait_peer(60);
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 150));
        c.kill_door();
        c.wait_exit(10);
        std::string texts = fx.read("MSGTXT.BBS");
        for (const bbs_header &h : bbs_read_headers(fx.dir))
            EXPECT_LE((size_t(h.first_block) + h.block_count) * 256, texts.size()) << "round " << round;
        for (const auto &[subject, n] : posted(fx.dir)) EXPECT_EQ(n, 1) << subject << " round " << round;
        ASSERT_EQ(std::system(("rm -f '" + fx.dir + "'/TWK/*").c_str()), 0);
    }
    std::string said = upload_call(fx, packet);
    EXPECT_NE(said.find("Replies posted: "), std::string::npos) << said;
    std::map<std::string, int> all = posted(fx.dir);
    EXPECT_EQ(all.size(), size_t(reply_count));
    for (const auto &[subject, n] : all) EXPECT_EQ(n, 1) << subject;
    EXPECT_EQ(join_lines(bbs_base_faults(fx.dir)), "");
    bbs_remove_dir(work);
}

}  // namespace
