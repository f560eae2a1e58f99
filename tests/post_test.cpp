// Posting into the Hudson base: the new message lands whole in all five
// files with a number above every other, a base that does not hold together
// is never written, and a post cut off at any write (a failing write, a
// full disk, the process killed) leaves the base without the message or
// with all of it, the next poster undoing what was left half done.
#include "tests/msgbase_fixture.h"
#include "tests/harness/base_check.h"
#include "tests/harness/fault_files.h"
#include "tests/harness/small_disk.h"
#include "msgbase/hudson.h"
#include "msgbase/post_journal.h"
#include "platform/dos.h"
#include <csignal>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Dies (exits at once, as kill -9 would leave it) on its Nth write.
int die_at_write = 0, writes_seen = 0;
int32_t dying_write(int handle, const void *buf, uint32_t n) {
    if (++writes_seen == die_at_write) _exit(99);
    return dos_real_file_ops.write(handle, buf, n);
}

class PostTest : public MsgbaseTest {
protected:
    void SetUp() override {
        MsgbaseTest::SetUp();
        d.areas = {area(1, "General"), area(2, "Echo One", "ECHO_ONE")};
        d.zone = 2;
        d.net = 250;
        d.node_number = 7;
        for (int i = 0; i < 5; i++) d.messages.push_back(message(1 + i % 2));
        d.messages[4].number = 40;      // numbers with a gap
    }
    void start() {
        write_base();
        take_caller();
        load_area_table();
    }
    static new_message reply(const std::string &text, uint8_t area = 1, const char *to = "Alice Walker") {
        new_message m = {};
        m.area = area;
        m.attr = MA_LOCAL;
        str_copy(m.to, sizeof m.to, to);
        str_copy(m.from, sizeof m.from, "JOHN SMITH");
        str_copy(m.subject, sizeof m.subject, "Re: Hello");
        str_copy(m.date, sizeof m.date, "12-25-26");
        str_copy(m.time, sizeof m.time, "18:30");
        m.text = reinterpret_cast<const uint8_t *>(text.data());
        m.text_len = uint32_t(text.size());
        return m;
    }
    post_status post(const std::string &text, uint16_t *number, const post_companion *c = nullptr) {
        post_session s;
        post_status st = post_begin(&s);
        if (st != POST_OK) return st;
        new_message m = reply(text);
        st = post_message(&s, m, c, number);
        post_end(&s);
        return st;
    }
    post_status post_faulty(fault_files &f, const std::string &text, const post_companion *c) {
        fault_files_scope scope(f);
        uint16_t n = 0;
        return post(text, &n, c);
    }
    // What the next poster does first: undo a post left half done.
    void next_poster() {
        post_session s;
        ASSERT_EQ(post_begin(&s), POST_OK);
        post_end(&s);
    }
    // A post in a child process that dies before its write number `at`:
    // the wait status (exit 0: the post got through, 99: it died).
    int post_dying_at(int at, const std::string &text) {
        pid_t pid = fork();
        if (pid == 0) {
            static dos_file_ops ops = dos_real_file_ops;
            ops.write = dying_write;
            die_at_write = at;
            dos_file_ops_current = &ops;
            uint16_t n;
            _exit(post(text, &n) == POST_OK ? 0 : 1);
        }
        int status = -1;
        if (pid > 0) waitpid(pid, &status, 0);
        return status;
    }
    std::string base_bytes() {
        std::string all;
        for (const char *f : {"MSGHDR.BBS", "MSGTXT.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGINFO.BBS"})
            all += read_file(f) + "|";
        return all;
    }
};

std::string long_text(int lines, char fill) {
    std::string t;
    for (int i = 0; i < lines; i++) t += std::string(60, fill) + " line " + std::to_string(i) + "\r";
    return t;
}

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

