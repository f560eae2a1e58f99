// Posting into the Hudson base: the new message lands whole in all five
// files with a number above every other, as many text blocks as its text
// needs; a base that does not hold together is never written; a batch cut
// off at any write (a failing write, a full disk) leaves the base without
// its messages; a packet's messages go in batches under locks that the BBS
// can take between them; a BBS writing at the same time never collides.
// (Killed posters and other programs writing since: post_recovery_test.cpp.)
#include "tests/post_fixture.h"
#include "tests/harness/bbs_poster.h"
#include "tests/harness/fault_files.h"
#include "tests/harness/small_disk.h"
#include <csignal>
#include <random>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST_F(PostTest, NewMessageIsWholeInEveryFileAboveEveryNumber) {
    start();
    std::string text = long_text(9, 'x');      // more than two blocks
    uint16_t n = 0;
    ASSERT_EQ(post(text, &n), POST_OK);
    EXPECT_EQ(n, 41);
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
    std::vector<bbs_header> h = bbs_read_headers(dir);
    ASSERT_EQ(h.size(), 6u);
    const bbs_header &p = h.back();
    EXPECT_EQ(p.number, 41);
    EXPECT_EQ(p.area, 1);
    EXPECT_EQ(p.to, "Alice Walker");
    EXPECT_EQ(p.from, "JOHN SMITH");
    EXPECT_EQ(p.subject, "Re: Hello");
    EXPECT_EQ(p.date, "12-25-26");
    EXPECT_EQ(p.time, "18:30");
    EXPECT_EQ(p.attr, MA_LOCAL);
    EXPECT_EQ(p.zone, 2);
    EXPECT_EQ(p.net, 250);
    EXPECT_EQ(p.node, 7);
    EXPECT_EQ(bbs_read_text(dir, p), text);
    std::string info = read_file("MSGINFO.BBS");
    const uint8_t *i = reinterpret_cast<const uint8_t *>(info.data());
    EXPECT_EQ(get_le16(i + INFO_HIGH), 41);
    EXPECT_EQ(get_le16(i + INFO_TOTAL), 6);
    EXPECT_EQ(get_le16(i + INFO_BOARDS), 4);    // board 1: messages 1, 3, 40 and the post
    EXPECT_FALSE(file_exists(JOURNAL_FILE));
}

// MSGINFO.BBS's highest counts even when the last header is lower (messages
// at the end were purged); an empty base gets its lowest number too.
TEST_F(PostTest, NumberRisesAboveMsginfoHighestAndEmptyBaseSetsLowest) {
    start();
    std::string info = read_file("MSGINFO.BBS");
    put_le16(reinterpret_cast<uint8_t *>(info.data()) + INFO_HIGH, 500);
    write_file("MSGINFO.BBS", info);
    uint16_t n = 0;
    ASSERT_EQ(post("Hi\r", &n), POST_OK);
    EXPECT_EQ(n, 501);

    for (const char *f : {"MSGHDR.BBS", "MSGTXT.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS"}) write_file(f, "");
    write_file("MSGINFO.BBS", std::string(INFO_SIZE, '\0'));
    ASSERT_EQ(post("Hi\r", &n), POST_OK);
    EXPECT_EQ(n, 1);
    info = read_file("MSGINFO.BBS");
    EXPECT_EQ(get_le16(reinterpret_cast<const uint8_t *>(info.data()) + INFO_LOW), 1);
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
}

// Each damage: what is done to the base, and the answer.  Nothing is written.
struct bad_base {
    const char *what;
    const char *file;
    int cut;                // bytes cut off the end, or -1: file removed, -2: one byte added
    post_status expect;
};

TEST_F(PostTest, BaseThatDoesNotHoldTogetherIsNeverWritten) {
    const bad_base cases[] = {
        {"torn header", "MSGHDR.BBS", 10, POST_BASE_BAD},
        {"index short of a record", "MSGIDX.BBS", IDX_RECORD_SIZE, POST_BASE_BAD},
        {"to-index short of a record", "MSGTOIDX.BBS", TOIDX_RECORD_SIZE, POST_BASE_BAD},
        {"torn text block", "MSGTXT.BBS", 1, POST_BASE_BAD},
        {"last text block missing", "MSGTXT.BBS", TEXT_BLOCK_SIZE, POST_BASE_BAD},
        {"MSGINFO.BBS cut", "MSGINFO.BBS", 2, POST_BASE_BAD},
        {"MSGINFO.BBS missing", "MSGINFO.BBS", -1, POST_BASE_BAD},
        {"MSGIDX.BBS missing", "MSGIDX.BBS", -1, POST_BASE_BAD},
        {"extra index byte", "MSGIDX.BBS", -2, POST_BASE_BAD},
    };
    start();
    std::string pristine[5];
    const char *names[] = {"MSGHDR.BBS", "MSGTXT.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGINFO.BBS"};
    for (int i = 0; i < 5; i++) pristine[i] = read_file(names[i]);
    for (const bad_base &c : cases) {
        for (int i = 0; i < 5; i++) write_file(names[i], pristine[i]);
        std::string b = read_file(c.file);
        if (c.cut == -1) unlink(c.file);
        else if (c.cut == -2) write_file(c.file, b + "x");
        else write_file(c.file, b.substr(0, b.size() - size_t(c.cut)));
        std::string before = base_bytes();
        uint16_t n = 0;
        EXPECT_EQ(post("Hi\r", &n), c.expect) << c.what;
        EXPECT_TRUE(base_bytes() == before) << c.what;
    }
}

