// A batch cut off by a kill (kill -9 at each of its writes, or a power cut
// that also loses what the journal held uncommitted), then another program
// that knows nothing of the journal (the BBS) writing to the base, then the
// next poster, which posts the same messages again as a second upload of
// the packet would: the base holds together, every message is in exactly
// once, and the BBS's own messages and deletions stay as it made them.
// Where the files cannot be told apart safely the sysop is told what to do
// and posting waits for him.
#include "tests/post_fixture.h"
#include "tests/harness/bbs_poster.h"
#include "comm/comm.h"
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the BBS does after the kill, before the next poster.
struct second_writer {
    const char *what;
    int posts;
    bool deletes;               // the second message (board 2) deleted first
};
const second_writer writers[] = {
    {"nobody", 0, false},
    {"the BBS posts one", 1, false},
    {"the BBS posts two", 2, false},
    {"the BBS deletes one", 0, true},
    {"the BBS deletes one and posts one", 1, true},
};

class PostRecovery : public PostTest {
protected:
    // The batch: three replies, the second in board 2, each with a keyed
    // companion record (as the reply guard's).
    std::vector<std::string> texts = {long_text(3, 'a'), "short\r", long_text(5, 'c')};
    uint8_t records[3][16] = {};
    std::vector<new_message> batch;
    std::vector<post_companion> companions;
    void SetUp() override {
        PostTest::SetUp();
        for (size_t i = 0; i < texts.size(); i++) {
            records[i][0] = uint8_t(0xA0 + i);
            batch.push_back(reply(texts[i], uint8_t(1 + i % 2)));
            companions.push_back({"TWKSENT.TST", records[i], 16, 8, 0, 4});
        }
    }
    // The batch in one session: true when every message was reported
    // posted or posted already.
    bool post_batch() {
        std::vector<post_outcome> got;
        post_session s;
        if (post_begin(&s, keep_outcome, &got) != POST_OK) return false;
        for (size_t i = 0; i < batch.size(); i++) post_message(&s, batch[i], &companions[i]);
        post_end(&s);
        bool all = got.size() == batch.size();
        for (const post_outcome &o : got) all = all && (o.status == POST_OK || o.status == POST_DUPLICATE);
        return all;
    }
    std::vector<std::string> bbs_texts;
    void act(const second_writer &w) {
        if (w.deletes) {
            ASSERT_TRUE(bbs_delete_message(1));
        }
        for (int i = 0; i < w.posts; i++) {
            bbs_post p;
            p.area = 1 + i;
            p.text = "BBS message " + std::to_string(bbs_texts.size()) + "\r";
            ASSERT_NE(bbs_append_message(p), 0);
            bbs_texts.push_back(p.text);
        }
    }
    // The base holds together with every message of the batch and of the
    // BBS in it once, each companion record once and matching its header.
    void expect_whole(const std::string &where) {
        EXPECT_EQ(join_lines(bbs_base_faults(dir)), "") << where;
        EXPECT_FALSE(file_exists(JOURNAL_FILE)) << where;
        std::map<std::string, int> n;
        std::map<uint16_t, std::string> by_number;
        std::vector<bbs_header> h = bbs_read_headers(dir);
        for (const bbs_header &one : h) {
            n[bbs_read_text(dir, one)]++;
            by_number[one.number] = bbs_read_text(dir, one);
        }
        for (const std::string &t : texts) {
            EXPECT_EQ(n[t], 1) << where << ": " << t.substr(0, 20);
        }
        for (const std::string &t : bbs_texts) EXPECT_EQ(n[t], 1) << where << ": " << t;
        EXPECT_EQ(h.size(), 5 + texts.size() + bbs_texts.size()) << where;
        // No copy of a text is left in MSGTXT.BBS beside its message's own.
        std::string blocks = read_file("MSGTXT.BBS");
        for (const std::string &t : texts) {
            std::string start = t.substr(0, 100);
            size_t at = blocks.find(start);
            EXPECT_NE(at, std::string::npos) << where;
            EXPECT_EQ(blocks.find(start, at + 1), std::string::npos) << where << ": a copy of " << t.substr(0, 20);
        }
        std::string recs = read_file("TWKSENT.TST");
        ASSERT_EQ(recs.size(), 16 * texts.size()) << where;
        for (size_t i = 0; i < texts.size(); i++) {
            const uint8_t *r = reinterpret_cast<const uint8_t *>(recs.data()) + 16 * i;
            EXPECT_EQ(r[0], 0xA0 + i) << where;
            EXPECT_EQ(by_number[get_le16(r + 8)], texts[i]) << where << ": record " << i;
        }
    }
};