// Every write of a post failing in turn (and the disk filling at every
// byte count up to the whole post): the base is as before, the companion
// file too, and the next post goes through.
TEST_F(PostTest, PostCutOffAtAnyWriteLeavesTheBaseAsBefore) {
    start();
    const uint8_t record[16] = {1, 2, 3};
    post_companion comp = {"TWKSENT.TST", record, sizeof record, 4};
    uint16_t n = 0;
    ASSERT_EQ(post("first\r", &n, &comp), POST_OK);
    std::string before = base_bytes(), companion = read_file("TWKSENT.TST");
    std::string text = long_text(6, 'z');
    for (int at = 1;; at++) {
        fault_files f;
        f.fail_write_at = at;
        if (post_faulty(f, text, &comp) == POST_OK) break;
        EXPECT_TRUE(base_bytes() == before) << "write " << at;
        EXPECT_TRUE(read_file("TWKSENT.TST") == companion) << "write " << at;
        ASSERT_LT(at, 50);
    }
    ASSERT_EQ(join_lines(bbs_base_faults(dir)), "");
    before = base_bytes();
    companion = read_file("TWKSENT.TST");
    for (int64_t space = 0; space < 3000; space += 97) {
        fault_files f;
        f.disk_space = space;
        if (post_faulty(f, text, &comp) == POST_OK) break;
        // Even undoing may not fit: then the next poster finishes the undo.
        next_poster();
        EXPECT_FALSE(file_exists(JOURNAL_FILE));
        EXPECT_TRUE(base_bytes() == before) << space << " bytes free";
        EXPECT_TRUE(read_file("TWKSENT.TST") == companion);
    }
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
}

// A post cut off whose undo fails too (the disk full even for that) leaves
// the journal for the next poster; the same session must not post again
// over it, or the record of what to undo is lost with the base half written.
TEST_F(PostTest, PostNotUndoneEndsTheSession) {
    start();
    std::string text = long_text(6, 'z');
    int left = 0;
    for (int64_t space = 0; space < 3000; space += 97) {
        std::string before = base_bytes();
        fault_files f;
        f.disk_space = space;
        post_status second;
        {
            fault_files_scope scope(f);
            post_session s;
            ASSERT_EQ(post_begin(&s), POST_OK);
            uint16_t n = 0;
            if (post_message(&s, reply(text), nullptr, &n) == POST_OK) {
                post_end(&s);
                break;
            }
            bool journal_left = file_exists(JOURNAL_FILE);
            f.disk_space = -1;          // room again, the session goes on
            second = post_message(&s, reply("small\r"), nullptr, &n);
            post_end(&s);
            if (!journal_left) continue;
        }
        left++;
        EXPECT_NE(second, POST_OK) << space << " bytes free";
        next_poster();
        EXPECT_FALSE(file_exists(JOURNAL_FILE));
        EXPECT_TRUE(base_bytes() == before) << space << " bytes free";
        EXPECT_EQ(join_lines(bbs_base_faults(dir)), "") << space << " bytes free";
    }
    EXPECT_GT(left, 0);
}

// A poster that dies before each of its writes in turn, in a child
// process: the base then lacks the message or holds it whole, and the next
// poster (which undoes a half post) leaves it holding together.  A torn
// journal stands for a post that had not begun.
TEST_F(PostTest, PosterDyingAtEveryWriteIsUndoneByTheNext) {
    start();
    std::string text = long_text(4, 'q');
    for (int at = 1;; at++) {
        ASSERT_LT(at, 40);
        std::string before = base_bytes();
        size_t headers_before = bbs_read_headers(dir).size();
        int status = post_dying_at(at, text);
        ASSERT_TRUE(WIFEXITED(status));
        next_poster();
        EXPECT_FALSE(file_exists(JOURNAL_FILE));
        EXPECT_EQ(join_lines(bbs_base_faults(dir)), "") << "write " << at;
        std::vector<bbs_header> h = bbs_read_headers(dir);
        if (WEXITSTATUS(status) == 0) {
            ASSERT_EQ(h.size(), headers_before + 1);
            EXPECT_EQ(bbs_read_text(dir, h.back()), text);
            break;
        }
        EXPECT_EQ(WEXITSTATUS(status), 99);
        EXPECT_TRUE(base_bytes() == before) << "write " << at;
    }
    write_file(JOURNAL_FILE, "TWKJ torn");
    uint16_t n = 0;
    EXPECT_EQ(post("after a torn journal\r", &n), POST_OK);
    EXPECT_FALSE(file_exists(JOURNAL_FILE));
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
}