TEST_F(PostTest, NoRoomInNumbersOrBlocksIsRefused) {
    d.messages.back().number = 65535;
    start();
    std::string before = base_bytes();
    uint16_t n = 0;
    EXPECT_EQ(post("Hi\r", &n), POST_BASE_FULL);
    EXPECT_TRUE(base_bytes() == before);

    d.messages.back().number = 40;
    start();
    // MSGTXT.BBS at its last block: a message of two blocks does not fit.
    int h = dos_open("MSGTXT.BBS", DOS_RDWR);
    ASSERT_GE(h, 0);
    ASSERT_EQ(dos_truncate(h, uint32_t(TEXT_BLOCK_LIMIT - 1) * TEXT_BLOCK_SIZE), 0);
    dos_close(h);
    before = base_bytes();
    EXPECT_EQ(post(long_text(5, 'y'), &n), POST_BASE_FULL);
    EXPECT_TRUE(base_bytes() == before);
    EXPECT_EQ(post("One block\r", &n), POST_OK);
    EXPECT_EQ(bbs_read_headers(dir).back().first_block, TEXT_BLOCK_LIMIT - 1);
}

// Texts of every length around the block size take exactly the blocks
// they need, one after another in MSGTXT.BBS.
TEST_F(PostTest, TextTakesExactlyTheBlocksItNeeds) {
    const uint32_t lengths[] = {0, 1, 254, 255, 256, 509, 510, 511, 765, POST_TEXT_MAX};
    start();
    std::vector<std::string> texts;
    for (uint32_t n : lengths) {
        std::string t;
        while (t.size() < n) t += char('a' + t.size() % 26);
        texts.push_back(t);
    }
    std::vector<new_message> m;
    for (const std::string &t : texts) m.push_back(reply(t));
    size_t blocks_before = read_file("MSGTXT.BBS").size() / TEXT_BLOCK_SIZE;
    std::vector<post_outcome> got = post_all(m);
    ASSERT_EQ(got.size(), texts.size());
    std::vector<bbs_header> h = bbs_read_headers(dir);
    ASSERT_EQ(h.size(), 5 + texts.size());
    size_t next_block = blocks_before;
    for (size_t i = 0; i < texts.size(); i++) {
        const bbs_header &p = h[5 + i];
        EXPECT_EQ(got[i].status, POST_OK);
        // An empty text gets one block of 0 bytes: a header of none would
        // name the next message's first block.
        EXPECT_EQ(p.block_count, texts[i].empty() ? 1 : (texts[i].size() + 254) / 255) << texts[i].size() << " bytes";
        EXPECT_EQ(p.first_block, next_block) << texts[i].size() << " bytes";
        EXPECT_EQ(bbs_read_text(dir, p), texts[i]) << texts[i].size() << " bytes";
        next_block = p.first_block + p.block_count;
    }
    EXPECT_EQ(read_file("MSGTXT.BBS").size(), next_block * TEXT_BLOCK_SIZE);
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
}

