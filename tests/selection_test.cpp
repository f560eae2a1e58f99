// The selection: who gets which message (pointers, private, deleted, own,
// addressed to the caller in areas he did not choose or lost), the start
// prompt's answers, the counters and the totals line; and one remote call
// end to end, with the bundle read back out of its archive.
#include "tests/msgbase_fixture.h"
#include "tests/harness/call_harness.h"
#include <cstdio>

namespace {

class Selection : public MsgbaseTest {
protected:
    // Area 1 and 4 are chosen; 2 is not; 3 is chosen but fails the LEVEL
    // check.  Area 1's pointer is 2.
    void who_gets_what_base() {
        bbs_area lost = area(3, "Lost");
        lost.level1 = 500;
        d.areas = {area(1, "One"), area(2, "Two"), lost, area(4, "Four")};
        defaults = {1, 3, 4};
        d.caller.level = 100;
        auto add = [this](int area, const char *to, const char *from = "Alice Walker") {
            d.messages.push_back(message(area, to, from));
            return &d.messages.back();
        };
        add(1, "All");                                  // 1: below the pointer
        add(1, "All");                                  // 2: equal to the pointer
        add(1, "Somebody Else")->is_private = true;     // 3
        add(1, "JOHN SMITH")->is_private = true;        // 4
        add(1, "JOHN SMITH")->deleted = true;           // 5
        add(1, "All", "John Smith");                    // 6: his own
        add(2, "All");                                  // 7: area not chosen
        add(2, "john smith");                           // 8
        add(3, "All");                                  // 9: area taken away
        add(3, "JOHN SMITH");                           // 10
        add(0, "JOHN SMITH");                           // 11: no such area number
        add(250, "JOHN SMITH");                         // 12
        for (bbs_user &u : d.users) u.last_read[0] = 2;
    }
    // A fresh run in the same directory, for a table of answers.
    void restart() {
        ds_close_all();
        call_state_reset();
        fossil.sent.clear();
        start_call();
    }
};

TEST_F(Selection, WhoGetsWhat) {
    who_gets_what_base();
    start_call();
    pack();
    EXPECT_EQ(exported_numbers(), (std::vector<int>{2, 4, 8, 10}));
    EXPECT_EQ(call.to_you_count, 3);
    EXPECT_EQ(call.scanned_count, 10);
    EXPECT_EQ(call.lastread_allowed, 1);
}

TEST_F(Selection, WhoGetsWhatAsThePrivilegedReader) {
    who_gets_what_base();
    d.caller.user_record = 0;
    start_call();
    pack();
    EXPECT_EQ(exported_numbers(), (std::vector<int>{2, 3, 4, 8, 9, 10}));
}

// Five messages, pointer 3: the default start is 4.
TEST_F(Selection, StartPromptAnswers) {
    d.areas = {area(1, "One")};
    defaults = {1};
    known_caller = true;
    for (int i = 0; i < 5; i++) d.messages.push_back(message(1));
    d.users[1].last_read[0] = 3;
    struct { const char *answer; std::vector<int> numbers; bool changed; } cases[] = {
        {"\r", {4, 5}, false},
        {"0\r", {1, 2, 3, 4, 5}, true},
        {"2\r", {2, 3, 4, 5}, true},
        {"4\r", {4, 5}, false},
        {"abc\r", {4, 5}, false},
        {"6\r", {}, true},
        {"-1\r", {}, true},
    };
    for (const auto &c : cases) {
        restart();
        ASSERT_EQ(call.start_message, 4);
        pack(c.answer);
        EXPECT_EQ(exported_numbers(), c.numbers) << c.answer;
        EXPECT_EQ(bool(call.start_changed), c.changed) << c.answer;
        EXPECT_EQ(bool(call.lastread_allowed), call.start_message <= call.high_message) << c.answer;
        if (c.numbers.empty()) {
            EXPECT_EQ(read_file("BAT1MAIL.VLT").size(), 3u * 81 + 15) << c.answer;
        }
    }
}

TEST_F(Selection, PromptCountersAndTotals) {
    d.areas = {area(1, "One")};
    defaults = {1};
    d.caller.baud = 2400;
    for (int i = 0; i < 6; i++) d.messages.push_back(message(1, i == 1 ? "JOHN SMITH" : "All"));
    start_call();
    pack();
    std::string s = fossil.sent;
    EXPECT_EQ(s.rfind("\r\nMessage # to start reading your mail plus public mail ? (Default: 1) ", 0), 0u) << s;
    const char *expected[] = {
        "\r\nSkipping.",
        "\r\n\nScanned  Select  To_You\r\n     0       0       0",   // the first line starts a line
        "\r     2       2       1",                     // the message to the caller
        "\r     5       5       1",                     // every fifth
        "\r     6       6       1\r\n\nTotal is 6 messages (1 To You).\r\n",
    };
    size_t at = 0;
    for (const char *e : expected) {
        size_t found = s.find(e, at);
        EXPECT_NE(found, std::string::npos) << e << "\n in: " << s;
        if (found != std::string::npos) at = found;
    }
}

TEST_F(Selection, PrivilegedPromptAndSkippedPrompt) {
    d.caller.user_record = 0;
    d.areas = {area(1, "One")};
    defaults = {1};
    d.messages = {message(1)};
    start_call();
    pack();
    EXPECT_EQ(fossil.sent.rfind("\r\nMessage # to start reading mail ? (Default: 1) ", 0), 0u) << fossil.sent;
    restart();
    call.start_prompt_skipped = 1;
    pack("");
    EXPECT_EQ(fossil.sent.rfind("\r\nSkipping", 0), 0u) << fossil.sent;
    EXPECT_EQ(exported_numbers(), (std::vector<int>{1}));
}

// Numbers that do not increase: the skip stops at the first header not
// below the start; the walk goes on to the end of the file.
TEST_F(Selection, NumbersThatDoNotIncrease) {
    d.areas = {area(1, "One")};
    defaults = {1};
    for (int n : {5, 3, 9, 2, 7}) {
        d.messages.push_back(message(1));
        d.messages.back().number = uint16_t(n);
    }
    start_call();
    pack("0\r");
    EXPECT_EQ(exported_numbers(), (std::vector<int>{5, 3, 9, 2, 7}));
}

}  // namespace

