// The ID.MSG reader: replies taken field by field, damage found before a
// byte past the end is touched, and the text turned into Hudson lines.
#include "tests/harness/rep_packet.h"
#include "qwk/reply.h"
#include <gtest/gtest.h>

namespace {

// Builds reply packets in memory with rep_id_msg, damages some of them by hand, and compares what
// the qwk_ functions return with fixed expectations. A packet is a run of 128-byte records: the
// first holds the id, and replies start at offset 128. Walking the replies depends on one position
// that the test owns and each qwk_next_reply call moves on. The pointer from bytes() looks into
// the string's own storage, so the string must stay alive and unchanged while it is used.
const uint8_t *bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

TEST(ReplyPacket, FieldsOfEveryReply) {
    rep_reply a, b;
    a.conference = 12;
    a.reference = "345";
    a.to = "Bob Jones";
    b.status = '*';
    b.subject = std::string(30, 's');         // cut to its 25 characters
    b.killed = true;
    rep_reply c = a;
    c.conference = 300;
    // The length 11 keeps the NUL inside the string, and the literal is split because "\x07B"
    // would read the B as another hex digit.
    c.to = std::string("\x1B[2J\x07" "Bob\0\xFF\x7F", 11);     // terminal bytes and NUL go
    c.subject = "Hi\x1B[5m there\r\n";
    std::string p = rep_id_msg("  nightowl  x", {a, b, c});
    char id[16];
    ASSERT_TRUE(qwk_packet_id(bytes(p), p.size(), id, sizeof id));
    EXPECT_STREQ(id, "NIGHTOWL");
    const char *why = nullptr;
    // Three replies went in, but the killed one is left out of the count.
    EXPECT_EQ(qwk_count_replies(bytes(p), p.size(), &why), 2);
    size_t pos = 128;
    qwk_reply r;
    ASSERT_EQ(qwk_next_reply(bytes(p), p.size(), &pos, &r, &why), QR_REPLY);
    EXPECT_EQ(r.conference, 12);
    EXPECT_EQ(r.reference, 345u);
    EXPECT_STREQ(r.to, "Bob Jones");
    EXPECT_STREQ(r.from, "JOHN SMITH");
    EXPECT_FALSE(r.is_private);
    EXPECT_EQ(r.text_len, 128u);
    // The killed reply still moves pos past its records, so the next call lands on the third
    // reply.
    EXPECT_EQ(qwk_next_reply(bytes(p), p.size(), &pos, &r, &why), QR_SKIP);
    ASSERT_EQ(qwk_next_reply(bytes(p), p.size(), &pos, &r, &why), QR_REPLY);
    EXPECT_EQ(r.conference, 300);
    EXPECT_STREQ(r.to, " [2J Bob \xFF");
    EXPECT_STREQ(r.subject, "Hi [5m there");
    EXPECT_EQ(qwk_next_reply(bytes(p), p.size(), &pos, &r, &why), QR_END);
}

TEST(ReplyPacket, DamageIsFoundBeforeAnythingIsTaken) {
    rep_reply ok, zero, past, letters;
    zero.blocks = 0;
    // A default reply fills two blocks, its header and one of text, so 3 claims one block more
    // than the packet holds.
    past.blocks = 3;
    std::string bad_digits = rep_id_msg("X", {letters});
    // Skips the 128-byte id record, then goes 116 bytes into the first reply's header, where the
    // block count begins.
    bad_digits[128 + 116] = 'Z';
    std::string cut = rep_id_msg("X", {ok});
    cut.pop_back();
    struct row { const char *what; std::string packet; const char *why; } rows[] = {
        {"empty", "", "short record"},
        {"record 1 cut", std::string(100, ' '), "short record"},
        {"last record cut", cut, "short record"},
        {"block count 0", rep_id_msg("X", {ok, zero}), "bad block count"},
        {"block count past the end", rep_id_msg("X", {ok, past}), "block count past the end"},
        {"block count not a number", bad_digits, "bad block count"},
    };
    for (const row &r : rows) {
        const char *why = nullptr;
        // One bad reply refuses the whole packet: the rows with a good reply first still give -1,
        // not 1.
        EXPECT_EQ(qwk_count_replies(bytes(r.packet), r.packet.size(), &why), -1) << r.what;
        EXPECT_STREQ(why, r.why) << r.what;
    }
    std::string only_id = rep_id_msg("X", {});
    const char *why = nullptr;
    // An id record with no replies is a valid packet, so the count is 0 and not -1.
    EXPECT_EQ(qwk_count_replies(bytes(only_id), only_id.size(), &why), 0);
}

// Bytes 1-7 hold the conference as text, written in more than one way;
// 123-124 hold it in binary, or 0 or blanks when the reader leaves them
// alone.  The text trimmed on both sides counts when it is a number; when
// both are there and disagree the packet is damaged.
TEST(ReplyPacket, ConferenceFromTheTextAndTheBinaryField) {
    struct row { std::string text; int binary; int conference; } rows[] = {
        {" 1     ", 1, 1},              // MultiMail's own form
        {"2      ", 2, 2},              // left-justified
        {"      2", 2, 2},              // right-justified
        {"  12   ", 12, 12},
        {"0002   ", 2, 2},
        {"      2", 0, 2},              // binary unset
        {"2      ", 0x2020, 2},         // binary left as blanks
        {"      2", 0x2020, 2},
        {"       ", 3, 3},              // no text: the binary field
        {std::string(7, '\0'), 3, 3},
        {"A      ", 3, 3},              // no number in the text
        {"1 2    ", 3, 3},
        {"2x     ", 3, 3},
        {"       ", 0, 0},              // neither: no conference
        {"Conf   ", 0, 0},
        {" 2     ", 1, -1},             // disagree: that reply damaged
        {"2      ", 1, -1},
        {"      2", 3, -1},
        {"0      ", 1, -1},
        {"65537  ", 1, -1},
        {"   300 ", 300, 300},
    };
    for (const row &t : rows) {
        rep_reply a, b;
        b.conference_text = t.text;
        b.conference_binary = t.binary;
        std::string p = rep_id_msg("X", {a, b});
        std::string what = "text \"" + t.text + "\" binary " + std::to_string(t.binary);
        const char *why = nullptr;
        size_t pos = 128;
        qwk_reply r;
        ASSERT_EQ(qwk_next_reply(bytes(p), p.size(), &pos, &r, &why), QR_REPLY) << what;
        EXPECT_EQ(r.damaged, nullptr) << what;
        // A disagreement spoils that reply alone: the packet stays readable.
        ASSERT_EQ(qwk_next_reply(bytes(p), p.size(), &pos, &r, &why), QR_REPLY) << what;
        EXPECT_EQ(r.conference, t.conference < 0 ? 0 : t.conference) << what;
        EXPECT_STREQ(r.damaged, t.conference < 0 ? "its two conference fields disagree" : nullptr) << what;
        EXPECT_EQ(qwk_count_replies(bytes(p), p.size(), &why), 2) << what;
    }
}

TEST(ReplyPacket, TextBecomesHudsonLines) {
    // cap counts the closing "\r" too: "12345" needs 6 bytes and just fits, while "123456" needs 7
    // and is refused.
    struct row { std::string in, out; int cap; } rows[] = {
        {"one\xE3two\xE3   ", "one\rtwo\r", 100},
        {"no end   ", "no end\r", 100},
        {std::string("a\0b\nc\rd\x8D" "e\x01" "f\xE3", 12), "abcdef\r", 100},
        {"\xE3\xE3" "after blanks\xE3", "\r\rafter blanks\r", 100},
        {"   ", "", 100},
        {"12345\xE3", "12345\r", 6},
        {"123456\xE3", "", 6},
        {"1234567", "", 6},
    };
    for (const row &r : rows) {
        uint8_t out[128];
        int32_t n = qwk_text_to_hudson(bytes(r.in), uint32_t(r.in.size()), out, uint32_t(r.cap));
        // An empty expected text has two meanings: input of blanks alone converts to length 0, but
        // input with other characters must be refused with -1.
        if (r.out.empty() && r.in.find_first_not_of(' ') != std::string::npos) {
            EXPECT_EQ(n, -1) << r.in;
        } else {
            ASSERT_GE(n, 0) << r.in;
            EXPECT_EQ(std::string(reinterpret_cast<char *>(out), size_t(n)), r.out) << r.in;
        }
    }
}

}  // namespace