// Every write of a batch failing in turn (and the disk filling at every
// byte count up to the whole batch): the base is as before, the companion
// file too, and the next batch goes through.
TEST_F(PostTest, BatchCutOffAtAnyWriteLeavesTheBaseAsBefore) {
    start();
    const uint8_t record[16] = {1, 2, 3};
    post_companion comp = {"TWKSENT.TST", record, sizeof record, 4, 0, 0};
    uint16_t n = 0;
    ASSERT_EQ(post("first\r", &n, &comp), POST_OK);
    std::string before = base_bytes(), companion = read_file("TWKSENT.TST");
    std::string text = long_text(6, 'z'), second = "second\r";
    std::vector<new_message> batch = {reply(text), reply(second, 2), reply(text, 1, "Bob")};
    auto faulty = [&](fault_files &f) {
        fault_files_scope scope(f);
        std::vector<post_outcome> got = post_all(batch, &comp);
        bool all = got.size() == batch.size();
        for (const post_outcome &o : got) all = all && o.status == POST_OK;
        return all;
    };
    for (int at = 1;; at++) {
        fault_files f;
        f.fail_write_at = at;
        if (faulty(f)) break;
        EXPECT_TRUE(base_bytes() == before) << "write " << at;
        EXPECT_TRUE(read_file("TWKSENT.TST") == companion) << "write " << at;
        ASSERT_LT(at, 50);
    }
    ASSERT_EQ(join_lines(bbs_base_faults(dir)), "");
    before = base_bytes();
    companion = read_file("TWKSENT.TST");
    for (int64_t space = 0; space < 6000; space += 97) {
        fault_files f;
        f.disk_space = space;
        if (faulty(f)) break;
        // Even undoing may not fit: then the next poster finishes the undo.
        next_poster();
        EXPECT_FALSE(file_exists(JOURNAL_FILE));
        EXPECT_TRUE(base_bytes() == before) << space << " bytes free";
        EXPECT_TRUE(read_file("TWKSENT.TST") == companion);
    }
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
}

// A batch cut off whose undo fails too (the disk full even for that)
// leaves the journal, given up, for the next poster, which takes the batch
// out; the same session must not post again over it, or the record of what
// to undo is lost with the base half written.  (A message with another
// companion file starts a batch of its own: the first is written then.)
TEST_F(PostTest, BatchNotUndoneEndsTheSession) {
    start();
    std::string text = long_text(6, 'z');
    const uint8_t record[16] = {7};
    post_companion comp = {"TWKSENT.TST", record, sizeof record, -1, 0, 0};
    int left = 0;
    for (int64_t space = 0; space < 3000; space += 97) {
        std::string before = base_bytes();
        fault_files f;
        f.disk_space = space;
        std::vector<post_outcome> got;
        post_status second, third;
        {
            fault_files_scope scope(f);
            post_session s;
            ASSERT_EQ(post_begin(&s, keep_outcome, &got), POST_OK);
            ASSERT_EQ(post_message(&s, reply(text), nullptr), POST_OK);
            second = post_message(&s, reply("small\r"), &comp);
            f.disk_space = -1;          // room again, the session goes on
            third = post_message(&s, reply("smaller\r"), &comp);
            post_end(&s);
        }
        ASSERT_FALSE(got.empty());
        if (got[0].status == POST_OK) break;
        if (!file_exists(JOURNAL_FILE)) continue;
        left++;
        EXPECT_NE(second, POST_OK) << space << " bytes free";
        EXPECT_NE(third, POST_OK) << space << " bytes free";
        for (const post_outcome &o : got) EXPECT_NE(o.status, POST_OK) << space << " bytes free";
        next_poster();
        EXPECT_FALSE(file_exists(JOURNAL_FILE));
        EXPECT_TRUE(base_bytes() == before) << space << " bytes free";
        EXPECT_EQ(join_lines(bbs_base_faults(dir)), "") << space << " bytes free";
    }
    EXPECT_GT(left, 0);
}