// ---------------------------------------------------------------------------
// A remote call end to end: the real door on the typical BBS, a configured
// caller who answers Y, the archive left for later (DEFER), then the bundle
// taken out of the archive and read record by record.
namespace {

std::string unzip_member(const std::string &archive, const std::string &member) {
    std::string cmd = "unzip -p '" + archive + "' " + member;
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

TEST(SelectionCall, RemoteCallPacksTheBundle) {
    bbs_fixture fx;
    bbs_conf_record rec;
    rec.name = "JOHN SMITH";
    rec.areas = {1, 2};
    rec.packer = 2;                         // PKZIP
    rec.protocol = 3;
    fx.bbs.conf = std::vector<bbs_conf_record>{rec};
    fx.bbs.setup_lines = std::vector<std::string>{"DEFER"};
    fx.write();
    door_call call;
    ASSERT_TRUE(call.start(fx.options())) << call.received;
    ASSERT_TRUE(call.expect("Message(s) Addressed to You:")) << call.received;
    ASSERT_TRUE(call.expect("Mesg# 2 in Group 1 (LOCAL_CHAT) From Alice Walker")) << call.received;
    ASSERT_TRUE(call.expect("Mesg# 6 in Group 1 (LOCAL_CHAT) From Carol Dean")) << call.received;
    ASSERT_TRUE(call.expect("to Continue... ")) << call.received;
    call.send("\r");
    ASSERT_TRUE(call.expect("(Y/N/L) ")) << call.received;
    call.send("Y");
    ASSERT_TRUE(call.expect("Response Mailbag to Upload ? (Y/N) ")) << call.received;
    call.send("N");
    ASSERT_TRUE(call.expect("Total is 4 messages (2 To You).\r\n")) << call.received;
    ASSERT_TRUE(call.expect("(Y/N) ", 20000)) << call.received;
    call.send("Y");
    EXPECT_EQ(call.wait_exit(), 1) << call.received;

    std::string archive = fx.dir + "/BAT1MAIL.ZIP";
    std::string bat = unzip_member(archive, "BAT1MAIL.VLT"), idx = unzip_member(archive, "MAIL1IDX.VLT");
    ASSERT_EQ(idx.size(), 4u * 12) << bat;
    const int want[][3] = {{1, 1, 0}, {2, 1, 1}, {3, 2, 0}, {6, 1, 1}};  // number, area, to you
    for (int i = 0; i < 4; i++) {
        const uint8_t *r = reinterpret_cast<const uint8_t *>(idx.data()) + 12 * i;
        EXPECT_EQ(get_le16(r), want[i][0]);
        EXPECT_EQ(get_le16(r + 2), want[i][1]);
        EXPECT_EQ(get_le16(r + 4), want[i][2]);
        uint32_t at = get_le32(r + 8);
        ASSERT_LT(at, bat.size());
        EXPECT_EQ(bat.substr(at - 15, 15), "=-=-=-=-=-=-=\r\n");
        char to_line[64];
        snprintf(to_line, sizeof to_line, "Message #:  %-5d", want[i][0]);
        EXPECT_NE(bat.substr(at, 60).find(to_line), std::string::npos) << bat.substr(at, 80);
    }
    EXPECT_NE(bat.find(" Subject:  Lunch                         Status:  Public\r\n"
                       "Received:  ** New Message Read! **        Group:  LOCAL_CHAT (1)\r\n\r\n"
                       "Text of \"Lunch\".\r\nSecond line.\r\n"),
              std::string::npos)
        << bat;
    EXPECT_EQ(bat.substr(bat.size() - 15), "=-=-=-=-=-=-=\r\n");
    // The marks went into the base: the two messages to him are received.
    std::vector<bbs_header> headers = bbs_read_headers(fx.dir);
    ASSERT_EQ(headers.size(), 6u);
    EXPECT_TRUE(headers[1].attr & 0x10);
    EXPECT_TRUE(headers[5].attr & 0x10);
    EXPECT_EQ(headers[0].times_read, 1);
    EXPECT_EQ(headers[4].times_read, 0);    // area 3 is his level's loss
}

}  // namespace