// Every kill point of a batch, with every second writer, with and without
// the journal's uncommitted bytes lost: the next poster finishes what was
// whole and takes out what was not, and the batch posted again adds only
// what is missing.
TEST_F(PostRecovery, KilledAtEachWriteThenTheBbsThenTheNextPoster) {
    int finished = 0, undone = 0;
    for (bool lost : {false, true}) {
        for (const second_writer &w : writers) {
            for (int at = 1;; at++) {
                ASSERT_LT(at, 30);
                std::string where = std::string(w.what) + (lost ? ", journal lost" : "") + ", killed at write " +
                                    std::to_string(at);
                start();
                unlink("TWKSENT.TST");
                bbs_texts.clear();
                size_t headers_before = bbs_read_headers(dir).size();
                int status = run_dying({at, lost}, [this] { return post_batch(); });
                ASSERT_TRUE(WIFEXITED(status)) << where;
                bool completed = WEXITSTATUS(status) == 0;
                if (!completed) {
                    ASSERT_EQ(WEXITSTATUS(status), 99) << where;
                    size_t headers_after = bbs_read_headers(dir).size();
                    (headers_after > headers_before ? finished : undone)++;
                }
                act(w);
                EXPECT_TRUE(post_batch()) << where;
                expect_whole(where);
                if (::testing::Test::HasFatalFailure()) return;
                if (completed) break;
            }
        }
    }
    EXPECT_GT(finished, 0);
    EXPECT_GT(undone, 0);
}

// The next poster killed in turn while it finishes or undoes, at each of
// its writes, with the BBS posting in between: the poster after it still
// leaves everything whole and once.
TEST_F(PostRecovery, KilledAgainWhileFinishing) {
    for (int first = 2; first <= 7; first++) {
        for (int again = 1;; again++) {
            ASSERT_LT(again, 30);
            std::string where = "killed at write " + std::to_string(first) + ", then at " + std::to_string(again);
            start();
            unlink("TWKSENT.TST");
            bbs_texts.clear();
            int status = run_dying({first, false}, [this] { return post_batch(); });
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 99) << where;
            act(writers[1]);
            status = run_dying({again, false}, [this] { return post_batch(); });
            ASSERT_TRUE(WIFEXITED(status)) << where;
            act(writers[1]);
            EXPECT_TRUE(post_batch()) << where;
            expect_whole(where);
            if (::testing::Test::HasFatalFailure()) return;
            if (WEXITSTATUS(status) == 0) break;
        }
    }
}

// The next poster killed after its recovery wrote every file, MSGINFO.BBS
// too, but before it deleted the journal (its commits take a while), with
// the BBS writing before and posting after: the poster after it must not
// count the batch's messages out of MSGINFO.BBS a second time.
TEST_F(PostRecovery, KilledAfterFinishingBeforeTheJournalWentCountsOnce) {
    for (int first = 2; first <= 7; first++) {
        for (const second_writer &w : writers) {
            std::string where = std::string(w.what) + ", killed at write " + std::to_string(first) +
                                ", then before the recovery deleted the journal";
            start();
            unlink("TWKSENT.TST");
            bbs_texts.clear();
            int status = run_dying({first, false}, [this] { return post_batch(); });
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 99) << where;
            act(w);
            status = run_dying({0, false, 1}, [this] { return post_batch(); });
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 99) << where;
            act(writers[1]);
            EXPECT_TRUE(post_batch()) << where;
            expect_whole(where);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// A journal cut off while it was written stands for a batch that had not
// begun (nothing goes into the base before it is whole and committed): the
// next poster deletes it and posts.
TEST_F(PostRecovery, TornJournalIsABatchThatHadNotBegun) {
    start();
    unlink("TWKSENT.TST");
    int status = run_dying({2, false}, [this] { return post_batch(); });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 99);
    std::string journal = read_file(JOURNAL_FILE), before = base_bytes();
    for (const std::string &torn : {journal.substr(0, journal.size() - 1), journal.substr(0, 40), std::string("TWKB torn")}) {
        write_file(JOURNAL_FILE, torn);
        next_poster();
        EXPECT_FALSE(file_exists(JOURNAL_FILE)) << torn.size();
        EXPECT_TRUE(base_bytes() == before) << torn.size();
    }
    EXPECT_TRUE(post_batch());
    expect_whole("after a torn journal");
}

std::vector<std::string> error_lines;
void keep_error_line(const char *line) { error_lines.push_back(line); }