// A batch's messages in one session: more than a batch holds goes in
// several, numbers rising; a key the companion file holds already, or that
// the batch has twice, posts nothing (reported a duplicate); a message past
// the last text block is refused as full while the others go in.
TEST_F(PostTest, BatchesNumberInOrderAndDropWhatWasPostedBefore) {
    start();
    struct keyed { uint8_t record[16]; };
    std::vector<keyed> records(POST_BATCH_MAX + 40);
    for (size_t i = 0; i < records.size(); i++) {
        memset(records[i].record, 0, 16);
        put_le32(records[i].record, uint32_t(i < 3 ? 1000 : i));     // 0, 1 and 2 share a key
    }
    auto companion = [&](size_t i) {
        return post_companion{"TWKSENT.TST", records[i].record, 16, 8, 0, 4};
    };
    // Key 7 is in the file already.
    std::string file(16, '\0');
    file[0] = 7;
    write_file("TWKSENT.TST", file);
    std::vector<post_outcome> got;
    post_session s;
    ASSERT_EQ(post_begin(&s, keep_outcome, &got), POST_OK);
    std::vector<std::string> texts;
    for (size_t i = 0; i < records.size(); i++) texts.push_back("message " + std::to_string(i) + "\r");
    for (size_t i = 0; i < records.size(); i++) {
        post_companion c = companion(i);
        ASSERT_EQ(post_message(&s, reply(texts[i], uint8_t(1 + i % 2)), &c), POST_OK);
    }
    post_end(&s);
    ASSERT_EQ(got.size(), records.size());
    uint16_t last = 40;
    for (size_t i = 0; i < got.size(); i++) {
        bool duplicate = i == 1 || i == 2 || i == 7;
        EXPECT_EQ(got[i].status, duplicate ? POST_DUPLICATE : POST_OK) << i;
        if (duplicate) continue;
        EXPECT_EQ(got[i].number, last + 1) << i;
        last = got[i].number;
    }
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
    std::vector<bbs_header> h = bbs_read_headers(dir);
    ASSERT_EQ(h.size(), 5 + records.size() - 3);
    EXPECT_EQ(bbs_read_text(dir, h[5]), texts[0]);
    EXPECT_EQ(bbs_read_text(dir, h.back()), texts.back());
    // One record a message posted, its number filled in.
    std::string recs = read_file("TWKSENT.TST");
    ASSERT_EQ(recs.size(), 16 * (1 + records.size() - 3));
    EXPECT_EQ(get_le16(reinterpret_cast<const uint8_t *>(recs.data()) + recs.size() - 16 + 8), last);

    // MSGTXT.BBS three blocks short of its end: a two-block message fits, a
    // three-block one after it is refused, and a one-block message after that still fits.
    int t = dos_open("MSGTXT.BBS", DOS_RDWR);
    ASSERT_GE(t, 0);
    ASSERT_EQ(dos_truncate(t, uint32_t(TEXT_BLOCK_LIMIT - 3) * TEXT_BLOCK_SIZE), 0);
    dos_close(t);
    std::string two(300, 'b'), three(600, 'c');
    got = post_all({reply(two), reply(three), reply("one\r")});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].status, POST_OK);
    EXPECT_EQ(got[1].status, POST_BASE_FULL);
    EXPECT_EQ(got[2].status, POST_OK);
    EXPECT_EQ(bbs_read_headers(dir).back().first_block, TEXT_BLOCK_LIMIT - 1);
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
}

// The locks are the writes' alone: while a session has messages queued
// (the import between its batches, or telling the caller how it went) the
// BBS posts without waiting; the session's messages then go in above its.
TEST_F(PostTest, BbsPostsWhileASessionHasMessagesQueued) {
    start();
    std::vector<post_outcome> got;
    post_session s;
    ASSERT_EQ(post_begin(&s, keep_outcome, &got), POST_OK);
    ASSERT_EQ(post_message(&s, reply("queued\r"), nullptr), POST_OK);
    int status = run_dying({}, [] { return bbs_append_message(bbs_post()) == 41; });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    post_end(&s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].status, POST_OK);
    EXPECT_EQ(got[0].number, 42);
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
}