// A poster that dies before its header is written, then another program
// (the BBS, which knows nothing of the journal) posts a message of its own:
// the next poster must not take that message for the half post and cut it
// away.  Nothing of the half post was visible, so nothing is undone.
TEST_F(PostTest, MessageOfAnotherWriterAfterAHalfPostIsKept) {
    start();
    std::string text = long_text(4, 'q');       // two text blocks
    int checked = 0;
    for (int at = 2;; at++) {
        ASSERT_LT(at, 40);
        size_t header_bytes = read_file("MSGHDR.BBS").size();
        int status = post_dying_at(at, text);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 99) << "write " << at;
        if (read_file("MSGHDR.BBS").size() != header_bytes) break;   // the header is in: undone as before
        ASSERT_TRUE(file_exists(JOURNAL_FILE)) << "write " << at;
        std::string journal = dir + "/" + JOURNAL_FILE, aside = dir + "/JOURNAL.SAV";
        ASSERT_EQ(rename(journal.c_str(), aside.c_str()), 0);
        uint16_t n = 0;
        ASSERT_EQ(post("The BBS's own message\r", &n), POST_OK);
        ASSERT_EQ(rename(aside.c_str(), journal.c_str()), 0);
        next_poster();
        EXPECT_FALSE(file_exists(JOURNAL_FILE));
        EXPECT_EQ(join_lines(bbs_base_faults(dir)), "") << "write " << at;
        std::vector<bbs_header> h = bbs_read_headers(dir);
        ASSERT_FALSE(h.empty());
        EXPECT_EQ(h.back().number, n) << "write " << at;
        EXPECT_EQ(bbs_read_text(dir, h.back()), "The BBS's own message\r") << "write " << at;
        checked++;
    }
    EXPECT_GE(checked, 2);
}

// A poster that dies once its MSGINFO.BBS write is in (before its
// companion record), then the BBS deletes an older message of another
// board (its header marked, the counts lowered): the next poster takes back
// the post's own counts only, and the deletion stays counted.
TEST_F(PostTest, ChangeToMsginfoByAnotherProgramAfterAHalfPostStays) {
    start();
    const uint8_t record[16] = {9};
    post_companion comp = {"TWKSENT.TST", record, sizeof record, 4};
    uint16_t n = 0;
    ASSERT_EQ(post("first\r", &n, &comp), POST_OK);
    // Writes: journal, one text block, header, MSGIDX, MSGTOIDX, MSGINFO, companion.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        static dos_file_ops ops = dos_real_file_ops;
        ops.write = dying_write;
        die_at_write = 7;
        dos_file_ops_current = &ops;
        uint16_t m;
        _exit(post("cut off\r", &m, &comp) == POST_OK ? 0 : 1);
    }
    int status;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 99);
    ASSERT_TRUE(file_exists(JOURNAL_FILE));
    std::string hdr = read_file("MSGHDR.BBS"), info = read_file("MSGINFO.BBS");
    ASSERT_EQ(hdr.size() % HEADER_SIZE, 0u);
    const size_t second = size_t(HEADER_SIZE);     // the second message, in board 2
    ASSERT_EQ(hdr[second + MH_AREA], 2);
    hdr[second + MH_ATTR] = char(uint8_t(hdr[second + MH_ATTR]) | MA_DELETED);
    uint8_t *i = reinterpret_cast<uint8_t *>(info.data());
    put_le16(i + INFO_TOTAL, uint16_t(get_le16(i + INFO_TOTAL) - 1));
    put_le16(i + INFO_BOARDS + 2, uint16_t(get_le16(i + INFO_BOARDS + 2) - 1));
    write_file("MSGHDR.BBS", hdr);
    write_file("MSGINFO.BBS", info);
    next_poster();
    EXPECT_FALSE(file_exists(JOURNAL_FILE));
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
    EXPECT_EQ(bbs_read_headers(dir).back().number, n);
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