// Files that cannot be told apart safely: a header of the batch cut in two
// with the BBS's written after it at the end of the file, and a base packed
// since (shorter than before the batch).  The door writes nothing, tells
// the sysop what to do on standard error and in SYSTEM.LOG, and posts
// nothing until TWKPOST.JNL is gone.
TEST_F(PostRecovery, WhatCannotBeToldApartIsLeftForTheSysop) {
    struct left_case {
        const char *what;
        bool torn;              // else packed
        const char *why;
    };
    const left_case cases[] = {
        {"torn header, the BBS's after it", true, "MSGHDR.BBS holds part of a header"},
        {"base packed since", false, "a base file is shorter than before it"},
    };
    dos_set_error_line_hook(keep_error_line);
    for (const left_case &c : cases) {
        start();
        open_system_log();
        unlink("TWKSENT.TST");
        // Killed before its headers: the journal, MSGINFO.BBS and the text are in.
        int status = run_dying({4, false}, [this] { return post_batch(); });
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 99) << c.what;
        if (c.torn) {
            std::string j = read_file(JOURNAL_FILE), hdr = read_file("MSGHDR.BBS");
            write_file("MSGHDR.BBS", hdr + j.substr(JN_ENTRIES + JE_HEADER, 100));
            ASSERT_NE(bbs_append_message(bbs_post()), 0);
        } else {
            for (const char *f : {"MSGHDR.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS"}) {
                std::string b = read_file(f);
                write_file(f, b.substr(0, b.size() / 5 * 4));
            }
        }
        std::string before = base_bytes(), log_before = read_file("SYSTEM.LOG");
        error_lines.clear();
        post_session s;
        EXPECT_EQ(post_begin(&s), POST_BASE_BAD) << c.what;
        EXPECT_EQ(post_begin(&s), POST_BASE_BAD) << c.what;     // and again, until the sysop acts
        EXPECT_TRUE(base_bytes() == before) << c.what;
        EXPECT_TRUE(file_exists(JOURNAL_FILE)) << c.what;
        std::string text = std::string("Interrupted post #41-#43 left for the sysop (") + c.why +
                           "): make MSGIDX.BBS, MSGTOIDX.BBS and MSGINFO.BBS agree with MSGHDR.BBS with the BBS's "
                           "message base tools, check those messages, then delete TWKPOST.JNL";
        ASSERT_EQ(error_lines.size(), 2u) << c.what;
        EXPECT_EQ(error_lines[0], "twkdoor: " + text) << c.what;
        std::string log = read_file("SYSTEM.LOG").substr(log_before.size());
        EXPECT_NE(log.find("  TWK **REPLY** " + text + "\r\n"), std::string::npos) << c.what << log;
        close_system_log();
    }
    dos_set_error_line_hook(nullptr);
    // The sysop mends the base (here: it is written again) and deletes the journal.
    start();
    unlink(JOURNAL_FILE);
    EXPECT_TRUE(post_batch());
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
}

// The log says what became of the batch: finished, finished in part,
// undone, or never begun.
TEST_F(PostRecovery, TheLogSaysWhatBecameOfTheBatch) {
    struct log_case { int at; const char *line; };
    const log_case cases[] = {
        {2, "TWK **REPLY** Interrupted post had not reached the base: nothing undone"},
        {4, "TWK **REPLY** Interrupted post undone"},
        {7, "TWK **REPLY** Interrupted post finished: #41 to #43 in the base"},
    };
    for (const log_case &c : cases) {
        start();
        open_system_log();
        unlink("TWKSENT.TST");
        int status = run_dying({c.at, false}, [this] { return post_batch(); });
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 99) << c.at;
        std::string before = read_file("SYSTEM.LOG");
        next_poster();
        EXPECT_NE(read_file("SYSTEM.LOG").find(c.line, before.size()), std::string::npos) << c.at;
        close_system_log();
    }
    // Two headers of three in when the kill came (the disk cut the write
    // short there): those two are finished, the third undone.
    start();
    open_system_log();
    unlink("TWKSENT.TST");
    int status = run_dying({5, false}, [this] { return post_batch(); });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 99);
    std::string hdr = read_file("MSGHDR.BBS");
    write_file("MSGHDR.BBS", hdr.substr(0, hdr.size() - HEADER_SIZE));
    std::string before = read_file("SYSTEM.LOG");
    next_poster();
    EXPECT_NE(read_file("SYSTEM.LOG").find("TWK **REPLY** Interrupted post finished: #41 to #42 in the base, #43 undone",
                                           before.size()),
              std::string::npos);
    EXPECT_EQ(join_lines(bbs_base_faults(dir)), "");
    EXPECT_EQ(bbs_read_headers(dir).size(), 7u);
    close_system_log();
}

}  // namespace