// The BBS posting all the while the door posts batches, each side under
// the MSGINFO.BBS lock (the BBS slowly, pausing between its writes): every
// message of both is in once, whole, under a number of its own.
TEST_F(PostTest, BbsPostingAtTheSameTimeNeverCollides) {
    start();
    const int bbs_posts = 100, batches = 30, per_batch = 4;
    pid_t bbs = fork();
    ASSERT_GE(bbs, 0);
    if (bbs == 0) {
        int bad = 0;
        for (int i = 0; i < bbs_posts; i++) {
            bbs_post p;
            p.area = 1 + i % 2;
            p.text = "BBS message " + std::to_string(i) + "\r";
            if (bbs_append_message(p, 300) == 0) bad++;
            usleep(1000);
        }
        _exit(bad);
    }
    int refused = 0;
    std::vector<std::string> texts;
    for (int b = 0; b < batches; b++) {
        std::vector<new_message> m;
        size_t from = texts.size();
        for (int i = 0; i < per_batch; i++) texts.push_back("door " + std::to_string(b) + "." + std::to_string(i) + "\r");
        for (size_t i = from; i < texts.size(); i++) m.push_back(reply(texts[i], uint8_t(1 + i % 2)));
        std::vector<post_outcome> got = post_all(m);
        for (const post_outcome &o : got) refused += o.status != POST_OK;
        if (got.size() != m.size()) refused += per_batch;
        usleep(200);
    }
    int status;
    waitpid(bbs, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
    std::map<std::string, int> seen;
    for (const bbs_header &h : bbs_read_headers(dir))
        if (h.number > 40) seen[bbs_read_text(dir, h)]++;
    EXPECT_EQ(seen.size(), size_t(bbs_posts) + texts.size());
    for (const std::string &t : texts) EXPECT_EQ(seen[t], 1) << t;
    for (int i = 0; i < bbs_posts; i++) EXPECT_EQ(seen["BBS message " + std::to_string(i) + "\r"], 1) << i;
}

// The door killed at random moments while it posts: after each kill the
// base either lacks the message being posted or holds it whole, and once
// the next poster has run it holds together in every file.
TEST_F(PostTest, KilledAtRandomMomentsTheBaseHoldsTogether) {
    start();
    std::mt19937 rng(1717);
    int interrupted = 0;            // rounds killed inside a post
    for (int round = 0; round < 30; round++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0;; i++) {
                std::string text = long_text(1 + i % 7, char('a' + round % 26)) + "#" + std::to_string(round) + "." +
                                   std::to_string(i) + "\r";
                uint16_t n;
                post(text, &n);
            }
        }
        // Once the child's first post of the round is in, a random moment
        // of the ones after it.
        size_t had = bbs_read_headers(dir).size();
        for (int waited = 0; waited < 5000 && bbs_read_headers(dir).size() == had; waited++) usleep(1000);
        usleep(useconds_t(rng() % 8000));
        kill(pid, SIGKILL);
        int status;
        waitpid(pid, &status, 0);
        if (file_exists(JOURNAL_FILE)) interrupted++;
        // A header never points at missing text, even before the undo.
        for (const bbs_header &h : bbs_read_headers(dir))
            ASSERT_LE((size_t(h.first_block) + h.block_count) * TEXT_BLOCK_SIZE, read_file("MSGTXT.BBS").size());
        next_poster();
        ASSERT_EQ(join_lines(bbs_base_faults(dir)), "") << "round " << round;
    }
    // Every message in the base is whole: its text ends with its own tag.
    std::set<uint16_t> numbers;
    for (const bbs_header &h : bbs_read_headers(dir)) {
        EXPECT_TRUE(numbers.insert(h.number).second);
        if (h.number <= 40) continue;
        std::string t = bbs_read_text(dir, h);
        EXPECT_EQ(t.find('#'), t.rfind('#')) << h.number;
        EXPECT_EQ(t.back(), '\r');
    }
    EXPECT_GT(interrupted, 0);
}

// The disk fills under MSGTXT.BBS (a real small disk): the post that does
// not fit is refused and leaves nothing behind, every post before it is
// whole, and once there is room again posting goes on.
TEST_F(PostTest, FullDiskUnderMsgtxtLeavesNoHalfPost) {
    small_disk disk(dir, 256);
    NEED_DISK(disk);
    ASSERT_EQ(chdir(dir.c_str()), 0);      // into the new mount
    start();
    disk.fill_to(24);
    std::string text = long_text(40, 'f');  // 11 blocks a post
    int posted = 0;
    post_status st = POST_OK;
    for (int i = 0; i < 200 && st == POST_OK; i++) {
        uint16_t n;
        st = post(text + std::to_string(i) + "\r", &n);
        if (st == POST_OK) posted++;
    }
    EXPECT_EQ(st, POST_FAILED);
    EXPECT_GT(posted, 0);
    next_poster();                          // whatever was left undone
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
    std::vector<bbs_header> h = bbs_read_headers(dir);
    EXPECT_EQ(h.size(), 5u + size_t(posted));
    for (size_t i = 5; i < h.size(); i++) EXPECT_EQ(bbs_read_text(dir, h[i]), text + std::to_string(i - 5) + "\r");
    EXPECT_EQ(std::system(("rm -f '" + dir + "'/FILL*").c_str()), 0);
    uint16_t n;
    EXPECT_EQ(post("room again\r", &n), POST_OK);
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
}

// Several posters at once (other nodes): every post gets its own number,
// none is lost, the base holds together.
TEST_F(PostTest, SeveralNodesPostingAtOnceGetUniqueNumbers) {
    start();
    const int nodes = 4, each = 15;
    std::vector<pid_t> pids;
    for (int k = 0; k < nodes; k++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int bad = 0;
            for (int i = 0; i < each; i++) {
                uint16_t n;
                if (post("node " + std::to_string(k) + " post " + std::to_string(i) + "\r", &n) != POST_OK) bad++;
            }
            _exit(bad);
        }
        pids.push_back(pid);
    }
    for (pid_t p : pids) {
        int status;
        waitpid(p, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
    std::set<std::string> texts;
    for (const bbs_header &h : bbs_read_headers(dir))
        if (h.number > 40) texts.insert(bbs_read_text(dir, h));
    EXPECT_EQ(texts.size(), size_t(nodes * each));
}

}  // namespace
